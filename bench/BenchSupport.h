#pragma once

#include <QApplication>
#include <QByteArray>
#include <QString>

#include "bench/BenchEnvironment.h"

#include <benchmark/benchmark.h>

namespace kavrit::bench {

// A stream-JSON recording the way the CLI writes a long answer: mostly text and thinking
// deltas, with the message starts, tool requests and results between them.
inline QByteArray claudeRecording(qsizetype bytes)
{
    const QByteArray session = "4f19c94e-1a8c-40a2-91f0-e98be6a8669f";
    const QByteArray text = R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"The parser keeps the rest of the line for the next chunk, so nothing is lost.\n"}},"session_id":")" + session + R"(","parent_tool_use_id":null,"uuid":"6b1f2c8e-3d4a-5e6f-8a9b-0c1d2e3f4a5b"})" "\n";
    const QByteArray thinking = R"({"type":"stream_event","event":{"type":"content_block_delta","index":1,"delta":{"type":"thinking_delta","thinking":"Checking what the caller expects before changing it."}},"session_id":")" + session + R"(","parent_tool_use_id":null,"uuid":"6b1f2c8e-3d4a-5e6f-8a9b-0c1d2e3f4a5c"})" "\n";
    const QByteArray start = R"({"type":"stream_event","event":{"type":"message_start","message":{"model":"claude-opus-5-6","id":"msg_01","type":"message","role":"assistant","content":[]}},"session_id":")" + session + R"(","parent_tool_use_id":null,"uuid":"x"})" "\n";
    const QByteArray assistant = R"({"type":"assistant","message":{"id":"msg_01","role":"assistant","content":[{"type":"text","text":"A settled message that the decoder skips without parsing it."}]},"parent_tool_use_id":null,"session_id":")" + session + R"("})" "\n";
    const QByteArray result = R"({"type":"result","subtype":"success","is_error":false,"duration_ms":2110,"num_turns":1,"total_cost_usd":0.0123,"session_id":")" + session + R"("})" "\n";
    QByteArray out;
    out.reserve(bytes + 4096);
    int n = 0;
    while (out.size() < bytes) {
        if (n % 200 == 0)
            out += start;
        out += (n % 4 == 3) ? thinking : text;
        if (n % 200 == 199)
            out += assistant + result;
        ++n;
    }
    return out;
}

// Throughput in MiB/s, named so: Google Benchmark's own bytes counter prints binary
// megabytes under an "M/s" label.
inline void setMiBProcessed(benchmark::State &state, double bytes)
{
    state.counters["MiB/s"] =
        benchmark::Counter(double(state.iterations()) * bytes / (1024.0 * 1024.0), benchmark::Counter::kIsRate);
}

// Runs the benchmarks of a program that draws: a widget application on the offscreen
// platform unless another is asked for.
inline int runWidgetBenchmarks(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace kavrit::bench
