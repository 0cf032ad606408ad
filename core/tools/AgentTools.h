#pragma once

#include "core/base/CliFolders.h"
#include "core/shell/SessionModels.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kavrit {

// One row of the fixed agent CLI table.
struct AgentTool {
    QString id;
    QString name;
    QString binary;
    QString installCommand;
    std::optional<SessionKind> sessionKind;
    std::optional<QString> loginCommand;
    bool operator==(const AgentTool &) const = default;
};

// The table, in the order the CLIs are probed, listed and iterated everywhere: claude,
// codex, gemini.
const std::vector<AgentTool> &agentTools();
const AgentTool *agentTool(const QString &id);

// What is known of a CLI's installation.
struct ToolState {
    // timedOut: the login shell's start-up files held the probe past its limit; the CLI may
    // well be there, so nothing offers to install it.
    enum class Case { installed, checking, missing, installing, timedOut };
    Case value = Case::checking;
    std::optional<QString> version;   // installed only

    static ToolState installed(std::optional<QString> version = std::nullopt) { return {Case::installed, std::move(version)}; }
    static ToolState checking() { return {Case::checking, std::nullopt}; }
    static ToolState missing() { return {Case::missing, std::nullopt}; }
    static ToolState installing() { return {Case::installing, std::nullopt}; }
    static ToolState timedOut() { return {Case::timedOut, std::nullopt}; }
    bool isInstalled() const { return value == Case::installed; }
    bool operator==(const ToolState &) const = default;
};

// What is known of the user's sign-in to a CLI.
enum class AuthState { checking, connected, notConnected };

// Everything the tools manager knows at one moment; the maps only gain keys.
struct AgentToolStates {
    QHash<QString, ToolState> states;      // tool id -> installation
    QHash<QString, AuthState> authStates;  // tool id -> sign-in
    QHash<QString, QString> authMissing;   // tool id -> the CLI's words for what it lacks, when not connected
    QHash<QString, QString> authAdvice;    // tool id -> the localisation key of what to do about it, if any
    QMap<QString, QString> binaryPaths;    // tool id -> executable as the login shell found it
    std::optional<bool> npmAvailable;      // none until a probe has reported on npm

    // True for a kind without a row (shell, service, custom); else whether the row's state
    // is installed, whatever its version.
    bool isInstalled(SessionKind kind) const;
    // True for a kind without a row; else whether the row's sign-in state is connected.
    bool isConnected(SessionKind kind) const;
    // Installed and signed in.
    bool isReady(SessionKind kind) const { return isInstalled(kind) && isConnected(kind); }
    // No row is still unknown or being checked, and no installed row's sign-in either.
    bool settled() const;
    bool operator==(const AgentToolStates &) const = default;
};

// Decodes a child's output as it arrives: a character split between two reads is kept
// whole, bytes that are not UTF-8 become replacement characters.
class Utf8Chunks {
public:
    QString push(const QByteArray &bytes) { return m_decoder(bytes); }

private:
    QStringDecoder m_decoder{QStringDecoder::Utf8};
};

// The probe of all CLIs and npm through one login shell: its script, its output lines, and
// the state changes they make. Pure: the manager runs the shell and applies what it prints.
namespace ToolProbe {

// "claude codex gemini npm".
QStringList names();

// The prelude (shell text that completes PATH, empty or ending in "; "), a newline, then
// one presence line per name and, in parallel subshells, one version line per CLI.
QString script(const QString &prelude);

// Which published values a step changed.
struct Changes {
    bool states = false;
    bool paths = false;
    bool npm = false;
    bool any() const { return states || paths || npm; }
};

// One line of the probe's output, without its newline ("ZQ::<binary>::present::<path>",
// "ZQ::<binary>::missing", "ZQ::<binary>::version::<text>"); anything else changes nothing.
Changes applyLine(AgentToolStates &tools, const QString &line);
// The probe ended: rows still checking become missing, an unknown npm becomes false.
Changes finish(AgentToolStates &tools);
// The probe was stopped at its time limit: as finish, but rows still checking time out.
Changes timedOut(AgentToolStates &tools);
// The probe's shell could not be started (or was stopped): as finish, and npm false.
Changes launchFailed(AgentToolStates &tools);
// A probe starts: npm unknown again, rows without a state checking.
Changes begin(AgentToolStates &tools);

// Keeps the unfinished last line between two chunks of output.
class LineBuffer {
public:
    // The complete lines the bytes finish, in order.
    QStringList push(const QByteArray &bytes);

private:
    Utf8Chunks m_decoder;
    QString m_rest;
};

} // namespace ToolProbe

// Whether each CLI would start signed in: what the pinned versions accept, read from their own
// files and the environment their children get. Credential files are read to see whether they
// hold what the CLI needs; nothing of them is kept.
namespace ToolAuth {

// Where the checks look.
struct Sources {
    CliFolders::Folders folders;   // where the CLIs keep their files
    // A variable as the CLIs' children see it: the program's own, else the login
    // environment's; empty when neither has one.
    std::function<QString(const QString &)> variable;
    // A file's bytes; none when it is absent or cannot be read.
    std::function<std::optional<QByteArray>(const QString &)> read;
};

// One CLI's sign-in.
struct Check {
    AuthState state = AuthState::notConnected;
    // Not connected: what the CLI says when it refuses to start for want of it, in its own
    // words (recorded from the pinned version).
    QString missing;
    // The localisation key of what the user can do about it, where the CLI's words do not say.
    QString advice;
    bool operator==(const Check &) const = default;
};

// The variable's value in the login environment (entries "NAME=value") when it has one there,
// else the program's own.
QString environmentValue(const QString &name, const std::function<QString(const QString &)> &ownValue,
                         const QStringList &loginEnvironment);

// Claude Code: a key or token in the environment (or in its settings file's "env"), a cloud
// provider switched on, an API key helper, a key it manages itself, or a stored sign-in that
// may call the model.
Check claude(const Sources &sources);
// Codex: for its own provider, CODEX_API_KEY or a login in auth.json (an API key, or ChatGPT
// tokens it refreshed); for a provider of config.toml, that provider's key variable.
Check codex(const Sources &sources);
// Gemini CLI: the method its settings select, else the one the environment names, and what
// that method needs.
Check gemini(const Sources &sources);
// All three, by tool id.
QHash<QString, Check> detect(const Sources &sources);

} // namespace ToolAuth

// The install log: replaced at each start, capped as it grows.
namespace InstallLog {

constexpr qsizetype capCharacters = 20000;
constexpr qsizetype keptCharacters = 10000;

QString header(const AgentTool &tool);
// Appends the chunk; past the cap, keeps the last characters.
void append(QString &log, const QString &chunk);

} // namespace InstallLog

} // namespace kavrit
