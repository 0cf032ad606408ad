#pragma once

#include "core/orchestrator/WorkerStream.h"

#include <QFuture>
#include <QMap>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kavrit {

// What a worker run has told so far, folded from its events. Shared between the caller and
// the thread running the worker; every read and write takes the lock.
class WorkerOutcome {
public:
    void absorb(const WorkerEvent &event);

    std::optional<bool> success() const; // of the last finished event
    std::optional<double> costUSD() const; // the sum of the costs reported
    qint64 tokens() const;
    QString answer() const; // the last non-empty answer
    QString lastText() const;
    // The worker's reply: the answer, else the last text.
    QString finalText() const;
    // The CLI reached no model API: its turn failed so, or it was still retrying so when it ended.
    bool unreachable() const;

private:
    mutable std::mutex m_lock;
    std::optional<bool> m_success;
    std::optional<double> m_costUSD;
    qint64 m_tokens = 0;
    QString m_answer;
    QString m_lastText;
    bool m_unreachable = false;
};

// A started worker, for the caller that may have to stop it. Valid after the run.
class WorkerProcess {
public:
    WorkerProcess();
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess &) = delete;
    WorkerProcess &operator=(const WorkerProcess &) = delete;

    // Ends the worker's whole process group (SIGTERM, then SIGKILL after a grace period);
    // the run then ends with the status that leaves. Any thread.
    void stop() { m_stop.store(true); }
    bool stopRequested() const { return m_stop.load(); }
    qint64 pid() const { return m_pid.load(); }
    // Ends once the child and whatever its group still ran are gone.
    QFuture<void> ended() const { return m_ended.future(); }

private:
    friend struct WorkerProcessAccess;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_pid{0};
    mutable QPromise<void> m_ended;
};

// Runs the orchestrator's agent CLIs headless and its build and test commands. Each child
// leads a process group of its own, which stopping, a stall or a time limit ends whole; the
// blocking work runs on a pool of its own, never on the GUI thread.
namespace RevozevPipeline {

struct ProcessResult {
    int status = 0; // the exit status, or the signal that ended the child; 127 when it could not start
    QString outputTail;

    bool operator==(const ProcessResult &) const = default;
};

struct WorkerRun {
    QStringList argv; // a worker CLI's vector, its command name first
    QString cli;      // picks the line shapes the output is read with
    QString prompt;   // written to standard input, which is then closed
    QString cwd;
    QMap<QString, QString> env; // the child's whole environment
    // A worker silent on both streams for longer than this is stopped at the next tick.
    std::chrono::milliseconds stallLimit = std::chrono::seconds(600);
    std::chrono::milliseconds watchdogTick = std::chrono::seconds(15);
    std::shared_ptr<WorkerOutcome> outcome = std::make_shared<WorkerOutcome>();
    // Called once, on the running thread, right after a successful start.
    std::function<void(const std::shared_ptr<WorkerProcess> &)> registerProcess;
    // Every event, in order, on the running thread, after the outcome has absorbed it.
    std::function<void(const WorkerEvent &)> onEvent;
};

inline constexpr qsizetype tailCharacters = 8000;
// How long output is still read once the child has exited.
inline constexpr int drainAfterExitMs = 2000;
inline constexpr std::chrono::milliseconds shellTimeLimit = std::chrono::minutes(30);

// The result's output tail is the last characters of standard error.
QFuture<ProcessResult> runWorker(WorkerRun run);
// Called once, on the running thread, with a started child, for the caller that may stop it.
using ProcessRegistration = std::function<void(const std::shared_ptr<WorkerProcess> &)>;

// `command` through /bin/sh -c with no input; the tail is the last characters of standard
// output, a line feed and standard error. Ended whole when it outlasts `limit` or is stopped.
QFuture<ProcessResult> runShell(const QString &command, const QString &cwd, const QMap<QString, QString> &env,
                                std::chrono::milliseconds limit = shellTimeLimit,
                                ProcessRegistration registerProcess = {});

// The blocking bodies of the two, for a caller already off the GUI thread.
ProcessResult runWorkerSync(const WorkerRun &run);
ProcessResult runShellSync(const QString &command, const QString &cwd, const QMap<QString, QString> &env,
                           std::chrono::milliseconds limit = shellTimeLimit,
                           const ProcessRegistration &registerProcess = {});

// Silent for strictly longer than the limit.
bool stalled(std::chrono::milliseconds silence, std::chrono::milliseconds limit);

// The environment of every worker and shell command: the captured login environment (the
// program's own until there is one), colour and git prompts off. GUI thread.
QMap<QString, QString> workerEnvironment();
// Each variable as "NAME=value".
QStringList entries(const QMap<QString, QString> &env);

} // namespace RevozevPipeline
} // namespace kavrit
