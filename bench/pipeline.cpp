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
        qsizetype events = 0;
        for (QByteArray chunk = file.read(65536); !chunk.isEmpty(); chunk = file.read(65536))
            for (const QByteArray &line : splitter.consumeRaw(chunk))
                events += kavrit::WorkerStream::parse(QByteArrayView(line), cli).has_value();
        file.close();
        state.counters["events"] = double(events);
    }
    kavrit::bench::setMiBProcessed(state, double(kRecordingBytes));
}
BENCHMARK(BM_WorkerSplitAndParseOfTheRecording)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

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
