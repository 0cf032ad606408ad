/*
 * Measures the chat path from raw CLI output to painted messages: splitting and decoding, a live
 * child process read by a ChatEngine, and the repaint of a long chat. The program plays two parts.
 * Started with --emit-deltas it is the child that writes the stream; otherwise it runs the
 * benchmarks and launches itself as that child. So main tests the flag before it makes a
 * QApplication, and fills `selfPath` before the benchmarks run.
 */
#include "bench/BenchSupport.h"
#include "app/services/chat/ChatEngine.h"
#include "app/views/chat/prose/ChatProseLayout.h"
#include "app/views/chat/prose/ChatProseView.h"
#include "app/views/chat/prose/ChatSelectionChain.h"
#include "core/chat/ChatStream.h"
#include "core/chat/CodexAppServer.h"
#include "core/chat/StreamLineSplitter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QVBoxLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Splitting and decoding a 100 MB recording, fed in the 64 KiB chunks a pipe delivers.
void BM_ClaudeSplitAndDecode(benchmark::State &state)
{
    // Built outside the timed loop. The recording ends on a whole line and so can run past the
    // size asked for, which is why the throughput below uses its real size.
    const QByteArray recording = kavrit::bench::claudeRecording(100 * 1024 * 1024);
    for (auto _ : state) {
        // A new splitter for each pass, because it holds the unfinished end of a chunk until the
        // next one.
        kavrit::StreamLineSplitter splitter;
        qsizetype events = 0;
        // The last chunk is cut to what is left. 100 MiB is exactly 1,600 chunks, so a recording
        // 300 bytes longer ends with a 1,601st chunk of 300 bytes.
        for (qsizetype at = 0; at < recording.size(); at += 65536)
            for (const QByteArray &line : splitter.consumeRaw(QByteArrayView(recording).sliced(at, std::min<qsizetype>(65536, recording.size() - at))))
                events += kavrit::ChatStream::event(QByteArrayView(line)).has_value();
        benchmark::DoNotOptimize(events);
        state.counters["events"] = static_cast<double>(events);
    }
    kavrit::bench::setMiBProcessed(state, double(recording.size()));
}
BENCHMARK(BM_ClaudeSplitAndDecode)->Unit(benchmark::kMillisecond)->Iterations(3);

// Decodes one complete line again and again, with no splitter, so the figure is the cost of the
// decoder alone.
void BM_CodexDecodeDelta(benchmark::State &state)
{
    const QByteArray line = R"({"method":"item/agentMessage/delta","params":{"threadId":"01a2b32b-76e1-7d80-a777-d50daa98c417","turnId":"01a2b32b-76f9-7702-8796-538a133f0f13","itemId":"msg_1","delta":"The parser keeps the rest of the line."}})";
    for (auto _ : state)
        benchmark::DoNotOptimize(kavrit::CodexAppServer::event(QByteArrayView(line)));
    kavrit::bench::setMiBProcessed(state, double(line.size()));
}
BENCHMARK(BM_CodexDecodeDelta);

// User plus system time of the calling thread only, so the child process and other threads do not
// count. For example, 1 s 250,000 µs of user time and 500,000 µs of system time give 1.75.
double threadCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QString selfPath;

// A child writing 2,000 text deltas a second for three seconds, read by a real engine: the
// GUI thread's share of busy time and the live-text updates it delivers per second.
void BM_LiveDeltasReachTheView(benchmark::State &state)
{
    for (auto _ : state) {
        kavrit::ChatEngine engine(QUuid::createUuid().toString(QUuid::WithoutBraces), false);
        int updates = 0;
        // Counts signals, not deltas: one update may carry the text of several, so the two rates
        // below can differ.
        QObject::connect(&engine, &kavrit::ChatEngine::liveTextChanged, [&](const QString &answer, const QString &) {
            ++updates;
            benchmark::DoNotOptimize(answer.size());
        });
        bool done = false;
        // Connected before the launch, so that even a child that ends at once is noticed and the
        // loop below stops.
        QObject::connect(&engine, &kavrit::ChatEngine::exited, [&] { done = true; });
        const double cpu0 = threadCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        engine.launch({selfPath, {QStringLiteral("--emit-deltas")}, QDir::tempPath(), {}});
        // Sleeps until there is an event. Polling here would burn CPU time on this thread and
        // count as busy.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double seconds = wall.elapsed() / 1000.0;
        // For example, 0.15 s of CPU time over 3 s of wall time gives 5 percent.
        state.counters["gui_busy_percent"] = 100.0 * (threadCpuSeconds() - cpu0) / seconds;
        state.counters["updates_per_second"] = updates / seconds;
        // 6,000 is the number of deltas that emitDeltas writes; the two must change together.
        state.counters["deltas_per_second"] = 6000 / seconds;
    }
}
// One pass already takes about three seconds. Real time is reported because this thread mostly
// sleeps, and its CPU time would say little about the length of the run.
BENCHMARK(BM_LiveDeltasReachTheView)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The number goes into the heading and the code block, so no two messages have the same text and
// none can be served from another's cache entry.
QString message(int i)
{
    return QStringLiteral("## Step %1\n\nThe splitter keeps **unfinished bytes** for the next chunk, and `consume` "
                          "returns whole lines, oldest first.\n\n- one point\n- [x] a done task\n\n```cpp\nint "
                          "main() { return run(\"x\", %1); }\n```\n\n> A quoted remark.")
        .arg(i);
}

