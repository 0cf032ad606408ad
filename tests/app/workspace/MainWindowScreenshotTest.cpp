#include "app/workspace/MainWindow.h"

#include "app/chrome/Theme.h"
#include "app/panes/PaneFooter.h"
#include "app/panes/PaneSplitView.h"
#include "app/panes/PaneView.h"
#include "app/panes/TerminalContainerView.h"
#include "app/panes/WorkspaceSurfaceView.h"
#include "app/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "core/workspace/PaneNode.h"
#include "tests/support/StoreFixture.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>

namespace kavrit::test {
namespace {

using MainWindowScreenshot = StoreFixture;

// Whether some pixel of the image part is light, as text on the dark terminal ground is.
bool hasLightPixel(const QImage &part)
{
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            if (qGray(part.pixel(x, y)) > 160)
                return true;
    return false;
}

// The window with two projects and a split workspace of live terminals, saved for a look.
TEST_F(MainWindowScreenshot, TwoProjectsAndASplitWorkspace)
{
    const QPalette before = QApplication::palette();
    QApplication::setPalette(ThemePalette::windowPalette());
    store->addProject(projectFolder(QStringLiteral("second")));
    store->select(project);
    store->addTerminalSurface(project.id);
    SessionController *agent = store->startSession(
        SessionKind::claude, project, QStringLiteral("'" KAVRIT_FIXTURES_DIR "/bin/claude-screens'"), {});
    SessionController *shell = store->startSession(
        SessionKind::shell, project, QStringLiteral("sh -c 'echo $ make test; echo 24 tests passed; exec sleep 30'"), {});
    ASSERT_NE(agent, nullptr);
    ASSERT_NE(shell, nullptr);
    agent->setModel(QStringLiteral("claude-sonnet-4-5"));
    agent->setEffort(QStringLiteral("high"));
    agent->setPermissionMode(QStringLiteral("default"));
    agent->setContextUsage(64000, 200000);
    const QUuid left = QUuid::createUuid();
    const QUuid right = QUuid::createUuid();
    store->setActiveTree(PaneNode::split(QUuid::createUuid(), PaneAxis::horizontal,
                                         {PaneNode::leaf(left, agent->id()), PaneNode::leaf(right, shell->id())},
                                         {0.55, 0.45}),
                         project.id);
    store->focusPane(left, project.id);

    MainWindow window(store.get());
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_NE(window.surfaceView(), nullptr);
    const auto pane = [&](const QUuid &leaf) -> PaneView * {
        PaneTreeView *tree = window.surfaceView()->paneTree();
        return tree ? tree->paneView(leaf) : nullptr;
    };
    // Each pane holds its session's one terminal.
    ASSERT_TRUE(waitUntil([&] {
        return pane(left) && pane(right) && pane(left)->terminalContainer()
            && agent->hostView() == pane(left)->terminalContainer() && pane(right)->terminalContainer()
            && shell->hostView() == pane(right)->terminalContainer();
    }));
    ASSERT_TRUE(waitUntil([&] {
        return agent->screenLines(40).join(u'\n').contains(QStringLiteral("Claude Code"))
            && shell->screenLines(40).join(u'\n').contains(QStringLiteral("passed"));
    }));
    EXPECT_FALSE(pane(left)->footer()->isHidden());
    EXPECT_TRUE(pane(right)->footer()->isHidden());

    // The terminals paint on their frame tick: wait until both show text.
    QImage shot;
    const auto painted = [&](const QUuid &leaf) {
        TerminalContainerView *container = pane(leaf)->terminalContainer();
        const QRect area(container->mapTo(&window, QPoint(0, 0)) * window.devicePixelRatio(),
                         container->size() * window.devicePixelRatio());
        return hasLightPixel(shot.copy(area));
    };
    ASSERT_TRUE(waitUntil([&] {
        shot = window.grab().toImage();
        return painted(left) && painted(right);
    }));
    EXPECT_EQ(shot.size(), window.size() * window.devicePixelRatio());
    const QString dir = QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + QStringLiteral("/main-window.png")));
    QApplication::setPalette(before);
}

} // namespace
} // namespace kavrit::test
