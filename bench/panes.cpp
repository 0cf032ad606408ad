// Divider drags over a tree of 16 panes, empty or each with a live terminal: one drag step
// re-lays out the split (and resizes the terminals it moves).
#include "app/views/window/panes/PaneSplitView.h"
#include "app/views/window/panes/StorePaneTree.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "core/workspace/PaneNode.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kavrit;

namespace {

// Four columns of four stacked panes, showing the sessions given.
PaneNode sixteenLeaves(QUuid &outerSplit, const std::vector<QUuid> &sessions)
{
    std::vector<PaneNode> columns;
    for (int c = 0; c < 4; ++c) {
        std::vector<PaneNode> rows;
        for (int r = 0; r < 4; ++r) {
            // Sessions fill the columns from top to bottom: column 2, row 1 takes number 9. A leaf
            // past the end of the list stays empty, so an empty list gives sixteen empty panes.
            const size_t at = size_t(c * 4 + r);
            rows.push_back(PaneNode::leaf(QUuid::createUuid(),
                                          at < sessions.size() ? std::optional<QUuid>(sessions[at]) : std::nullopt));
        }
        columns.push_back(PaneNode::split(QUuid::createUuid(), PaneAxis::vertical, rows, {0.25, 0.25, 0.25, 0.25}));
    }
    // Handed back to the caller, which needs this id to find the container whose dividers lie
    // between the columns.
    outerSplit = QUuid::createUuid();
    return PaneNode::split(outerSplit, PaneAxis::horizontal, columns, {0.25, 0.25, 0.25, 0.25});
}

void DividerDrag(benchmark::State &state, bool liveTerminals)
{
    QTemporaryDir home;
    // Set before the store is built, so that it works in the temporary folder and not in the
    // user's home.
    qputenv("HOME", home.path().toUtf8());
    qputenv("KAVRIT_DATA_DIR", home.path().toUtf8());
    AppStore::Options options;
    options.stateFilePath = QDir(home.path()).filePath(QStringLiteral("state.json"));
    AppStore store(options);
    QDir().mkpath(home.filePath(QStringLiteral("proj")));
    const Project project = store.addProject(home.filePath(QStringLiteral("proj")));
    store.select(project);
    store.addTerminalSurface(project.id);
    std::vector<QUuid> sessions;
    std::vector<SessionController *> started;
    // Without live terminals the loop does not run, and both lists stay empty.
    for (int i = 0; liveTerminals && i < 16; ++i) {
        started.push_back(store.startSession(SessionKind::shell, project, QStringLiteral("sleep 600"), {}));
        sessions.push_back(started.back()->id());
    }
    QUuid outer;
    store.setActiveTree(sixteenLeaves(outer, sessions), project.id);

    PaneTreeView view(std::make_unique<StorePaneTree>(store, project.id));
    view.resize(3200, 1800);
    view.show();   // shown, so every nested split re-lays out its panes on each step
    const auto hosted = [&] {
        for (SessionController *s : started)
            if (!s->hostView())
                return false;
        return true;
    };
    // Turns the event loop at least once, even with no sessions, so that the shown window is
    // processed. With sessions it goes on until each has a host view, which keeps that start-up
    // out of the timed steps.
    do
        QCoreApplication::processEvents();
    while (!hosted());
    SplitContainer *split = view.splitContainer(outer);
    double delta = 0;
    for (auto _ : state) {
        // Goes 7, 14 and so on to 154, then jumps to -150 and climbs again. No two steps in a row
        // are equal, so each one moves the divider.
        delta = delta > 150 ? -150 : delta + 7;
        split->drag(1, delta);
        // Layout only: painting is the window system's business and not part of a step.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    // Committed once, after the loop, so its cost is not part of a step.
    split->commitDrag();
    for (SessionController *s : started)
        store.closeSession(s);
}
void DividerDragStep(benchmark::State &state) { DividerDrag(state, false); }
void DividerDragStepLiveTerminals(benchmark::State &state) { DividerDrag(state, true); }
// With no fixed iteration count the library may call the function several times while it looks for
// one. The setup is repeated each time but lies outside the timed loop.
BENCHMARK(DividerDragStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(DividerDragStepLiveTerminals)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed. Offscreen
    // needs no display, and this replaces a value set by the caller.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
