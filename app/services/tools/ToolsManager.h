#pragma once

#include "core/tools/AgentTools.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QFileSystemWatcher;
class QProcess;
class QTimer;

namespace kavrit {

// Knows the agent CLIs: whether each is installed (and its version and path, as the user's
// login shell finds them), whether the user is signed in, and whether npm is there. Installs
// a CLI through npm with a live log. Nothing is saved: each run probes again.
//
// Every shell it starts is the user's login shell ("-l -i -c"), in a session of its own,
// with stdin from /dev/null; probes are stopped after a time limit, so start-up files that
// wait for input cannot leave a tool "checking".
class ToolsManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QMap<QString, QString> binaryPaths READ binaryPaths NOTIFY binaryPathsChanged)
    Q_PROPERTY(QString installLog READ installLog NOTIFY installLogChanged)
public:
    struct Options {
        QString shell;                    // the login shell
        QString home;                     // where the credential files are looked for
        QProcessEnvironment environment;  // the program's own: the shells start with it
        // Folders the probes add to the shell's PATH when it lacks them.
        std::function<QStringList()> toolFolders;
        // The captured login environment (KEY=VALUE), none while unknown.
        std::function<std::optional<QStringList>()> loginEnvironment;
        // Captures the login environment again, then calls `done` with `context` alive.
        std::function<void(QObject *context, std::function<void()> done)> recaptureLogin;
        int probeTimeoutMs = 20000;

        // The user's shell, home and environment; the program's own PATH entries and the
        // agent CLI folders for the probes.
        static Options forUser();
    };

    explicit ToolsManager(QObject *parent = nullptr);
    explicit ToolsManager(Options options, QObject *parent = nullptr);
    ~ToolsManager() override;

    const AgentToolStates &tools() const { return m_tools; }
    const QHash<QString, ToolState> &states() const { return m_tools.states; }
    const QHash<QString, AuthState> &authStates() const { return m_tools.authStates; }
    const QMap<QString, QString> &binaryPaths() const { return m_tools.binaryPaths; }
    std::optional<bool> npmAvailable() const { return m_tools.npmAvailable; }
    const QString &installLog() const { return m_installLog; }
    bool isInstalled(SessionKind kind) const { return m_tools.isInstalled(kind); }
    bool isConnected(SessionKind kind) const { return m_tools.isConnected(kind); }
    // Whether a full probe's shell is still running.
    bool isProbing() const { return m_probes > 0; }
    // The CLI's --version line, none while unknown (or when it printed none).
    std::optional<QString> version(const QString &id) const { return m_tools.states.value(id).version; }
    // Whether a probe may still tell the CLI's version: not while none runs, nor once it did.
    bool versionKnown(const QString &id) const;
    // Calls `done` (while `context` lives) once the CLI's version is known: at once when it is.
    void whenVersionKnown(const QString &id, QObject *context, std::function<void()> done);

    // Probes every CLI and npm with one login shell and refreshes the sign-in states.
    void probeTools();
    // The user's Re-scan: the login environment is captured again (a key added to a start-up
    // file counts), and every CLI probed; ignored while one runs.
    void rescan();
    bool isRescanning() const { return m_rescanning; }
    // Tests the sign-in of the three CLIs again; results arrive on the next turn. After the
    // first answer the files it read (and the folders they are in, or would be) are watched:
    // a login or logout done in a terminal tests them again by itself.
    void refreshAuthStates();
    // Installs (or updates) the CLI through its npm command, the output streaming into
    // the install log; ignored while that CLI is installing.
    void install(const AgentTool &tool);
    // Probes one CLI again: its path and version.
    void probeTool(const AgentTool &tool);

Q_SIGNALS:
    void authStatesChanged();
    // Each new path map; a single-tool probe publishes even an unchanged one.
    void binaryPathsChanged(const QMap<QString, QString> &paths);
    void npmAvailableChanged();
    void installLogChanged(const QString &log);
    // A Re-scan began (true) or has its answers (false).
    void rescanningChanged(bool rescanning);
    // After any change of what the manager knows, the installation states included.
    void changed();
    // A full probe's shell ended, whatever it found.
    void probeEnded();

private:
    QProcess *startShell(const QString &command, bool mergeErrors);
    // `timedOut`: the shell was stopped at the probe's time limit.
    void runShell(const QString &command,
                  std::function<void(int exitStatus, const QString &output, bool timedOut)> done);
    void publish(const ToolProbe::Changes &changes);
    void setInstallLog(const QString &log);
    void appendInstallOutput(const QString &chunk);
    void startInstall(const AgentTool &tool);
    void finishInstall(const AgentTool &tool, int exitStatus, bool deniedByNpm);
    QString prelude() const;
    // Ends the Re-scan once its probe and its capture are both done.
    void settleRescan();
    void applyAuthStates(const QHash<QString, ToolAuth::Check> &found);
    // Watches the files the newest check read; a path it did not watch before is tested
    // once more, for what changed between that read and the watch.
    void watchCredentials(const QStringList &read);

    Options m_options;
    AgentToolStates m_tools;
    QString m_installLog;
    int m_probes = 0;
    bool m_rescanning = false;
    bool m_recapturing = false;
    // Sign-in checks asked for and not yet applied; only the newest one's answer counts.
    int m_authChecks = 0;
    quint64 m_authGeneration = 0;
    QList<QPointer<QProcess>> m_running;
    QFileSystemWatcher *m_credentials = nullptr;
    // Gathers a burst of file events (a CLI writes a temporary file, then renames it) into one
    // check.
    QTimer *m_recheck = nullptr;
};

} // namespace kavrit
