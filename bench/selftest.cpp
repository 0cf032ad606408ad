// The self-test's wall time: the program run with ZQ_SELFTEST=1 in a child, its lines
// stamped as they arrive, so the scenarios' share shows beside the whole. Most of a run is
// the scenarios' own waits. Run it under an X server (xvfb-run, with a window manager for
// the maximise steps); under the offscreen platform it measures the same run without one.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <benchmark/benchmark.h>

namespace {

constexpr int kLimitMs = 300000;

void SelfTestWallTime(benchmark::State &state)
{
    for (auto _ : state) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZQ_SELFTEST"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        child.start(QStringLiteral(KAVRIT_BINARY), {});
        if (!child.waitForStarted(10000)) {
            state.SkipWithError("the program did not start");
            return;
        }
        double started = 0, fuzz = 0, fuzzEnd = 0, ended = 0;
        int failures = 0;
        QByteArray pending;
        const auto take = [&] {
            pending += child.readAllStandardOutput();
            qsizetype nl;
            while ((nl = pending.indexOf('\n')) >= 0) {
                const QByteArray line = pending.left(nl);
                pending.remove(0, nl + 1);
                const double at = double(clock.nsecsElapsed()) / 1e9;
                if (line.contains("=== START ==="))
                    started = at;
                else if (line.contains("fuzz seed="))
                    fuzz = at;
                else if (line.contains("scénario G : fuzz"))
                    fuzzEnd = at;
                else if (line.contains("=== END ==="))
                    ended = at;
                if (line.startsWith("[selftest] FAIL") || line.startsWith("[selftest] ABORT"))
                    ++failures;
            }
        };
        while (child.state() != QProcess::NotRunning && clock.elapsed() < kLimitMs) {
            child.waitForReadyRead(500);
            take();
        }
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
            state.SkipWithError("the run did not end in time");
            return;
        }
        take();
        const double total = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(total);
        state.counters["to_start_s"] = started;
        state.counters["A_to_J_s"] = fuzz - started;
        state.counters["G_fuzz_s"] = fuzzEnd - fuzz;
        state.counters["K_s"] = ended - fuzzEnd;
        state.counters["drain_s"] = total - ended;
        state.counters["failures"] = failures;
        state.counters["exit"] = child.exitCode();
    }
}
BENCHMARK(SelfTestWallTime)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
