/*
 * Works out which tools claude has to ask about in a given permission mode, from the allow rules
 * of the user and of the folder. allowRules() reads such rules from a settings file, askRules()
 * and userPreApprovals() weigh them by mode, and settings() packs the ask list as JSON. Rules are
 * sorted into families by the tool they name, and one user rule in a family is enough to stop that
 * family from being asked as a whole.
 */
#include "core/chat/ChatPermissionRules.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kavrit::ChatPermissionRules {
namespace {

enum class Family { commands, edits, other };

// Only the tool name counts, case-sensitively: "Bash" and "Bash(npm test:*)" both belong to
// commands.
Family familyOf(const QString &rule)
{
    const QString tool = toolOf(rule);
    if (tool == QLatin1String("Bash"))
        return Family::commands;
    // claude applies an Edit rule to each of its file-editing tools.
    if (tool == QLatin1String("Edit") || tool == QLatin1String("Write") || tool == QLatin1String("NotebookEdit")
        || tool == QLatin1String("MultiEdit"))
        return Family::edits;
    return Family::other;
}

// The lists are static because references to them are returned. The family "other" has no fixed
// tools, so it yields an empty list.
const QStringList &toolsOf(Family family)
{
    static const QStringList commands{QStringLiteral("Bash")};
    static const QStringList edits{QStringLiteral("Edit"), QStringLiteral("Write"), QStringLiteral("NotebookEdit")};
    static const QStringList none;
    switch (family) {
    case Family::commands: return commands;
    case Family::edits: return edits;
    case Family::other: break;
    }
    return none;
}

bool isBypass(const QString &mode)
{
    return mode == QLatin1String("bypassPermissions");
}

bool editsGo(const QString &mode)
{
    return mode == QLatin1String("acceptEdits");
}

// The families every call of which the mode asks for. claude's own "auto" and "dontAsk" decide
// for themselves what would ask; there only the folder's pre-approvals are taken back.
QList<Family> askedWhole(const QString &mode)
{
    if (mode == QLatin1String("default") || mode == QLatin1String("manual") || mode == QLatin1String("plan"))
        return {Family::commands, Family::edits};
    if (editsGo(mode))
        return {Family::commands};
    return {};
}

// Even a narrow rule counts: "Bash(ls)" alone makes this true for commands.
bool userHas(const Sources &sources, Family family)
{
    for (const QString &rule : sources.user)
        if (familyOf(rule) == family)
            return true;
    return false;
}

} // namespace

QStringList allowRules(const QByteArray &settings)
{
    const QJsonDocument document = QJsonDocument::fromJson(settings);
    if (!document.isObject())
        return {};
    QStringList rules;
    // A level that is missing or of the wrong type turns into an empty object or array, so the
    // loop below simply finds nothing.
    const QJsonValue allow = document.object().value(QLatin1String("permissions")).toObject().value(QLatin1String("allow"));
    for (const QJsonValue &rule : allow.toArray())
        if (rule.isString() && !rule.toString().trimmed().isEmpty())
            rules << rule.toString().trimmed();
    return rules;
}

QString toolOf(const QString &rule)
{
    const qsizetype open = rule.indexOf(u'(');
    return (open < 0 ? rule : rule.left(open)).trimmed();
}

QStringList askRules(const QString &mode, const Sources &sources)
{
    if (isBypass(mode))
        return {};
    QStringList ask;
    const QList<Family> whole = askedWhole(mode);
    // An ask rule beats an allow rule, so a bare "Bash" here would override a user's "Bash(ls)".
    // The family is therefore asked whole only when the user has no rule in it.
    for (const Family family : whole)
        if (!userHas(sources, family))
            ask << toolsOf(family);
    for (const QString &rule : sources.folder) {
        // The user's own rule holds, even where the folder says it too.
        if (sources.user.contains(rule))
            continue;
        const Family family = familyOf(rule);
        // This mode lets edits through anyway, so asking for the folder's edit rules would
        // contradict it.
        if (family == Family::edits && editsGo(mode))
            continue;
        // The bare tool names added above already cover this rule. If the user has a rule in the
        // family, they were not added, and the folder's rule must be listed itself: in "default",
        // user "Bash(ls)" and folder "Bash(npm test)" give Edit, Write, NotebookEdit and "Bash(npm
        // test)".
        if (whole.contains(family) && !userHas(sources, family))
            continue;
        ask << rule;
    }
    // The folder's list may name a rule twice; the first occurrence keeps its place.
    ask.removeDuplicates();
    return ask;
}

QStringList userPreApprovals(const QString &mode, const Sources &sources)
{
    if (isBypass(mode))
        return {};
    QStringList rules;
    for (const QString &rule : sources.user)
        if (!(editsGo(mode) && familyOf(rule) == Family::edits))
            rules << rule;
    rules.removeDuplicates();
    return rules;
}

QJsonObject settings(const QStringList &ask)
{
    return {{QStringLiteral("permissions"), QJsonObject{{QStringLiteral("ask"), QJsonArray::fromStringList(ask)}}}};
}

} // namespace kavrit::ChatPermissionRules
