/*
 * Works out which MCP servers a CLI run gets and turns them into command-line arguments.
 * Declarations come from the user's CLI files and from .mcp.json files, are filtered by
 * preferences kept per server id, and end up as flags or, for claude, in a private config file
 * that the flags name. Terminal launches use the catalogue that loadCatalog builds, while chats
 * and single runs read the declarations afresh and go through runServers. Preferences are loaded
 * in the constructor and saved after each change. A config file is removed when its run, or the
 * manager, lets go of it.
 */
#include "app/services/mcp/MCPManager.h"

#include "app/platform/ChildProcess.h"
#include "app/base/FeatureUsage.h"
#include "app/base/KeepAside.h"
#include "app/base/WhenReady.h"
#include "app/services/mcp/MCPMultiplexer.h"
#include "app/platform/AtomicFile.h"
#include "core/mcp/MCPInjection.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrit {

namespace {

// Missing and unreadable files look alike here: callers take both as declaring nothing.
std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// The folder, made 0700 when missing; empty unless it is ours and private.
QString privateFolder(const QString &folder)
{
    if (folder.isEmpty())
        return {};
    const QByteArray name = QFile::encodeName(folder);
    // An existing folder is accepted for now and examined below. mkdir makes the last component
    // only, so a missing parent is a failure.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // lstat does not follow links, so a link is refused even when it leads to a private folder.
    // Any group or other permission fails too: 0750 & 077 leaves 050, 0700 leaves 0.
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()
        || (info.st_mode & 077) != 0)
        return {};
    return folder;
}

// What the user's own file of the CLI declares. Any thread.
QList<MCPServer> declaredServers(const CliFolders::Folders &folders, MCPCli cli)
{
    switch (cli) {
    case MCPCli::claude:
        if (const auto bytes = readFile(folders.claudeState))
            return MCPCatalogParser::claude(*bytes);
        break;
    case MCPCli::codex:
        if (const auto bytes = readFile(folders.codex + QStringLiteral("/config.toml"))) {
            // Text that is not valid UTF-8 declares no server at all; otherwise replacement
            // characters could end up in names and commands.
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QString text = decoder.decode(*bytes);
            if (!decoder.hasError())
                return MCPCatalogParser::codex(text);
        }
        break;
    case MCPCli::gemini:
        if (const auto bytes = readFile(folders.gemini + QStringLiteral("/settings.json")))
            return MCPCatalogParser::gemini(*bytes);
        break;
    }
    return {};
}

// Claude's servers for a run in `folder` but those named in `leftOut`: the user's own, the
// folder's ".mcp.json" ones (the nearest declaration of a name counts) and the local ones of
// its state file, in that order, so that a later one of a name wins as it does for claude.
// Any thread.
QList<MCPServer> approvedServers(const CliFolders::Folders &folders, const QString &folder, const QStringList &leftOut)
{
    const QList<MCPServer> declared = declaredServers(folders, MCPCli::claude);
    QList<MCPServer> servers;
    for (const MCPServer &server : declared)
        if (server.scope.isUser())
            servers.append(server);
    QList<MCPServer> project;
    // Starting with the left-out names makes them count as taken, so the walk skips them. Only
    // .mcp.json servers are tested against this set; the user's and the local ones are added
    // whatever their names.
    QSet<QString> names(leftOut.cbegin(), leftOut.cend());
    // Goes from the folder up to the root, so the first declaration met for a name is the nearest
    // one. The last two tests end the walk for relative paths, which never reach "/".
    for (QString dir = folder;; dir = QFileInfo(dir).path()) {
        if (const auto bytes = readFile(dir + QStringLiteral("/.mcp.json")))
            for (const MCPServer &server : MCPCatalogParser::claudeProject(*bytes, dir))
                if (!names.contains(server.name)) {
                    names.insert(server.name);
                    // Prepending turns the walk's order round: with x declared in /a/b and y in
                    // /a, the list becomes y, x, and nearer folders come later.
                    project.prepend(server);
                }
        if (dir == QLatin1String("/") || dir.isEmpty() || dir == QLatin1String("."))
            break;
    }
    servers += project;
    for (const MCPServer &server : declared)
        if (!server.scope.isUser())
            servers.append(server);
    return servers;
}

