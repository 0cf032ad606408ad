/*
 * Measures how much of the GUI thread a run of eight streaming workers takes up. It builds a
 * throwaway git repository, puts a shell script named claude first on PATH and gives the service a
 * plan of eight blocks. One tick starts the run, and the event loop then turns until no block is
 * ready or working, which ends the timed part. Change signals from the service are counted and
 * gathered into frames of 16 ms. After the timing the run goes on until it leaves the running
 * phase, and every block must then be done.
 */
#include "app/services/git/GitRunner.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/views/orchestrator/board/RevozevBoardHost.h"
#include "app/views/orchestrator/board/RevozevRunSurface.h"
#include "app/views/orchestrator/RevozevView.h"
#include "bench/BenchSupport.h"
#include "core/git/Worktree.h"
#include "core/orchestrator/RevozevPlan.h"
#include "core/orchestrator/RevozevRunState.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <utility>

using namespace kavrit;

namespace {

// Also sets the service's limit on workers at once, the number of blocks in the plan and the count
// of done blocks expected at the end.
constexpr int kWorkers = 8;
// Each worker prints a burst of 25 events ten times a second: 2,000 a second in all.
constexpr int kBurst = 25;
// Forty bursts 100 ms apart make about four seconds of streaming: 1,000 events from each worker,
// 8,000 in all. The 100 ms is written into the script below, in nanoseconds.
constexpr int kBursts = 40;

double threadCpuSeconds()
{
    // This clock counts the calling thread only, so child processes and other threads stay out of
    // the figure.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void write(const QString &path, const QByteArray &bytes)
{
    // Opening for writing empties an existing file but makes no folders, so callers create those
    // first. The file is closed on return, before anything runs or reads it.
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// One burst of a working agent's stream: prose, file edits and commands, as claude prints them.
QByteArray burst()
{
    // Nine of the 25 lines are prose, eight are edits and eight are commands. Each newline sits in
    // an ordinary literal beside the raw one, because a raw literal would keep the backslash and
    // the n.
    QByteArray out;
    for (int i = 0; i < kBurst; ++i) {
        if (i % 3 == 0)
            out += R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"Reading the caller before changing the signature, step )"
                   + QByteArray::number(i) + R"("}]},"session_id":"s"})" "\n";
        else if (i % 3 == 1)
            out += R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"tool_use","name":"Edit","input":{"file_path":"src/part)"
                   + QByteArray::number(i % 10) + R"(.cpp"}}]},"session_id":"s"})" "\n";
        else
            out += R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"tool_use","name":"Bash","input":{"command":"make check"}}]},"session_id":"s"})" "\n";
    }
    return out;
}

