#include "core/orchestrator/RevozevPlan.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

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

} // namespace

BENCHMARK_MAIN();
