#pragma once

#include "app/platform/AtomicFile.h"
#include "core/base/CliFolders.h"
#include "core/mcp/MCPCatalog.h"
#include "core/mcp/MCPPrefs.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kavrit {

class MCPMultiplexer;

// The MCP servers the agent CLIs declare, the user's preferences for them and the processes
// that run them; at each agent launch, the command-line text that applies those preferences
// to that one run. It never edits a CLI's own files. GUI thread.
class MCPManager : public QObject {
    Q_OBJECT
public:
    struct Paths {
        QString home;           // the user's home folder
        QString prefsFile;      // "mcp-prefs.json"
        QString privateFolder;  // a per-user 0700 folder for Claude's --mcp-config files
        QString psProgram = QStringLiteral("/bin/ps");
        // Where each CLI, started in a folder (empty: the home), keeps its files; none: where
        // it keeps them in `home` with no variable moving them.
        std::function<CliFolders::Folders(const QString &folder)> folders = {};
    };

    MCPManager(const Paths &paths, MCPMultiplexer &multiplexer, QObject *parent = nullptr);
    ~MCPManager() override;

    const QList<MCPServer> &catalog() const { return m_catalog; }
    const MCPPrefsMap &allPrefs() const { return m_prefs; }
    const QHash<QString, MCPLiveProcess> &liveProcesses() const { return m_live; }
    // The prefs file that did not decode and the copy it was moved to; empty when none.
    QString prefsFile() const { return m_paths.prefsFile; }
    QString prefsKeptAs() const { return m_keptAs; }
    // It did not decode and could not be moved aside either: it is never written over.
    bool prefsLocked() const { return m_prefsLocked; }

    // Reads the CLIs' files and each project's ".mcp.json"; the first of each id is kept.
    void loadCatalog(const QStringList &projectPaths);
    // Scans `ps` in the background; liveProcessesChanged follows.
    void refreshProcesses();

    MCPServerPrefs prefs(const MCPServer &server) const;
    void setShared(bool shared, const MCPServer &server);
    void setDefaultEnabled(bool enabled, const MCPServer &server);
    void setOverride(std::optional<bool> enabled, const QString &folder, const MCPServer &server);

    // The text to append to an agent's command line for a session in `projectPath` of the
    // project at `projectRoot`; empty when nothing changes. `off` gets the servers it turns off.
    QString launchFlags(MCPCli cli, const QString &projectPath, const std::optional<QString> &projectRoot,
                        QStringList *off = nullptr);

    // The arguments of one headless run of `cli` in `folder` (of the project at `projectRoot`)
    // that start only the servers the user's own configuration declares there and these
    // settings have on: none that the folder declares itself, for a folder whose owner the
    // user has not yet trusted. Claude gets its whole list (a private file) and no other.
    // The CLI's file is read and parsed off the GUI thread (~/.claude.json may be large); the
    // answer comes on the GUI thread. Claude's file goes when the last copy of `file` does:
    // the run keeps it until it ends.
    struct RunServers {
        QStringList arguments;
        std::shared_ptr<const void> file;
    };
    QFuture<RunServers> userServersOnly(MCPCli cli, const QString &folder, const std::optional<QString> &projectRoot);
    // The same for a chat, read now: its engine may start again at any time, so Claude's file
    // stays until the manager goes (as a session's launch flags do).
    QStringList chatServersOnly(MCPCli cli, const QString &folder, const std::optional<QString> &projectRoot);

    // Claude's arguments for a run in a folder it trusts whose ".mcp.json" servers named in
    // `leftOut` claude would ask about first, or not start at all: the servers of the user's own
    // file and of the folder's ".mcp.json" files (its own and those above it) that these
    // settings have on, but for those, and no other ("--strict-mcp-config"). None when nothing
    // is left out. A chat's file stays until the manager goes; a headless run's goes with it.
    QStringList chatServersApproved(const QString &folder, const std::optional<QString> &projectRoot,
                                    const QStringList &leftOut);
    QFuture<RunServers> serversApproved(const QString &folder, const std::optional<QString> &projectRoot,
                                        const QStringList &leftOut);

    // The servers of one CLI that apply in one folder.
    QList<MCPServer> servers(MCPCli cli, const QString &projectPath) const;
    // Writes the prefs as they are now (after each change, and again when a save failed).
    void savePrefs();

    // The quit begins: the shared servers are asked to end beside the sessions, so that the
    // program's last step only collects them.
    void askSharedServersToStop();

Q_SIGNALS:
    void catalogChanged();
    void prefsChanged();
    void liveProcessesChanged();
    // How a save of the prefs ended; a failed one keeps the change for this run.
    void prefsSaved(const QString &path, const platform::WriteOutcome &outcome);
    // A Claude launch goes without its MCP overrides: the private folder failed its check or
    // the file could not be written there. `reason` in the system's words.
    void overridesUnwritten(const QString &folder, const QString &reason);

private:
    void change(const MCPServer &server, const std::function<void(MCPServerPrefs &)> &edit);
    QString writeClaudeConfig(const QByteArray &json);
    RunServers runServers(MCPCli cli, const QList<MCPServer> &declared, const QString &folder,
                          const std::optional<QString> &projectRoot);
    CliFolders::Folders foldersAt(const QString &folder) const;

    Paths m_paths;
    MCPMultiplexer &m_multiplexer;
    QList<MCPServer> m_catalog;
    MCPPrefsMap m_prefs;
    QHash<QString, MCPLiveProcess> m_live;
    QString m_keptAs;
    // The prefs file did not decode and could not be moved aside: it is never overwritten.
    bool m_prefsLocked = false;
    QStringList m_configFiles;
    // The chats' files, kept for the manager's life.
    QList<std::shared_ptr<const void>> m_chatFiles;
};

} // namespace kavrit
