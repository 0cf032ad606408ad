// The run board under load: a 60-block run with 40 blocks in flight at 1920x1080, what one
// worker event and one clock tick repaint, a second of 500 worker events, and the switch from
// the plan gate to a live board of eight worker terminals. Run it on a display (Xvfb) with
// QT_QPA_PLATFORM=xcb for the figures that matter; offscreen draws too, but into memory only.
#include "app/services/orchestrator/RevozevService.h"
#include "app/views/orchestrator/board/RevozevLiveBoard.h"
#include "app/views/orchestrator/board/RevozevRunHeader.h"
#include "app/views/orchestrator/board/RevozevRunSurface.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "app/views/window/StoreRevozevBoardHost.h"
#include "bench/BenchSupport.h"
#include "core/workspace/PaneNode.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

using namespace kavrit;
using Kind = RevozevBlockPhase::Kind;

namespace {

constexpr int blockCount = 60;
constexpr int waveWidth = 10;  // six waves of ten

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Sixty blocks in six waves, each block after one of the wave before; the first ten merged,
// the next forty in flight, the last ten waiting.
RevozevRunState sixtyBlocks(RevozevRunPhase phase)
{
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-600);
    RevozevRunState run(QStringLiteral("Split the settings screen into sections. Keep every key."), QStringLiteral("main"),
                        start);
    RevozevPlan plan;
    plan.feature = QStringLiteral("settings-sections");
    plan.summary = QStringLiteral("Sections for the settings screen");
    for (int i = 0; i < blockCount; ++i) {
        RevozevBlock block;
        block.id = QStringLiteral("b%1").arg(i, 2, 10, QLatin1Char('0'));
        block.title = QStringLiteral("Section %1: move its keys and their tests").arg(i);
        block.prompt = QStringLiteral("Move the keys of section %1 into a page of their own. Keep the stored names.").arg(i);
        block.files = {QStringLiteral("app/views/settings/section%1/").arg(i)};
        if (i >= waveWidth)
            block.dependsOn = {QStringLiteral("b%1").arg(i - waveWidth, 2, 10, QLatin1Char('0'))};
        plan.blocks.append(block);
    }
    run.adopt(plan);
    run.phase = phase;
    static const std::array<Kind, 4> flight{Kind::working, Kind::verifying, Kind::fixing, Kind::reviewing};
    for (int i = 0; i < run.blocks.size(); ++i) {
        RevozevBlockState &state = run.blocks[i];
        state.assignment = WorkerAssignment{i % 2 ? QStringLiteral("codex") : QStringLiteral("claude"), std::nullopt};
        if (phase == RevozevRunPhase::planGate)
            continue;
        if (i < waveWidth) {
            state.phase = RevozevBlockPhase::of(Kind::done);
            state.startedAt = start;
            state.endedAt = start.addSecs(120 + i);
            state.costUSD = 0.2;
        } else if (i < waveWidth + 40) {
            state.phase = RevozevBlockPhase::of(flight[size_t(i) % flight.size()]);
            state.startedAt = start.addSecs(130 + i);
            state.lastAction = QStringLiteral("Editing app/views/settings/section%1/Page.cpp").arg(i);
            state.costUSD = 0.05;
        }
    }
    return run;
}

// What a worker's stream does to its block: another last action, now and then a step on.
void workerEvent(RevozevRunState &run, int n)
{
    RevozevBlockState &state = run.blocks[waveWidth + n % 40];
    state.lastAction = QStringLiteral("Edit %1").arg(n);
    state.record(state.lastAction);
    state.tokens += 120;
    state.costUSD += 0.001;
    // Every fifth event steps the block between working and verifying, which its row shows.
    if (n % 5 == 0)
        state.phase = RevozevBlockPhase::of(state.phase.kind == Kind::verifying ? Kind::working : Kind::verifying);
}

// Every widget that received a paint event while the filter was installed.
class PaintCounter : public QObject {
public:
    PaintCounter() { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    QSet<QWidget *> painted;
    int events = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            painted.insert(static_cast<QWidget *>(watched));
            ++events;
        }
        return false;
    }
};

// The painted widgets by class and name, for the label of a result.
std::string paintedNames(const QSet<QWidget *> &painted)
{
    QMap<QString, int> counts;
    for (QWidget *widget : painted)
        ++counts[QString::fromLatin1(widget->metaObject()->className()).remove(QStringLiteral("kavrit::")) + QLatin1Char(':')
                 + widget->objectName()];
    QStringList names;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        names << QStringLiteral("%1x%2").arg(it.key()).arg(it.value());
    return names.join(QLatin1Char(' ')).toStdString();
}

