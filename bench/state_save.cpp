// What a save of "state.json" costs the GUI thread: the checked writer run in place (its
// writes, the file's sync, the rename and the folder's sync), against the save handed to the
// writer's own thread. The folder is on the disk under the build folder's temporary
// location, not a tmpfs, where a sync would cost nothing.
#include "app/platform/AtomicFile.h"
#include "app/platform/FileWriter.h"
#include "app/store/StateFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kavrit;

namespace {

// A workspace of a few projects with their panes and tabs is tens of kilobytes.
QByteArray stateBytes()
{
    QByteArray bytes = "{\"version\":3,\"projects\":[";
    for (int i = 0; i < 400; ++i)
        bytes += "{\"id\":\"6B1F2C8E-3D4A-5E6F-8A9B-0C1D2E3F4A5B\",\"name\":\"project\",\"path\":\"/home/user/src/p\"},";
    bytes += "{}]}";
    return bytes;
}

QString folder()
{
    static QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench-state-XXXXXX"));
    return dir.path();
}

void BM_StateSaveInPlace(benchmark::State &state)
{
    const QString path = folder() + QStringLiteral("/in-place.json");
    const QByteArray bytes = stateBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::writeFileAtomically(path, bytes).ok());
}
BENCHMARK(BM_StateSaveInPlace)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StateSaveHandedOver(benchmark::State &state)
{
    const QString path = folder() + QStringLiteral("/state.json");
    StateFile file(path, false);
    const QByteArray bytes = stateBytes();
    for (auto _ : state) {
        benchmark::DoNotOptimize(file.write(bytes, {}));
        // Each save lands before the next, as saves 250 ms apart do.
        state.PauseTiming();
        platform::FileWriter::shared().wait(path);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StateSaveHandedOver)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
