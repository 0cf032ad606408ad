/*
 * Stores lists of model names as JSON, reads them back, and picks the list to offer for a kind of
 * agent. Decoding is all or nothing: one malformed part makes the whole result nullopt, so a
 * caller never gets half a table. Reading a provider catalog is lenient instead and skips the
 * entries it cannot use. The catalog is reduced to a table by catalogTable, and that table then
 * serves modelsFor and resolvedModel as the source behind the installed models.
 */
#include "core/agents/ModelLists.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace kavrit::ModelLists {
namespace {

// Dates in models.json count seconds from 2001-01-01 00:00:00 UTC.
const QDateTime &referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

QJsonObject tableToJson(const Table &table)
{
    QJsonObject out;
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        out.insert(it.key(), QJsonArray::fromStringList(it.value()));
    return out;
}

// An empty array gives an empty list, which differs from nullopt. A single item that is not a
// string rejects the whole array rather than being dropped.
std::optional<QStringList> stringList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        out.append(item.toString());
    }
    return out;
}

std::optional<QJsonObject> objectOf(const QByteArray &bytes)
{
    // Text that does not parse gives a null document, so broken JSON and a top level that is not
    // an object both end as nullopt.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

QByteArray encodeInstalled(const QHash<QString, InstalledEntry> &entries)
{
    // QJsonObject keeps its keys sorted, so the order of the output does not depend on the hash's
    // iteration order.
    QJsonObject out;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        out.insert(it.key(), QJsonObject{{QStringLiteral("fingerprint"), InstalledModels::toJson(it->fingerprint)},
                                         {QStringLiteral("models"), QJsonArray::fromStringList(it->models)}});
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

std::optional<QHash<QString, InstalledEntry>> decodeInstalled(const QByteArray &bytes)
{
    const auto object = objectOf(bytes);
    if (!object)
        return std::nullopt;
    QHash<QString, InstalledEntry> out;
    for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
        // A value that is not an object becomes an empty one here; its "models" is then undefined,
        // which stringList rejects, and decoding fails as a whole.
        const QJsonObject entry = it.value().toObject();
        const auto print = InstalledModels::fingerprintFromJson(entry.value(QLatin1String("fingerprint")));
        const auto models = stringList(entry.value(QLatin1String("models")));
        if (!print || !models)
            return std::nullopt;
        out.insert(it.key(), InstalledEntry{*print, *models});
    }
    return out;
}

QByteArray encodeCatalog(const CachedCatalog &catalog)
{
    // The time is written in seconds with a fraction: 1500 ms after the reference date is stored
    // as 1.5, and decodeCatalog multiplies by 1000 to get 1500 back.
    QJsonObject out{{QStringLiteral("models"), tableToJson(catalog.models)},
                    {QStringLiteral("fetchedAt"), referenceDate().msecsTo(catalog.fetchedAt) / 1000.0}};
    // The key is left out when there are no limits, so an unset table and an empty one stay
    // distinct after a round trip.
    if (catalog.limits) {
        QJsonObject limits;
        for (auto it = catalog.limits->cbegin(); it != catalog.limits->cend(); ++it)
            limits.insert(it.key(), it.value());
        out.insert(QStringLiteral("limits"), limits);
    }
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

std::optional<CachedCatalog> decodeCatalog(const QByteArray &bytes)
{
    const auto object = objectOf(bytes);
    if (!object || !object->value(QLatin1String("models")).isObject()
        || !object->value(QLatin1String("fetchedAt")).isDouble())
        return std::nullopt;
    CachedCatalog out;
    const QJsonObject models = object->value(QLatin1String("models")).toObject();
    for (auto it = models.constBegin(); it != models.constEnd(); ++it) {
        const auto list = stringList(it.value());
        if (!list)
            return std::nullopt;
        out.models.insert(it.key(), *list);
    }
    out.fetchedAt = referenceDate().addMSecs(qint64(object->value(QLatin1String("fetchedAt")).toDouble() * 1000));
    const QJsonValue limits = object->value(QLatin1String("limits"));
    if (limits.isObject()) {
        QHash<QString, qint64> table;
        const QJsonObject o = limits.toObject();
        for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
            if (!it.value().isDouble())
                return std::nullopt;
            table.insert(it.key(), qint64(it.value().toDouble()));
        }
        // Set even when the object was empty. A missing key leaves the limits unset and is
        // accepted, while a null or any other type fails the decoding below.
        out.limits = table;
    } else if (!limits.isUndefined()) {
        return std::nullopt;
    }
    return out;
}

bool catalogIsStale(const std::optional<QDateTime> &fetchedAt, const QDateTime &now)
{
    // A catalog that was never fetched, or whose time is invalid, counts as stale.
    if (!fetchedAt || !fetchedAt->isValid())
        return true;
    const qint64 age = fetchedAt->secsTo(now);
    // A negative age means the fetch time lies ahead of now, as after the clock was set back.
    // Without this test such a catalog would pass as fresh until the clock caught up and the
    // maximum age had gone by as well.
    return age < 0 || age >= catalogMaxAgeSeconds;
}

QStringList catalogModels(const QJsonObject &catalog, const QString &provider, int limit)
{
    const QJsonValue providerValue = catalog.value(provider);
    if (!providerValue.isObject() || !providerValue.toObject().value(QLatin1String("models")).isObject())
        return {};
    // Keeps ids that end in a full date: "claude-x-20250102" matches, while "claude-x" and
    // "claude-x-latest" do not.
    static const QRegularExpression dated(QStringLiteral("-20[0-9]{6}$"));
    const QJsonObject models = providerValue.toObject().value(QLatin1String("models")).toObject();
    std::vector<std::pair<QString, QString>> kept;  // (release date, id)
    for (auto it = models.constBegin(); it != models.constEnd(); ++it) {
        if (!it.key().startsWith(QLatin1String("claude-")) || !dated.match(it.key()).hasMatch() || !it.value().isObject())
            continue;
        const QJsonValue date = it.value().toObject().value(QLatin1String("release_date"));
        // A model without a release date gets an empty string, which sorts after every dated one
        // below.
        kept.emplace_back(date.isString() ? date.toString() : QString(), it.key());
    }
    // Dates are compared as text, largest first, which is newest first for dates written year
    // first. Equal dates keep the key order of the JSON object.
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList out;
    for (const auto &entry : kept) {
        if (out.size() >= limit)
            break;
        out.append(entry.second);
    }
    return out;
}

QHash<QString, qint64> catalogContextLimits(const QJsonObject &catalog)
{
    QHash<QString, qint64> out;
    // Both providers share one flat table keyed by model id; if an id occurs in both, the later
    // insert, from "openai", replaces the first.
    for (const char *provider : {"anthropic", "openai"}) {
        const QJsonObject models = catalog.value(QLatin1String(provider)).toObject().value(QLatin1String("models")).toObject();
        for (auto it = models.constBegin(); it != models.constEnd(); ++it) {
            const QJsonValue limit = it.value().toObject().value(QLatin1String("limit"));
            const QJsonValue context = limit.toObject().value(QLatin1String("context"));
            // Only whole numbers are taken: 200000 is kept, 200000.5 is skipped. A model without a
            // usable limit is left out and the others still count.
            if (limit.isObject() && context.isDouble() && context.toDouble() == qint64(context.toDouble()))
                out.insert(it.key(), qint64(context.toDouble()));
        }
    }
    return out;
}

Table catalogTable(const QJsonObject &catalog)
{
    Table out;
    const QStringList claude = catalogModels(catalog, QStringLiteral("anthropic"), catalogListLength);
    // With no usable model the key is left out, so this table never holds an empty list.
    if (!claude.isEmpty())
        out.insert(QStringLiteral("claude"), claude);
    return out;
}

QStringList fallbackModels(const QString &kind)
{
    // The last resort of modelsFor, so a known kind has something to offer before any list was
    // fetched. An unknown kind gets an empty list.
    if (kind == QLatin1String("claude"))
        return {QStringLiteral("fable"), QStringLiteral("opus"), QStringLiteral("sonnet"), QStringLiteral("haiku")};
    if (kind == QLatin1String("codex"))
        return {QStringLiteral("gpt-5.6-sol"), QStringLiteral("gpt-5.6-terra"), QStringLiteral("gpt-5.6-luna"),
                QStringLiteral("gpt-5.4-mini")};
    if (kind == QLatin1String("gemini"))
        return {QStringLiteral("gemini-2.5-pro"), QStringLiteral("gemini-2.5-flash")};
    return {};
}

QStringList modelsFor(const QString &kind, const QStringList &codexCached, const Table &installed, const Table &catalog)
{
    // Sources are tried in order and the first that is not empty wins whole; lists are never
    // merged. The cached Codex list comes first and is returned uncut.
    if (kind == QLatin1String("codex") && !codexCached.isEmpty())
        return codexCached;
    // value() gives an empty list for an absent kind, so absent and empty both fall through to the
    // next source.
    if (const QStringList list = installed.value(kind); !list.isEmpty())
        return InstalledModels::trimmed(list, installedPerFamily);
    // Needs no trimming here, since catalogTable has already capped the list at catalogListLength.
    if (const QStringList list = catalog.value(kind); !list.isEmpty())
        return list;
    return fallbackModels(kind);
}

QString resolvedModel(const QString &name, const QString &kind, const Table &installed, const Table &catalog)
{
    if (kind != QLatin1String("claude"))
        return name;
    const QString key = QStringLiteral("claude");
    // Presence decides here, not content: an installed entry hides the catalog even when its list
    // is empty, unlike in modelsFor. The installed list is passed untrimmed, so the candidates
    // include models that modelsFor cuts from the offered list.
    const QStringList candidates = installed.contains(key) ? installed.value(key) : catalog.value(key);
    return ModelName::resolve(name, candidates);
}

} // namespace kavrit::ModelLists
