#include "app/services/tools/ToolsManager.h"

#include "app/platform/ChildProcess.h"
#include "app/base/L10n.h"
#include "app/base/LoginEnv.h"
#include "app/base/WhenReady.h"
#include "core/tools/ToolPathRescue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMutex>
#include <QProcess>
#include <QStringDecoder>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <array>
#include <memory>
#include <unistd.h>

namespace kavrit {
namespace {

constexpr qint64 kMaxCredentialBytes = 64 * 1024 * 1024;
constexpr int kRecheckDelayMs = 250;

struct AuthAnswer {
    QHash<QString, ToolAuth::Check> found;
    QStringList read;   // every path the check asked for, there or not
};

// npm prints this when it may not write into its global folder.
const QString kDenied = QStringLiteral("EACCES");

// Whether this user may create `path` or write into it: the nearest folder that exists
// decides.
bool canWriteBelow(const QString &path)
{
    QString at = QDir::cleanPath(path);
    while (!at.isEmpty() && !QFileInfo::exists(at)) {
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    const QFileInfo info(at);
    return info.isDir() && ::access(QFile::encodeName(at).constData(), W_OK) == 0;
}

} // namespace

ToolsManager::Options ToolsManager::Options::forUser()
{
    Options options;
    options.shell = LoginEnv::loginShell();
    options.home = QDir::homePath();
    options.environment = platform::ChildProcess::environment();
    // The login shell's PATH, then the program's own entries it lacks, then the folders
    // where the CLIs' installers put them.
    const QStringList own = options.environment.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts);
    options.toolFolders = [own] { return own + LoginEnv::toolDirectories(); };
    options.loginEnvironment = [] { return LoginEnv::captured(); };
    options.recaptureLogin = [](QObject *context, std::function<void()> done) {
        LoginEnv::recapture(context, std::move(done));
    };
    return options;
}

ToolsManager::ToolsManager(QObject *parent) : ToolsManager(Options::forUser(), parent) {}

ToolsManager::ToolsManager(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_credentials(new QFileSystemWatcher(this)), m_recheck(new QTimer(this))
{
    m_recheck->setSingleShot(true);
    m_recheck->setInterval(kRecheckDelayMs);
    connect(m_recheck, &QTimer::timeout, this, &ToolsManager::refreshAuthStates);
    // Not restarted by later events: a file written again and again still gets its check.
    const auto moved = [this] {
        if (!m_recheck->isActive())
            m_recheck->start();
    };
    connect(m_credentials, &QFileSystemWatcher::fileChanged, this, moved);
    connect(m_credentials, &QFileSystemWatcher::directoryChanged, this, moved);
}

ToolsManager::~ToolsManager()
{
    // Our shells and what they started (npm, the version commands) end with us.
    for (const QPointer<QProcess> &process : std::as_const(m_running)) {
        if (!process)
            continue;
        process->disconnect(this);
        process->disconnect();
        if (process->state() != QProcess::NotRunning) {
            platform::ChildProcess::killGroup(*process);
            process->waitForFinished(2000);
        }
    }
}

QString ToolsManager::prelude() const
{
    QStringList folders = m_options.toolFolders ? m_options.toolFolders() : QStringList();
    folders.removeDuplicates();
    return ToolPathRescue::shellPrelude(folders);
}

QProcess *ToolsManager::startShell(const QString &command, bool mergeErrors)
{
    m_running.removeAll(QPointer<QProcess>());
    auto *process = new QProcess(this);
    process->setProgram(m_options.shell);
    process->setArguments({QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c"), command});
    process->setProcessEnvironment(m_options.environment);
    process->setStandardInputFile(QProcess::nullDevice());
    if (mergeErrors)
        process->setProcessChannelMode(QProcess::MergedChannels);
    else
        process->setStandardErrorFile(QProcess::nullDevice());
    // A group of its own under a guard: an interactive shell must not take over a terminal the
    // program was started from, and the whole group (the version commands, npm) can be stopped
    // at once, and ends with the program, a crash included.
    platform::ChildProcess::prepareGroup(*process);
    m_running.append(process);
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    return process;
}

void ToolsManager::publish(const ToolProbe::Changes &changes)
{
    if (changes.paths)
        Q_EMIT binaryPathsChanged(m_tools.binaryPaths);
    if (changes.npm)
        Q_EMIT npmAvailableChanged();
    if (changes.any())
        Q_EMIT changed();
}

void ToolsManager::probeTools()
{
    ToolProbe::Changes changes = ToolProbe::begin(m_tools);
    refreshAuthStates();
    publish(changes);

    QProcess *process = startShell(ToolProbe::script(prelude()), false);
    auto buffer = std::make_shared<ToolProbe::LineBuffer>();
    const auto drain = [this, process, buffer] {
        ToolProbe::Changes step;
        for (const QString &line : buffer->push(process->readAllStandardOutput())) {
            const ToolProbe::Changes one = ToolProbe::applyLine(m_tools, line);
            step.states = step.states || one.states;
            step.paths = step.paths || one.paths;
            step.npm = step.npm || one.npm;
        }
        publish(step);
    };
    connect(process, &QProcess::readyReadStandardOutput, this, drain);
    auto stopped = std::make_shared<bool>(false);
    // The exit status is not looked at; an unfinished last line is dropped.
    connect(process, &QProcess::finished, this, [this, drain, stopped] {
        drain();
        --m_probes;
        publish(*stopped ? ToolProbe::timedOut(m_tools) : ToolProbe::finish(m_tools));
        Q_EMIT probeEnded();
        settleRescan();
    });
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        --m_probes;
        publish(ToolProbe::launchFailed(m_tools));
        Q_EMIT probeEnded();
        settleRescan();
    });
    ++m_probes;
    QTimer::singleShot(m_options.probeTimeoutMs, process, [process, stopped] {
        *stopped = true;
        platform::ChildProcess::killGroup(*process);
    });
    process->start();
}

bool ToolsManager::versionKnown(const QString &id) const
{
    if (!isProbing())
        return true;
    const auto it = m_tools.states.constFind(id);
    return it != m_tools.states.cend() && it->value != ToolState::Case::checking
        && (!it->isInstalled() || it->version);
}

void ToolsManager::whenVersionKnown(const QString &id, QObject *context, std::function<void()> done)
{
    if (versionKnown(id)) {
        done();
        return;
    }
    // Once: the first change or probe end that settles it.
    auto watches = std::make_shared<std::array<QMetaObject::Connection, 2>>();
    const auto settle = [this, id, done, watches] {
        if (!versionKnown(id))
            return;
        for (const QMetaObject::Connection &watch : *watches)
            disconnect(watch);
        done();
    };
    (*watches)[0] = connect(this, &ToolsManager::changed, context, settle);
    (*watches)[1] = connect(this, &ToolsManager::probeEnded, context, settle);
}

void ToolsManager::rescan()
{
    if (m_rescanning)
        return;
    m_rescanning = true;
    emit rescanningChanged(true);
    if (m_options.recaptureLogin) {
        m_recapturing = true;
        m_options.recaptureLogin(this, [this] {
            m_recapturing = false;
            // Keys from the start-up files as they are now.
            refreshAuthStates();
            settleRescan();
        });
    }
    probeTools();
}

void ToolsManager::settleRescan()
{
    // The answer waits for the sign-in states the rescan asked for.
    if (!m_rescanning || m_recapturing || m_probes > 0 || m_authChecks > 0)
        return;
    m_rescanning = false;
    emit rescanningChanged(false);
}

void ToolsManager::refreshAuthStates()
{
    bool marked = false;
    for (const AgentTool &tool : agentTools()) {
        if (!m_tools.authStates.contains(tool.id)) {
            m_tools.authStates.insert(tool.id, AuthState::checking);
            marked = true;
        }
    }
    if (marked) {
        Q_EMIT authStatesChanged();
        Q_EMIT changed();
    }
    const QStringList login =
        m_options.loginEnvironment ? m_options.loginEnvironment().value_or(QStringList()) : QStringList();
    // The files are read off the GUI thread (~/.claude.json may be large); the answer lands
    // after this call returns, as the callers expect, and only the newest one counts.
    const QProcessEnvironment own = m_options.environment;
    ToolAuth::Sources sources;
    // The folders placed from the environment the CLIs get, the login shell's entries first,
    // in the home the credential files are looked for in.
    sources.folders =
        CliFolders::resolve(QStringList{QStringLiteral("HOME=") + m_options.home} + login + own.toStringList(), m_options.home);
    // As the CLIs get it: the login shell's entry (which the program's own reaches unless the
    // profile sets it anew), else the program's own.
    sources.variable = [own, login](const QString &name) {
        const QString value = ToolAuth::environmentValue(name, {}, login);
        return value.isEmpty() ? own.value(name) : value;
    };
    auto read = std::make_shared<QStringList>();
    auto readLock = std::make_shared<QMutex>();
    sources.read = [read, readLock](const QString &path) -> std::optional<QByteArray> {
        {
            const QMutexLocker locked(readLock.get());
            read->append(path);
        }
        QFile file(path);
        // Nothing the CLIs keep for a sign-in is near this size.
        if (file.size() > kMaxCredentialBytes || !file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    };
    ++m_authChecks;
    const quint64 generation = ++m_authGeneration;
    whenReady(QtConcurrent::run([sources, read, readLock] {
                  AuthAnswer answer{ToolAuth::detect(sources), {}};
                  const QMutexLocker locked(readLock.get());
                  answer.read = *read;
                  return answer;
              }),
              this, [this, generation](const AuthAnswer &answer) {
                  --m_authChecks;
                  if (generation == m_authGeneration) {
                      applyAuthStates(answer.found);
                      watchCredentials(answer.read);
                  }
                  settleRescan();
              });
}

void ToolsManager::applyAuthStates(const QHash<QString, ToolAuth::Check> &found)
{
    bool moved = false;
    for (const AgentTool &tool : agentTools()) {
        const ToolAuth::Check check = found.value(tool.id);
        if (m_tools.authStates.value(tool.id) != check.state || !m_tools.authStates.contains(tool.id)
            || m_tools.authMissing.value(tool.id) != check.missing
            || m_tools.authAdvice.value(tool.id) != check.advice) {
            m_tools.authStates.insert(tool.id, check.state);
            if (check.missing.isEmpty())
                m_tools.authMissing.remove(tool.id);
            else
                m_tools.authMissing.insert(tool.id, check.missing);
            if (check.advice.isEmpty())
                m_tools.authAdvice.remove(tool.id);
            else
                m_tools.authAdvice.insert(tool.id, check.advice);
            moved = true;
        }
    }
    if (moved) {
        Q_EMIT authStatesChanged();
        Q_EMIT changed();
    }
}

void ToolsManager::watchCredentials(const QStringList &read)
{
    // A file is watched where it is (written in place); its folder, or the nearest folder
    // above it that is there, for a file made, renamed over (an atomic replace drops the
    // file's own watch) or removed, and for a folder that appears.
    QStringList files, folders;
    for (const QString &path : read) {
        const QString clean = QDir::cleanPath(path);
        if (QFileInfo(clean).isFile())
            files.append(clean);
        QString at = QFileInfo(clean).path();
        while (!QFileInfo(at).isDir()) {
            const QString parent = QFileInfo(at).path();
            if (parent == at)
                break;
            at = parent;
        }
        folders.append(at);
    }
    files.removeDuplicates();
    folders.removeDuplicates();
    const QStringList watchedFiles = m_credentials->files();
    const QStringList watchedFolders = m_credentials->directories();
    QStringList gone, fresh;
    for (const QString &path : watchedFiles)
        if (!files.contains(path))
            gone.append(path);
    for (const QString &path : watchedFolders)
        if (!folders.contains(path))
            gone.append(path);
    for (const QString &path : std::as_const(files))
        if (!watchedFiles.contains(path))
            fresh.append(path);
    for (const QString &path : std::as_const(folders))
        if (!watchedFolders.contains(path))
            fresh.append(path);
    if (!gone.isEmpty())
        m_credentials->removePaths(gone);
    if (fresh.isEmpty())
        return;
    m_credentials->addPaths(fresh);
    if (!m_recheck->isActive())
        m_recheck->start();
}

void ToolsManager::runShell(const QString &command, std::function<void(int, const QString &, bool)> done)
{
    QProcess *process = startShell(prelude() + command, false);
    auto output = std::make_shared<QByteArray>();
    auto stopped = std::make_shared<bool>(false);
    connect(process, &QProcess::readyReadStandardOutput, this,
            [process, output] { output->append(process->readAllStandardOutput()); });
    connect(process, &QProcess::finished, this,
            [process, output, stopped, done](int exitCode, QProcess::ExitStatus status) {
        output->append(process->readAllStandardOutput());
        QStringDecoder decoder(QStringDecoder::Utf8);
        QString text = decoder(*output);
        if (decoder.hasError())
            text.clear();
        done(status == QProcess::NormalExit ? exitCode : 1, text, *stopped);
    });
    connect(process, &QProcess::errorOccurred, this, [done](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            done(1, QString(), false);
    });
    QTimer::singleShot(m_options.probeTimeoutMs, process, [process, stopped] {
        *stopped = true;
        platform::ChildProcess::killGroup(*process);
    });
    process->start();
}

void ToolsManager::probeTool(const AgentTool &tool)
{
    const QString id = tool.id;
    const QString binary = tool.binary;
    runShell(QStringLiteral("command -v ") + binary, [this, id, binary](int exitStatus, const QString &output, bool timedOut) {
        if (exitStatus != 0) {
            const ToolState state = timedOut ? ToolState::timedOut() : ToolState::missing();
            ToolProbe::Changes changes;
            if (m_tools.states.value(id) != state || !m_tools.states.contains(id)) {
                m_tools.states.insert(id, state);
                changes.states = true;
            }
            publish(changes);
            return;
        }
        const QString path = output.trimmed();
        if (!path.isEmpty()) {
            // Always published, so the model scan runs after an install even when the
            // path did not change.
            m_tools.binaryPaths.insert(id, path);
            Q_EMIT binaryPathsChanged(m_tools.binaryPaths);
            Q_EMIT changed();
        }
        runShell(binary + QStringLiteral(" --version 2>/dev/null | head -1"), [this, id](int, const QString &out, bool) {
            const QString version = out.trimmed();
            const ToolState state = ToolState::installed(version.isEmpty() ? std::nullopt : std::optional(version));
            ToolProbe::Changes changes;
            if (m_tools.states.value(id) != state || !m_tools.states.contains(id)) {
                m_tools.states.insert(id, state);
                changes.states = true;
            }
            publish(changes);
        });
    });
}

void ToolsManager::setInstallLog(const QString &log)
{
    m_installLog = log;
    Q_EMIT installLogChanged(m_installLog);
    Q_EMIT changed();
}

void ToolsManager::appendInstallOutput(const QString &chunk)
{
    if (chunk.isEmpty())
        return;
    QString log = m_installLog;
    InstallLog::append(log, chunk);
    setInstallLog(log);
}

void ToolsManager::install(const AgentTool &tool)
{
    if (m_tools.states.value(tool.id) == ToolState::installing())
        return;
    m_tools.states.insert(tool.id, ToolState::installing());
    Q_EMIT changed();
    setInstallLog(InstallLog::header(tool));
    // npm under a system prefix (Debian's /usr) refuses a user's global install: say how to
    // give it a folder of the user's own instead of running into the refusal or asking for
    // sudo.
    runShell(QStringLiteral("npm prefix -g"), [this, tool](int exitStatus, const QString &output, bool) {
        const QString prefix = output.trimmed().section(u'\n', -1).trimmed();
        if (exitStatus == 0 && prefix.startsWith(u'/')
            && !(canWriteBelow(prefix + QStringLiteral("/lib/node_modules")) && canWriteBelow(prefix + QStringLiteral("/bin")))) {
            appendInstallOutput(L10n::format(L("tools.npmReadOnly"), {prefix}) + u'\n' + L("tools.npmUserPrefix") + u'\n');
            probeTool(tool);
            return;
        }
        startInstall(tool);
    });
}

void ToolsManager::startInstall(const AgentTool &tool)
{
    // No tool-path prelude: npm installs into its own prefix.
    QProcess *process = startShell(tool.installCommand + QStringLiteral(" 2>&1"), true);
    auto decoder = std::make_shared<Utf8Chunks>();
    // The tail of the last chunk too, so a refusal split over two chunks is seen.
    auto seen = std::make_shared<QString>();
    auto denied = std::make_shared<bool>(false);
    const auto drain = [this, process, decoder, seen, denied] {
        const QString chunk = decoder->push(process->readAllStandardOutput());
        *seen = seen->right(kDenied.size()) + chunk;
        if (seen->contains(kDenied))
            *denied = true;
        appendInstallOutput(chunk);
    };
    connect(process, &QProcess::readyReadStandardOutput, this, drain);
    connect(process, &QProcess::finished, this, [this, tool, denied, drain](int exitCode, QProcess::ExitStatus status) {
        drain();
        finishInstall(tool, status == QProcess::NormalExit ? exitCode : 1, *denied);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process, tool](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        appendInstallOutput(u'\n' + L10n::format(L("onboarding.logError"), {process->errorString()}) + u'\n');
        probeTool(tool);
    });
    process->start();
}

void ToolsManager::finishInstall(const AgentTool &tool, int exitStatus, bool deniedByNpm)
{
    const QString outcome = exitStatus == 0 ? L("onboarding.logDone")
                                            : L10n::format(L("onboarding.logFailed"), {QVariant(qint32(exitStatus))});
    QString tail = u'\n' + outcome + u'\n';
    if (exitStatus != 0 && deniedByNpm)
        tail += L("tools.npmUserPrefix") + u'\n';
    appendInstallOutput(tail);
    probeTool(tool);
}

} // namespace kavrit
