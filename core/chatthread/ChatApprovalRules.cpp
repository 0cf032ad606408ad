/*
 * Reduces a tool request to a rule and decides whether remembered rules cover a later request.
 * ruleFor() and grants() both read the request through command() and split it with words(), so a
 * rule and the request it is compared with are cut up the same way. isFlagged() and chains() are
 * asked before the rules, so no rule can override them.
 */
#include "core/chatthread/ChatApprovalRules.h"

#include "core/transcripts/ToolTrace.h"

#include <QJsonArray>

namespace kavrit::ChatApprovalRules {

// Takes the first of the two keys that holds a command which is not blank, as a string or as a
// list of words joined by spaces: ["git", "status"] gives "git status".
std::optional<QString> command(const QJsonObject &input)
{
    for (const char *key : {"command", "cmd"}) {
        const QJsonValue value = input.value(QLatin1String(key));
        if (value.isString() && !value.toString().trimmed().isEmpty())
            return value.toString().trimmed();
        if (value.isArray()) {
            QStringList parts;
            for (const QJsonValue &part : value.toArray())
                parts << part.toString();
            if (!parts.join(QLatin1Char(' ')).trimmed().isEmpty())
                return parts.join(QLatin1Char(' ')).trimmed();
        }
    }
    return std::nullopt;
}

static QStringList words(const QString &command)
{
    return command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The program and, when the next word is a plain subcommand, that word too.
static QStringList prefixOf(const QString &command)
{
    const QStringList all = words(command);
    if (all.isEmpty())
        return {};
    QStringList prefix{all.front()};
    // "git status -s" gives git and status, while "ls -la" and "cat src/x" give only the program.
    if (all.size() > 1) {
        const QString &next = all[1];
        const bool plain = !next.startsWith(QLatin1Char('-')) && !next.contains(QLatin1Char('/'))
            && !next.contains(QLatin1Char('.')) && !next.contains(QLatin1Char('='));
        if (plain)
            prefix << next;
    }
    return prefix;
}

// Anything that could run a second command after the remembered one.
static bool chains(const QString &command)
{
    // A plain text search that knows no quoting, so a quoted ";" also makes the request ask.
    static const char *const marks[] = {";", "&", "|", "`", "$(", ">", "<", "\n"};
    for (const char *mark : marks)
        if (command.contains(QLatin1String(mark)))
            return true;
    return false;
}

Rule ruleFor(const QString &tool, const QJsonObject &input)
{
    const std::optional<QString> run = command(input);
    return {tool, run ? prefixOf(*run) : QStringList()};
}

bool isFlagged(const QJsonObject &input)
{
    if (const std::optional<QString> run = command(input); run && ToolTrace::isDestructiveCommand(*run))
        return true;
    for (const char *key : {"file_path", "path", "notebook_path", "filePath", "absolute_path"}) {
        const QJsonValue value = input.value(QLatin1String(key));
        if (value.isString() && ToolTrace::isSensitivePath(value.toString()))
            return true;
    }
    return false;
}

bool grants(const std::vector<Rule> &rules, const QString &tool, const QJsonObject &input)
{
    if (tool == QLatin1String("AskUserQuestion") || tool == QLatin1String("ExitPlanMode") || isFlagged(input))
        return false;
    const std::optional<QString> run = command(input);
    if (run && chains(*run))
        return false;
    const QStringList have = run ? words(*run) : QStringList();
    for (const Rule &rule : rules) {
        if (rule.tool != tool)
            continue;
        if (rule.commandPrefix.isEmpty() && !run)
            return true;
        // Whole words are compared from the start: the rule "git status" covers "git status -s"
        // but neither "git push" nor "git" alone.
        if (!rule.commandPrefix.isEmpty() && run && have.mid(0, rule.commandPrefix.size()) == rule.commandPrefix)
            return true;
    }
    return false;
}

} // namespace kavrit::ChatApprovalRules
