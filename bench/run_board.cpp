#include "app/orchestrator/RevozevService.h"
#include "app/revozevboard/RevozevRunSurface.h"
#include "app/revozevboard/RevozevStepSection.h"
#include "bench/BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <ctime>

#include <benchmark/benchmark.h>

using namespace kavrit;

namespace {

// Sixty blocks in twelve waves of five, forty of them at work, at the final gate so that the
// board of cards is what shows.
RevozevRunState bigRun()
{
    QList<RevozevBlock> blocks;
    for (int i = 0; i < 60; ++i) {
        RevozevBlock b;
        b.id = QStringLiteral("b%1").arg(i);
        b.title = QStringLiteral("Block %1 of the feature").arg(i);
        b.prompt = QStringLiteral("Implement part %1 of the feature with its tests. Keep to the zone.").arg(i);
        b.files = {QStringLiteral("src/part%1").arg(i)};
        if (i >= 5)
            b.dependsOn = {QStringLiteral("b%1").arg(i - 5)};
        blocks.append(b);
    }
    RevozevRunState run(QStringLiteral("Build it"), QStringLiteral("main"), QDateTime::currentDateTimeUtc().addSecs(-600));
    run.adopt(RevozevPlan{QStringLiteral("Feature"), QStringLiteral("Summary"), blocks});
    run.phase = RevozevRunPhase::failed;
    run.integrationBranch = QStringLiteral("kavrit/revozev-feature");
    for (int i = 0; i < 40; ++i) {
        run.blocks[i].phase = RevozevBlockPhase::of(RevozevBlockPhase::Kind::working);
        run.blocks[i].startedAt = run.startedAt;
        run.blocks[i].lastAction = QStringLiteral("Edit src/part%1/file.ts").arg(i);
        run.blocks[i].assignment = WorkerAssignment{QStringLiteral("claude"), std::nullopt};
    }
    return run;
}

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

struct Board {
    RevozevService service;
    QUuid id = QUuid::createUuid();
    RevozevRunState run = bigRun();
    RevozevRunSurface *view = nullptr;
    QWidget window;

    Board()
    {
        service.insertRun(id, run);
        view = new RevozevRunSurface(RevozevBoardContext{&service, nullptr, id, Project{}}, &window);
        window.resize(1920, 1080);
        view->resize(1920, 1080);
        window.show();
        QApplication::processEvents();
    }
};

void BM_BoardFullRepaint(benchmark::State &state)
{
    Board board;
    for (auto _ : state)
        board.view->repaint();
}
BENCHMARK(BM_BoardFullRepaint)->Unit(benchmark::kMillisecond)->Iterations(20);

// One worker event: the service publishes, the board takes it and repaints what changed.
void BM_OneWorkerEvent(benchmark::State &state)
{
    Board board;
    int n = 0;
    for (auto _ : state) {
        board.run.blocks[7].lastAction = QStringLiteral("Edit src/part7/file%1.ts").arg(++n);
        board.service.insertRun(board.id, board.run);
        board.view->refreshNow();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_OneWorkerEvent)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_ClockTick(benchmark::State &state)
{
    Board board;
    QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto _ : state) {
        now = now.addSecs(1);
        board.view->setNow(now);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_ClockTick)->Unit(benchmark::kMillisecond)->Iterations(50);

// 500 worker events within a second: how many board updates they cost, and the GUI thread's
// busy share.
void BM_EventFlood(benchmark::State &state)
{
    Board board;
    for (auto _ : state) {
        const qint64 before = board.view->updateCount();
        QElapsedTimer wall;
        wall.start();
        const qint64 cpuBefore = threadCpuNs();
        for (int i = 0; i < 500; ++i) {
            board.run.blocks[i % 40].lastAction = QStringLiteral("event %1").arg(i);
            board.service.insertRun(board.id, board.run);
            QApplication::processEvents();
            // The rest of the 2 ms idle, as a GUI thread waiting for the next event is.
            const qint64 left = qint64(i + 1) * 2'000'000 - wall.nsecsElapsed();
            if (left > 0)
                QThread::usleep(quint64(left / 1000));
        }
        state.counters["updates"] = double(board.view->updateCount() - before);
        state.counters["busy_percent"] = 100.0 * double(threadCpuNs() - cpuBefore) / double(wall.nsecsElapsed());
    }
}
BENCHMARK(BM_EventFlood)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return kavrit::bench::runWidgetBenchmarks(argc, argv);
}
