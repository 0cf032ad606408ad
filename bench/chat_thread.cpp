// The chat thread on the GUI thread: rebuilding a long thread after one new transcript line
// (the read is parsed and arranged on a worker thread, timed apart), and repainting it while
// scrolling.
#include "app/views/chat/thread/ChatThreadView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace {

// A turn of four lines: prompt, answer with a tool call, its result, closing answer.
QStringList transcript(int turns)
{
    // Within a turn each entry names the one before it as parent, and tool call and result share
    // an id: turn 3 gives u3, a3, r3, b3, with t3 in both a3 and r3. The prompt's parent is null,
    // so turns are not linked to each other. arg() fills every %1 in a line at once.
    QStringList lines;
    for (int i = 0; i < turns; ++i) {
        lines << QStringLiteral(R"({"parentUuid":null,"isSidechain":false,"type":"user","message":{"role":"user","content":"question %1 about the parser"},"uuid":"u%1"})").arg(i);
        lines << QStringLiteral(R"({"parentUuid":"u%1","isSidechain":false,"type":"assistant","message":{"content":[{"type":"text","text":"Looking at **step %1** first."},{"type":"tool_use","id":"t%1","name":"Read","input":{"file_path":"/repo/src/file%1.cpp"}}]},"uuid":"a%1"})").arg(i);
        lines << QStringLiteral(R"({"parentUuid":"a%1","isSidechain":false,"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t%1","content":"ok"}]},"uuid":"r%1"})").arg(i);
        lines << QStringLiteral(R"({"parentUuid":"r%1","isSidechain":false,"type":"assistant","message":{"content":[{"type":"text","text":"Done with %1: the splitter keeps `unfinished bytes` for the next chunk."}]},"uuid":"b%1"})").arg(i);
    }
    return lines;
}

void BM_ThreadRebuildAfterOneLine(benchmark::State &state)
{
    const QStringList base = transcript(500);   // 2,000 entries
    QStringList grown = base;
    // The base has 500 x 4 = 2,000 lines and this makes 2,001, so with the registered argument of
    // 2,000 the grown transcript is one line past the limit passed to read().
    grown << QStringLiteral(R"({"parentUuid":null,"isSidechain":false,"type":"user","message":{"role":"user","content":"one more"},"uuid":"extra"})");
    const auto limit = int(state.range(0));
    const kavrit::ChatThread::Snapshot before = kavrit::ChatThread::read(base, kavrit::TranscriptFeed::Provider::claude, limit);
    const kavrit::ChatThread::Snapshot after = kavrit::ChatThread::read(grown, kavrit::TranscriptFeed::Provider::claude, limit);
    kavrit::ChatThreadView view;
    view.resize(760, 900);
    view.show();
    // The view must show the shorter snapshot before the loop starts. The flag is flipped before
    // use, so the first pass goes to the longer one, the second back, and no pass applies what is
    // already on screen.
    view.applySnapshot(before);
    QCoreApplication::processEvents();
    bool flip = false;
    double workerMs = 0;
    double applyMs = 0;
    double layoutMs = 0;
    for (auto _ : state) {
        flip = !flip;
        // The worker thread arranges a read against what is shown before handing it over.
        state.PauseTiming();
        QElapsedTimer timer;
        timer.start();
        // Has to follow the previous pass's applyArranged(), since the arrangement is made against
        // what the view shows. The benchmark clock is paused here, so this stopwatch is what
        // measures the step.
        auto arranged = view.arrange(flip ? after : before);
        workerMs += timer.nsecsElapsed() / 1e6;
        state.ResumeTiming();
        timer.restart();
        view.applyArranged(std::move(arranged));
        applyMs += timer.nsecsElapsed() / 1e6;
        timer.restart();
        // Runs any pending layout now. Left to the event loop, that work would happen outside the
        // timed region and layout_ms would miss it.
        view.scrollArea()->widget()->layout()->activate();
        layoutMs += timer.nsecsElapsed() / 1e6;
    }
    state.counters["entries"] = double(after.entries.size());
    // The sums cover all passes, so each is divided by the iteration count to give a mean per
    // rebuild.
    state.counters["worker_ms"] = workerMs / double(state.iterations());
    state.counters["apply_ms"] = applyMs / double(state.iterations());
    state.counters["layout_ms"] = layoutMs / double(state.iterations());
}
BENCHMARK(BM_ThreadRebuildAfterOneLine)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ThreadScrollRepaint(benchmark::State &state)
{
    const kavrit::ChatThread::Snapshot snapshot
        = kavrit::ChatThread::read(transcript(500), kavrit::TranscriptFeed::Provider::claude, 2000);
    kavrit::ChatThreadView view;
    view.resize(760, 900);
    view.show();
    view.applySnapshot(snapshot);
    QCoreApplication::processEvents();
    QScrollBar *bar = view.scrollArea()->verticalScrollBar();
    // Start from the top, and let pending events settle before the loop reads the bar's maximum.
    bar->setValue(0);
    QCoreApplication::processEvents();
    int value = 0;
    for (auto _ : state) {
        // Moves 120 further and wraps at the end: with a maximum of 1,000, 960 becomes 1,080 %
        // 1,000 = 80. The lower bound of 1 avoids a division by zero when the content fits and the
        // maximum is 0.
        value = (value + 120) % std::max(1, bar->maximum());
        bar->setValue(value);
        // repaint() paints before it returns, whereas update() would only queue a paint that the
        // loop never gets to.
        view.repaint();
    }
    state.counters["content_height"] = view.scrollArea()->widget()->height();
}
BENCHMARK(BM_ThreadScrollRepaint)->Unit(benchmark::kMillisecond)->Iterations(60);

} // namespace

int main(int argc, char **argv)
{
    // Qt reads this when the QApplication is built, so it must be set first. A platform already
    // chosen in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