// A config file is named "mcp-<pid>-<uuid>.json" after the run that wrote it, so a start can
// tell what an earlier run left (its process gone, or a name without one) from what another
// copy of the program, on another data folder, still uses.
QString configName()
{
    return QStringLiteral("mcp-%1-%2.json")
        .arg(QString::number(::getpid()), QUuid::createUuid().toString(QUuid::WithoutBraces));
}

bool leftOver(const QString &name)
{
    static const QRegularExpression own(QStringLiteral("^mcp-(?:([0-9]+)-)?[0-9a-f-]{36}\\.json$"));
    const QRegularExpressionMatch match = own.match(name);
    if (!match.hasMatch())
        return false;
    // A name without a pid captures an empty string, which converts to 0 and counts as left over.
    // Signal 0 delivers nothing and only tests for the process; solely ESRCH proves it gone, since
    // EPERM means that it runs under another user.
    const qint64 pid = match.captured(1).toLongLong();
    return pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH);
}

// Removes the config files earlier runs left: a crash never removed them. Any thread.
void removeLeftovers(const QString &folder)
{
    // The pattern is only a coarse filter; leftOver decides on the exact name, so other files that
    // start with "mcp-" stay.
    const QStringList names = QDir(folder).entryList({QStringLiteral("mcp-*.json")}, QDir::Files | QDir::Hidden);
    for (const QString &name : names)
        if (leftOver(name))
            QFile::remove(folder + u'/' + name);
}

// Removes its file when the run that used it lets go of it.
class TurnConfigFile {
public:
    explicit TurnConfigFile(QString path) : m_path(std::move(path)) {}
    // Not copyable, because each copy's destructor would remove the file while another still needs
    // it. Runs share one object through a shared_ptr instead.
    TurnConfigFile(const TurnConfigFile &) = delete;
    TurnConfigFile &operator=(const TurnConfigFile &) = delete;
    ~TurnConfigFile() { QFile::remove(m_path); }

private:
    QString m_path;
};

} // namespace

void MCPManager::askSharedServersToStop()
{
    m_multiplexer.askChildrenToStop();
}

MCPManager::MCPManager(const Paths &paths, MCPMultiplexer &multiplexer, QObject *parent)
    : QObject(parent), m_paths(paths), m_multiplexer(multiplexer)
{
    // Only the path is captured, so the job does not depend on the manager's lifetime. Files this
    // process writes meanwhile carry its own live pid and are left alone.
    if (!m_paths.privateFolder.isEmpty())
        QThreadPool::globalInstance()->start([folder = m_paths.privateFolder] { removeLeftovers(folder); });
    QFile file(m_paths.prefsFile);
    // Without a file, or with one that cannot be opened, the manager starts with default
    // preferences; the handling below is for content that was read but did not decode.
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    file.close();
    if (const auto decoded = MCPPrefsFile::decode(bytes)) {
        m_prefs = *decoded;
        return;
    }
    // Kept aside, so the entries made from now on do not replace the user's.
    m_keptAs = keepFileAside(m_paths.prefsFile);
    // No new name means the undecodable file is still in its place, so savePrefs has to refuse to
    // write there.
    m_prefsLocked = m_keptAs.isEmpty();
}

MCPManager::~MCPManager()
{
    // Holds the files from launchFlags; those given to a single run were taken out of this list
    // and go with their TurnConfigFile.
    for (const QString &path : std::as_const(m_configFiles))
        QFile::remove(path);
}

CliFolders::Folders MCPManager::foldersAt(const QString &folder) const
{
    return m_paths.folders ? m_paths.folders(folder) : CliFolders::resolve({}, m_paths.home, folder);
}