// A 400-message chat: the first paint builds and lays out every message once; a repaint
// with nothing changed must build and lay out nothing.
void BM_ProseChatRepaint(benchmark::State &state)
{
    // The cache is shared by the whole process; emptying it makes the first paint pay for its
    // builds.
    kavrit::MarkdownRenderCache::clear();
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    kavrit::ChatSelectionChain chain;
    QElapsedTimer first;
    first.start();
    for (int i = 0; i < 400; ++i) {
        for (const kavrit::ChatProseSegment &segment : kavrit::MarkdownRenderCache::blocks(message(i))) {
            auto *view = new kavrit::ChatSelectableProse(&window);
            view->setProseLayout(segment.layout());
            chain.registerView(view);
            column->addWidget(view);
        }
    }
    window.resize(720, 600);
    window.show();
    QCoreApplication::processEvents();
    // grab() paints the window before it returns, so the time taken next includes the drawing.
    benchmark::DoNotOptimize(window.grab());
    const double firstMs = first.nsecsElapsed() / 1e6;
    // Both counters run on for the whole process, so their values after the first paint are kept
    // and subtracted at the end. Zero then means that the repaints built or laid out nothing.
    const int builds = kavrit::MarkdownRenderCache::builds();
    const int passes = kavrit::ChatSelectableProse::layoutPasses();
    for (auto _ : state) {
        // Rows keep their views; asking the cache again for the newest rows is a hit.
        for (int i = 400 - kavrit::MarkdownRenderCache::capacity; i < 400; ++i)
            benchmark::DoNotOptimize(kavrit::MarkdownRenderCache::blocks(message(i)));
        benchmark::DoNotOptimize(window.grab());
    }
    state.counters["first_paint_ms"] = firstMs;
    state.counters["builds_after_first"] = kavrit::MarkdownRenderCache::builds() - builds;
    state.counters["layouts_after_first"] = kavrit::ChatSelectableProse::layoutPasses() - passes;
}
BENCHMARK(BM_ProseChatRepaint)->Unit(benchmark::kMillisecond)->Iterations(5);

// The child's side of the live benchmark. It uses write() directly, without stdio's buffer, so
// each delta enters the pipe at its own moment instead of in blocks.
int emitDeltas()
{
    const QByteArray start = R"({"type":"stream_event","event":{"type":"message_start"},"parent_tool_use_id":null})" "\n";
    const QByteArray delta = R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"word "}},"session_id":"4f19c94e-1a8c-40a2-91f0-e98be6a8669f","parent_tool_use_id":null,"uuid":"6b1f2c8e-3d4a-5e6f-8a9b-0c1d2e3f4a5b"})" "\n";
    ::write(1, start.constData(), start.size());
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (int i = 0; i < 6000; ++i) {
        // Each deadline is counted from the one before, not from the time of waking, so a late
        // wake-up does not slow the overall rate. The nanoseconds must stay below one second:
        // 999,800,000 + 500,000 becomes 300,000 with one second carried.
        next.tv_nsec += 500000;   // 2,000 a second
        if (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        if (::write(1, delta.constData(), delta.size()) < 0)
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--emit-deltas") == 0)
        return emitDeltas();
    // A platform chosen by the caller is kept. QApplication reads the variable when it is made, so
    // this comes first.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    selfPath = QCoreApplication::applicationFilePath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
