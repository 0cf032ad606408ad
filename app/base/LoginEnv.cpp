#include "app/base/LoginEnv.h"

#include "app/platform/ChildProcess.h"
#include "core/sessions/SessionLaunch.h"
#include "core/tools/ToolPathRescue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QStringDecoder>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace kavrit {
namespace {

// Long enough for slow start-up files, short enough that a hung shell does not hold a
// worker thread for the whole run.
constexpr int kCaptureTimeoutMs = 30000;

const QByteArray kMarker = QByteArrayLiteral("\0ZQ-ENV\0");

struct State {
    bool started = false;
    bool finished = false;
    std::optional<QStringList> captured;
    QString shellOverride;
    quint64 generation = 0;  // lets resetForTesting drop a late result
    // The running capture shell (its own process group), and whether quitting stopped it;
    // shared between the GUI thread and the capture's worker.
    std::atomic<qint64> shellPid{0};
    std::atomic<bool> stopped{false};
    bool again = false;   // a capture asked for after the first one is running
};

State &state()
{
    static State s;
    return s;
}

QString keyOf(const QString &entry)
{
    const qsizetype eq = entry.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : entry.left(eq);
}

} // namespace

LoginEnv &LoginEnv::shared()
{
    static LoginEnv *instance = new LoginEnv();
    return *instance;
}