void MCPManager::loadCatalog(const QStringList &projectPaths)
{
    // No folder is passed, so the catalogue reflects the user's general file locations; the run
    // methods pass the folder they start in.
    const CliFolders::Folders folders = foldersAt({});
    QList<MCPServer> all;
    for (const MCPCli cli : MCPClis::all())
        all += declaredServers(folders, cli);
    for (const QString &path : projectPaths) {
        if (const auto bytes = readFile(path + QStringLiteral("/.mcp.json")))
            all += MCPCatalogParser::claudeProject(*bytes, path);
    }
    QSet<QString> seen;
    QList<MCPServer> catalog;
    for (const MCPServer &server : all) {
        // The first declaration of an id wins, and the user's own files were added before the
        // projects' ones.
        if (!seen.contains(server.id())) {
            seen.insert(server.id());
            catalog.append(server);
        }
    }
    m_catalog = catalog;
    Q_EMIT catalogChanged();
}

void MCPManager::refreshProcesses()
{
    QPointer<MCPManager> self(this);
    // The pool thread works on copies, so m_catalog may be replaced while ps still runs.
    const QList<MCPServer> servers = m_catalog;
    const QString program = m_paths.psProgram;
    QThreadPool::globalInstance()->start([self, servers, program] {
        QProcess ps;
        platform::ChildProcess::prepare(ps);
        ps.setStandardErrorFile(QProcess::nullDevice());
        // The "=" after each column name leaves out the header line, so the output has process
        // lines only.
        ps.start(program, {QStringLiteral("-axo"), QStringLiteral("pid=,rss=,command=")});
        QHash<QString, MCPLiveProcess> table;
        // Whatever ps printed within ten seconds is matched. If it did not start, or its output is
        // not valid UTF-8, the table stays empty and replaces the earlier one.
        if (ps.waitForStarted(5000)) {
            ps.closeWriteChannel();
            ps.waitForFinished(10000);
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QString text = decoder.decode(ps.readAllStandardOutput());
            if (!decoder.hasError())
                table = MCPRules::matchProcesses(text, servers);
        }
        QMetaObject::invokeMethod(self, [self, table] {
            if (!self)
                return;
            self->m_live = table;
            Q_EMIT self->liveProcessesChanged();
        }, Qt::QueuedConnection);
    });
}

MCPServerPrefs MCPManager::prefs(const MCPServer &server) const
{
    return m_prefs.value(server.id());
}

// The setters all come through here, so each change is announced, saved and counted in the same
// way. The edit works on a copy that starts from defaults when the server has no entry.
void MCPManager::change(const MCPServer &server, const std::function<void(MCPServerPrefs &)> &edit)
{
    MCPServerPrefs prefs = m_prefs.value(server.id());
    edit(prefs);
    // Entries equal to the default are removed, so the map and the file hold only what differs
    // from it.
    if (prefs.isDefault())
        m_prefs.remove(server.id());
    else
        m_prefs.insert(server.id(), prefs);
    Q_EMIT prefsChanged();
    savePrefs();
    recordFeatureUse(QStringLiteral("mcp_prefs"));
}

void MCPManager::savePrefs()
{
    // A file that did not read and could not be moved aside is not written over.
    if (m_prefsLocked) {
        // The refusal goes through the same signal as a real write, so listeners learn that the
        // change lives in memory only.
        Q_EMIT prefsSaved(m_paths.prefsFile, platform::WriteOutcome::failed(EPERM));
        return;
    }
    QDir().mkpath(QFileInfo(m_paths.prefsFile).absolutePath());
    Q_EMIT prefsSaved(m_paths.prefsFile, platform::writeFileAtomically(m_paths.prefsFile, MCPPrefsFile::encode(m_prefs)));
}

void MCPManager::setShared(bool shared, const MCPServer &server)
{
    change(server, [shared](MCPServerPrefs &prefs) { prefs.shared = shared; });
}

