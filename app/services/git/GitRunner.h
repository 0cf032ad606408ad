#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <optional>
#include <utility>

namespace kavrit {

// Runs one child process with an argument vector (no shell between), both output streams
// drained together, and a time-out. The child runs under the guard of its tree
// (platform::ChildProcess::guardProgram, whose id `onStarted` gets and whose group it leads):
// when the child ends, what it started ends too, a daemon that left its group included. A child
// that runs out of time is ended with its whole tree (SIGTERM, then SIGKILL after a grace
// period) and reaped, so nothing it started keeps running or lingers as a zombie.
namespace ChildRun {

struct Spec {
    QString program; // an absolute path
    QStringList arguments;
    QString workingDirectory;
    QStringList environment; // "NAME=value" entries, the child's whole environment
    int timeoutMs = 30000; // negative: no limit
    // When set and raised, the run ends its child's process group as a time-out would.
    const std::atomic<bool> *cancel = nullptr;
    // When set, standard input is a pipe that gets these bytes and is then closed; else it
    // reads /dev/null.
    std::optional<QByteArray> input;
    // When set, each stream's bytes go to its callback as they arrive (on the running
    // thread) instead of into the result.
    std::function<void(QByteArrayView)> onOutput;
    std::function<void(QByteArrayView)> onErrorOutput;
    // Called with the child's process id once it runs.
    std::function<void(qint64)> onStarted;
    // Called every tickMs while the child runs; answering true ends its group as a cancel does.
    int tickMs = 0;
    std::function<bool()> onTick;
    // How long the pipes are still read once the child has exited; whatever its group still
    // runs is then ended, so a grandchild holding a pipe cannot hold up the run. Negative:
    // read until both pipes close.
    int drainAfterExitMs = -1;
};

struct Result {
    enum class Outcome { finished, cannotStart, timedOut, cancelled };
    Outcome outcome = Outcome::cannotStart;
    int status = -1; // the exit status, or the signal that ended the child
    QByteArray output;
    QByteArray errorOutput;
    QString startError; // why the child could not start
};

Result run(const Spec &spec);

// The application's environment with the given variables set (replacing any same-named ones).
QStringList environmentWith(const QList<std::pair<QString, QString>> &overrides);

} // namespace ChildRun

namespace Git {

// The result of every git (and gh) run. Callers judge success by status 0.
struct Output {
    int status = -1;
    QString text;  // standard output, UTF-8 with invalid bytes replaced
    QString error; // standard error, or the runner's own message on failure
    bool operator==(const Output &) const = default;
};

inline const QString cannotStartMessage = QStringLiteral("git introuvable");
inline const QString timeoutMessage = QStringLiteral("git: délai dépassé");
constexpr double defaultTimeout = 30.0;
constexpr double cloneTimeout = 600.0;

// Runs "git <args>" through /usr/bin/env in the folder, never prompting (no terminal prompt,
// no optional locks, "true" as editor). Blocks; never call it on the GUI thread.
Output runSync(const QStringList &args, const QString &folder, double timeoutSeconds = defaultTimeout);
// The same on a worker thread. Continue with whenReady (app/base/WhenReady.h) to get back to
// the GUI thread.
QFuture<Output> run(const QStringList &args, const QString &folder, double timeoutSeconds = defaultTimeout);

// Runs a blocking function on the git worker threads.
void startInPool(std::function<void()> work);
// At the program's end: drops the runs not begun and lets those running end, for at most
// `milliseconds`. False when some still run; the process must then end without running its
// static destructors, which a run still uses (the locale's collator, say).
bool drainPool(int milliseconds);
template <typename Fn>
auto inPool(Fn fn) -> QFuture<decltype(fn())>
{
    using T = decltype(fn());
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    startInPool([promise, fn = std::move(fn)]() mutable {
        promise->addResult(fn());
        promise->finish();
    });
    return future;
}

} // namespace Git

// The older call form, kept for its callers.
namespace GitRunner {

struct Result {
    int exitCode = -1; // -1 when git could not start or timed out
    QByteArray output;
    QByteArray errorOutput;
    bool timedOut = false;

    bool ok() const { return exitCode == 0 && !timedOut; }
};

Result run(const QStringList &args, const QString &workingDirectory, int timeoutMs = 30000);

} // namespace GitRunner
} // namespace kavrit
