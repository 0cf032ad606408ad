/*
 * Converts the run settings and the worker assignments inside them to and from JSON. Reading
 * starts from a default RevozevConfig and overwrites only what the object holds, so a partial
 * object keeps the defaults for the rest. A value of the wrong type fails the whole read instead
 * of falling back to its default. Keys are spelled separately in the writer and the reader, so a
 * new setting has to be added to both.
 */
#include "core/orchestrator/RevozevConfig.h"

#include <QJsonValue>

#include <cmath>

namespace kavrit {
namespace {

bool absent(const QJsonValue &value)
{
    // A missing key comes back from QJsonObject as undefined, an explicit null as null; both mean
    // the setting was not given.
    return value.isUndefined() || value.isNull();
}

// A whole JSON number in the signed 64-bit range; fractions are not integers.
std::optional<qint64> integer(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The bounds lie just inside the signed 64-bit limits (about 9.22e18), so the conversion below
    // cannot overflow. 3.0 passes as 3, while 3.5 differs from its floor and fails.
    if (std::floor(number) != number || number < -9.2e18 || number > 9.2e18)
        return std::nullopt;
    return qint64(number);
}

// Reads `key` into `field` when present; false when its value has the wrong type.
bool readBool(const QJsonObject &object, const char *key, bool &field)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (absent(value))
        return true;
    if (!value.isBool())
        return false;
    field = value.toBool();
    return true;
}

bool readInteger(const QJsonObject &object, const char *key, qint64 &field)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (absent(value))
        return true;
    const auto number = integer(value);
    if (!number)
        return false;
    field = *number;
    return true;
}

bool readAssignment(const QJsonObject &object, const char *key, std::optional<WorkerAssignment> &field)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (absent(value))
        return true;
    if (!value.isObject())
        return false;
    // A failed conversion leaves the field empty, which looks like an assignment never set; the
    // false returned here is what tells the two apart.
    field = workerAssignmentFromJson(value.toObject());
    return field.has_value();
}

} // namespace

QJsonObject toJson(const WorkerAssignment &assignment)
{
    QJsonObject object{{QStringLiteral("cli"), assignment.cli}};
    if (assignment.model)
        object.insert(QStringLiteral("model"), *assignment.model);
    return object;
}

std::optional<WorkerAssignment> workerAssignmentFromJson(const QJsonObject &object)
{
    const QJsonValue cli = object.value(QStringLiteral("cli"));
    const QJsonValue model = object.value(QStringLiteral("model"));
    // "cli" is required, so null fails there, whereas a null "model" is the same as none. An empty
    // text passes for either.
    if (!cli.isString() || (!absent(model) && !model.isString()))
        return std::nullopt;
    WorkerAssignment assignment{cli.toString(), std::nullopt};
    if (model.isString())
        assignment.model = model.toString();
    return assignment;
}

QJsonObject toJson(const RevozevConfig &config)
{
    QJsonObject pinned;
    for (auto it = config.pinned.cbegin(); it != config.pinned.cend(); ++it)
        pinned.insert(it.key(), toJson(it.value()));
    // "pinned" is written even when empty; the optional settings below appear only when set, so
    // reading them back leaves them unset again.
    QJsonObject object{{QStringLiteral("pinned"), pinned}};
    if (config.reviewerPinned)
        object.insert(QStringLiteral("reviewerPinned"), toJson(*config.reviewerPinned));
    if (config.plannerPreferred)
        object.insert(QStringLiteral("plannerPreferred"), *config.plannerPreferred);
    if (config.plannerPinned)
        object.insert(QStringLiteral("plannerPinned"), toJson(*config.plannerPinned));
    object.insert(QStringLiteral("quotaAware"), config.quotaAware);
    object.insert(QStringLiteral("maxConcurrent"), config.maxConcurrent);
    object.insert(QStringLiteral("maxRetries"), config.maxRetries);
    // Stored as the raw text that WorkerAutonomy::fromRaw() has to recognise on reading, or the
    // whole configuration is refused.
    object.insert(QStringLiteral("autonomy"), WorkerAutonomy::toRaw(config.autonomy));
    object.insert(QStringLiteral("stallSeconds"), config.stallSeconds);
    object.insert(QStringLiteral("planCritique"), config.planCritique);
    object.insert(QStringLiteral("ultraPlanning"), config.ultraPlanning);
    object.insert(QStringLiteral("workersInTerminals"), config.workersInTerminals);
    return object;
}

std::optional<RevozevConfig> revozevConfigFromJson(const QJsonObject &object)
{
    RevozevConfig config;
    const QJsonValue pinned = object.value(QStringLiteral("pinned"));
    if (!absent(pinned)) {
        if (!pinned.isObject())
            return std::nullopt;
        const QJsonObject pins = pinned.toObject();
        // Keys are taken as they are, and one bad assignment fails the read, so no pin is dropped
        // silently.
        for (auto it = pins.constBegin(); it != pins.constEnd(); ++it) {
            if (!it.value().isObject())
                return std::nullopt;
            const auto assignment = workerAssignmentFromJson(it.value().toObject());
            if (!assignment)
                return std::nullopt;
            config.pinned.insert(it.key(), *assignment);
        }
    }
    const QJsonValue preferred = object.value(QStringLiteral("plannerPreferred"));
    if (!absent(preferred)) {
        if (!preferred.isString())
            return std::nullopt;
        config.plannerPreferred = preferred.toString();
    }
    const QJsonValue autonomy = object.value(QStringLiteral("autonomy"));
    if (!absent(autonomy)) {
        const auto level = WorkerAutonomy::fromRaw(autonomy.toString());
        // toString() turns a number or an object into empty text, so the type is checked as well,
        // whatever fromRaw() makes of that text.
        if (!autonomy.isString() || !level)
            return std::nullopt;
        config.autonomy = *level;
    }
    // The chain stops at the first wrong value and leaves the later fields at their defaults. That
    // half-filled config is local and is dropped below, so the caller sees a full read or none.
    const bool read = readAssignment(object, "reviewerPinned", config.reviewerPinned)
        && readAssignment(object, "plannerPinned", config.plannerPinned)
        && readBool(object, "quotaAware", config.quotaAware)
        && readInteger(object, "maxConcurrent", config.maxConcurrent)
        && readInteger(object, "maxRetries", config.maxRetries)
        && readInteger(object, "stallSeconds", config.stallSeconds)
        && readBool(object, "planCritique", config.planCritique)
        && readBool(object, "ultraPlanning", config.ultraPlanning)
        && readBool(object, "workersInTerminals", config.workersInTerminals);
    if (!read)
        return std::nullopt;
    return config;
}

} // namespace kavrit
