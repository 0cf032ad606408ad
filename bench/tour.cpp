// Frames of the feature tour while the user moves between its pages: the frame that builds
// the next page and starts the slide, and the frames of the slide itself. Run under Xvfb
// (xvfb-run) to draw through the X server as a user's window does; without a display it
// draws offscreen.

#include "app/base/L10n.h"
#include "app/views/onboarding/WelcomeTour.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

namespace {

using namespace kavrit;

double msSince(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

// The GUI thread's own processor time: what a frame costs apart from what the other
// processes of a loaded machine take from it.
double threadMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// One walk forward through the 24 pages and back, as Return and the left arrow do.
void TourPageMoves(benchmark::State &state)
{
    QWidget window;
    window.resize(1280, 800);
    // A palette, not a style sheet: a sheet on the window would style every page it holds.
    window.setAutoFillBackground(true);
    QPalette black = window.palette();
    black.setColor(QPalette::Window, Qt::black);
    window.setPalette(black);
    auto *layout = new QVBoxLayout(&window);
    auto *tour = new WelcomeTour(nullptr, {}, &window);
    layout->addWidget(tour, 0, Qt::AlignCenter);
    window.show();
    for (int i = 0; i < 20 && !tour->isVisible(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    std::vector<double> changes, slides, changeCpu, slideCpu;
    auto move = [&](int target) {
        QElapsedTimer timer;
        timer.start();
        double cpu = threadMs();
        tour->go(target);
        tour->repaint();
        changes.push_back(msSince(timer));
        changeCpu.push_back(threadMs() - cpu);
        // Each pass of the event loop and the paint after it is one frame: the drawing of
        // the new page for its slide lands in one of them.
        while (tour->isAnimating()) {
            timer.restart();
            cpu = threadMs();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 4);
            tour->repaint();
            slides.push_back(msSince(timer));
            slideCpu.push_back(threadMs() - cpu);
        }
    };
    for (auto _ : state) {
        for (int step = 1; step < WelcomeTour::stepCount; ++step)
            move(step);
        for (int step = WelcomeTour::stepCount - 2; step >= 0; --step)
            move(step);
    }
    // The median and the 95th percentile say what a user sees; the worst frame on a shared,
    // loaded machine is mostly another process's.
    auto percentile = [](std::vector<double> values, double p) {
        if (values.empty())
            return 0.0;
        std::sort(values.begin(), values.end());
        return values[size_t(p * double(values.size() - 1))];
    };
    state.counters["changeP50Ms"] = percentile(changes, 0.5);
    state.counters["changeP95Ms"] = percentile(changes, 0.95);
    state.counters["changeMaxMs"] = percentile(changes, 1.0);
    state.counters["slideP50Ms"] = percentile(slides, 0.5);
    state.counters["slideP95Ms"] = percentile(slides, 0.95);
    state.counters["slideMaxMs"] = percentile(slides, 1.0);
    state.counters["changeCpuP95Ms"] = percentile(changeCpu, 0.95);
    state.counters["changeCpuMaxMs"] = percentile(changeCpu, 1.0);
    state.counters["slideCpuP95Ms"] = percentile(slideCpu, 0.95);
    state.counters["slideCpuMaxMs"] = percentile(slideCpu, 1.0);
}

} // namespace

BENCHMARK(TourPageMoves)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("KAVRIT_DATA_DIR", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    QSettings().clear();
    L10n::shared().setPreference(QStringLiteral("en"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

namespace {
// Where a page change's time goes: building the page, then drawing it once.
void TourPageBuild(benchmark::State &state)
{
    kavrit::WelcomeTour tour(nullptr, {});
    for (auto _ : state)
        for (int step = 0; step < kavrit::WelcomeTour::stepCount; ++step) {
            std::unique_ptr<QWidget> page(tour.stepContent(step));
            benchmark::DoNotOptimize(page.get());
        }
}
void TourPageDraw(benchmark::State &state)
{
    kavrit::WelcomeTour tour(nullptr, {});
    std::vector<std::unique_ptr<QWidget>> pages;
    for (int step = 0; step < kavrit::WelcomeTour::stepCount; ++step) {
        pages.emplace_back(tour.stepContent(step));
        pages.back()->resize(704, 440);
    }
    for (auto _ : state)
        for (auto &page : pages) {
            QPixmap shot = page->grab();
            benchmark::DoNotOptimize(shot);
        }
}
} // namespace
BENCHMARK(TourPageBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(TourPageDraw)->Unit(benchmark::kMillisecond);
