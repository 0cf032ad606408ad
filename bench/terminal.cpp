#include "bench/BenchSupport.h"
#include "app/platform/terminal/TerminalRenderer.h"
#include "app/platform/terminal/TerminalScreen.h"
#include "app/platform/terminal/TerminalView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryFile>

#include <benchmark/benchmark.h>

#include <memory>

// The terminal's hot paths at 200x60 with the default scroll-back: output from the child
// into the screen model, and a full redraw of the screen.

using namespace kavrit::platform;

namespace {

constexpr int kRows = 60;
constexpr int kColumns = 200;
constexpr qsizetype kInputSize = 50 * 1024 * 1024;
constexpr qsizetype kChunk = 64 * 1024;

// The application object lives in main(): one destroyed among the static objects after
// main returns outlives the Qt state it needs, and the program crashed at exit.
QApplication *application() { return qApp; }

// A log of seq-style lines.
const QByteArray &seqLog()
{
    static const QByteArray data = [] {
        QByteArray out;
        out.reserve(kInputSize + 64);
        for (qint64 i = 1; out.size() < kInputSize; ++i) {
            out += QByteArray::number(i);
            out += "\r\n";
        }
        return out;
    }();
    return data;
}

// Every glyph in its own 24-bit colour, every eighth on a coloured background.
const QByteArray &trueColour()
{
    static const QByteArray data = [] {
        QByteArray out;
        out.reserve(kInputSize + 256);
        const char *text = "The quick brown fox jumps over the lazy dog; 0123456789 ";
        const int textLength = int(strlen(text));
        for (int line = 0; out.size() < kInputSize; ++line) {
            for (int c = 0; c < 150; ++c) {
                const int v = (line * 7 + c * 3) & 0xff;
                out += "\x1b[38;2;" + QByteArray::number(v) + ";" + QByteArray::number(255 - v) + ";"
                    + QByteArray::number((v * 5) & 0xff) + "m";
                if (c % 8 == 0)
                    out += "\x1b[48;2;20;30;" + QByteArray::number(v) + "m";
                out += text[(line + c) % textLength];
                if (c % 8 == 0)
                    out += "\x1b[49m";
            }
            out += "\x1b[0m\r\n";
        }
        return out;
    }();
    return data;
}

// CJK text with emoji, combining marks and some ASCII.
const QByteArray &cjkEmoji()
{
    static const QByteArray data = [] {
        const QByteArray words[] = {
            QStringLiteral("漢字").toUtf8(), QStringLiteral("かな").toUtf8(), QStringLiteral("한국어").toUtf8(),
            QStringLiteral("😀").toUtf8(), QStringLiteral("🚀").toUtf8(), QStringLiteral("中文测试").toUtf8(),
            QStringLiteral("café").toUtf8(), QStringLiteral("e\u0301").toUtf8(), QByteArray("log"),
            QStringLiteral("✅").toUtf8(),
        };
        QByteArray out;
        out.reserve(kInputSize + 256);
        for (int line = 0; out.size() < kInputSize; ++line) {
            int width = 0;
            for (int w = 0; width < 180; ++w) {
                const QByteArray &word = words[size_t((line + w * 3) % 10)];
                out += word;
                out += ' ';
                width += 6;
            }
            out += "\r\n";
        }
        return out;
    }();
    return data;
}

void feedInChunks(TerminalScreen &screen, const QByteArray &data)
{
    for (qsizetype off = 0; off < data.size(); off += kChunk)
        screen.feed(data.constData() + off, size_t(qMin(kChunk, data.size() - off)));
}

void feedBenchmark(benchmark::State &state, const QByteArray &data)
{
    for (auto _ : state) {
        TerminalScreen screen(kRows, kColumns);
        feedInChunks(screen, data);
        benchmark::DoNotOptimize(screen.historySize());
    }
    kavrit::bench::setMiBProcessed(state, double(data.size()));
}

} // namespace

static void BM_FeedSeqLog(benchmark::State &state)
{
    feedBenchmark(state, seqLog());
}
BENCHMARK(BM_FeedSeqLog)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_FeedTrueColour(benchmark::State &state)
{
    feedBenchmark(state, trueColour());
}
BENCHMARK(BM_FeedTrueColour)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_FeedCjkEmoji(benchmark::State &state)
{
    feedBenchmark(state, cjkEmoji());
}
BENCHMARK(BM_FeedCjkEmoji)->Unit(benchmark::kMillisecond)->Iterations(3);

namespace {

// The whole path: `cat` of the 50 MB log on a real pty, read by the view's process,
// through the output hook into the screen model, with the view's frame timer running.
// In the pty's usual (cooked) mode the kernel's output processing bounds the figure:
// even a reader that drops everything gets no more than about 17 MB/s from it here. In
// raw mode the view's own path is what is measured.
void ptyToScreenBenchmark(benchmark::State &state, bool raw)
{
    application();
    QTemporaryFile file;
    if (!file.open() || file.write(seqLog()) != seqLog().size()) {
        state.SkipWithError("cannot write the input file");
        return;
    }
    file.flush();
    const QString script = raw ? QStringLiteral("stty raw -echo; exec cat \"$1\"") : QStringLiteral("exec cat \"$1\"");
    for (auto _ : state) {
        TerminalView view;
        const int bar = view.sizeHint().width() - 80 * view.cellSize().width();
        view.resize(kColumns * view.cellSize().width() + bar, kRows * view.cellSize().height());
        bool done = false;
        QObject::connect(&view, &TerminalView::processTerminated, &view, [&done] { done = true; });
        view.startProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), file.fileName()},
                          TerminalView::defaultEnvironment(), QStringLiteral("/"));
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (view.screenColumns() != kColumns || view.screenRows() != kRows) {
            state.SkipWithError("unexpected grid size");
            return;
        }
        benchmark::DoNotOptimize(view.screen().historySize());
    }
    kavrit::bench::setMiBProcessed(state, double(seqLog().size()));
}

} // namespace

