#include "bench/BenchSupport.h"
#include "core/shell/TerminalText.h"

#include <benchmark/benchmark.h>

// Text sent to a terminal on the user's behalf is cleaned on every send; a long pasted
// prompt must stay far below a frame.
static void BM_SanitizePrompt(benchmark::State &state)
{
    QString prompt;
    for (int i = 0; i < state.range(0); ++i)
        prompt += QStringLiteral("Fix the failing test in src/parser.cpp\t(line %1)\x1b[31m\n").arg(i);
    for (auto _ : state)
        benchmark::DoNotOptimize(kavrit::TerminalText::sanitized(prompt));
    kavrit::bench::setMiBProcessed(state, double(prompt.size() * 2));
}
BENCHMARK(BM_SanitizePrompt)->Arg(10)->Arg(1000);

BENCHMARK_MAIN();
