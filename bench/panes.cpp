// Divider drags over a tree of 16 panes: one drag step re-lays out the split.
#include "app/panes/PaneSplitView.h"
#include "app/panes/TerminalHosts.h"
#include "app/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "core/workspace/PaneNode.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kavrit;

namespace {

// Four columns of four stacked panes.
PaneNode sixteenLeaves(QUuid &outerSplit)
{
    std::vector<PaneNode> columns;
    for (int c = 0; c < 4; ++c) {
        std::vector<PaneNode> rows;
        for (int r = 0; r < 4; ++r)
            rows.push_back(PaneNode::leaf(QUuid::createUuid()));
        columns.push_back(PaneNode::split(QUuid::createUuid(), PaneAxis::vertical, rows, {0.25, 0.25, 0.25, 0.25}));
    }
    outerSplit = QUuid::createUuid();
    return PaneNode::split(outerSplit, PaneAxis::horizontal, columns, {0.25, 0.25, 0.25, 0.25});
}

void DividerDragStep(benchmark::State &state)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("KAVRIT_DATA_DIR", home.path().toUtf8());
    AppStore::Options options;
    options.stateFilePath = QDir(home.path()).filePath(QStringLiteral("state.json"));
    AppStore store(options);
    QDir().mkpath(home.filePath(QStringLiteral("proj")));
    const Project project = store.addProject(home.filePath(QStringLiteral("proj")));
    store.select(project);
    store.addTerminalSurface(project.id);
    QUuid outer;
    store.setActiveTree(sixteenLeaves(outer), project.id);

    TerminalHosts hosts;
    PaneTreeView view(store, hosts, project.id);
    view.resize(3200, 1800);
    view.show();   // shown, so every nested split re-lays out its panes on each step
    QCoreApplication::processEvents();
    SplitContainer *split = view.splitContainer(outer);
    double delta = 0;
    for (auto _ : state) {
        delta = delta > 150 ? -150 : delta + 7;
        split->drag(1, delta);
        // Layout only: painting is the window system's business and not part of a step.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    split->commitDrag();
}
BENCHMARK(DividerDragStep)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
