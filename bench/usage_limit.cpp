// Recognising a usage-limit stop in one flagged 64 KiB chunk of terminal output: what the GUI
// thread does when the byte prefilter lets a chunk through (decoding it, then reading it for a
// limit message). The target is under 1 ms per chunk.
//
//   BM_LimitStopAtEnd      a Claude screen repaint whose last lines say the limit is hit
//   BM_LimitFlaggedNoStop  a chunk that names a usage limit in passing (a diff, a log): every
//                          line is read and none is a stop, the longest road
#include "core/sessions/TerminalOutput.h"
#include "core/usage/RateLimitSignals.h"

#include <QDateTime>
#include <QTimeZone>

#include <benchmark/benchmark.h>

using namespace kavrit;

namespace {

constexpr qsizetype chunkBytes = 64 * 1024;

// Lines as the CLI's full-screen interface draws them: colours, cursor moves, box drawing and
// the odd wide character.
QByteArray screenLine(int n)
{
    QByteArray line = "\x1b[2K\x1b[38;5;246m\xe2\x94\x82\x1b[0m \x1b[1m";
    line += "\xe2\x8f\xba Read src/parser/lexer.cpp (lines " + QByteArray::number(n * 40) + "-"
        + QByteArray::number(n * 40 + 39) + ")\x1b[22m  \x1b[38;2;120;120;120m";
    line += "token stream \xc3\xa9t\xc3\xa9 \xe2\x80\xa6 " + QByteArray(n % 60, '=') + "\x1b[39m\r\n";
    return line;
}

QByteArray fill(QByteArray chunk, const QByteArray &ending)
{
    for (int n = 0; chunk.size() + ending.size() < chunkBytes; ++n)
        chunk += screenLine(n);
    chunk += ending;
    return chunk;
}

void measure(benchmark::State &state, const QByteArray &chunk, bool stop)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QTimeZone zone("Europe/Berlin");
    for (auto _ : state) {
        const auto text = sessions::OutputPrefilter::candidate(chunk, sessions::OutputPrefilter::limitPatterns());
        if (!text) {
            state.SkipWithError("the chunk is not flagged");
            return;
        }
        const auto block = RateLimitSignals::detect(*text, now, zone);
        if (block.has_value() != stop) {
            state.SkipWithError("the chunk did not read as expected");
            return;
        }
        benchmark::DoNotOptimize(block);
    }
    state.counters["KiB"] = double(chunk.size()) / 1024.0;
}

} // namespace

static void BM_LimitStopAtEnd(benchmark::State &state)
{
    const QByteArray stop = "\x1b[2K\x1b[31m  \xe2\x8e\xbf  You've hit your weekly limit \xc2\xb7 resets Oct 9, 5pm "
                            "(Europe/Berlin)\x1b[39m\r\n\x1b[2K\x1b[2m  /upgrade to increase your usage limit.\x1b[22m\r\n";
    measure(state, fill({}, stop), true);
}
BENCHMARK(BM_LimitStopAtEnd)->Unit(benchmark::kMicrosecond);

static void BM_LimitFlaggedNoStop(benchmark::State &state)
{
    const QByteArray mention = "\x1b[32m+  // Retry when the API reports a usage limit, with a back-off.\x1b[39m\r\n";
    measure(state, fill(mention, mention), false);
}
BENCHMARK(BM_LimitFlaggedNoStop)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
