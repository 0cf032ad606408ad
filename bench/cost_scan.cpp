// The cost scan over a folder taken as home, beside the history rescan over the same folder.
//
//   bench_cost_scan --totals --home H [--catalogue F]   one first scan: totals, time, peak RSS,
//                                                       the index file's size and its encoding and
//                                                       decoding times (with and without the
//                                                       message keys), then one grown transcript
//                                                       and the history
//   bench_cost_scan [benchmark flags]                   the benchmarks over KAVRIT_BENCH_COST_HOME
//
// The totals are those of every bucket, all days, priced from the catalogue file (by default the
// one beside this file), printed as ccusage's `daily --json` totals so the two can be compared.
// Without KAVRIT_BENCH_COST_HOME the benchmarks generate a small Claude and Codex corpus with
// cost-corpus.py (KAVRIT_BENCH_COST_SCALE, default 0.05) in a temporary folder removed at the end.
#include "app/services/cost/CostScanDriver.h"
#include "app/services/history/HistoryService.h"
#include "core/cost/AgentCost.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace kavrit;

namespace {

const QTimeZone utc = QTimeZone::utc();

double cutoff()
{
    return double(QDateTime::currentSecsSinceEpoch()) - CostScanDriver::cutoffSeconds;
}

double peakRssMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

QJsonObject totals(const CostIndex::Index &index, const PriceTable &table)
{
    const AgentCost::PriceLookup price(table);
    TokenUsage tokens;
    double cost = 0;
    QStringList unpriced;
    for (const CostIndex::IndexEntry &entry : index) {
        for (auto it = entry.stats.buckets.begin(); it != entry.stats.buckets.end(); ++it) {
            const auto bucket = CostIndex::parseBucketKey(it.key());
            if (!bucket)
                continue;
            tokens += it.value();
            if (const auto pricing = price(bucket->model))
                cost += AgentCost::cost(it.value(), *pricing);
            else if (!unpriced.contains(bucket->model))
                unpriced << bucket->model;
        }
    }
    return {{"inputTokens", tokens.input},        {"outputTokens", tokens.output},
            {"cacheCreationTokens", tokens.cacheWrite}, {"cacheReadTokens", tokens.cacheRead},
            {"totalTokens", tokens.total()},      {"totalCost", cost},
            {"unpricedModels", QJsonValue::fromVariant(unpriced)}};
}

QString firstTranscript(const QString &home)
{
    const auto files = CostScanDriver::listTranscripts(CliFolders::roots({}, home));
    return files.empty() ? QString() : files.front().path;
}

// A line of the transcript's own kind, so the grown file has something to count.
QByteArray grownLine(const QString &path)
{
    const QByteArray when = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
    if (path.contains(QLatin1String("/.codex/")))
        return R"({"timestamp":")" + when + R"(","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":999999999,"cached_input_tokens":0,"output_tokens":999999999}}}})" "\n";
    return R"({"type":"assistant","timestamp":")" + when + R"(","message":{"id":"msg_grown)" + QByteArray::number(QDateTime::currentMSecsSinceEpoch())
        + R"(","model":"claude-sonnet-4-5","usage":{"input_tokens":10,"output_tokens":10}}})" "\n";
}

int printTotals(const QString &home, const QString &catalogue)
{
    QFile file(catalogue);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(catalogue));
        return 1;
    }
    const PriceTable table = AgentCost::parsePricing(file.readAll());
    QElapsedTimer timer;
    timer.start();
    CostScanDriver::Stats first;
    CostIndex::Index index = CostScanDriver::scanAll({}, cutoff(), utc, CliFolders::roots({}, home), &first);
    const double firstMs = double(timer.nsecsElapsed()) / 1e6;
    const double rss = peakRssMiB();
    QJsonObject out{{"totals", totals(index, table)}};
    out.insert("firstScanMs", firstMs);
    out.insert("peakRssMiB", rss);
    out.insert("files", first.listed);
    out.insert("bytesRead", first.bytesRead);
    // The index file the service writes after the scan and reads at the next start.
    timer.restart();
    const QByteArray encoded = CostIndex::encodeIndex(index);
    out.insert("indexEncodeMs", double(timer.nsecsElapsed()) / 1e6);
    timer.restart();
    const bool decoded = CostIndex::decodeIndex(encoded).has_value();
    out.insert("indexDecodeMs", decoded ? double(timer.nsecsElapsed()) / 1e6 : -1.0);
    out.insert("indexBytes", qint64(encoded.size()));
    CostIndex::Index bare = index;
    for (auto &entry : bare)
        entry.stats.messageKeys.reset();
    timer.restart();
    benchmark::DoNotOptimize(CostIndex::encodeIndex(bare).size());
    out.insert("indexEncodeWithoutKeysMs", double(timer.nsecsElapsed()) / 1e6);

    // Unchanged, then one transcript grown by a line: only its new bytes are read.
    timer.restart();
    CostScanDriver::Stats same;
    index = CostScanDriver::scanAll(index, cutoff(), utc, CliFolders::roots({}, home), &same);
    out.insert("unchangedRescanMs", double(timer.nsecsElapsed()) / 1e6);
    const QString path = firstTranscript(home);
    QFile grown(path);
    const qint64 size = grown.size();
    const QDateTime modified = QFileInfo(path).lastModified();
    const QByteArray line = grownLine(path);
    if (grown.open(QIODevice::Append))
        grown.write(line);
    grown.close();
    timer.restart();
    CostScanDriver::Stats after;
    index = CostScanDriver::scanAll(index, cutoff(), utc, CliFolders::roots({}, home), &after);
    out.insert("grownRescanMs", double(timer.nsecsElapsed()) / 1e6);
    // The corpus as it was, for the next program run over it.
    grown.resize(size);
    if (grown.open(QIODevice::ReadWrite))
        grown.setFileTime(modified, QFileDevice::FileModificationTime);
    grown.close();
    out.insert("grownBytesRead", after.bytesRead);
    out.insert("grownLineBytes", line.size());

    timer.restart();
    HistoryService::RescanStats history;
    const HistoryIndex records = HistoryService::reindex(HistoryIndex{}, CliFolders::roots({}, home), &history);
    out.insert("historyFirstRescanMs", double(timer.nsecsElapsed()) / 1e6);
    out.insert("historyRecords", qint64(records.entries.size()));
    std::printf("%s\n", QJsonDocument(out).toJson().constData());
    return 0;
}

