#include "app/orchestrator/RevozevService.h"
#include "core/orchestrator/RevozevPlan.h"
#include "core/orchestrator/RevozevRunState.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace kavrit;

namespace {

// A planner's answer: `count` blocks of ten disjoint zones each, in waves of four where every
// block depends on one of the wave before, so no pair is skipped by the descendant rule alone
// and every zone pair is compared.
QString plannerAnswer(int count)
{
    RevozevPlan plan{QStringLiteral("Bench feature"), QStringLiteral("A wide plan."), {}};
    for (int i = 0; i < count; ++i) {
        RevozevBlock block;
        block.id = QStringLiteral("b%1").arg(i);
        block.title = QStringLiteral("Block %1").arg(i);
        block.prompt = QStringLiteral("Implement part %1 of the feature with its tests.").arg(i);
        block.tier = RevozevTiers::all()[size_t(i % 3)];
        for (int z = 0; z < 10; ++z)
            block.files.append(QStringLiteral("./src/module%1/part%2/").arg(i).arg(z));
        block.contracts.append(QStringLiteral("src/module%1/part0/api.h").arg(i));
        if (i >= 4)
            block.dependsOn.append(QStringLiteral("b%1").arg(i - 4));
        plan.blocks.append(block);
    }
    return QStringLiteral("Here is the plan:\n```json\n")
        + QString::fromUtf8(QJsonDocument(toJson(plan)).toJson(QJsonDocument::Compact)) + QStringLiteral("\n```\n");
}

// What the service does with each planner answer: parse, then zones, contracts, wave width.
void BM_PlanShapeCheck(benchmark::State &state)
{
    const QString answer = plannerAnswer(int(state.range(0)));
    for (auto _ : state) {
        const auto parsed = RevozevPlan::parse(answer);
        const RevozevPlan &plan = std::get<RevozevPlan>(parsed);
        benchmark::DoNotOptimize(plan.zoneConflicts());
        benchmark::DoNotOptimize(plan.contractViolations());
        benchmark::DoNotOptimize(plan.overloadedWave(4));
    }
}
BENCHMARK(BM_PlanShapeCheck)->Arg(60)->Arg(300)->Unit(benchmark::kMillisecond);

// The analyses alone, on an already parsed plan.
void BM_PlanAnalyses(benchmark::State &state)
{
    const RevozevPlan plan = std::get<RevozevPlan>(RevozevPlan::parse(plannerAnswer(int(state.range(0)))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(plan.zoneConflicts());
        benchmark::DoNotOptimize(plan.contractViolations());
        benchmark::DoNotOptimize(plan.overloadedWave(4));
        benchmark::DoNotOptimize(plan.criticalPath());
    }
}
BENCHMARK(BM_PlanAnalyses)->Arg(60)->Arg(300)->Unit(benchmark::kMillisecond);


// Twenty runs of sixty blocks, every block with a full transcript: the runs file at its largest.
QJsonObject runsFile()
{
    const RevozevPlan plan = std::get<RevozevPlan>(RevozevPlan::parse(plannerAnswer(60)));
    QJsonObject file;
    for (int r = 0; r < 20; ++r) {
        RevozevRunState run(QStringLiteral("Feature %1").arg(r), QStringLiteral("main"),
                            QDateTime::fromSecsSinceEpoch(1'798'000'000 + r, QTimeZone::utc()));
        run.adopt(plan);
        for (RevozevBlockState &block : run.blocks)
            for (qsizetype line = 0; line < RevozevBlockState::transcriptLimit; ++line)
                block.record(QStringLiteral("Edited src/module/part%1/file.cpp: tests pass, %2 lines changed").arg(line).arg(line * 3));
        file.insert(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), toJson(run));
    }
    return file;
}

// Encoding every run and writing the file atomically: what a save cost the GUI thread when it
// wrote in place, and what the writer thread now does.
void BM_EncodeAndWriteRuns(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("revozev-runs.json"));
    const QJsonObject encoded = runsFile();
    QList<RevozevRunState> runs;
    for (const QJsonValue &v : encoded)
        runs.append(*revozevRunStateFromJson(v.toObject()));
    qint64 bytes = 0;
    for (auto _ : state) {
        QJsonObject object;
        for (qsizetype i = 0; i < runs.size(); ++i)
            object.insert(QString::number(i), toJson(runs[i]));
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly);
        bytes = file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
        file.commit();
    }
    state.counters["MiB"] = double(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_EncodeAndWriteRuns)->Unit(benchmark::kMillisecond);

// What a save costs the GUI thread now: a step changes one run and saves; the write itself,
// waited for outside the timing, runs on the writer thread.
void BM_SaveRuns(benchmark::State &state)
{
    QTemporaryDir dir;
    RevozevService::Collaborators with;
    with.folder = dir.path();
    RevozevService service(std::move(with));
    const QJsonObject encoded = runsFile();
    QList<QUuid> ids;
    for (auto it = encoded.begin(); it != encoded.end(); ++it) {
        ids.append(QUuid::fromString(it.key()));
        service.insertRun(ids.last(), *revozevRunStateFromJson(it->toObject()));
    }
    qint64 line = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        RevozevRunState run = *service.run(ids.first());
        run.blocks.first().record(QStringLiteral("step %1").arg(++line));
        service.insertRun(ids.first(), run);
        service.saveRuns();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        service.runsWritten().waitForFinished();
    }
}
// Each write takes a third of a second: a few dozen saves give a steady figure.
BENCHMARK(BM_SaveRuns)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// Loading: the plain parse of the file, then the parse with every run decoded.
void BM_ParseRunsFile(benchmark::State &state)
{
    const QByteArray bytes = QJsonDocument(runsFile()).toJson(QJsonDocument::Compact);
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(bytes));
}
BENCHMARK(BM_ParseRunsFile)->Unit(benchmark::kMillisecond);

void BM_LoadRuns(benchmark::State &state)
{
    const QByteArray bytes = QJsonDocument(runsFile()).toJson(QJsonDocument::Compact);
    for (auto _ : state) {
        const QJsonObject object = QJsonDocument::fromJson(bytes).object();
        QList<RevozevRunState> runs;
        for (const QJsonValue &v : object)
            if (auto run = revozevRunStateFromJson(v.toObject()))
                runs.append(std::move(*run));
        benchmark::DoNotOptimize(runs);
    }
}
BENCHMARK(BM_LoadRuns)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
