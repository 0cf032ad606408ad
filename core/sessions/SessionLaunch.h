#pragma once

#include "core/sessions/OwnArguments.h"
#include "core/sessions/SessionValues.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace kavrit::sessions {

// How a session's child is started: the user's login shell (bash or zsh, from the password
// database) with a command line and an environment. Pure: everything the builder needs of
// the process environment, the login shell, the browser bridge and the settings files is
// handed in.
namespace SessionLaunch {

// The Claude variables a nested session must not inherit.
const QStringList &nestingVariables();
// The entries whose key is not one of the nesting variables; entries without "=" stay.
QStringList scrubbedEnvironment(const QStringList &environment);

// The child's LANG: en_US.UTF-8 where that locale is installed, else C.UTF-8.
QString lang(bool enUSUtf8Installed);
// Whether the C library can load a locale ("en_US.UTF-8").
bool localeInstalled(const QByteArray &name);

// The variables of the user's desktop session a child keeps from the program's environment.
const QStringList &passThroughVariables();

// The terminal's own entries: TERM, COLORTERM, LANG (once), then the pass-through variables
// the program's environment has.
QStringList terminalEnvironment(const QStringList &programEnvironment, const QString &lang);

// The environment with its PATH completed: the PATH it has (the login shell's), then the
// folders of `programPath` it lacks, then the rescue folders it lacks. Without a PATH entry
// the program's folders make one.
QStringList withChildPath(const QStringList &environment, const QString &programPath,
                          const QStringList &rescueDirectories);

// The folders a login shell's PATH may lack, for the shell prelude: the program's own PATH
// folders (in order, once), then the rescue folders.
QStringList preludeDirectories(const QString &programPath, const QStringList &rescueDirectories);

// The entries with each key kept once, the first one winning; entries without "=" stay.
QStringList uniqueKeys(const QStringList &environment);

// The captured login environment's entries added where the list lacks their key; none while
// the login environment has not been captured.
std::optional<QStringList> mergedWithLogin(const QStringList &environment,
                                           const std::optional<QStringList> &loginEnvironment);

// Text in single quotes for bash, zsh and sh; NUL characters are dropped.
QString shellQuote(const QString &value);

// True without a command; for "claude" or "claude ..." true unless it already resumes, continues
// or names a session.
bool shouldAssignSessionID(const std::optional<QString> &command);
// The same for gemini: "gemini" or "gemini ..." unless it resumes, loads or names a session.
bool shouldAssignGeminiSessionID(const std::optional<QString> &command);
// Claude's hook settings and system prompt apply when there is no command or it starts with "claude".
bool runsClaudeDirectly(const std::optional<QString> &command);

// A codex command that runs the CLI by its name ("codex", "codex resume 'id'") with
// "--no-daemon" after the name: the CLI's shared background server would otherwise start with
// this session's environment, outlive it and serve later sessions with that old environment.
// A version that refuses the flag (its --version line; none: a current one) starts no such
// server by itself: it runs without it. Other commands are returned as they are.
QString withoutCodexDaemon(const QString &command, const std::optional<QString> &version = std::nullopt);

// The hook-events file of a session in the per-user hooks folder.
QString hookEventsFilePath(const QString &hooksFolder, const QUuid &sessionID);
// The file that holds a session's claude settings joined with those of a file its command
// names, in the same folder: that file's contents never go on the command line `ps` shows.
QString joinedSettingsFilePath(const QString &hooksFolder, const QUuid &sessionID);

// A lower-case 8-4-4-4-12 UUID text.
bool isSessionIDShaped(const QString &text);

// Claude's permission modes a session may start in.
const QStringList &knownPermissionModes();
// The configured mode when it is a known one ("manual" counts as "default"), else "default".
// A session never starts in "bypassPermissions" unless the user configured it.
QString startingPermissionMode(const std::optional<QString> &configured);

// The text appended for Claude while the browser API listens.
QString browserPrompt();

// A file as the caller read it: its contents, or the system's words for why not.
struct ReadFile {
    QString path;
    std::optional<QByteArray> contents;
    QString error;

    bool operator==(const ReadFile &) const = default;
};

// A file the caller writes, private to the user, before the child starts.
struct PrivateFile {
    QString path;
    QByteArray contents;

    bool operator==(const PrivateFile &) const = default;
};

struct Inputs {
    SessionKind kind = SessionKind::shell;
    std::optional<QString> command;             // the user's shell text, run as it is
    QUuid sessionID;                            // the session's own id (hook file)
    QString newTranscriptID;                    // a fresh lower-case UUID for --session-id (claude, gemini)
    QString loginShell;                         // absolute path; /bin/sh when unusable
    QStringList programEnvironment;             // the program's own environment
    bool enUSUtf8Installed = true;
    QStringList browserEnvironment;             // agent kinds: the browser bridge's entries
    QStringList ownEnvironment;                 // "NAME=value": Kavrit's own for this run, over the rest
    bool browserListening = false;
    QString hooksFolder;                        // claude: folder of the hook-events files (none: no hooks)
    QString hookSettingsJSON;                   // claude: the hook settings for --settings
    QString mcpInjection;                       // claude, codex, gemini: already shell text
    QStringList mcpServersOff;                  // gemini: the servers the injection leaves out
    std::optional<ReadFile> claudeSettingsFile; // claude: the file the command's own "--settings" names
    std::optional<QString> cliVersion;          // the CLI's --version line; none: a current one
    std::optional<QStringList> loginEnvironment;   // none while not captured
    QStringList rescueDirectories;              // PATH folders while not captured
};

struct Plan {
    QString program;
    QStringList arguments;
    QStringList environment;
    QString command;                            // the text after -c; empty for a shell
    std::optional<QString> forcedTranscriptID;  // claude, gemini: the id given with --session-id
    bool conversationInOpenFiles = false;       // codex: its own processes hold its conversation open
    std::optional<QString> hookEventsPath;      // claude run directly
    std::optional<PrivateFile> settingsFile;    // claude: the settings its command names, joined with the hooks
    // Why the command cannot start with Kavrit's arguments, none of its own lost: nothing starts.
    std::optional<OwnArguments::Refusal> refusal;

    bool operator==(const Plan &) const = default;
};

// A terminal session's child (not a chat surface's engine).
Plan terminalPlan(const Inputs &inputs);

// The Claude chat engine's child: its launch command (started in `startingPermissionMode`),
// the browser prompt while the browser API listens, and the Claude MCP text.
Plan claudeChatPlan(const Inputs &inputs, const QString &launchCommand);

// The Codex app server's child: `launchCommand` ("exec codex app-server" and its arguments)
// with the same environment as the Claude engine's, less Claude's own entries.
Plan codexChatPlan(const Inputs &inputs, const QString &launchCommand);

} // namespace SessionLaunch

} // namespace kavrit::sessions