struct Corpus {
    std::unique_ptr<QTemporaryDir> dir;
    QString home;
};

Corpus &corpus()
{
    static Corpus c = [] {
        Corpus out;
        out.home = qEnvironmentVariable("KAVRIT_BENCH_COST_HOME");
        if (!out.home.isEmpty())
            return out;
        out.dir = std::make_unique<QTemporaryDir>();
        out.home = out.dir->path();
        const QString scale = qEnvironmentVariable("KAVRIT_BENCH_COST_SCALE", QStringLiteral("0.05"));
        for (const char *kind : {"claude", "codex"})
            QProcess::execute(QStringLiteral("python3"), {QStringLiteral(KAVRIT_BENCH_DIR "/cost-corpus.py"), out.home,
                                                          QStringLiteral("--kind"), QLatin1String(kind),
                                                          QStringLiteral("--scale"), scale});
        return out;
    }();
    return c;
}

} // namespace

// A first scan with no index: every transcript read whole, in parallel.
static void BM_CostFirstScan(benchmark::State &state)
{
    const QString home = corpus().home;
    for (auto _ : state) {
        CostScanDriver::Stats stats;
        benchmark::DoNotOptimize(CostScanDriver::scanAll({}, cutoff(), utc, CliFolders::roots({}, home), &stats).size());
        state.counters["files"] = double(stats.jobs);
        state.counters["MiB"] = double(stats.bytesRead) / 1048576.0;
    }
}
BENCHMARK(BM_CostFirstScan)->Unit(benchmark::kMillisecond)->Iterations(5);

// Nothing changed: every file examined, none opened.
static void BM_CostUnchanged(benchmark::State &state)
{
    const QString home = corpus().home;
    const CostIndex::Index index = CostScanDriver::scanAll({}, cutoff(), utc, CliFolders::roots({}, home));
    for (auto _ : state)
        benchmark::DoNotOptimize(CostScanDriver::scanAll(index, cutoff(), utc, CliFolders::roots({}, home)).size());
}
BENCHMARK(BM_CostUnchanged)->Unit(benchmark::kMillisecond)->Iterations(10);

// One transcript grew by a line: only its new bytes read.
static void BM_CostOneGrew(benchmark::State &state)
{
    const QString home = corpus().home;
    CostIndex::Index index = CostScanDriver::scanAll({}, cutoff(), utc, CliFolders::roots({}, home));
    const QString path = firstTranscript(home);
    const qint64 size = QFileInfo(path).size();
    for (auto _ : state) {
        state.PauseTiming();
        QFile file(path);
        if (file.open(QIODevice::Append))
            file.write(grownLine(path));
        file.close();
        state.ResumeTiming();
        CostScanDriver::Stats stats;
        index = CostScanDriver::scanAll(index, cutoff(), utc, CliFolders::roots({}, home), &stats);
        state.counters["bytes_read"] = double(stats.bytesRead);
    }
    QFile::resize(path, size);   // the corpus as it was
}
BENCHMARK(BM_CostOneGrew)->Unit(benchmark::kMillisecond)->Iterations(10);

// The history page's first rescan of the same home, with no "history.json".
static void BM_HistoryFirstRescan(benchmark::State &state)
{
    const QString home = corpus().home;
    for (auto _ : state) {
        HistoryService::RescanStats stats;
        benchmark::DoNotOptimize(HistoryService::reindex(HistoryIndex{}, CliFolders::roots({}, home), &stats).entries.size());
        state.counters["files"] = double(stats.filesRead);
    }
}
BENCHMARK(BM_HistoryFirstRescan)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--totals"))) {
        const auto value = [&](const char *flag, const QString &fallback) {
            const qsizetype at = args.indexOf(QLatin1String(flag));
            return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
        };
        return printTotals(value("--home", qEnvironmentVariable("KAVRIT_BENCH_COST_HOME")),
                           value("--catalogue", QStringLiteral(KAVRIT_BENCH_DIR "/cost_catalogue.json")));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
