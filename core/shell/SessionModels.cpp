/*
 * Gives projects, session kinds and repository categories their stored form, hashes and lookups. A
 * project goes to JSON through toJson and back through projectFromJson, which returns none for the
 * whole project if a field is unusable. The two enums are stored as raw text: toRaw names a value,
 * and fromRaw finds it by comparing that name across all(), so the list and the switch have to be
 * extended together.
 */
#include "core/shell/SessionModels.h"

#include "core/base/WorkspaceJson.h"

#include <QJsonValue>

namespace kavrit {

const std::array<Rgb, 10> &Project::palette()
{
    static const std::array<Rgb, 10> palette = {
        Rgb{0.42, 0.66, 1.0},  Rgb{0.73, 0.56, 1.0},  Rgb{0.42, 0.84, 0.57},
        Rgb{1.0, 0.73, 0.28},  Rgb{0.97, 0.52, 0.62}, Rgb{0.36, 0.81, 0.86},
        Rgb{1.0, 0.58, 0.36},  Rgb{0.56, 0.58, 0.98}, Rgb{0.96, 0.42, 0.42},
        Rgb{0.8, 0.72, 0.55},
    };
    return palette;
}

// The custom colour wins only if it parses; otherwise the palette colour at colorIndex is used, so
// a bad hex string never leaves a project without a colour.
Rgb Project::rgb() const
{
    if (customColorHex) {
        if (const auto rgb = parseHexColor(*customColorHex))
            return *rgb;
    }
    // A negative index only comes from a hand-edited file; wrap it into the palette too.
    const qint64 n = qint64(palette().size());
    // The remainder of a negative number is negative in C++, hence the second step: -1 gives -1,
    // then 9, and 23 gives 3. The size is held as a signed number because unsigned arithmetic
    // would turn -1 into a huge value and pick another entry.
    return palette()[size_t(((colorIndex % n) + n) % n)];
}

size_t qHash(const Project &project, size_t seed)
{
    // value_or makes a missing colour and an empty string look the same, so has_value is hashed as
    // well to tell them apart.
    return qHashMulti(seed, project.id, project.name, project.path, project.colorIndex,
                      project.customColorHex.value_or(QString()), project.customColorHex.has_value());
}

QJsonObject toJson(const Project &project)
{
    QJsonObject object{
        {QStringLiteral("id"), WorkspaceJson::uuidText(project.id)},
        {QStringLiteral("name"), project.name},
        {QStringLiteral("path"), project.path},
        {QStringLiteral("colorIndex"), project.colorIndex},
    };
    // The key is left out when there is no custom colour, and projectFromJson reads a missing key
    // as none.
    if (project.customColorHex)
        object.insert(QStringLiteral("customColorHex"), *project.customColorHex);
    return object;
}

std::optional<Project> projectFromJson(const QJsonObject &object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue path = object.value(QStringLiteral("path"));
    const QJsonValue index = object.value(QStringLiteral("colorIndex"));
    if (!name.isString() || !path.isString() || !index.isDouble())
        return std::nullopt;
    const std::optional<QUuid> uuid = WorkspaceJson::uuidFromJson(id);
    if (!uuid)
        return std::nullopt;
    // colorIndex must be a whole number.
    const double number = index.toDouble();
    // A fraction such as 2.5 has no equal qint64, so the comparison below fails and the project is
    // refused; 3.0 passes as 3. Negative and large whole numbers are accepted here, since rgb()
    // wraps them into the palette.
    const qint64 whole = index.toInteger();
    if (double(whole) != number)
        return std::nullopt;

    Project project;
    project.id = *uuid;
    project.name = name.toString();
    project.path = path.toString();
    project.colorIndex = whole;
    const QJsonValue hex = object.value(QStringLiteral("customColorHex"));
    // Missing and null both mean no custom colour, but any other type refuses the project. The
    // string's content is not checked here; rgb() copes with text that does not parse.
    if (hex.isString())
        project.customColorHex = hex.toString();
    else if (!hex.isUndefined() && !hex.isNull())
        return std::nullopt;
    return project;
}

namespace SessionKinds {

// fromRaw searches this list, so a kind left out of it could be written by toRaw but not read
// back. The array size has to change along with the entries.
const std::array<SessionKind, 6> &all()
{
    static const std::array<SessionKind, 6> kinds = {SessionKind::claude, SessionKind::codex,
                                                     SessionKind::gemini, SessionKind::shell,
                                                     SessionKind::service, SessionKind::custom};
    return kinds;
}

QString toRaw(SessionKind kind)
{
    switch (kind) {
    case SessionKind::claude: return QStringLiteral("claude");
    case SessionKind::codex: return QStringLiteral("codex");
    case SessionKind::gemini: return QStringLiteral("gemini");
    case SessionKind::shell: return QStringLiteral("shell");
    case SessionKind::service: return QStringLiteral("service");
    case SessionKind::custom: return QStringLiteral("custom");
    }
    // Reached only by a value outside the enum. With no default case, compilers can warn when a
    // new kind lacks a name.
    return {};
}

// The match is exact and case-sensitive: "claude" is found, "Claude" gives none.
std::optional<SessionKind> fromRaw(const QString &raw)
{
    for (SessionKind kind : all()) {
        if (toRaw(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

bool isAgent(SessionKind kind)
{
    // Decided by exclusion, so custom counts as an agent, and so would any kind added later unless
    // it is named here.
    return kind != SessionKind::shell && kind != SessionKind::service;
}

bool isBuiltInAgent(SessionKind kind)
{
    // Decided by listing, so unlike in isAgent a custom or newly added kind is not included.
    return kind == SessionKind::claude || kind == SessionKind::codex || kind == SessionKind::gemini;
}

} // namespace SessionKinds

// Hashes the stored name instead of the enum's number, so reordering the enumerators does not
// change the result.
size_t qHash(SessionKind kind, size_t seed) { return ::qHash(SessionKinds::toRaw(kind), seed); }

size_t qHash(RepoCategory category, size_t seed)
{
    return ::qHash(RepoCategories::toRaw(category), seed);
}

namespace RepoCategories {

// As with the session kinds, fromRaw can only find categories that are listed here.
const std::array<RepoCategory, 6> &all()
{
    static const std::array<RepoCategory, 6> categories = {
        RepoCategory::trending, RepoCategory::agents, RepoCategory::mcp,
        RepoCategory::llm,      RepoCategory::skills, RepoCategory::devtools};
    return categories;
}

QString toRaw(RepoCategory category)
{
    switch (category) {
    case RepoCategory::trending: return QStringLiteral("trending");
    case RepoCategory::agents: return QStringLiteral("agents");
    case RepoCategory::mcp: return QStringLiteral("mcp");
    case RepoCategory::llm: return QStringLiteral("llm");
    case RepoCategory::skills: return QStringLiteral("skills");
    case RepoCategory::devtools: return QStringLiteral("devtools");
    }
    return {};
}

// Unknown text gives none, so the caller decides what to do with a category it does not recognise.
std::optional<RepoCategory> fromRaw(const QString &raw)
{
    for (RepoCategory category : all()) {
        if (toRaw(category) == raw)
            return category;
    }
    return std::nullopt;
}

} // namespace RepoCategories

} // namespace kavrit
