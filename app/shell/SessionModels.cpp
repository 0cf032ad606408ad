/*
 * Gives the project, session kind, session status and repository category types their JSON form,
 * raw text, labels, colours and hashes. Projects go through toJson() and come back through
 * projectFromJson(), which rejects malformed input instead of repairing it. For kinds and
 * categories, toRaw() is the single source of the text: fromRaw() searches all() for the value
 * whose raw text matches, and qHash() hashes that same text. A new enumerator therefore needs an
 * entry in all() as well as in the switches.
 */
#include "app/shell/SessionModels.h"

#include "app/chrome/Theme.h"
#include "app/shell/L10n.h"
#include "core/workspace/WorkspaceJson.h"

#include <QJsonValue>

namespace kavrit {

namespace {

QColor srgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b), 1.0f); }

} // namespace

// A custom colour wins only if it parses; text that does not parse falls back to the palette
// without an error.
QColor Project::color() const
{
    if (customColorHex) {
        if (const auto rgb = parseHexColor(*customColorHex))
            return srgb(rgb->red, rgb->green, rgb->blue);
    }
    // A negative index only comes from a hand-edited file; wrap it into the palette too.
    const auto &palette = ThemePalette::projectPalette();
    const qint64 n = qint64(palette.size());
    // In C++ the remainder keeps the sign of the dividend, hence the second step. With 8 colours,
    // -1 gives -1, then 7, and stays 7; 10 gives 2. The palette must not be empty, as n is the
    // divisor.
    return palette[size_t(((colorIndex % n) + n) % n)];
}

size_t qHash(const Project &project, size_t seed)
{
    // A missing colour and an empty one both hash as empty text, so the has_value() flag is added
    // to tell them apart.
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
    // The key is left out when there is no custom colour, which projectFromJson() reads back as
    // none.
    if (project.customColorHex)
        object.insert(QStringLiteral("customColorHex"), *project.customColorHex);
    return object;
}

// All or nothing: a required field that is missing or of the wrong type gives nullopt, never a
// project with defaults. Unknown keys are ignored.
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
    // toInteger() returns 0 for a number that is not whole, so 2.5 becomes 0, differs from 2.5 and
    // is rejected, while 2.0 becomes 2 and passes.
    const qint64 whole = index.toInteger();
    if (double(whole) != number)
        return std::nullopt;

    Project project;
    project.id = *uuid;
    project.name = name.toString();
    project.path = path.toString();
    project.colorIndex = whole;
    // Missing and null both mean no custom colour, and any other non-string rejects the project.
    // The text is not checked as a colour here; color() copes with a bad one.
    const QJsonValue hex = object.value(QStringLiteral("customColorHex"));
    if (hex.isString())
        project.customColorHex = hex.toString();
    else if (!hex.isUndefined() && !hex.isNull())
        return std::nullopt;
    return project;
}

namespace SessionKinds {

// fromRaw() recognises only the kinds listed here.
const std::array<SessionKind, 6> &all()
{
    static const std::array<SessionKind, 6> kinds = {SessionKind::claude, SessionKind::codex,
                                                     SessionKind::gemini, SessionKind::shell,
                                                     SessionKind::service, SessionKind::custom};
    return kinds;
}

// These are identifiers, not display text: changing one changes what fromRaw() accepts, so
// previously written text would no longer match.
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
    return {};
}

std::optional<SessionKind> fromRaw(const QString &raw)
{
    // The match is exact and case-sensitive: "shell" is found, "Shell" gives nullopt.
    for (SessionKind kind : all()) {
        if (toRaw(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

QString displayName(SessionKind kind)
{
    switch (kind) {
    case SessionKind::claude: return QStringLiteral("Claude Code");
    case SessionKind::codex: return QStringLiteral("Codex");
    case SessionKind::gemini: return QStringLiteral("Gemini");
    case SessionKind::shell: return L("kind.shell");
    case SessionKind::service: return L("kind.service");
    case SessionKind::custom: return L("kind.custom");
    }
    return {};
}

QColor tint(SessionKind kind)
{
    switch (kind) {
    case SessionKind::claude: return srgb(0.85, 0.55, 0.35);
    case SessionKind::codex: return srgb(0.55, 0.75, 0.95);
    case SessionKind::gemini: return srgb(0.62, 0.58, 0.95);
    case SessionKind::shell: return srgb(0.6, 0.85, 0.65);
    case SessionKind::service: return srgb(0.95, 0.75, 0.45);
    case SessionKind::custom: return ThemePalette::neutral();
    }
    return ThemePalette::neutral();
}

// Defined by exclusion, so custom counts as an agent, and so would a newly added kind.
bool isAgent(SessionKind kind)
{
    return kind != SessionKind::shell && kind != SessionKind::service;
}

// Defined by listing, so custom is left out and a new kind stays out until it is named here.
bool isBuiltInAgent(SessionKind kind)
{
    return kind == SessionKind::claude || kind == SessionKind::codex || kind == SessionKind::gemini;
}

} // namespace SessionKinds

size_t qHash(SessionKind kind, size_t seed) { return ::qHash(SessionKinds::toRaw(kind), seed); }

// exitCode is read only for failed; the other states ignore whatever it holds.
QString SessionStatus::label() const
{
    switch (value) {
    case Case::failed:
        return L10n::format(L("status.failed"), {QVariant::fromValue<qint32>(exitCode)});
    case Case::ready: return L("status.ready");
    case Case::working: return L("status.working");
    case Case::waiting: return L("status.waiting");
    case Case::idle: return L("status.idle");
    case Case::done: return L("status.done");
    }
    return {};
}

size_t qHash(RepoCategory category, size_t seed)
{
    return ::qHash(RepoCategories::toRaw(category), seed);
}

namespace RepoCategories {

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

std::optional<RepoCategory> fromRaw(const QString &raw)
{
    // Tries the categories in the order of all(), so "mcp" matches on the third step; unknown text
    // falls through to nullopt and the caller chooses the fallback.
    for (RepoCategory category : all()) {
        if (toRaw(category) == raw)
            return category;
    }
    return std::nullopt;
}

} // namespace RepoCategories

} // namespace kavrit