static void BM_PtyToScreenSeqLog(benchmark::State &state)
{
    ptyToScreenBenchmark(state, false);
}
BENCHMARK(BM_PtyToScreenSeqLog)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

static void BM_PtyToScreenSeqLogRaw(benchmark::State &state)
{
    ptyToScreenBenchmark(state, true);
}
BENCHMARK(BM_PtyToScreenSeqLogRaw)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A terminal's start: from startProcess until the child's first output reaches the view.
// "call_ms" is what the GUI thread spends in startProcess and the first processId() (the
// session asks for its group right after the start); the stop after each round is not timed.
static void BM_TerminalStartToFirstOutput(benchmark::State &state)
{
    application();
    double callMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<TerminalView>();
        view->resize(80 * view->cellSize().width(), 24 * view->cellSize().height());
        QByteArray seen;
        bool done = false;
        QObject::connect(view.get(), &TerminalView::processTerminated, view.get(), [&done] { done = true; });
        state.ResumeTiming();
        QElapsedTimer call;
        call.start();
        view->startProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo up; exec sleep 60")},
                           TerminalView::defaultEnvironment(), QStringLiteral("/"));
        benchmark::DoNotOptimize(view->processId());
        callMs += double(call.nsecsElapsed()) / 1e6;
        while (!view->screenLine(0)->text().startsWith(QStringLiteral("up")))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.PauseTiming();
        view->terminateProcess();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        view.reset();
        state.ResumeTiming();
    }
    state.counters["call_ms"] = benchmark::Counter(callMs / double(state.iterations()));
}
BENCHMARK(BM_TerminalStartToFirstOutput)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

namespace {

void redrawBenchmark(benchmark::State &state, const QByteArray &content)
{
    application();
    TerminalScreen screen(kRows, kColumns);
    screen.feed(content.constData(), size_t(content.size()));
    TerminalRenderer renderer;
    const QSize size = renderer.imageSize(kRows, kColumns, 1.0);
    QImage frameImage(size, QImage::Format_ARGB32_Premultiplied);
    // What the widget's backing store receives.
    QImage window(size, QImage::Format_ARGB32_Premultiplied);
    TerminalRenderer::Frame frame;
    frame.screen = &screen;
    frame.firstLine = screen.historySize();
    frame.showCursor = true;
    frame.cursorRow = screen.cursor().y();
    frame.cursorColumn = screen.cursor().x();
    renderer.render(frameImage, frame, 0, kRows); // glyph masks are made once
    for (auto _ : state) {
        renderer.render(frameImage, frame, 0, kRows);
        QPainter painter(&window);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, frameImage);
    }
}

QByteArray lastScreenOf(const QByteArray &data)
{
    // Enough of the input to fill the screen twice.
    return data.left(qMin<qsizetype>(data.size(), 400 * 1024));
}

} // namespace

// A full screen of log lines written to the edge.
static void BM_FullRedrawText(benchmark::State &state)
{
    QByteArray out;
    for (int r = 0; r < kRows * 2; ++r) {
        QByteArray line = "2024-05-01 12:00:" + QByteArray::number(r % 60).rightJustified(2, '0')
            + " INFO  worker[" + QByteArray::number(r) + "] ";
        while (line.size() < kColumns)
            line += "processed item " + QByteArray::number(r * 31) + "; ";
        out += line.left(kColumns - 1) + "\r\n";
    }
    redrawBenchmark(state, out);
}
BENCHMARK(BM_FullRedrawText)->Unit(benchmark::kMicrosecond);

// A typical coloured screen: syntax-highlighted code style, a few colours per line.
static void BM_FullRedrawColouredCode(benchmark::State &state)
{
    QByteArray out;
    for (int r = 0; r < kRows * 2; ++r) {
        QByteArray line;
        for (int w = 0; line.size() < 4 * kColumns; ++w) {
            static const char *colours[] = {"\x1b[38;5;204m", "\x1b[38;5;81m", "\x1b[38;2;230;219;116m",
                                            "\x1b[0m", "\x1b[1;38;5;148m", "\x1b[3;38;5;242m"};
            line += colours[(r + w) % 6];
            line += "token" + QByteArray::number(w) + " ";
        }
        out += line.left(4 * kColumns) + "\x1b[0m\x1b[K\r\n";
    }
    redrawBenchmark(state, out);
}
BENCHMARK(BM_FullRedrawColouredCode)->Unit(benchmark::kMicrosecond);

static void BM_FullRedrawCjkEmoji(benchmark::State &state)
{
    redrawBenchmark(state, lastScreenOf(cjkEmoji()));
}
BENCHMARK(BM_FullRedrawCjkEmoji)->Unit(benchmark::kMicrosecond);

// Worst case: every cell in its own true colour.
static void BM_FullRedrawEveryCellColoured(benchmark::State &state)
{
    redrawBenchmark(state, lastScreenOf(trueColour()));
}
BENCHMARK(BM_FullRedrawEveryCellColoured)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char name[] = "bench_terminal";
    char *qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
