#include "bench/BenchSupport.h"
#include "core/workspace/PaneDropZone.h"
#include "core/workspace/PaneMetrics.h"
#include "core/workspace/PaneNode.h"
#include "core/workspace/SavedSurface.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

using namespace kavrit;

namespace {

// A tree of `leaves` panes built the way users build them: repeated splits of the newest pane,
// alternating axes, every pane showing a session.
PaneNode bigTree(int leaves)
{
    PaneNode tree = PaneNode::single();
    QUuid newest = tree.id();
    for (int i = 1; i < leaves; ++i) {
        tree = tree.splitting(newest, i % 2 ? PaneAxis::horizontal : PaneAxis::vertical);
        newest = tree.firstEmptyLeafID().value_or(newest);
        tree = tree.assigningContent(QUuid::createUuid(), newest);
    }
    return tree.assigningContent(QUuid::createUuid(), tree.leafIDs().front());
}

} // namespace

// Every edit rebuilds the whole tree; even an unusually large layout must edit in microseconds.
static void BM_TreeEdits(benchmark::State &state)
{
    const PaneNode tree = bigTree(static_cast<int>(state.range(0)));
    const auto leaves = tree.leafIDs();
    const QUuid middle = leaves[leaves.size() / 2];
    for (auto _ : state) {
        PaneNode edited = tree.inserting(QUuid::createUuid(), QUuid::createUuid(), middle, PaneAxis::horizontal, true);
        benchmark::DoNotOptimize(edited.removing(middle));
    }
}
BENCHMARK(BM_TreeEdits)->Arg(8)->Arg(64);

// The split view asks for pane sizes on every layout pass.
static void BM_LeafSizes(benchmark::State &state)
{
    const PaneNode tree = bigTree(static_cast<int>(state.range(0)));
    const auto leaves = tree.leafIDs();
    for (auto _ : state) {
        for (const QUuid &leaf : leaves)
            benchmark::DoNotOptimize(tree.size(leaf, QSizeF(3840, 2160)));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(leaves.size()));
}
BENCHMARK(BM_LeafSizes)->Arg(8)->Arg(64);

// Runs on every pointer movement of a drag.
static void BM_DropZone(benchmark::State &state)
{
    double x = 0;
    for (auto _ : state) {
        x = x > 1000 ? 0 : x + 7.5;
        benchmark::DoNotOptimize(PaneDropZones::resolve(QPointF(x, 300), QSizeF(1000, 600)));
    }
}
BENCHMARK(BM_DropZone);

// Saving and loading a big workspace: many tabs, each with a tree and chat bookkeeping.
static void BM_SurfacesJsonRoundTrip(benchmark::State &state)
{
    std::vector<SavedSurface> surfaces;
    for (int i = 0; i < state.range(0); ++i) {
        SurfaceMeta meta;
        meta.id = QUuid::createUuid();
        meta.kind = i % 3 ? SurfaceKind::terminal : SurfaceKind::chat;
        meta.title = QStringLiteral("Surface %1").arg(i);
        meta.worktreePath = QStringLiteral("/home/dev/project/.worktrees/w%1").arg(i);
        std::vector<ChatNote> notes;
        for (int n = 0; n < 5; ++n)
            notes.push_back({QDateTime::currentDateTimeUtc(), QStringLiteral("note %1").arg(n)});
        meta.chatNotes = notes;
        const PaneNode node = bigTree(6);
        surfaces.push_back({meta, node, node.leafIDs().front()});
    }
    qint64 bytes = 0;
    for (auto _ : state) {
        QJsonArray array;
        for (const SavedSurface &surface : surfaces)
            array.append(toJson(surface));
        const QByteArray text = QJsonDocument(array).toJson(QJsonDocument::Compact);
        bytes += text.size();
        const QJsonArray parsed = QJsonDocument::fromJson(text).array();
        for (const QJsonValue &value : parsed)
            benchmark::DoNotOptimize(savedSurfaceFromJson(value));
    }
    state.counters["MiB/s"] = benchmark::Counter(double(bytes) / (1024.0 * 1024.0), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SurfacesJsonRoundTrip)->Arg(20)->Arg(200);

BENCHMARK_MAIN();