void MCPManager::setDefaultEnabled(bool enabled, const MCPServer &server)
{
    change(server, [enabled](MCPServerPrefs &prefs) { prefs.defaultEnabled = enabled; });
}

void MCPManager::setOverride(std::optional<bool> enabled, const QString &folder, const MCPServer &server)
{
    // true or false fixes the choice for this folder; nullopt removes the entry, so that the
    // folder follows the server's general setting again.
    change(server, [&](MCPServerPrefs &prefs) {
        if (enabled)
            prefs.overrides.insert(folder, *enabled);
        else
            prefs.overrides.remove(folder);
    });
}

QList<MCPServer> MCPManager::servers(MCPCli cli, const QString &projectPath) const
{
    QList<MCPServer> result;
    QSet<QString> names;
    for (const MCPServer &server : m_catalog) {
        if (server.cli == cli && MCPRules::applies(server, projectPath)) {
            result.append(server);
            names.insert(server.name);
        }
    }
    if (cli == MCPCli::claude) {
        // A folder the catalogue never loaded (a new worktree, say) still counts.
        if (const auto bytes = readFile(projectPath + QStringLiteral("/.mcp.json"))) {
            for (const MCPServer &server : MCPCatalogParser::claudeProject(*bytes, projectPath)) {
                // A name the catalogue already supplied for this path is not added a second time,
                // so the preferences of the catalogue's entry decide.
                if (!names.contains(server.name))
                    result.append(server);
            }
        }
    }
    return result;
}

QString MCPManager::launchFlags(MCPCli cli, const QString &projectPath, const std::optional<QString> &projectRoot,
                                QStringList *off)
{
    // A launch may come before any catalogue was loaded. The user's files are enough then, because
    // servers() reads the launch folder's .mcp.json itself for claude.
    if (m_catalog.isEmpty())
        loadCatalog({});
    const QList<MCPServer> candidates = servers(cli, projectPath);
    QStringList all;
    QStringList disabled;
    QList<MCPInjection::Override> overrides;
    for (const MCPServer &server : candidates) {
        const MCPServerPrefs prefs = this->prefs(server);
        const bool enabled = MCPRules::isEnabled(prefs, projectPath, projectRoot);
        all.append(server.name);
        if (!enabled)
            disabled.append(server.name);
        if (cli != MCPCli::claude)
            continue;
        // Claude gets only the differences. Of a shared stdio server A, a disabled B and a plain
        // enabled C, A is given its multiplexer URL, B the void URL, and C is not mentioned, so
        // its own declaration stands. If the multiplexer has no URL for A, that one is left to its
        // declaration as well.
        if (enabled && prefs.shared && server.isStdio()) {
            if (const auto url = m_multiplexer.url(server))
                overrides.append({server.name, *url});
        } else if (!enabled) {
            if (const auto url = m_multiplexer.voidURL())
                overrides.append({server.name, *url});
        }
    }
    // A command's own server names stand for those of the user's settings, as gemini has it.
    if (off)
        *off = disabled;
    // The user's own settings' rules for gemini, which the flag would drop, stay.
    if (cli == MCPCli::gemini && !disabled.isEmpty())
        if (const auto bytes = readFile(foldersAt(projectPath).gemini + QStringLiteral("/settings.json")))
            for (const QString &name : MCPCatalogParser::geminiLeftOut(*bytes, all))
                if (!disabled.contains(name))
                    disabled.append(name);
    // The caller's list was filled before gemini's own exclusions joined disabled, so it names
    // only what the preferences turned off. Without overrides claude gets no file and no flag.
    switch (cli) {
    case MCPCli::claude: return overrides.isEmpty() ? QString() : MCPInjection::claudeFragment(writeClaudeConfig(MCPInjection::claudeConfigJSON(overrides)));
    case MCPCli::codex: return MCPInjection::codexFragment(disabled);
    case MCPCli::gemini: return MCPInjection::geminiFragment(all, disabled);
    }
    return {};
}