// Eight headless workers streaming at once, watched either by a reader that takes one copy of
// the run a frame, as the run surface does (0), or by the orchestrator surface itself, shown
// with its run board (1). The GUI thread's CPU time against the wall time of the streaming,
// from the launch until every worker's turn has ended.
void BM_EightStreamingWorkers(benchmark::State &state)
{
    // Declared first and so destroyed last: the service and the view are gone before the folder is
    // removed.
    QTemporaryDir dir;
    const QString repo = dir.filePath(QStringLiteral("repo"));
    QDir().mkpath(repo);
    const auto git = [&](const QStringList &args) { Git::runSync(args, repo); };
    git({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    // Set in the repository itself, so the commit works on a machine that has no git identity.
    git({QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Bench")});
    git({QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("bench@kavrit.invalid")});
    write(repo + QStringLiteral("/README"), "bench\n");
    git({QStringLiteral("add"), QStringLiteral("-A")});
    git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("base")});
    const QString integration = QStringLiteral("kavrit/revozev-events");
    // The branch needs the base commit to point at. Since main stays checked out in the
    // repository, this branch is free for the worktree added next; git refuses to check out one
    // branch in two places.
    git({QStringLiteral("branch"), integration});
    git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), Worktree::worktreePath(repo, integration),
         integration});

    const QString bin = dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    write(bin + QStringLiteral("/burst.jsonl"), burst());
    // The script drains its input, prints an init line and the bursts, leaves one new file and
    // reports success. If the first burst ends 40 ms after the start, 60 ms are left and it sleeps
    // 0.060; a burst that is already late is followed by the next at once. The file goes into a
    // folder named after what follows the last "--" in the branch name, so workers on differently
    // named branches do not touch the same path.
    write(bin + QStringLiteral("/claude"),
          "#!/bin/sh\n"
          "cat > /dev/null\n"
          "echo '{\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"s\"}'\n"
          // Paced against the clock, so a loaded machine does not thin the stream.
          "start=$(date +%s%N); i=0\n"
          "while [ $i -lt " + QByteArray::number(kBursts) + " ]; do\n"
          "  cat \"$(dirname \"$0\")/burst.jsonl\"; i=$((i+1))\n"
          "  left=$(( (start + i * 100000000 - $(date +%s%N)) / 1000000 ))\n"
          "  if [ $left -gt 0 ]; then sleep \"$(printf '0.%03d' \"$left\")\"; fi\n"
          "done\n"
          "b=$(git branch --show-current); id=${b##*--}\n"
          "mkdir -p \"src/$id\" && echo work > \"src/$id/file.txt\"\n"
          "echo '{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"result\":\"done\"}'\n");
    // A newly written file is not executable, and a PATH search would pass over it.
    QFile::setPermissions(bin + QStringLiteral("/claude"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString data = dir.filePath(QStringLiteral("data"));
    QDir().mkpath(data);
    write(data + QStringLiteral("/revozev.json"),
          "{\"config\":{\"workersInTerminals\":false,\"maxConcurrent\":" + QByteArray::number(kWorkers) + "},\"commands\":{}}");

    RevozevService::Collaborators with;
    with.folder = data;
    // The repository is the user's own: its workers run as they always do.
    with.cliTrusts = [](const QString &, const QString &) { return QtFuture::makeReadyFuture(true); };
    // The script's folder goes in front of the inherited PATH, so it is found before an installed
    // claude, while git, date and sleep still resolve.
    with.environment = [bin] {
        QMap<QString, QString> env = RevozevPipeline::workerEnvironment();
        env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        return env;
    };
    RevozevService service(std::move(with));
    Project project;
    project.path = repo;
    // Each block names a folder of its own, src/w0 to src/w7.
    RevozevPlan plan{QStringLiteral("Events"), QStringLiteral("Eight blocks at once."), {}};
    for (int i = 0; i < kWorkers; ++i)
        plan.blocks.append(RevozevBlock{QStringLiteral("w%1").arg(i), QStringLiteral("Worker %1").arg(i),
                                        QStringLiteral("Change folder %1").arg(i), RevozevTier::standard,
                                        {QStringLiteral("src/w%1").arg(i)}, {}, {}});
    RevozevRunState run(QStringLiteral("Events"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
    run.adopt(plan);
    run.phase = RevozevRunPhase::running;
    run.integrationBranch = integration;
    for (RevozevBlockState &block : run.blocks)
        block.assignment = WorkerAssignment{QStringLiteral("claude"), std::nullopt};
    run.promoteReady();
    const QUuid runID = QUuid::createUuid();
    service.insertRun(runID, run);
    std::unique_ptr<RevozevView> view;
    if (state.range(0) == 1) {
        view = std::make_unique<RevozevView>(service, project, runID);
        // Called by the view with the host for the surface. The view is declared after the service
        // and project captured here, so it is destroyed before them.
        view->setRunSurfaceFactory([&](const QUuid &surfaceID, QWidget *host) -> QWidget * {
            return new RevozevRunSurface(RevozevBoardContext{&service, nullptr, surfaceID, project}, host);
        });
        view->resize(1400, 900);
        view->show();
        QCoreApplication::processEvents();
    }

    // The reader: every change asks for a frame, and a frame takes one copy of the run.
    qint64 changes = 0;
    qint64 publications = 0;
    // The first change starts the timer and later ones leave it alone while it runs: changes at 0,
    // 5 and 10 ms give one publication at about 16 ms. That caps publications near 62 a second.
    QTimer frame;
    frame.setSingleShot(true);
    frame.setInterval(16);
    QObject::connect(&frame, &QTimer::timeout, [&] {
        ++publications;
        if (!view)
            benchmark::DoNotOptimize(service.run(runID));
    });
    QObject::connect(&service, &RevozevService::runsChanged, [&] {
        ++changes;
        if (!frame.isActive())
            frame.start();
    });

    // Ready counts as well as working; otherwise the wait would end at once, before the tick has
    // moved a block on. Later phases do not count, so verifying and merging stay outside the
    // timing.
    const auto working = [&] {
        const auto current = service.run(runID);
        return std::any_of(current->blocks.cbegin(), current->blocks.cend(), [](const RevozevBlockState &block) {
            const auto kind = block.phase.kind;
            return kind == RevozevBlockPhase::Kind::ready || kind == RevozevBlockPhase::Kind::working;
        });
    };
    double busy = 0;
    double wall = 0;
    std::pair<qint64, qint64> inWindow;
    for (auto _ : state) {
        // Puts the run back to its starting state; the local copy is not changed after this setup.
        service.insertRun(runID, run);
        changes = publications = 0;
        const double cpuBegin = threadCpuSeconds();
        const auto begin = std::chrono::steady_clock::now();
        service.tick(project, runID);
        // Sleeps until an event arrives. Polling would burn CPU on this thread and be measured as
        // load.
        while (working())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        busy = (threadCpuSeconds() - cpuBegin) / wall;
        // Taken here because the counters keep rising while the blocks are merged below.
        inWindow = {changes, publications};
        state.SetIterationTime(wall);
        while (service.run(runID)->phase == RevozevRunPhase::running)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (service.run(runID)->doneCount() != kWorkers)
            state.SkipWithError("not every worker's block merged");
        // Waits for outstanding writes, so that none is still under way when the temporary folder
        // goes.
        service.runsWritten().waitForFinished();
    }
    // A fraction, not a percentage: 0.4 s of CPU over 4 s of wall time gives 0.1.
    state.counters["guiBusy"] = busy;
    // Worked out from the constants, not counted on arrival: 8,000 events over 5 s would show as
    // 1,600.
    state.counters["eventsPerSecond"] = double(kWorkers * kBurst * kBursts) / wall;
    state.counters["changesPerSecond"] = double(inWindow.first) / wall;
    state.counters["publicationsPerSecond"] = double(inWindow.second) / wall;
}
// Manual time makes the result the streaming window set above, without the merging that follows
// it.
BENCHMARK(BM_EightStreamingWorkers)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return kavrit::bench::runWidgetBenchmarks(argc, argv);
}
