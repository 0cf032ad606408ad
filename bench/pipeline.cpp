#include "bench/BenchSupport.h"
#include "app/services/orchestrator/RevozevPipeline.h"
#include "core/chat/ChatStream.h"
#include "core/chat/StreamLineSplitter.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

constexpr qsizetype kRecordingBytes = 100 * 1024 * 1024;

QString recordingPath()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("claude-stream.jsonl"));
        QSaveFile out(file);
        out.open(QIODevice::WriteOnly);
        // Written a mebibyte at a time, so making it leaves no peak that would hide the run's.
        const QByteArray piece = kavrit::bench::claudeRecording(1024 * 1024);
        for (qsizetype written = 0; written < kRecordingBytes; written += piece.size())
            out.write(piece);
        out.commit();
        return file;
    }();
    return path;
}

double maxResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// The chat engine's splitting and decoding of the same bytes, read from the same file in the
// chunks a pipe delivers: the yardstick for the worker run below.
void BM_ChatSplitAndDecodeOfTheRecording(benchmark::State &state)
{
    QFile file(recordingPath());
    for (auto _ : state) {
        file.open(QIODevice::ReadOnly);
        kavrit::StreamLineSplitter splitter;
        qsizetype events = 0;
        for (QByteArray chunk = file.read(65536); !chunk.isEmpty(); chunk = file.read(65536))
            for (const QByteArray &line : splitter.consumeRaw(chunk))
                events += kavrit::ChatStream::event(QByteArrayView(line)).has_value();
        file.close();
        state.counters["events"] = double(events);
    }
    kavrit::bench::setMiBProcessed(state, double(kRecordingBytes));
}
BENCHMARK(BM_ChatSplitAndDecodeOfTheRecording)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The worker's own splitting and parsing of the same bytes, without a child: what the run
// above costs beyond the pipe.
void BM_WorkerSplitAndParseOfTheRecording(benchmark::State &state)
{
    QFile file(recordingPath());
    const QString cli = QStringLiteral("claude");
    for (auto _ : state) {
        file.open(QIODevice::ReadOnly);
        kavrit::StreamLineSplitter splitter;
        kavrit::WorkerStream::Reader reader(cli);
        qsizetype events = 0;
        for (QByteArray chunk = file.read(65536); !chunk.isEmpty(); chunk = file.read(65536))
            for (const QByteArray &line : splitter.consumeRaw(chunk))
                events += reader.read(QByteArrayView(line)).has_value();
        file.close();
        state.counters["events"] = double(events);
    }
    kavrit::bench::setMiBProcessed(state, double(kRecordingBytes));
}
BENCHMARK(BM_WorkerSplitAndParseOfTheRecording)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A long gemini run as its stream-json has it: each turn a tool call and its result, then the
// model's message in 50 pieces of 80 characters. Every line of it is parsed.
QByteArray geminiRecording(qsizetype bytes)
{
    const QByteArray use = R"({"type":"tool_use","timestamp":"2026-12-31T03:10:44.088Z","tool_name":"write_file","tool_id":"write_file_1","parameters":{"file_path":"/work/project/src/part.cpp","content":"int part() { return 1; }\n"}})" "\n";
    const QByteArray result = R"({"type":"tool_result","timestamp":"2026-12-31T03:10:44.144Z","tool_id":"write_file_1","status":"success"})" "\n";
    const QByteArray piece = R"({"type":"message","timestamp":"2026-12-31T03:10:44.427Z","role":"assistant","content":"The parser keeps the rest of the line for the next chunk, so nothing is lost. ","delta":true})" "\n";
    QByteArray out;
    out.reserve(bytes + 4096);
    while (out.size() < bytes) {
        out += use + result;
        for (int i = 0; i < 50; ++i)
            out += piece;
    }
    return out;
}

void BM_WorkerReadOfAGeminiStream(benchmark::State &state)
{
    constexpr qsizetype bytes = 20 * 1024 * 1024;
    const QByteArray recording = geminiRecording(bytes);
    for (auto _ : state) {
        kavrit::StreamLineSplitter splitter;
        kavrit::WorkerStream::Reader reader(QStringLiteral("gemini"));
        qsizetype events = 0;
        for (qsizetype at = 0; at < recording.size(); at += 65536)
            for (const QByteArray &line : splitter.consumeRaw(QByteArrayView(recording).sliced(at, std::min<qsizetype>(65536, recording.size() - at))))
                events += reader.read(QByteArrayView(line)).has_value();
        state.counters["events"] = double(events);
    }
    kavrit::bench::setMiBProcessed(state, double(bytes));
}
BENCHMARK(BM_WorkerReadOfAGeminiStream)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A child printing the 100 MB recording, read by runWorker: wall time, events, and how far
// the program's peak memory grew (it stays flat: only the unfinished line is kept).
void BM_RunWorkerOverRecordedClaudeStream(benchmark::State &state)
{
    const QString path = recordingPath();
    QMap<QString, QString> env;
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString &key : own.keys())
        env.insert(key, own.value(key));
    const double before = maxResidentMiB();
    for (auto _ : state) {
        kavrit::RevozevPipeline::WorkerRun run;
        run.argv = {QStringLiteral("cat"), path};
        run.cli = QStringLiteral("claude");
        run.cwd = QDir::tempPath();
        run.env = env;
        qsizetype events = 0;
        run.onEvent = [&events](const kavrit::WorkerEvent &) { ++events; };
        QFuture<kavrit::RevozevPipeline::ProcessResult> future = kavrit::RevozevPipeline::runWorker(run);
        future.waitForFinished();
        benchmark::DoNotOptimize(future.result().status);
        state.counters["events"] = double(events);
        state.counters["cost_usd"] = run.outcome->costUSD().value_or(0.0);
    }
    state.counters["peak_growth_MiB"] = maxResidentMiB() - before;
    kavrit::bench::setMiBProcessed(state, double(kRecordingBytes));
}
BENCHMARK(BM_RunWorkerOverRecordedClaudeStream)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    recordingPath();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