QFuture<MCPManager::RunServers> MCPManager::userServersOnly(MCPCli cli, const QString &folder,
                                                           const std::optional<QString> &projectRoot)
{
    // Read afresh from the CLI's own files, as it finds them started there: the catalogue also
    // holds what projects' own ".mcp.json" files declare.
    QFuture<QList<MCPServer>> declared = QtConcurrent::run(declaredServers, foldersAt(folder), cli);
    // Only the file reading runs on the pool. Preferences and the multiplexer are used in this
    // continuation, back on the manager's thread.
    return whenReady(declared, this, [this, cli, folder, projectRoot](const QList<MCPServer> &servers) {
        return runServers(cli, servers, folder, projectRoot);
    });
}

QStringList MCPManager::chatServersOnly(MCPCli cli, const QString &folder, const std::optional<QString> &projectRoot)
{
    RunServers run = runServers(cli, declaredServers(foldersAt(folder), cli), folder, projectRoot);
    // The caller gets plain arguments and nothing to hold on to, so the manager keeps the handle;
    // otherwise the file would be gone before claude could open it.
    if (run.file)
        m_chatFiles.append(std::move(run.file));
    return run.arguments;
}

QStringList MCPManager::chatServersApproved(const QString &folder, const std::optional<QString> &projectRoot,
                                            const QStringList &leftOut)
{
    // With nothing to leave out there are no arguments, and claude applies its own configuration
    // unchanged.
    if (leftOut.isEmpty())
        return {};
    // Links are resolved first, because the walk for .mcp.json files goes up by the path's text
    // and would otherwise visit the link's parents. A folder that does not exist has no canonical
    // path and is only cleaned.
    const QString at = QFileInfo(folder).canonicalFilePath().isEmpty() ? QDir::cleanPath(folder) : QFileInfo(folder).canonicalFilePath();
    RunServers run = runServers(MCPCli::claude, approvedServers(foldersAt(at), at, leftOut), at, projectRoot);
    if (run.file)
        m_chatFiles.append(std::move(run.file));
    return run.arguments;
}

QFuture<MCPManager::RunServers> MCPManager::serversApproved(const QString &folder, const std::optional<QString> &projectRoot,
                                                           const QStringList &leftOut)
{
    // Same rule as in chatServersApproved, given as a finished future so that callers need no
    // separate case.
    if (leftOut.isEmpty())
        return QtFuture::makeReadyFuture(RunServers{});
    const QString at = QFileInfo(folder).canonicalFilePath().isEmpty() ? QDir::cleanPath(folder) : QFileInfo(folder).canonicalFilePath();
    QFuture<QList<MCPServer>> approved = QtConcurrent::run(approvedServers, foldersAt(at), at, leftOut);
    return whenReady(approved, this, [this, at, projectRoot](const QList<MCPServer> &servers) {
        return runServers(MCPCli::claude, servers, at, projectRoot);
    });
}

