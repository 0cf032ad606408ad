// Switching the workspace between two projects with six live terminals each: the panes of
// the project shown are made anew, the sessions' terminal views only move into them. With
// paint:1 the step includes drawing the new frame of the 1800 x 1000 window.
#include "app/views/window/panes/WorkspaceSurfaceView.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "core/workspace/PaneNode.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kavrit;

namespace {

struct Workspace {
    Project project;
    std::vector<SessionController *> sessions;
    std::vector<QWidget *> terminals;
};

// Three columns of two stacked panes, each showing a shell session that waits.
Workspace sixTerminals(AppStore &store, const QString &folder)
{
    QDir().mkpath(folder);
    Workspace w{store.addProject(folder), {}, {}};
    store.select(w.project);
    store.addTerminalSurface(w.project.id);
    std::vector<PaneNode> columns;
    for (int c = 0; c < 3; ++c) {
        std::vector<PaneNode> rows;
        for (int r = 0; r < 2; ++r) {
            SessionController *s = store.startSession(SessionKind::shell, w.project, QStringLiteral("sleep 600"), {});
            w.sessions.push_back(s);
            w.terminals.push_back(s->terminalView());
            rows.push_back(PaneNode::leaf(QUuid::createUuid(), s->id()));
        }
        columns.push_back(PaneNode::split(QUuid::createUuid(), PaneAxis::vertical, rows, {0.5, 0.5}));
    }
    store.setActiveTree(PaneNode::split(QUuid::createUuid(), PaneAxis::horizontal, columns, {1 / 3.0, 1 / 3.0, 1 / 3.0}),
                        w.project.id);
    return w;
}

bool allShown(const Workspace &w)
{
    for (SessionController *s : w.sessions)
        if (!s->hostView() || s->terminalView()->parentWidget() != s->hostView() || !s->terminalView()->isVisible())
            return false;
    return true;
}

// Runs the event loop until the workspace's terminals sit in its panes.
void settle(const Workspace &w)
{
    while (!allShown(w)) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// A store of its own under a temporary home.
struct BenchHome {
    QTemporaryDir home;
    std::unique_ptr<AppStore> store;
    BenchHome()
    {
        qputenv("HOME", home.path().toUtf8());
        qputenv("KAVRIT_DATA_DIR", home.path().toUtf8());
        AppStore::Options options;
        options.stateFilePath = QDir(home.path()).filePath(QStringLiteral("state.json"));
        store = std::make_unique<AppStore>(options);
    }
};

void ProjectSwitch(benchmark::State &state)
{
    BenchHome bench;
    QTemporaryDir &home = bench.home;
    AppStore &store = *bench.store;
    const Workspace a = sixTerminals(store, home.filePath(QStringLiteral("a")));
    const Workspace b = sixTerminals(store, home.filePath(QStringLiteral("b")));

    WorkspaceSurfaceView view(store);
    view.resize(1800, 1000);
    view.show();
    settle(b);
    // Without painting: what the switch itself costs, apart from drawing the new frame.
    const bool paints = state.range(0) != 0;
    view.setUpdatesEnabled(paints);
    bool toA = true;
    for (auto _ : state) {
        const Workspace &target = toA ? a : b;
        store.select(target.project);
        settle(target);
        toA = !toA;
        // The store's debounced write of its state file is its own cost, not the switch's.
        state.PauseTiming();
        store.flushState();
        state.ResumeTiming();
    }
    // Every switch moved the same terminal widgets; none was made again.
    bool same = true;
    for (const Workspace *w : {&a, &b})
        for (size_t i = 0; i < w->sessions.size(); ++i)
            same = same && w->sessions[i]->terminalView() == w->terminals[i];
    if (!same)
        state.SkipWithError("a terminal view was recreated");
    for (SessionController *s : a.sessions)
        store.closeSession(s);
    for (SessionController *s : b.sessions)
        store.closeSession(s);
}
// One repaint of the settled workspace, for comparison with the switch.
void WorkspaceFrame(benchmark::State &state)
{
    BenchHome bench;
    QTemporaryDir &home = bench.home;
    AppStore &store = *bench.store;
    const Workspace a = sixTerminals(store, home.filePath(QStringLiteral("a")));
    WorkspaceSurfaceView view(store);
    view.resize(1800, 1000);
    view.show();
    settle(a);
    for (auto _ : state)
        view.repaint();
    for (SessionController *s : a.sessions)
        store.closeSession(s);
}
BENCHMARK(WorkspaceFrame)->Unit(benchmark::kMillisecond);

BENCHMARK(ProjectSwitch)->ArgName("paint")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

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
