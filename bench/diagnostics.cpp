// The counters and the diagnostics watcher run on the GUI thread: one feature count, and one
// watcher pass over a healthy window of sixteen panes (with the allocations it makes).
#include "app/base/FeatureUsage.h"
#include "app/store/diagnostics/DiagWatcher.h"

#include <QApplication>
#include <QGridLayout>
#include <QSettings>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>
#include <cstdlib>
#include <new>

#include <benchmark/benchmark.h>

namespace {

// Raised by the replaced operator new below, so it counts for the whole process, whichever thread
// allocates; hence the atomic.
std::atomic<long> allocations{0};

// Q_OBJECT gives this class and the next their own meta-objects, which findChildren() needs to
// tell them from plain widgets. Their names are repeated as strings for the Watch below and must
// stay in step.
class BenchContainer : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};
class BenchTerminal : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

void RecordFeatureUse(benchmark::State &state)
{
    for (auto _ : state)
        kavrit::recordFeatureUse(QStringLiteral("split"));
}

// A window shaped as the workspace: chrome around a grid of sixteen panes, each a header and a
// container holding its terminal.
void WatcherPassSixteenPanes(benchmark::State &state)
{
    QWidget window;
    window.resize(1600, 1000);
    auto *column = new QVBoxLayout(&window);
    for (int i = 0; i < 3; ++i)
        column->addWidget(new QWidget(&window));
    auto *workspace = new QWidget(&window);
    column->addWidget(workspace, 1);
    auto *grid = new QGridLayout(workspace);
    grid->setSpacing(1);
    grid->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 16; ++i) {
        auto *pane = new QWidget(workspace);
        auto *paneColumn = new QVBoxLayout(pane);
        paneColumn->setContentsMargins(0, 0, 0, 0);
        paneColumn->addWidget(new QWidget(pane));
        auto *container = new BenchContainer(pane);
        paneColumn->addWidget(container, 1);
        new BenchTerminal(container);
        // Fills four rows of four, left to right: pane 6 goes to row 6 / 4 = 1, column 6 % 4 = 2.
        grid->addWidget(pane, i / 4, i % 4);
    }
    window.show();
    QApplication::processEvents();
    // The terminals are in no layout, so they are sized by hand, and only after the events above
    // have given the containers their final size.
    for (BenchContainer *c : window.findChildren<BenchContainer *>())
        c->findChild<BenchTerminal *>()->setGeometry(0, 0, c->width(), c->height());

    kavrit::DiagWatcher::Watch watch({"BenchContainer", "BenchTerminal"});
    // This first scan checks the window and also keeps the allocations of a first pass out of the
    // count, which is read only afterwards.
    if (watch.scan(&window))
        state.SkipWithError("the bench window is not healthy");
    const long before = allocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(watch.scan(&window));
    // Allocations since the loop began, spread over the passes: 300 over 100 passes would show as
    // 3.
    state.counters["allocations/pass"] =
        benchmark::Counter(double(allocations.load() - before) / double(state.iterations()));
}

} // namespace

void *operator new(std::size_t size)
{
    // Relaxed order is enough, as only the total matters and no other data depends on it.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure, so an empty request asks for one
    // byte.
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Both forms must release with free(), because the memory came from malloc().
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

BENCHMARK(RecordFeatureUse)->Unit(benchmark::kMicrosecond);
BENCHMARK(WatcherPassSixteenPanes)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before the application, so the folder outlives it and is removed last. The
    // variables must point there before anything looks up its data or settings folder, including
    // the QSettings cleared below.
    QTemporaryDir home;
    qputenv("KAVRIT_DATA_DIR", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    QSettings().clear();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "diagnostics.moc"