// Splits the declared servers into on and off and words the result for each CLI: claude and gemini
// are told what may run, codex what may not. It uses m_prefs and the multiplexer, so it belongs on
// the manager's thread.
MCPManager::RunServers MCPManager::runServers(MCPCli cli, const QList<MCPServer> &declared, const QString &folder,
                                              const std::optional<QString> &projectRoot)
{
    QList<MCPServer> on;
    QStringList off;
    QMap<QString, QString> shared;
    for (const MCPServer &server : declared) {
        if (!MCPRules::applies(server, folder))
            continue;
        const MCPServerPrefs prefs = this->prefs(server);
        if (!MCPRules::isEnabled(prefs, folder, projectRoot)) {
            off.append(server.name);
            continue;
        }
        on.append(server);
        // Only stdio servers can be shared. Without a URL from the multiplexer the server gets no
        // entry here but stays in on, so it is not lost to the run.
        if (prefs.shared && server.isStdio())
            if (const auto url = m_multiplexer.url(server))
                shared.insert(server.name, *url);
    }
    RunServers run;
    QStringList &arguments = run.arguments;
    switch (cli) {
    case MCPCli::claude: {
        // With this flag claude ignores its other MCP configuration, so the file has to list every
        // enabled server in full, unlike the overrides of launchFlags. With none enabled the flag
        // stands alone.
        arguments << QStringLiteral("--strict-mcp-config");
        // A file that cannot be written leaves the run with no server at all.
        if (!on.isEmpty())
            if (const QString path = writeClaudeConfig(MCPInjection::claudeServersJSON(on, shared)); !path.isEmpty()) {
                arguments << QStringLiteral("--mcp-config") << path;
                // The run's, not the manager's: it goes when the run ends.
                m_configFiles.removeOne(path);
                // Removing the last copy of this handle deletes the file, so the caller has to
                // keep the result for as long as claude may read it.
                run.file = std::make_shared<const TurnConfigFile>(path);
            }
        break;
    }
    case MCPCli::codex:
        // Codex reads a folder's own configuration only once the folder is trusted.
        for (const QString &value : MCPInjection::codexOverrides(off))
            arguments << QStringLiteral("-c") << value;
        break;
    case MCPCli::gemini: {
        QStringList names;
        // The same name may be declared in several scopes; it is passed once.
        for (const MCPServer &server : std::as_const(on))
            if (!names.contains(server.name))
                names.append(server.name);
        // The flag drops the rules of the user's own settings: they are kept here.
        if (const auto bytes = readFile(foldersAt(folder).gemini + QStringLiteral("/settings.json")))
            for (const QString &name : MCPCatalogParser::geminiLeftOut(*bytes, names))
                names.removeAll(name);
        // Sorting gives the same command line for the same set. An empty set still passes one
        // name, kavrit-none, because leaving the flag out would lift the restriction instead of
        // allowing nothing.
        std::sort(names.begin(), names.end());
        // One name a flag: gemini takes a second word after it for the prompt.
        for (const QString &name : names.isEmpty() ? QStringList{QStringLiteral("kavrit-none")} : names)
            arguments << QStringLiteral("--allowed-mcp-server-names") << name;
        break;
    }
    }
    return run;
}

QString MCPManager::writeClaudeConfig(const QByteArray &json)
{
    // The URLs carry the multiplexer's secret: a private file, not the command line `ps` shows.
    const QString folder = privateFolder(m_paths.privateFolder);
    // The folder is examined again for each file, since it may have changed after the last one. An
    // empty result makes runServers pass no config file.
    if (folder.isEmpty()) {
        emit overridesUnwritten(m_paths.privateFolder, QStringLiteral("not a folder of this user's alone"));
        return {};
    }
    const QString path = folder + u'/' + configName();
    // O_EXCL and O_NOFOLLOW insist on a file made by this very call, never an existing one or a
    // link, and 0600 applies from its creation, so there is no moment at which others could open
    // it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        emit overridesUnwritten(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    qsizetype written = 0;
    int error = 0;
    while (written < json.size()) {
        // write may take fewer bytes than offered: if 4096 of 10000 are accepted, the next round
        // offers the remaining 5904 from that offset.
        const ssize_t n = ::write(fd, json.constData() + written, size_t(json.size() - written));
        if (n <= 0) {
            // A return of 0 sets no errno, so a full disk is reported in its place.
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        written += n;
    }
    ::close(fd);
    // A partly written file would be broken JSON, so it is removed and no path is returned.
    if (written != json.size()) {
        QFile::remove(path);
        emit overridesUnwritten(folder, QString::fromLocal8Bit(std::strerror(error)));
        return {};
    }
    // The manager owns the file from here on and removes it at its end, unless runServers hands it
    // over to the run.
    m_configFiles.append(path);
    return path;
}

} // namespace kavrit
