/*
 * Measures reading a large session transcript from its end, scanning a whole file of that size for
 * model names, and checking a fingerprint. The benchmarks share one generated file, written on
 * first use and kept until the process exits. Each asks for its path before its timed loop, so the
 * writing is in no figure. The three tail benchmarks repeat both the read and the parse in every
 * iteration.
 */
#include "bench/BenchSupport.h"
#include "app/services/transcripts/TraceLoader.h"
#include "core/chat/InstalledModels.h"
#include "core/transcripts/ToolTrace.h"
#include "core/transcripts/TranscriptFeed.h"
#include "core/transcripts/TranscriptReading.h"
#include "core/transcripts/TranscriptTail.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kavrit;

namespace {

// A 200 MB Claude transcript: prompts, replies with usage, tool calls and their results.
const QString &bigTranscript()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("session.jsonl"));
        QFile file(p);
        // A failed open gives a null path, and the static keeps it for the rest of the run.
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        const QByteArray output(1500, 'o');
        qint64 written = 0;
        // Whole blocks are counted, so the file ends on a complete line at or just past
        // 209,715,200 bytes. Each block holds more than 1,500, so this takes fewer than 140,000
        // rounds.
        for (int i = 0; written < 200LL * 1024 * 1024; ++i) {
            QByteArray block;
            const QByteArray n = QByteArray::number(i);
            // Round 5 writes u5, then a5 with parent u5 and the call toolu_5, then r5 with parent
            // a5 answering toolu_5. The "\n" is an ordinary literal because a raw string would
            // keep the backslash.
            block += R"({"parentUuid":"p)" + n + R"(","isSidechain":false,"type":"user","message":{"role":"user","content":"step )" + n
                + R"( of the refactor, keep going"},"uuid":"u)" + n + R"(","timestamp":"2026-12-26T16:32:55.210Z","permissionMode":"default"})" "\n";
            block += R"({"parentUuid":"u)" + n + R"(","isSidechain":false,"type":"assistant","message":{"model":"claude-opus-5-6","content":[{"type":"text","text":"Working on it."},{"type":"tool_use","id":"toolu_)"
                + n + R"(","name":"Bash","input":{"command":"make -j8 test )" + n + R"("}}],"usage":{"input_tokens":12,"cache_read_input_tokens":90000,"output_tokens":40}},"uuid":"a)" + n
                + R"(","timestamp":"2026-12-26T16:32:58.000Z"})" "\n";
            block += R"({"parentUuid":"a)" + n + R"(","isSidechain":false,"type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_)" + n
                + R"(","type":"tool_result","content":")" + output + R"(","is_error":false}]},"uuid":"r)" + n
                + R"(","timestamp":"2026-12-26T16:33:01.000Z","toolUseResult":{"stdout":"ok"}})" "\n";
            file.write(block);
            written += block.size();
        }
        // The local file is destroyed as the lambda returns, which flushes and closes it before a
        // caller gets the path.
        return p;
    }();
    return path;
}

} // namespace

// The chat feed and the live reading of a session: the last 120,000 bytes, never the file.
static void BM_ClaudeFeedOfTail(benchmark::State &state)
{
    const QString &path = bigTranscript();
    for (auto _ : state) {
        const QStringList lines = TranscriptTail::readTailLines(path, 120000);
        benchmark::DoNotOptimize(TranscriptFeed::entries(lines, TranscriptFeed::Provider::claude, 120));
    }
}
BENCHMARK(BM_ClaudeFeedOfTail)->Unit(benchmark::kMillisecond);

static void BM_ClaudeReadingOfTail(benchmark::State &state)
{
    const QString &path = bigTranscript();
    for (auto _ : state) {
        const QStringList lines = TranscriptTail::readTailLines(path, 120000);
        benchmark::DoNotOptimize(ClaudeTranscript::parse(lines));
    }
}
BENCHMARK(BM_ClaudeReadingOfTail)->Unit(benchmark::kMillisecond);

// The activity sheet's trace: the last 2,000,000 bytes read and turned into tool events (this
// runs in the loader's pool thread).
static void BM_ToolTraceOfLast2MB(benchmark::State &state)
{
    const QString &path = bigTranscript();
    size_t events = 0;
    for (auto _ : state) {
        const auto list = ToolTrace::events(TraceLoader::tailLines(path, TraceLoader::tailBytes), ToolTrace::Provider::claude);
        events = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_ToolTraceOfLast2MB)->Unit(benchmark::kMillisecond);

// The model scan of a 200 MB CLI file, and the fingerprint check that spares it when the file
// did not change.
static void BM_ClaudeSlugScan200MB(benchmark::State &state)
{
    QFile file(bigTranscript());
    file.open(QIODevice::ReadOnly);
    uchar *mapped = file.map(0, file.size());
    // This view borrows the mapping, which lasts no longer than file, so file must stay alive
    // through the loop. Pages load when first touched, so the first pass can also pay for disk
    // reads.
    const QByteArrayView bytes(reinterpret_cast<const char *>(mapped), file.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(InstalledModels::claudeSlugs(bytes, 3));
    kavrit::bench::setMiBProcessed(state, double(bytes.size()));
}
BENCHMARK(BM_ClaudeSlugScan200MB)->Unit(benchmark::kMillisecond);

static void BM_FingerprintUnchanged(benchmark::State &state)
{
    const QString &path = bigTranscript();
    // Taken once as the known value; each iteration resolves the path again and takes a new
    // fingerprint to compare.
    const auto known = InstalledModels::fingerprint(InstalledModels::resolved(path));
    for (auto _ : state)
        benchmark::DoNotOptimize(InstalledModels::fingerprint(InstalledModels::resolved(path)) == known);
}
BENCHMARK(BM_FingerprintUnchanged)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
