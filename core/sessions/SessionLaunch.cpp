/*
 * Works out how a session's child process is to be started: program, arguments, environment, and
 * the ids and files that go with them. terminalPlan settles the command for the kind, joins
 * Kavrit's arguments to it and stops with a refusal where that fails; agentChild then wraps the
 * command for the shell and completes PATH. Nesting variables are scrubbed after that, because the
 * login environment may bring them in, and single entries are set last. codexChatPlan sends a
 * ready command through the same agentChild, and claudeChatPlan builds on codexChatPlan. Nothing
 * is started or written here; the caller acts on the returned Plan.
 */
#include "core/sessions/SessionLaunch.h"

#include "core/sessions/CommandWords.h"

#include "core/tools/CliVersions.h"
#include "core/tools/ToolPathRescue.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <clocale>
#include <initializer_list>
#include <locale.h>

namespace kavrit::sessions::SessionLaunch {

namespace {

// An entry without "=" comes back whole, so setEntry, uniqueKeys and scrubbedEnvironment test for
// the "=" themselves.
QString keyOf(const QString &entry)
{
    const qsizetype equals = entry.indexOf(QLatin1Char('='));
    return equals < 0 ? entry : entry.left(equals);
}

std::optional<QString> valueOf(const QStringList &environment, const QString &key)
{
    for (const QString &entry : environment) {
        // Only the first "=" splits: "A=b=c" gives "b=c". The first entry of the key wins, and
        // "A=" gives an empty string, which is not the same as no value.
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        if (equals >= 0 && entry.left(equals) == key)
            return entry.mid(equals + 1);
    }
    return std::nullopt;
}

QString usableShell(const QString &shell)
{
    // Judges the form alone, not whether the file exists: an empty or relative path, or one with a
    // NUL or a line break, falls back to /bin/sh.
    if (shell.startsWith(QLatin1Char('/')) && !shell.contains(QChar(0)) && !shell.contains(QLatin1Char('\n')))
        return shell;
    return QStringLiteral("/bin/sh");
}

// A child of an agent kind: the login environment merged in (arguments "-c"), or before the
// capture the login shell's start-up files with a prelude that puts the program's own PATH
// folders and the rescue folders back on PATH (a login profile may set PATH afresh).
struct AgentChild {
    // PATH is completed and keys are unique, but nesting variables may still be in it: the plans
    // scrub them afterwards.
    QStringList environment;
    QStringList arguments;
};

// Sets KEY=VALUE, replacing an entry of the key.
void setEntry(QStringList &environment, const QString &key, const QString &value)
{
    const QString entry = key + QLatin1Char('=') + value;
    // Replaces the first match in place and stops, which is enough because the plans' environments
    // went through uniqueKeys before.
    for (QString &existing : environment) {
        if (keyOf(existing) == key && existing.contains(QLatin1Char('='))) {
            existing = entry;
            return;
        }
    }
    environment.append(entry);
}

} // namespace

const QStringList &nestingVariables()
{
    // These are matched as whole names, so other variables with the same prefix pass, such as the
    // CLAUDE_CODE_HIDE_SETTINGS_HINT that the plans set.
    static const QStringList keys = {
        QStringLiteral("CLAUDECODE"),           QStringLiteral("CLAUDE_CODE_CHILD_SESSION"),
        QStringLiteral("CLAUDE_CODE_SKIP_PROMPT_HISTORY"), QStringLiteral("CLAUDE_CODE_ENTRYPOINT"),
        QStringLiteral("CLAUDE_CODE_SSE_PORT"), QStringLiteral("CLAUDE_CODE_SESSION_ID"),
    };
    return keys;
}

QStringList scrubbedEnvironment(const QStringList &environment)
{
    // Both iterators belong to the same list only because nestingVariables returns a reference to
    // its static; returned by value, they would come from two different lists.
    static const QSet<QString> drop(nestingVariables().begin(), nestingVariables().end());
    QStringList kept;
    kept.reserve(environment.size());
    for (const QString &entry : environment) {
        if (!entry.contains(QLatin1Char('=')) || !drop.contains(keyOf(entry)))
            kept.append(entry);
    }
    return kept;
}

QString lang(bool enUSUtf8Installed)
{
    return enUSUtf8Installed ? QStringLiteral("en_US.UTF-8") : QStringLiteral("C.UTF-8");
}

bool localeInstalled(const QByteArray &name)
{
    // newlocale only loads the locale, without changing the one the process uses. The object
    // belongs to this function, which must free it.
    const locale_t loaded = newlocale(LC_ALL_MASK, name.constData(), locale_t(nullptr));
    if (!loaded)
        return false;
    freelocale(loaded);
    return true;
}

const QStringList &passThroughVariables()
{
    // Other variables of the program do not reach the child through terminalEnvironment. PATH is
    // absent on purpose of order: withChildPath deals with it once the login environment is
    // merged.
    static const QStringList keys = {
        QStringLiteral("LOGNAME"), QStringLiteral("USER"), QStringLiteral("SHELL"), QStringLiteral("HOME"),
        QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("LC_TYPE"),
        // The user's own temporary folder (a private one, say): the CLIs keep their files there.
        QStringLiteral("TMPDIR"),
    };
    return keys;
}

QStringList terminalEnvironment(const QStringList &programEnvironment, const QString &lang)
{
    // These stand first and so win over the login environment's TERM, COLORTERM and LANG, since
    // mergedWithLogin keeps the keys already there.
    QStringList entries = {QStringLiteral("TERM=xterm-256color"), QStringLiteral("COLORTERM=truecolor"),
                           QStringLiteral("LANG=") + lang};
    for (const QString &name : passThroughVariables()) {
        // An unset variable is left out, while one set to nothing is passed on as "NAME=".
        if (const auto value = valueOf(programEnvironment, name))
            entries.append(name + QLatin1Char('=') + *value);
    }
    return entries;
}

QStringList preludeDirectories(const QString &programPath, const QStringList &rescueDirectories)
{
    QStringList folders;
    // The program's folders come before the rescue folders, and a repeated folder keeps its first
    // place. Empty parts are skipped because an empty PATH part means the current folder.
    for (const QString &folder : programPath.split(QLatin1Char(':'), Qt::SkipEmptyParts) + rescueDirectories) {
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

QStringList withChildPath(const QStringList &environment, const QString &programPath,
                          const QStringList &rescueDirectories)
{
    QStringList own;
    for (const QString &folder : programPath.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!own.contains(folder))
            own.append(folder);
    }
    QStringList out = environment;
    // With a PATH present, only what it lacks of the program's own folders is handed on for
    // adding; without one, those folders become the PATH.
    if (const auto path = valueOf(out, QStringLiteral("PATH")))
        out = ToolPathRescue::appending(ToolPathRescue::missing(own, *path), out);
    else if (!own.isEmpty())
        out.append(QStringLiteral("PATH=") + own.join(QLatin1Char(':')));
    // PATH is read from `out` again, so the rescue folders are compared with the result of the
    // step above and not with the PATH that came in.
    return ToolPathRescue::appending(
        ToolPathRescue::missing(rescueDirectories, valueOf(out, QStringLiteral("PATH")).value_or(QString())), out);
}

QStringList uniqueKeys(const QStringList &environment)
{
    QSet<QString> seen;
    QStringList out;
    out.reserve(environment.size());
    for (const QString &entry : environment) {
        // The first entry of a key wins: "A=1" followed by "A=2" leaves "A=1". Entries without "="
        // are not compared and all stay.
        if (entry.contains(QLatin1Char('='))) {
            const QString key = keyOf(entry);
            if (seen.contains(key))
                continue;
            seen.insert(key);
        }
        out.append(entry);
    }
    return out;
}

std::optional<QStringList> mergedWithLogin(const QStringList &environment,
                                           const std::optional<QStringList> &loginEnvironment)
{
    // No value means the login environment was not captured, which agentChild answers with a login
    // shell. A captured but empty one returns the session's entries unchanged.
    if (!loginEnvironment)
        return std::nullopt;
    QStringList merged = environment;
    QSet<QString> keys;
    for (const QString &entry : environment)
        keys.insert(keyOf(entry));
    // The session's own entries keep their values and the login environment only adds missing
    // keys. Each added key is recorded, so a repeated login key counts once, with its first value.
    for (const QString &entry : *loginEnvironment) {
        if (!entry.contains(QLatin1Char('=')) || keys.contains(keyOf(entry)))
            continue;
        keys.insert(keyOf(entry));
        merged.append(entry);
    }
    return merged;
}

QString shellQuote(const QString &value)
{
    QString text = value;
    // A NUL would cut the text short once it is passed as a C string argument.
    text.remove(QChar(0));
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one written
    // and a new one opened: it's becomes 'it'\''s'.
    text.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

namespace {

// "cli" or "cli ..." giving none of the options: a long one as a word of its own or with its
// value after "=", a short one with its value attached or not. Only the words before a "--"
// are options; a quoted prompt that names one is none.
bool startsNewSession(const std::optional<QString> &command, const QString &cli, std::initializer_list<const char *> flags)
{
    // Without a command of the user's the plan runs the bare CLI, which is a new session.
    if (!command)
        return true;
    if (*command != cli && !command->startsWith(cli + u' '))
        return false;
    const CommandWords::Command words = CommandWords::read(*command);
    // Starts at 1 because word 0 is the CLI's own name.
    for (qsizetype k = 1; k < words.words.size(); ++k) {
        const QString &word = words.words.at(k).text;
        if (word == QLatin1String("--"))
            break;
        for (const char *flag : flags) {
            const QLatin1String name(flag);
            // The two kinds differ in what may follow: "--resume=x" matches "--resume" but
            // "--resumed" does not, whereas "-rx" matches "-r".
            const bool longName = name.startsWith(QLatin1String("--"));
            if (word == name || word.startsWith(longName ? QString(name) + u'=' : QString(name)))
                return false;
        }
    }
    return true;
}

const QRegularExpression &codexByName()
{
    // The lookahead keeps the following blank out of the match, so capturedEnd stands right after
    // "codex", where withoutCodexDaemon inserts its flag. A longer name such as "codex-x" does not
    // match.
    static const QRegularExpression named(QStringLiteral("^\\s*codex(?=\\s|$)"));
    return named;
}

} // namespace

bool shouldAssignSessionID(const std::optional<QString> &command)
{
    // A command giving one of these settles its conversation itself, so terminalPlan adds no id of
    // its own.
    return startsNewSession(command, QStringLiteral("claude"),
                            {"--resume", "--continue", "--session-id", "--fork-session", "-r", "-c"});
}

bool shouldAssignGeminiSessionID(const std::optional<QString> &command)
{
    return startsNewSession(command, QStringLiteral("gemini"), {"--resume", "--session-id", "--session-file", "-r"});
}

bool runsClaudeDirectly(const std::optional<QString> &command)
{
    // Wider than shouldAssignSessionID: "claude --resume" passes here too, and so gets hooks,
    // prompt and MCP arguments without a new id.
    return !command || command->startsWith(QLatin1String("claude"));
}

QString withoutCodexDaemon(const QString &command, const std::optional<QString> &version)
{
    static const QRegularExpression given(QStringLiteral("^\\s*codex\\s+--no-daemon(?=\\s|$)"));
    const QString flag = QStringLiteral("--no-daemon");
    if (!CliArguments::takes(QStringLiteral("codex"), flag, version)) {
        // Put there for a version that takes it; this one would refuse to start.
        const QRegularExpressionMatch put = given.match(command);
        if (!put.hasMatch())
            return command;
        // For "codex --no-daemon exec" the match ends at 17 and the flag takes 11, leaving "codex
        // " on the left; trimmed and joined with " exec" it gives "codex exec".
        return command.left(put.capturedEnd() - flag.size()).trimmed() + command.mid(put.capturedEnd());
    }
    const QRegularExpressionMatch match = codexByName().match(command);
    // A command that has the flag anywhere is left alone, so a second call adds nothing. Otherwise
    // "codex exec" becomes "codex --no-daemon exec".
    if (!match.hasMatch() || command.contains(flag))
        return command;
    return command.left(match.capturedEnd()) + u' ' + flag + command.mid(match.capturedEnd());
}

QString hookEventsFilePath(const QString &hooksFolder, const QUuid &sessionID)
{
    // Named after the session's id, not the conversation's. joinedSettingsFilePath uses the same
    // folder and id, and only the ending keeps the two files apart.
    return hooksFolder + QLatin1Char('/') + sessionID.toString(QUuid::WithoutBraces).toLower() + QStringLiteral(".events");
}

QString joinedSettingsFilePath(const QString &hooksFolder, const QUuid &sessionID)
{
    return hooksFolder + QLatin1Char('/') + sessionID.toString(QUuid::WithoutBraces).toLower() + QStringLiteral(".settings.json");
}

bool isSessionIDShaped(const QString &text)
{
    // Only lower-case digits pass, the form that QUuid's text has after toLower. terminalPlan puts
    // a fresh id in place of one that fails.
    static const QRegularExpression shape(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return shape.match(text).hasMatch();
}

const QStringList &knownPermissionModes()
{
    static const QStringList modes = {QStringLiteral("default"), QStringLiteral("acceptEdits"), QStringLiteral("plan"),
                                      QStringLiteral("auto"), QStringLiteral("dontAsk"),
                                      QStringLiteral("bypassPermissions")};
    return modes;
}

QString startingPermissionMode(const std::optional<QString> &configured)
{
    // The comparison is exact, capitals included; a missing or unknown mode falls back to
    // "default".
    if (configured && knownPermissionModes().contains(*configured))
        return *configured;
    return QStringLiteral("default");
}

QString browserPrompt()
{
    // The $ names must reach claude unexpanded, for the shell that later runs curl to fill in. In
    // claudeChatPlan the single quotes of shellQuote see to that.
    return QStringLiteral(
        "Kavrit embeds a real browser you can drive with curl (open pages, text snapshot of the DOM with element "
        "refs, click, fill forms, screenshots, console). Before any web UI work or verification, fetch the API doc: "
        "curl -s \"$KAVRIT_BROWSER_URL/help\" -H \"X-Kavrit-Token: $KAVRIT_BROWSER_TOKEN\"");
}

namespace {

// Kavrit's hook settings given to claude once, joined with what the command's own "--settings"
// gives (claude keeps only the last): inline where the command wrote them inline, in a private
// file where they came from a file. Why the command cannot take them, none of its own lost.
std::optional<OwnArguments::Refusal> withClaudeSettings(QString &command, const Inputs &inputs,
                                                        std::optional<PrivateFile> &file)
{
    using Refusal = OwnArguments::Refusal;
    using Given = OwnArguments::ClaudeSettings::Given;
    // `own` holds positions within the command, so the command must not change between here and
    // withSettings.
    const OwnArguments::ClaudeSettings own = OwnArguments::claudeSettings(command);
    const QJsonObject ours = QJsonDocument::fromJson(inputs.hookSettingsJSON.toUtf8()).object();
    QByteArray text;
    switch (own.given) {
    case Given::none:
        // With nothing to join, the hook settings go in as they are, without a trip through the
        // parser.
        command = OwnArguments::withSettings(command, own, inputs.hookSettingsJSON);
        return std::nullopt;
    case Given::unreadable:
        return Refusal{Refusal::Case::settingsExpand, own.written, {}};
    case Given::json:
        text = own.value.toUtf8();
        break;
    case Given::file:
        // The caller must have read the file beforehand. Without an entry for it the refusal names
        // the path as the command gives it; with one, the path tried and the system's error.
        if (!inputs.claudeSettingsFile || !inputs.claudeSettingsFile->contents)
            return Refusal{Refusal::Case::settingsUnread,
                           inputs.claudeSettingsFile ? inputs.claudeSettingsFile->path : own.value,
                           inputs.claudeSettingsFile ? inputs.claudeSettingsFile->error : QString()};
        text = *inputs.claudeSettingsFile->contents;
        break;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // Valid JSON that is no object, a list for instance, is refused as well, with an empty cause
    // because the parser has no error to report.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return Refusal{Refusal::Case::settingsNotObject,
                       own.given == Given::file ? inputs.claudeSettingsFile->path : own.written,
                       error.error != QJsonParseError::NoError ? error.errorString() : QString()};
    const QByteArray both = QJsonDocument(OwnArguments::joinedSettings(document.object(), ours)).toJson(QJsonDocument::Compact);
    if (own.given == Given::json) {
        command = OwnArguments::withSettings(command, own, QString::fromUtf8(both));
        return std::nullopt;
    }
    // The one place that sets `file`: in the other cases the plan has no settings file. The
    // command then names the new path in place of the user's.
    file = PrivateFile{joinedSettingsFilePath(inputs.hooksFolder, inputs.sessionID), both};
    command = OwnArguments::withSettings(command, own, file->path);
    return std::nullopt;
}

AgentChild agentChild(const Inputs &inputs, const QStringList &environment, const QString &command)
{
    // Taken from the program's environment directly, since `environment` carries no PATH from it.
    const QString programPath = valueOf(inputs.programEnvironment, QStringLiteral("PATH")).value_or(QString());
    // The captured login environment is already merged in, so a plain "-c" is enough and the
    // start-up files need not run again.
    if (const auto merged = mergedWithLogin(environment, inputs.loginEnvironment))
        return {uniqueKeys(withChildPath(*merged, programPath, inputs.rescueDirectories)), {QStringLiteral("-c"), command}};
    const QString prelude = ToolPathRescue::shellPrelude(preludeDirectories(programPath, inputs.rescueDirectories));
    // The prelude stands in the "-c" text and so runs after the start-up files, when their PATH is
    // final, and before the command. Nothing is put between the two, so the prelude must end with
    // its own separator.
    return {uniqueKeys(withChildPath(environment, programPath, inputs.rescueDirectories)),
            {QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c"), prelude + command}};
}

// The entries every engine child starts from: the terminal's, then the browser API's.
QStringList engineEnvironment(const Inputs &inputs)
{
    return terminalEnvironment(inputs.programEnvironment, lang(inputs.enUSUtf8Installed)) + inputs.browserEnvironment;
}

} // namespace

Plan terminalPlan(const Inputs &inputs)
{
    Plan plan;
    plan.program = usableShell(inputs.loginShell);

    QStringList environment = terminalEnvironment(inputs.programEnvironment, lang(inputs.enUSUtf8Installed));
    if (isAgent(inputs.kind))
        environment += inputs.browserEnvironment;

    if (inputs.kind == SessionKind::shell) {
        // A plain shell finishes here with no command and no merged PATH: as a login shell it
        // reads its own start-up files.
        plan.arguments = {QStringLiteral("-l")};
        plan.environment = uniqueKeys(scrubbedEnvironment(environment));
        return plan;
    }

    QString command;
    switch (inputs.kind) {
    case SessionKind::claude: command = inputs.command.value_or(QStringLiteral("claude")); break;
    case SessionKind::codex: command = inputs.command.value_or(QStringLiteral("codex")); break;
    case SessionKind::gemini: command = inputs.command.value_or(QStringLiteral("gemini")); break;
    default:
        // Other kinds without a command get a login shell that replaces the wrapping one: for
        // /bin/bash the text is "exec '/bin/bash' -l".
        command = inputs.command.value_or(QStringLiteral("exec ") + shellQuote(plan.program) + QStringLiteral(" -l"));
        break;
    }

    // The conversation's id, given up front, ties the session to the file its own CLI writes.
    const auto assignSessionID = [&] {
        // An id chosen by the caller is kept if it has the right shape, else a new one is made.
        // Either way the plan reports the id that went into the command.
        const QString id = isSessionIDShaped(inputs.newTranscriptID)
            ? inputs.newTranscriptID
            : QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        command = OwnArguments::appended(command, QStringLiteral(" --session-id ") + id);
        plan.forcedTranscriptID = id;
    };
    // Nothing starts: the session says why.
    const auto refused = [&](const OwnArguments::Refusal &why) {
        // Starts from an empty plan, so a hook path or conversation id already filled in does not
        // come back with the refusal.
        Plan nothing;
        nothing.program = plan.program;
        nothing.refusal = why;
        return nothing;
    };
    if (inputs.kind == SessionKind::claude) {
        // Asks about the user's command and not the local one, which holds the default by now. The
        // id goes in before withClaudeSettings measures positions in the command.
        if (shouldAssignSessionID(inputs.command))
            assignSessionID();
        if (runsClaudeDirectly(inputs.command)) {
            // Without a private folder there are no hooks: a path built from an empty folder
            // would put the file at the root of the file system.
            if (!inputs.hooksFolder.isEmpty()) {
                const QString hookFile = hookEventsFilePath(inputs.hooksFolder, inputs.sessionID);
                plan.hookEventsPath = hookFile;
                // Has to be added before agentChild runs, because the plan's environment is built
                // from what that returns.
                environment.append(QStringLiteral("KAVRIT_HOOK_EVENTS=") + hookFile);
                if (const auto why = withClaudeSettings(command, inputs, plan.settingsFile))
                    return refused(*why);
            }
            if (inputs.browserListening)
                command = OwnArguments::withAppendedPrompt(command, browserPrompt());
            command = OwnArguments::appended(command, inputs.mcpInjection);
        }
    } else if (inputs.kind == SessionKind::codex) {
        // Comes before the test below, which looks for "--no-daemon" in the finished command.
        command = withoutCodexDaemon(command, inputs.cliVersion);
        // Codex's own screen, run by its name with no server in between (the shared background
        // one, which versions before "--no-daemon" never start, or one "--remote" reaches),
        // keeps its conversation's files open while it runs.
        plan.conversationInOpenFiles = codexByName().match(command).hasMatch()
            && !command.contains(QLatin1String("--remote"))
            && (command.contains(QLatin1String("--no-daemon"))
                || !CliArguments::takes(QStringLiteral("codex"), QStringLiteral("--no-daemon"), inputs.cliVersion));
        const OwnArguments::Joined joined = OwnArguments::withCodexOverrides(command, inputs.mcpInjection);
        if (joined.refusal)
            return refused(*joined.refusal);
        command = joined.command;
    } else if (inputs.kind == SessionKind::gemini) {
        // A gemini version that does not take "--session-id" starts without one, and
        // forcedTranscriptID then stays unset.
        if (shouldAssignGeminiSessionID(inputs.command)
            && CliArguments::takes(QStringLiteral("gemini"), QStringLiteral("--session-id"), inputs.cliVersion))
            assignSessionID();
        const OwnArguments::Joined joined =
            OwnArguments::withGeminiServerNames(command, inputs.mcpInjection, inputs.mcpServersOff);
        if (joined.refusal)
            return refused(*joined.refusal);
        command = joined.command;
    }

    const AgentChild child = agentChild(inputs, environment, command);
    plan.arguments = child.arguments;
    // The command as joined, without the prelude that the last argument may carry.
    plan.command = command;
    plan.environment = scrubbedEnvironment(child.environment);
    if (inputs.kind == SessionKind::claude)
        setEntry(plan.environment, QStringLiteral("CLAUDE_CODE_HIDE_SETTINGS_HINT"), QStringLiteral("1"));
    // Applied last, so these override what was set before, the hint included. An entry with no "="
    // or with an empty name is skipped, and "A=b=c" sets A to "b=c".
    for (const QString &entry : inputs.ownEnvironment)
        if (const qsizetype equals = entry.indexOf(u'='); equals > 0)
            setEntry(plan.environment, entry.left(equals), entry.mid(equals + 1));
    return plan;
}

Plan codexChatPlan(const Inputs &inputs, const QString &launchCommand)
{
    Plan plan;
    plan.program = usableShell(inputs.loginShell);
    // The command is taken as given: unlike terminalPlan, nothing is joined to it here, so this
    // plan never carries a refusal, hook path or conversation id.
    plan.command = launchCommand;
    // The login environment's entries are scrubbed too: a login shell started from inside
    // another Claude session carries its nesting variables.
    const AgentChild child = agentChild(inputs, engineEnvironment(inputs), plan.command);
    plan.arguments = child.arguments;
    plan.environment = scrubbedEnvironment(child.environment);
    return plan;
}

Plan claudeChatPlan(const Inputs &inputs, const QString &launchCommand)
{
    QString command = launchCommand;
    // Plain joining at the end, not OwnArguments::appended, so the launch command must be one
    // simple command with nothing after its last argument.
    if (inputs.browserListening)
        command += QStringLiteral(" --append-system-prompt ") + shellQuote(browserPrompt());
    // No blank is put in front, so the text must bring its own leading space; an empty one changes
    // nothing.
    command += inputs.mcpInjection;
    // The same child as the Codex engine's, with Claude's own entry.
    Plan plan = codexChatPlan(inputs, command);
    // Set afterwards because codexChatPlan builds the environment anew from the inputs.
    setEntry(plan.environment, QStringLiteral("CLAUDE_CODE_HIDE_SETTINGS_HINT"), QStringLiteral("1"));
    return plan;
}

} // namespace kavrit::sessions::SessionLaunch