// Delivers what is posted, the deferred paints of the window included.
void flush()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// A temporary home, a store and service over it, and an orchestrator surface whose pane tree
// holds eight worker terminals.
struct Fixture {
    QTemporaryDir home;
    std::unique_ptr<RevozevService> service;
    std::unique_ptr<AppStore> store;
    std::unique_ptr<StoreRevozevBoardHost> host;
    Project project;
    QUuid surfaceID;

    explicit Fixture(int terminals)
    {
        for (const char *name : {"HOME", "KAVRIT_DATA_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qputenv(name, home.path().toUtf8());
        RevozevService::Collaborators with;
        with.folder = home.filePath(QStringLiteral("revozev"));
        service = std::make_unique<RevozevService>(std::move(with));
        AppStore::Options options;
        options.stateFilePath = home.filePath(QStringLiteral("state.json"));
        options.services.revozev = service.get();
        store = std::make_unique<AppStore>(options);
        QDir().mkpath(home.filePath(QStringLiteral("proj")));
        project = store->addProject(home.filePath(QStringLiteral("proj")));
        store->select(project);
        surfaceID = store->openRevozev(project.id);
        std::vector<PaneNode> columns;
        for (int c = 0; c < 4; ++c) {
            std::vector<PaneNode> rows;
            for (int r = 0; r < 2; ++r) {
                std::optional<QUuid> session;
                if (c * 2 + r < terminals)
                    session = store->startSession(SessionKind::shell, project, QStringLiteral("sleep 600"), {})->id();
                rows.push_back(PaneNode::leaf(QUuid::createUuid(), session));
            }
            columns.push_back(PaneNode::split(QUuid::createUuid(), PaneAxis::vertical, rows, {0.5, 0.5}));
        }
        store->setActiveTree(PaneNode::split(QUuid::createUuid(), PaneAxis::horizontal, columns, {0.25, 0.25, 0.25, 0.25}),
                             project.id);
        host = std::make_unique<StoreRevozevBoardHost>(*store, nullptr);
    }

    RevozevBoardContext context() const { return {service.get(), host.get(), surfaceID, project}; }

    std::unique_ptr<RevozevRunSurface> shownSurface()
    {
        auto surface = std::make_unique<RevozevRunSurface>(context());
        surface->resize(1920, 1080);
        surface->show();
        QElapsedTimer waited;
        waited.start();
        while (!(surface->windowHandle() && surface->windowHandle()->isExposed()) && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        flush();
        return surface;
    }
};

// The whole window drawn again, as after an expose.
void fullRepaint(benchmark::State &state, RevozevRunPhase phase)
{
    Fixture fixture(8);
    fixture.service->insertRun(fixture.surfaceID, sixtyBlocks(phase));
    auto surface = fixture.shownSurface();
    for (auto _ : state)
        surface->repaint();
    PaintCounter counter;
    surface->repaint();
    state.counters["widgets_painted"] = double(counter.painted.size());
}

void BM_LiveBoardFullRepaint(benchmark::State &state) { fullRepaint(state, RevozevRunPhase::running); }
BENCHMARK(BM_LiveBoardFullRepaint)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_PlanGateBoardFullRepaint(benchmark::State &state) { fullRepaint(state, RevozevRunPhase::planGate); }
BENCHMARK(BM_PlanGateBoardFullRepaint)->Unit(benchmark::kMillisecond)->Iterations(50);

// One worker event from its publication to the painted window; the counters say which widgets
// were painted and how many of them lie outside the block's own row.
void BM_WorkerEventRepaint(benchmark::State &state)
{
    Fixture fixture(8);
    RevozevRunState run = sixtyBlocks(RevozevRunPhase::running);
    fixture.service->insertRun(fixture.surfaceID, run);
    auto surface = fixture.shownSurface();
    int n = 0;
    int painted = 0;
    int outside = 0;
    std::string names;
    for (auto _ : state) {
        PaintCounter counter;
        workerEvent(run, n);
        fixture.service->insertRun(fixture.surfaceID, run);
        surface->refreshNow();
        flush();
        state.PauseTiming();
        RevozevStripRow *row = surface->liveBoard()->strip()->row(run.blocks[waveWidth + n % 40].id());
        painted = int(counter.painted.size());
        names = paintedNames(counter.painted);
        outside = 0;
        // The header's counters show the run's cost and tokens, which every event moves.
        for (QWidget *widget : std::as_const(counter.painted))
            if (widget != row && !row->isAncestorOf(widget) && !surface->header()->isAncestorOf(widget)
                && !widget->isAncestorOf(surface->header()))
                ++outside;
        ++n;
        state.ResumeTiming();
    }
    state.counters["widgets_painted"] = painted;
    state.counters["outside_row_and_header"] = outside;
    state.SetLabel(names);
}
BENCHMARK(BM_WorkerEventRepaint)->Unit(benchmark::kMillisecond)->Iterations(200);

// One second of the board clock while blocks run: only the header's elapsed time should draw.
void BM_ClockTickRepaint(benchmark::State &state)
{
    Fixture fixture(8);
    fixture.service->insertRun(fixture.surfaceID, sixtyBlocks(RevozevRunPhase::running));
    auto surface = fixture.shownSurface();
    QDateTime now = QDateTime::currentDateTimeUtc();
    std::string names;
    int painted = 0;
    for (auto _ : state) {
        PaintCounter counter;
        now = now.addSecs(1);
        surface->setNow(now);
        flush();
        painted = int(counter.painted.size());
        state.PauseTiming();
        names = paintedNames(counter.painted);
        state.ResumeTiming();
    }
    state.counters["widgets_painted"] = painted;
    state.SetLabel(names);
}
BENCHMARK(BM_ClockTickRepaint)->Unit(benchmark::kMillisecond)->Iterations(100);

// 500 worker events spread over one second, published as the service does: how often the
// board brought itself up to date and how busy the GUI thread was.
void BM_WorkerEventFlood(benchmark::State &state)
{
    Fixture fixture(8);
    RevozevRunState run = sixtyBlocks(RevozevRunPhase::running);
    fixture.service->insertRun(fixture.surfaceID, run);
    auto surface = fixture.shownSurface();
    double updates = 0;
    double busy = 0;
    for (auto _ : state) {
        const qint64 before = surface->updateCount();
        int sent = 0;
        QElapsedTimer wall;
        wall.start();
        const double cpu = threadSeconds();
        QTimer feed;
        feed.setTimerType(Qt::PreciseTimer);
        feed.setInterval(2);
        QObject::connect(&feed, &QTimer::timeout, [&] {
            // Catch up when a timer was late, so that a second holds 500 events.
            const qint64 due = std::min<qint64>(500, wall.nsecsElapsed() / 2'000'000 + 1);
            while (sent < due) {
                workerEvent(run, sent++);
                fixture.service->insertRun(fixture.surfaceID, run);
            }
        });
        feed.start();
        QEventLoop second;
        QTimer::singleShot(1000, Qt::PreciseTimer, &second, &QEventLoop::quit);
        second.exec();
        feed.stop();
        busy = (threadSeconds() - cpu) / (double(wall.nsecsElapsed()) / 1e9);
        updates = double(surface->updateCount() - before);
        state.counters["events"] = sent;
        flush();
    }
    state.counters["board_updates"] = updates;
    state.counters["gui_busy_pct"] = busy * 100;
}
BENCHMARK(BM_WorkerEventFlood)->Unit(benchmark::kMillisecond)->Iterations(3);

// From the plan gate on screen to the painted live board with its eight terminals.
void BM_PlanGateToLiveBoard(benchmark::State &state)
{
    Fixture fixture(8);
    const RevozevRunState gate = sixtyBlocks(RevozevRunPhase::planGate);
    const RevozevRunState running = sixtyBlocks(RevozevRunPhase::running);
    double built_ms = 0, painted_ms = 0;
    int rounds = 0;
    for (auto _ : state) {
        fixture.service->insertRun(fixture.surfaceID, gate);
        auto surface = fixture.shownSurface();
        QElapsedTimer timer;
        timer.start();
        fixture.service->insertRun(fixture.surfaceID, running);
        surface->refreshNow();
        const qint64 built = timer.nsecsElapsed();
        surface->repaint();
        const qint64 painted = timer.nsecsElapsed();
        flush();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        built_ms += double(built) / 1e6;
        painted_ms += double(painted - built) / 1e6;
        ++rounds;
    }
    state.counters["build_ms"] = built_ms / rounds;
    state.counters["paint_ms"] = painted_ms / rounds;
}
BENCHMARK(BM_PlanGateToLiveBoard)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    return kavrit::bench::runWidgetBenchmarks(argc, argv);
}
