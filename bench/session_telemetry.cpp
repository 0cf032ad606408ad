/*
 * Builds the transcripts and their sessions once, then repeats one round: append a turn to every
 * file with the timer paused, tick each session, wait for the pool, and handle the resulting
 * events on this thread. The thread's CPU clock is read around the ticks and around the event
 * handling, so the two counters leave out the pool's work. The benchmark's own wall time still
 * includes the wait.
 */
#include "app/services/sessions/SessionController.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <vector>

// Twenty Claude sessions, each following a transcript of 200 MB that grows by a few KB between
// telemetry ticks: what the ticks cost the GUI thread (the reads run on the pool). The files are
// sparse: only their last megabyte holds lines, and only the tail is ever read.

using namespace kavrit;

namespace {

constexpr int kSessions = 20;
constexpr qint64 kTranscriptSize = 200LL * 1024 * 1024;
constexpr qint64 kWrittenTail = 1024 * 1024;

// CPU time of the calling thread alone, so time spent blocked on the pool adds nothing. Only the
// difference between two calls on the same thread has a meaning.
double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

QByteArray turnLines(int turn)
{
    QByteArray out;
    // The line break sits outside the raw string, where the escape would stay two plain characters
    // and the records would run together.
    out += R"({"type":"user","message":{"role":"user","content":"step )" + QByteArray::number(turn) + R"( of the refactor"}})" "\n";
    out += R"({"type":"assistant","message":{"model":"claude-opus-5-6","role":"assistant","content":[{"type":"text","text":")"
           + QByteArray(1800, 'x') + R"("}],"usage":{"input_tokens":)" + QByteArray::number(1000 + turn)
           + R"(,"output_tokens":40}}})" "\n";
    return out;
}

struct Fixture {
    // Members are destroyed in reverse order, so the sessions go before the directory that holds
    // their transcripts is removed.
    QTemporaryDir dir;
    std::vector<QString> paths;
    std::vector<std::unique_ptr<SessionController>> sessions;
    // Runs on across all files and later appends, so each new turn has a higher input_tokens than
    // any before it: turn 7 reports 1007.
    int turn = 0;

    Fixture()
    {
        for (int i = 0; i < kSessions; ++i) {
            const QString path = dir.filePath(QStringLiteral("t%1.jsonl").arg(i));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.resize(kTranscriptSize - kWrittenTail);
            file.seek(kTranscriptSize - kWrittenTail);
            // Ends the run of zero bytes read from the hole, so the first JSON record starts on a
            // line of its own.
            file.write("\n");
            while (file.size() < kTranscriptSize)
                file.write(turnLines(turn++));
            file.close();
            paths.push_back(path);
            SessionLaunch launch;
            launch.kind = SessionKind::claude;
            launch.command = QStringLiteral("true");
            launch.workingDirectory = dir.path();
            launch.projectRoot = dir.path();
            auto session = std::make_unique<SessionController>(launch);
            session->bindTranscript(path);
            sessions.push_back(std::move(session));
        }
    }

    void grow()
    {
        for (const QString &path : paths) {
            QFile file(path);
            file.open(QIODevice::Append);
            file.write(turnLines(turn++));
        }
    }
};

void BM_TwentySessionsTelemetryTick(benchmark::State &state)
{
    Fixture fixture;
    double guiMs = 0;
    double tickMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fixture.grow();
        state.ResumeTiming();
        double before = threadCpuMs();
        for (auto &session : fixture.sessions)
            session->telemetryTick();
        double spent = threadCpuMs() - before;
        // Takes the ticks alone; spent then grows by the event handling before it goes into guiMs.
        tickMs += spent;
        // The reads finish on the pool; their results are applied here, on the GUI thread.
        while (QThreadPool::globalInstance()->activeThreadCount() > 0)
            QThreadPool::globalInstance()->waitForDone(5);
        before = threadCpuMs();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        spent += threadCpuMs() - before;
        guiMs += spent;
    }
    state.counters["gui_ms_per_tick"] = benchmark::Counter(guiMs / double(state.iterations()));
    state.counters["gui_ms_starting_reads"] = benchmark::Counter(tickMs / double(state.iterations()));
    for (auto &session : fixture.sessions)
        session->terminate();
}
BENCHMARK(BM_TwentySessionsTelemetryTick)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, which is when Qt picks its platform plugin.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
