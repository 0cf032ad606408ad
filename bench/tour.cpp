// Frames of the feature tour while the user moves between its pages: the frame that builds
// the next page and starts the slide, and the frames of the slide itself. Run under Xvfb
// (xvfb-run) to draw through the X server as a user's window does; without a display it
// draws offscreen.

#include "app/base/L10n.h"
#include "app/onboarding/WelcomeTour.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace kavrit;

double msSince(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

// One walk forward through the 24 pages and back, as Return and the left arrow do.
void TourPageMoves(benchmark::State &state)
{
    QWidget window;
    window.resize(1280, 800);
    window.setStyleSheet(QStringLiteral("background: black;"));
    auto *layout = new QVBoxLayout(&window);
    auto *tour = new WelcomeTour(nullptr, {}, &window);
    layout->addWidget(tour, 0, Qt::AlignCenter);
    window.show();
    for (int i = 0; i < 20 && !tour->isVisible(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    double worstChange = 0, totalChange = 0, worstSlide = 0, totalSlide = 0;
    qint64 changes = 0, slides = 0;
    auto move = [&](int target) {
        QElapsedTimer timer;
        timer.start();
        tour->go(target);
        tour->repaint();
        const double change = msSince(timer);
        worstChange = std::max(worstChange, change);
        totalChange += change;
        ++changes;
        while (tour->isAnimating()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 4);
            timer.restart();
            tour->repaint();
            const double slide = msSince(timer);
            worstSlide = std::max(worstSlide, slide);
            totalSlide += slide;
            ++slides;
        }
    };
    for (auto _ : state) {
        for (int step = 1; step < WelcomeTour::stepCount; ++step)
            move(step);
        for (int step = WelcomeTour::stepCount - 2; step >= 0; --step)
            move(step);
    }
    state.counters["worstChangeMs"] = worstChange;
    state.counters["meanChangeMs"] = changes ? totalChange / double(changes) : 0;
    state.counters["worstSlideMs"] = worstSlide;
    state.counters["meanSlideMs"] = slides ? totalSlide / double(slides) : 0;
    state.counters["slideFrames"] = double(slides);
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