QString LoginEnv::loginShell()
{
    // Looked up once, by whichever thread asks first: the first lookup loads the system's
    // user database, and the account's shell does not change under a running program.
    static const QString shell = [] {
        std::vector<char> buffer(4096);
        struct passwd entry {};
        struct passwd *found = nullptr;
        int error = 0;
        while ((error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE
               && buffer.size() < (1u << 20))
            buffer.resize(buffer.size() * 2);
        if (error == 0 && found) {
            const QString named = QFile::decodeName(found->pw_shell ? found->pw_shell : "");
            if (named.startsWith(QLatin1Char('/')) && QFileInfo(named).isExecutable())
                return named;
        }
        return QStringLiteral("/bin/sh");
    }();
    return shell;
}

std::optional<QStringList> LoginEnv::parseOutput(const QByteArray &output,
                                                 const QStringList &toolDirectories,
                                                 const QString &programPath)
{
    const qsizetype at = output.lastIndexOf(kMarker);
    if (at < 0)
        return std::nullopt;
    const QByteArray tail = output.mid(at + kMarker.size());
    QStringList entries;
    for (const QByteArray &piece : tail.split('\0')) {
        if (piece.isEmpty())
            continue;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(piece);
        if (decoder.hasError() || !text.contains(QLatin1Char('=')))
            continue;
        entries.append(text);
    }
    if (entries.isEmpty())
        return std::nullopt;
    return sessions::SessionLaunch::withChildPath(entries, programPath, toolDirectories);
}

QStringList LoginEnv::merge(const QStringList &child, const QStringList &captured)
{
    QSet<QString> keys;
    for (const QString &entry : child) {
        const QString key = keyOf(entry);
        if (!key.isNull())
            keys.insert(key);
    }
    QStringList out = child;
    for (const QString &entry : captured) {
        const QString key = keyOf(entry);
        if (key.isNull() || keys.contains(key))
            continue;
        keys.insert(key);
        out.append(entry);
    }
    return out;
}

QStringList LoginEnv::computeToolDirectories(const QString &home)
{
    const auto list = [](const QString &folder) {
        return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    };
    const auto hosts = [](const QString &folder, const QString &exe) {
        const QFileInfo info(folder + QLatin1Char('/') + exe);
        return info.isFile() && info.isExecutable();
    };
    return ToolPathRescue::hosting(ToolPathRescue::candidates(home, list), hosts);
}

QStringList LoginEnv::toolDirectories()
{
    static std::once_flag once;
    static QStringList folders;
    std::call_once(once, [] { folders = computeToolDirectories(QDir::homePath()); });
    return folders;
}

std::optional<QStringList> LoginEnv::capture() { return capture(loginShell(), kCaptureTimeoutMs); }

std::optional<QStringList> LoginEnv::capture(const QString &shell, int timeoutMs)
{
    return runCapture(shell, timeoutMs, false);
}

std::optional<QStringList> LoginEnv::runCapture(const QString &shell, int timeoutMs, bool stoppable)
{
    QProcess p;
    p.setProgram(shell);
    p.setArguments({QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c"),
                    QStringLiteral("printf '\\0ZQ-ENV\\0'; env -0")});
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    // A session of its own: an interactive shell would otherwise grab the controlling
    // terminal of a program started from one. What it prints is the child's environment,
    // which must not carry what the program set for itself.
    platform::ChildProcess::prepare(p, true);
    p.start();
    if (!p.waitForStarted(timeoutMs))
        return std::nullopt;
    const qint64 pid = p.processId();
    State &s = state();
    if (stoppable) {
        s.shellPid = pid;
        // Quitting may have come between the start and the line above.
        if (s.stopped && pid > 1)
            ::kill(-static_cast<pid_t>(pid), SIGKILL);
    }
    const bool finished = p.waitForFinished(timeoutMs);
    if (stoppable)
        s.shellPid = 0;
    if (!finished) {
        if (pid > 1)
            ::kill(-static_cast<pid_t>(pid), SIGKILL);
        p.kill();
        p.waitForFinished(2000);
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return parseOutput(p.readAllStandardOutput(), toolDirectories(), QString::fromLocal8Bit(qgetenv("PATH")));
}

void LoginEnv::prewarm()
{
    State &s = state();
    if (s.started)
        return;
    s.started = true;
    startCapture(false);
}

void LoginEnv::recapture(QObject *context, std::function<void()> done)
{
    State &s = state();
    if (done)
        QObject::connect(&shared(), &LoginEnv::captureFinished, context ? context : &shared(), std::move(done),
                         Qt::SingleShotConnection);
    if (!s.started) {
        prewarm();
        return;
    }
    // The one running reads the start-up files as they are now, or nearly: it is the answer.
    if (!s.finished || s.again)
        return;
    s.again = true;
    startCapture(true);
}

void LoginEnv::startCapture(bool again)
{
    State &s = state();
    const QString shellOverride = s.shellOverride;
    const quint64 generation = s.generation;
    // Made here, on the GUI thread, so the result is delivered there.
    LoginEnv *self = &shared();
    // The application waits for its worker threads on the way out: a slow shell must not
    // hold up the quit.
    static bool stopsOnQuit = false;
    if (!stopsOnQuit && QCoreApplication::instance()) {
        stopsOnQuit = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, self,
                         &LoginEnv::stopCapture);
    }
    QThreadPool::globalInstance()->start([self, shellOverride, generation, again] {
        const QString shell = shellOverride.isEmpty() ? loginShell() : shellOverride;
        std::optional<QStringList> result = runCapture(shell, kCaptureTimeoutMs, true);
        QMetaObject::invokeMethod(
            self, [self, result = std::move(result), generation, again]() mutable {
                if (again)
                    self->storeAgain(std::move(result), generation);
                else
                    self->store(std::move(result), generation);
            },
            Qt::QueuedConnection);
    });
}

void LoginEnv::storeAgain(std::optional<QStringList> entries, quint64 generation)
{
    State &s = state();
    if (generation != s.generation)
        return;
    s.again = false;
    // A capture that failed this time keeps what the last one found.
    if (entries)
        s.captured = std::move(entries);
    Q_EMIT captureFinished();
}

void LoginEnv::store(std::optional<QStringList> entries, quint64 generation)
{
    State &s = state();
    if (generation != s.generation || s.finished)
        return;
    s.captured = std::move(entries);
    s.finished = true;
    Q_EMIT captureFinished();
}

void LoginEnv::stopCapture()
{
    State &s = state();
    s.stopped = true;
    const qint64 pid = s.shellPid;
    if (pid > 1)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
}

std::optional<QStringList> LoginEnv::captured() { return state().captured; }
bool LoginEnv::isFinished() { return state().finished; }
bool LoginEnv::isStarted() { return state().started; }

std::optional<QStringList> LoginEnv::environment(const QStringList &child)
{
    const std::optional<QStringList> &captured = state().captured;
    if (!captured)
        return std::nullopt;
    return merge(child, *captured);
}

QStringList LoginEnv::cliEnvironment()
{
    const QStringList own = platform::ChildProcess::environment().toStringList();
    return environment(sessions::SessionLaunch::terminalEnvironment(own, QString())).value_or(own);
}

void LoginEnv::waitUntilCaptured(double timeoutSeconds, QObject *context,
                                 std::function<void()> done)
{
    const State &s = state();
    if (!done)
        return;
    if (s.captured || s.finished || !s.started) {
        done();
        return;
    }
    // Whichever comes first calls done; the other finds the flag set.
    auto fired = std::make_shared<bool>(false);
    auto once = [fired, done]() {
        if (*fired)
            return;
        *fired = true;
        done();
    };
    QObject *target = context ? context : &shared();
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&shared(), &LoginEnv::captureFinished, target,
                                   [once, connection] {
                                       QObject::disconnect(*connection);
                                       once();
                                   });
    const int ms = static_cast<int>(std::max(0.0, timeoutSeconds) * 1000.0);
    QTimer::singleShot(ms, target, [once, connection] {
        QObject::disconnect(*connection);
        once();
    });
}

void LoginEnv::setShellForTesting(const QString &shell) { state().shellOverride = shell; }

void LoginEnv::resetForTesting()
{
    State &s = state();
    s.started = false;
    s.finished = false;
    s.captured.reset();
    s.stopped = false;
    s.again = false;
    ++s.generation;
}

} // namespace kavrit
