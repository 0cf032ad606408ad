/*
 * Runs worker CLIs and shell commands as child processes and boils each run down to a status and a
 * bounded tail of output. The asynchronous entry points queue a blocking body on a private thread
 * pool; that body fills a ChildRun::Spec and waits while its callbacks collect output. For a
 * worker, chunks become lines, lines become events, and each event is folded into the shared
 * WorkerOutcome before the caller hears of it. The WorkerProcess handed out at start carries the
 * stop request in, and the pid and the end of the run out.
 */
#include "app/services/orchestrator/RevozevPipeline.h"

#include "app/platform/ChildProcess.h"
#include "app/base/LoginEnv.h"
#include "app/services/chat/ChatChild.h"
#include "app/services/git/GitRunner.h"
#include "core/chat/StreamLineSplitter.h"
#include "core/orchestrator/WorkerEnvironment.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QPromise>
#include <QThreadPool>

namespace kavrit {

// The run bodies write the pid and finish the promise through this friend, so holders of a handle
// can only request a stop and read.
struct WorkerProcessAccess {
    static std::atomic<bool> &stopFlag(WorkerProcess &process) { return process.m_stop; }
    static void setPid(WorkerProcess &process, qint64 pid) { process.m_pid.store(pid); }
    static void finish(WorkerProcess &process)
    {
        if (!process.m_ended.future().isFinished())
            process.m_ended.finish();
    }
};

namespace {
// Marks the process ended when its run returns, whichever way.
struct EndsWithRun {
    WorkerProcess &process;
    ~EndsWithRun() { WorkerProcessAccess::finish(process); }
};
} // namespace

WorkerProcess::WorkerProcess()
{
    // Started here so that ended() already gives a running future when the handle is passed out.
    m_ended.start();
}

// One that never ran counts as ended too: nobody waits on it for ever.
WorkerProcess::~WorkerProcess()
{
    // An unfinished QPromise cancels its future on destruction; finishing first gives waiters a
    // normal end.
    if (!m_ended.future().isFinished())
        m_ended.finish();
}

void WorkerOutcome::absorb(const WorkerEvent &event)
{
    std::lock_guard guard(m_lock);
    switch (event.kind) {
    case WorkerEvent::Kind::text:
        m_lastText = event.text;
        break;
    case WorkerEvent::Kind::finished:
        m_success = event.success;
        // Stays empty until a cost is reported, which keeps "unknown" apart from zero. Costs of
        // 0.10 and then 0.05 give 0.15; a finished event without a cost changes nothing.
        if (event.costUSD)
            m_costUSD = m_costUSD.value_or(0.0) + *event.costUSD;
        if (event.tokens)
            m_tokens += *event.tokens;
        // A later turn that finishes without text must not wipe an earlier answer.
        if (!event.text.isEmpty())
            m_answer = event.text;
        // Overwrites what a retry left behind, so a turn that recovered clears the flag.
        m_unreachable = event.unreachable;
        break;
    case WorkerEvent::Kind::retrying:
        m_unreachable = event.unreachable;
        break;
    case WorkerEvent::Kind::started:
    case WorkerEvent::Kind::action:
    case WorkerEvent::Kind::fileTouched:
    case WorkerEvent::Kind::rateLimited:
        break;
    }
}

bool WorkerOutcome::unreachable() const
{
    std::lock_guard guard(m_lock);
    // A missing success counts like a failed one: a worker that ends while still retrying never
    // sent a finished event. Once a turn has succeeded, a later unreachable retry alone does not
    // make this true.
    return m_unreachable && m_success != std::optional<bool>(true);
}

std::optional<bool> WorkerOutcome::success() const
{
    std::lock_guard guard(m_lock);
    return m_success;
}

std::optional<double> WorkerOutcome::costUSD() const
{
    std::lock_guard guard(m_lock);
    return m_costUSD;
}

qint64 WorkerOutcome::tokens() const
{
    std::lock_guard guard(m_lock);
    return m_tokens;
}

QString WorkerOutcome::answer() const
{
    std::lock_guard guard(m_lock);
    return m_answer;
}

QString WorkerOutcome::lastText() const
{
    std::lock_guard guard(m_lock);
    return m_lastText;
}

QString WorkerOutcome::finalText() const
{
    std::lock_guard guard(m_lock);
    // Reads the fields directly because answer() and lastText() would lock the non-recursive mutex
    // a second time and deadlock.
    return m_answer.isEmpty() ? m_lastText : m_answer;
}

namespace RevozevPipeline {
namespace {

// A UTF-8 character takes at most four bytes, so this many bytes always hold the last
// tailCharacters characters.
constexpr qsizetype kTailBytes = tailCharacters * 4;

QThreadPool &pipelinePool()
{
    // Never destroyed: a worker still running at exit must not hold up the process. Workers
    // run for minutes to hours, so they get threads of their own rather than git's.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        // Each run blocks its thread until the child is done, so a 65th run waits in the queue. It
        // has no WorkerProcess until it gets a thread, hence nothing to stop before then.
        p->setMaxThreadCount(64);
        return p;
    }();
    return *pool;
}

// QPromise cannot be copied, so the job shares it by pointer. It is started before queueing, so
// the future counts as running even while the job waits for a thread.
template <typename Fn>
QFuture<ProcessResult> inPool(Fn fn)
{
    auto promise = std::make_shared<QPromise<ProcessResult>>();
    QFuture<ProcessResult> future = promise->future();
    promise->start();
    pipelinePool().start([promise, fn = std::move(fn)]() mutable {
        promise->addResult(fn());
        promise->finish();
    });
    return future;
}

// The kept bytes decoded; a character cut at the front by the bound is dropped, not shown
// as a replacement mark.
QString decodedTail(const BoundedTail &tail)
{
    QByteArray bytes = tail.bytes();
    if (bytes.size() >= kTailBytes) {
        // Continuation bytes look like 10xxxxxx, and at most three can follow a lost lead byte. If
        // the cut falls after the E2 of E2 82 AC, both 82 and AC are skipped.
        qsizetype skip = 0;
        while (skip < bytes.size() && skip < 3 && (uchar(bytes[skip]) & 0xC0) == 0x80)
            ++skip;
        bytes.remove(0, skip);
    }
    return QString::fromUtf8(bytes);
}

} // namespace

bool stalled(std::chrono::milliseconds silence, std::chrono::milliseconds limit)
{
    return silence > limit;
}

ProcessResult runWorkerSync(const WorkerRun &run)
{
    // Returns before a WorkerProcess exists, so registerProcess is not called.
    if (run.argv.isEmpty())
        return {127, QStringLiteral("No command to run for the CLI \"%1\".").arg(run.cli)};
    const std::shared_ptr<WorkerOutcome> outcome = run.outcome ? run.outcome : std::make_shared<WorkerOutcome>();
    const auto process = std::make_shared<WorkerProcess>();
    // Declared after `process`, so it is destroyed first and its reference still holds on every
    // return path.
    const EndsWithRun ends{*process};
    // Lines are cut on bytes and each decoded whole, so a character split across two reads
    // arrives intact.
    StreamLineSplitter lines;
    BoundedTail errors(kTailBytes);
    QElapsedTimer clock;
    clock.start();
    // Starting at zero makes the wait for the first output count as silence too.
    qint64 lastOutputMs = 0; // every callback below runs on this thread
    WorkerStream::Reader reader(run.cli);
    const auto deliver = [&](QByteArrayView line) {
        const auto event = reader.read(line);
        if (!event)
            return;
        outcome->absorb(*event);
        if (run.onEvent)
            run.onEvent(*event);
    };

    ChildRun::Spec spec;
    // env looks the command name up in the child's own PATH. A missing CLI therefore starts env
    // and ends with its status 127.
    spec.program = QStringLiteral("/usr/bin/env");
    spec.arguments = run.argv;
    spec.workingDirectory = run.cwd;
    spec.environment = entries(run.env);
    spec.timeoutMs = -1;
    // Points into `process`, which this function keeps alive for the whole run; stop() on another
    // thread only sets the flag.
    spec.cancel = &WorkerProcessAccess::stopFlag(*process);
    spec.input = run.prompt.toUtf8();
    spec.onOutput = [&](QByteArrayView chunk) {
        lastOutputMs = clock.elapsed();
        for (const QByteArray &line : lines.consumeRaw(chunk))
            deliver(line);
    };
    spec.onErrorOutput = [&](QByteArrayView chunk) {
        // Error output counts as a sign of life, so a worker that only logs there is not taken for
        // stalled.
        lastOutputMs = clock.elapsed();
        errors.append(chunk);
    };
    spec.onStarted = [&](qint64 pid) {
        // The pid is stored before the handle goes out, so the receiver does not read 0.
        WorkerProcessAccess::setPid(*process, pid);
        if (run.registerProcess)
            run.registerProcess(process);
    };
    spec.tickMs = int(run.watchdogTick.count());
    // With the default 600 s limit and 15 s tick, silence is noticed somewhere between 600 and
    // about 615 s.
    spec.onTick = [&] {
        return stalled(std::chrono::milliseconds(clock.elapsed() - lastOutputMs), run.stallLimit);
    };
    spec.drainAfterExitMs = drainAfterExitMs;
    const ChildRun::Result ran = ChildRun::run(spec);
    if (ran.outcome == ChildRun::Result::Outcome::cannotStart)
        return {127, ran.startError};
    // A last line without its line feed, typically the result, still counts.
    const QByteArray rest = lines.pending();
    if (!rest.isEmpty())
        deliver(rest);
    // The kept 32000 bytes can be 32000 ASCII characters, so the decoded text is cut again to
    // 8000.
    return {ran.status, decodedTail(errors).right(tailCharacters)};
}

ProcessResult runShellSync(const QString &command, const QString &cwd, const QMap<QString, QString> &env,
                           std::chrono::milliseconds limit, const ProcessRegistration &registerProcess)
{
    const auto process = std::make_shared<WorkerProcess>();
    const EndsWithRun ends{*process};
    BoundedTail output(kTailBytes);
    BoundedTail errors(kTailBytes);
    ChildRun::Spec spec;
    spec.program = QStringLiteral("/bin/sh");
    spec.arguments = {QStringLiteral("-c"), command};
    spec.workingDirectory = cwd;
    spec.environment = entries(env);
    // Clamped because a count above 2147483647 ms, about 24.8 days, would not fit the int.
    spec.timeoutMs = int(std::min<qint64>(limit.count(), std::numeric_limits<int>::max()));
    spec.onOutput = [&](QByteArrayView chunk) { output.append(chunk); };
    spec.onErrorOutput = [&](QByteArrayView chunk) { errors.append(chunk); };
    spec.cancel = &WorkerProcessAccess::stopFlag(*process);
    spec.onStarted = [&](qint64 pid) {
        WorkerProcessAccess::setPid(*process, pid);
        if (registerProcess)
            registerProcess(process);
    };
    spec.drainAfterExitMs = drainAfterExitMs;
    const ChildRun::Result ran = ChildRun::run(spec);
    if (ran.outcome == ChildRun::Result::Outcome::cannotStart)
        return {127, ran.startError};
    // The streams are joined one after the other, not interleaved; 8000 characters of errors push
    // standard output out entirely. The timeout notice is added before the final cut and so
    // survives it.
    QString text = decodedTail(output) + u'\n' + decodedTail(errors);
    if (ran.outcome == ChildRun::Result::Outcome::timedOut)
        text += QStringLiteral("\nStopped: the command ran longer than %1 s.").arg(limit.count() / 1000);
    return {ran.status, text.right(tailCharacters)};
}

QFuture<ProcessResult> runWorker(WorkerRun run)
{
    return inPool([run = std::move(run)] { return runWorkerSync(run); });
}

QFuture<ProcessResult> runShell(const QString &command, const QString &cwd, const QMap<QString, QString> &env,
                                std::chrono::milliseconds limit, ProcessRegistration registerProcess)
{
    // Captures copies, since the job can outlive the caller's arguments.
    return inPool([command, cwd, env, limit, registerProcess = std::move(registerProcess)] {
        return runShellSync(command, cwd, env, limit, registerProcess);
    });
}

QStringList entries(const QMap<QString, QString> &env)
{
    QStringList list;
    list.reserve(env.size());
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        list.append(it.key() + u'=' + it.value());
    return list;
}

QMap<QString, QString> workerEnvironment()
{
    return RevozevEnvironment::worker(LoginEnv::captured(), platform::ChildProcess::environment().toStringList());
}

} // namespace RevozevPipeline
} // namespace kavrit
