#include "app/base/L10n.h"
#include "app/chrome/Theme.h"
#include "app/panes/PaneControls.h"
#include "app/panes/PaneFooter.h"
#include "app/panes/PaneSplitView.h"
#include "app/panes/PaneView.h"
#include "app/panes/TerminalContainerView.h"
#include "app/panes/WorkspaceSurfaceView.h"
#include "app/sessions/SessionController.h"
#include "core/workspace/PaneNode.h"
#include "tests/support/StoreFixture.h"

#include <QDir>
#include <QEvent>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

using namespace kavrit;
using namespace kavrit::test;

namespace {

class PaneWorkspaceTest : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        store->select(project);
        store->addTerminalSurface(project.id);
    }

    void TearDown() override
    {
        view.reset();
        StoreFixture::TearDown();
    }

    // Two panes side by side, each showing a running shell session.
    void showTwoSessions()
    {
        first = terminalSession();
        second = terminalSession();
        ASSERT_TRUE(first && second);
        store->setActiveTree(PaneNode::split(splitID, PaneAxis::horizontal,
                                             {PaneNode::leaf(leftID, first->id()), PaneNode::leaf(rightID, second->id())},
                                             {0.5, 0.5}),
                             project.id);
    }

    void openView(QSize size = {1100, 600})
    {
        view = std::make_unique<WorkspaceSurfaceView>(*store);
        view->resize(size);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    PaneView *pane(const QUuid &leaf) const { return view->paneTree()->paneView(leaf); }
    static QWidget *screenOf(SessionController *session) { return session->terminalView(); }

    // The terminal sits in the container of the pane that shows the session, once reconciled.
    bool shownIn(SessionController *session, const QUuid &leaf) const
    {
        PaneView *p = pane(leaf);
        return p && p->terminalContainer() && screenOf(session)->parentWidget() == p->terminalContainer()
            && screenOf(session)->isVisible();
    }

    const QUuid splitID = QUuid::createUuid();
    const QUuid leftID = QUuid::createUuid();
    const QUuid rightID = QUuid::createUuid();
    SessionController *first = nullptr;
    SessionController *second = nullptr;
    std::unique_ptr<WorkspaceSurfaceView> view;
};

TEST_F(PaneWorkspaceTest, TerminalsMoveBetweenPanesAndAreNeverRebuilt)
{
    showTwoSessions();
    openView();
    ASSERT_TRUE(waitUntil([&] { return shownIn(first, leftID) && shownIn(second, rightID); }));
    QWidget *firstScreen = screenOf(first);
    PaneView *leftPane = pane(leftID);

    // Dropping the left session on the right pane keeps both pane widgets (their leaf ids
    // remain) and moves the same screen across; the left pane is left empty.
    store->dropSession(first->id(), rightID, PaneDropZone::center, project.id);
    ASSERT_TRUE(waitUntil([&] { return shownIn(first, rightID); }));
    EXPECT_EQ(pane(leftID), leftPane);
    EXPECT_EQ(pane(leftID)->terminalContainer(), nullptr);
    EXPECT_EQ(screenOf(first), firstScreen);
    EXPECT_EQ(first->hostView(), pane(rightID)->terminalContainer());
    EXPECT_TRUE(pane(rightID)->header()->isFocused());

    // A language switch retranslates in place: same panes, same terminal.
    const AppLanguage before = L10n::shared().language();
    L10n::shared().setPreference(QStringLiteral("de"));
    QCoreApplication::processEvents();
    EXPECT_EQ(pane(leftID), leftPane);
    EXPECT_EQ(screenOf(first), firstScreen);
    EXPECT_TRUE(shownIn(first, rightID));
    L10n::shared().setPreference(AppLanguages::toRaw(before));

    // Hiding a session from its pane leaves it running, without a terminal in any pane.
    store->setActiveTree(store->activeTree(project.id).assigningContent(std::nullopt, rightID), project.id);
    ASSERT_TRUE(waitUntil([&] { return first->hostView() == nullptr; }));
    EXPECT_EQ(store->session(first->id()), first);
    EXPECT_EQ(pane(rightID)->terminalContainer(), nullptr);
    EXPECT_EQ(screenOf(first), firstScreen);
}

TEST_F(PaneWorkspaceTest, SwitchingProjectsParksAndReturnsTheSameTerminals)
{
    showTwoSessions();
    const Project other = store->addProject(projectFolder(QStringLiteral("other")));
    store->select(other);
    store->addTerminalSurface(other.id);
    SessionController *third = store->startSession(SessionKind::shell, other, QStringLiteral("sleep 30"), {});
    ASSERT_TRUE(third);
    store->setActiveTree(PaneNode::leaf(QUuid::createUuid(), third->id()), other.id);
    store->select(project);
    openView();
    ASSERT_TRUE(waitUntil([&] { return shownIn(first, leftID) && shownIn(second, rightID); }));
    QWidget *firstTerminal = first->terminalView();
    QWidget *thirdTerminal = third->terminalView();

    // The other project's panes take its terminal; this project's terminals rest, running.
    store->select(other);
    ASSERT_TRUE(waitUntil([&] { return third->hostView() && thirdTerminal->isVisible(); }));
    EXPECT_EQ(first->hostView(), nullptr);
    EXPECT_EQ(firstTerminal->parentWidget(), nullptr);
    EXPECT_TRUE(first->isLive());

    store->select(project);
    ASSERT_TRUE(waitUntil([&] { return shownIn(first, leftID) && shownIn(second, rightID); }));
    EXPECT_EQ(first->terminalView(), firstTerminal);
    EXPECT_EQ(third->hostView(), nullptr);
    EXPECT_EQ(third->terminalView(), thirdTerminal);
}

TEST_F(PaneWorkspaceTest, NewestContainerInAWindowWins)
{
    first = terminalSession();
    ASSERT_TRUE(first);
    QWidget *terminal = first->terminalView();
    QWidget window;
    window.resize(400, 300);
    auto *older = new TerminalContainerView(*first, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitUntil([&] { return first->hostView() == older; }));
    EXPECT_EQ(terminal->parentWidget(), older);
    EXPECT_EQ(terminal->geometry(), older->rect());

    // A newer container outside any shown window does not take the terminal.
    auto *unshown = new TerminalContainerView(*first);
    QCoreApplication::processEvents();
    EXPECT_EQ(first->hostView(), older);

    auto *newer = new TerminalContainerView(*first, &window);
    newer->show();
    ASSERT_TRUE(waitUntil([&] { return first->hostView() == newer; }));
    EXPECT_EQ(terminal->parentWidget(), newer);

    // The newest going away hands the terminal back to the newest remaining shown container.
    delete newer;
    EXPECT_EQ(terminal->parentWidget(), nullptr);   // not deleted with its container
    ASSERT_TRUE(waitUntil([&] { return first->hostView() == older; }));
    EXPECT_EQ(terminal->parentWidget(), older);

    delete older;
    ASSERT_TRUE(waitUntil([&] { return first->hostView() == nullptr; }));
    EXPECT_EQ(terminal->parentWidget(), nullptr);
    EXPECT_EQ(first->terminalView(), terminal);
    EXPECT_TRUE(first->isLive());
    delete unshown;
}

TEST_F(PaneWorkspaceTest, FilesDroppedOnATerminalBecomeShellWords)
{
    EXPECT_EQ(TerminalContainerView::shellQuoted({QStringLiteral("/tmp/a b.txt"), QStringLiteral("/tmp/it's.md")}),
              QStringLiteral("'/tmp/a b.txt' '/tmp/it'\\''s.md' "));
}

// The text of the session's screen, one string.
QString screenText(SessionController *session) { return session->screenLines(200).join(QLatin1Char('\n')); }

TEST_F(PaneWorkspaceTest, APaneRunsALiveTerminal)
{
    // A real pty: the terminal echoes what is typed and `cat` repeats each line.
    first = store->startSession(SessionKind::shell, project, QStringLiteral("cat"), {});
    ASSERT_TRUE(first);
    store->setActiveTree(PaneNode::leaf(leftID, first->id()), project.id);
    store->focusPane(leftID, project.id);
    openView({900, 500});
    ASSERT_TRUE(waitUntil([&] { return shownIn(first, leftID); }));
    QWidget *terminal = first->terminalView();
    ASSERT_TRUE(waitUntil([&] { return terminal->window()->focusWidget() == terminal; }));

    QTest::keyClicks(terminal, QStringLiteral("hello pane"));
    QTest::keyClick(terminal, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return screenText(first).count(QStringLiteral("hello pane")) == 2; }))
        << screenText(first).toStdString();

    // Files dropped on the pane's terminal are typed as quoted words, without Enter; a control
    // character in a name is not passed on as a key.
    TerminalContainerView *container = pane(leftID)->terminalContainer();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")),
                   QUrl::fromLocalFile(QStringLiteral("/tmp/it's\x03.md"))});
    const QPoint centre = container->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(container, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(container, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(waitUntil([&] { return screenText(first).contains(QStringLiteral("'/tmp/a b.txt' '/tmp/it'\\''s.md'")); }))
        << screenText(first).toStdString();
    EXPECT_TRUE(first->isLive());   // ^C was not typed

    // A drop of anything but local files types nothing.
    QMimeData remote;
    remote.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x")), QUrl(QStringLiteral("https://example.com/y"))});
    EXPECT_TRUE(TerminalContainerView::fileURLs(&remote).isEmpty());
    QSignalSpy typed(first, &SessionController::inputSent);
    QDropEvent refused(QPointF(centre), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(container, &refused);
    QCoreApplication::processEvents();
    EXPECT_EQ(typed.count(), 0);
}

TEST_F(PaneWorkspaceTest, OnlyBareSessionIdsAreDropped)
{
    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(PaneView::draggedSession(id.toString(QUuid::WithoutBraces)), id);
    EXPECT_FALSE(PaneView::draggedSession(QStringLiteral("project:") + id.toString(QUuid::WithoutBraces)));
    EXPECT_FALSE(PaneView::draggedSession(id.toString()));   // braces
    EXPECT_FALSE(PaneView::draggedSession(QStringLiteral("not a uuid at all, but 36 chars long!")));
}

TEST_F(PaneWorkspaceTest, DividerDragTradesSharesAndSavesOnce)
{
    showTwoSessions();
    openView({1001, 500});
    SplitContainer *split = view->paneTree()->splitContainer(splitID);
    ASSERT_TRUE(split);
    ASSERT_EQ(split->available(), 1000);

    // The store is untouched while dragging; the drag never goes below 400 points.
    QSignalSpy surfaces(store.get(), &AppStore::surfacesChanged);
    split->drag(0, -50);
    split->drag(0, -900);
    EXPECT_EQ(surfaces.count(), 0);
    EXPECT_EQ(pane(leftID)->width(), 400);
    EXPECT_EQ(pane(rightID)->geometry().left(), 401);

    EXPECT_TRUE(saves([&] { split->commitDrag(); }));
    const PaneNode tree = store->activeTree(project.id);
    ASSERT_TRUE(tree.isSplit());
    EXPECT_NEAR(tree.fractions()[0], 0.4, 1e-9);
    EXPECT_FALSE(split->liveFractions());
    EXPECT_EQ(pane(leftID)->width(), 400);

    // A release with no accepted step stores nothing.
    EXPECT_FALSE(saves([&] { split->commitDrag(); }));
}

// Sends a drag of the text over the pane at the point, then drops it there when asked.
void dragOver(QWidget *pane, const QString &text, QPoint at, bool drop)
{
    QMimeData mime;
    mime.setText(text);
    QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pane, &enter);
    QDragMoveEvent move(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pane, &move);
    if (drop) {
        QDropEvent event(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pane, &event);
    }
}

TEST_F(PaneWorkspaceTest, DropsResolveTheZoneUnderThePointer)
{
    first = terminalSession();
    second = terminalSession();
    store->setActiveTree(PaneNode::leaf(leftID, second->id()), project.id);
    openView({1000, 300});
    PaneView *target = pane(leftID);
    ASSERT_EQ(target->size(), QSize(1000, 300));
    const QString id = first->id().toString(QUuid::WithoutBraces);

    dragOver(target, id, {500, 150}, false);
    EXPECT_EQ(target->dropZone(), PaneDropZone::center);
    dragOver(target, id, {20, 150}, false);
    EXPECT_EQ(target->dropZone(), PaneDropZone::leading);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(target, &leave);
    EXPECT_FALSE(target->dropZone());

    // A project drag highlights but changes nothing.
    dragOver(target, QStringLiteral("project:") + project.id.toString(QUuid::WithoutBraces), {20, 150}, true);
    EXPECT_FALSE(target->dropZone());
    QCoreApplication::processEvents();
    EXPECT_EQ(store->activeTree(project.id).leafIDs().size(), 1u);

    // The session dropped on the leading edge splits the pane and shows on the left.
    dragOver(target, id, {20, 150}, true);
    ASSERT_TRUE(waitUntil([&] { return store->activeTree(project.id).leafIDs().size() == 2; }));
    const PaneNode tree = store->activeTree(project.id);
    EXPECT_EQ(tree.axis(), PaneAxis::horizontal);
    EXPECT_EQ(tree.contentIDs(), (std::vector<QUuid>{first->id(), second->id()}));
    EXPECT_EQ(pane(leftID), target);
    ASSERT_TRUE(waitUntil([&] { return shownIn(second, leftID); }));
}

TEST_F(PaneWorkspaceTest, PaneControlsSplitAndClose)
{
    first = terminalSession();
    store->setActiveTree(PaneNode::leaf(leftID, first->id()), project.id);
    openView();
    // The sole pane of a running session offers no close.
    PaneControls *controls = pane(leftID)->header()->controls();
    EXPECT_FALSE(controls->closeShown());

    controls->split(PaneAxis::horizontal);
    const PaneNode tree = store->activeTree(project.id);
    ASSERT_TRUE(tree.isSplit());
    ASSERT_EQ(tree.leafIDs().size(), 2u);
    EXPECT_EQ(tree.leafIDs().front(), leftID);
    controls = pane(leftID)->header()->controls();
    EXPECT_TRUE(controls->closeShown());

    // A running session asks first; Ctrl-click hides at once and the session runs on.
    controls->closeTapped(Qt::NoModifier);
    ASSERT_TRUE(controls->closeQuestion());
    EXPECT_EQ(store->activeTree(project.id).leafIDs().size(), 2u);
    controls->closeQuestion()->close();
    controls->closeTapped(Qt::ControlModifier);
    EXPECT_EQ(store->activeTree(project.id).leafIDs().size(), 1u);
    EXPECT_EQ(store->session(first->id()), first);
}

TEST_F(PaneWorkspaceTest, AProjectWithoutSurfacesShowsTheEmptyState)
{
    openView();
    ASSERT_TRUE(view->paneTree());
    const Project bare = store->addProject(projectFolder(QStringLiteral("bare")));
    store->select(bare);
    ASSERT_TRUE(store->surfaces(bare.id).empty());
    EXPECT_EQ(view->paneTree(), nullptr);
    store->select(project);
    EXPECT_TRUE(view->paneTree());
}

TEST_F(PaneWorkspaceTest, SplitWorkspaceScreenshot)
{
    // Live terminals: a stand-in Claude drawing its screen, a Codex session and a shell.
    first = store->startSession(SessionKind::claude, project,
                                QStringLiteral("'" KAVRIT_FIXTURES_DIR "/bin/claude-screens'"), {});
    second = store->startSession(SessionKind::codex, project,
                                 QStringLiteral("sh -c 'echo codex is thinking...; exec sleep 30'"), {});
    SessionController *shell = store->startSession(
        SessionKind::shell, project, QStringLiteral("sh -c 'echo $ make test; echo 24 tests passed; exec sleep 30'"), {});
    ASSERT_TRUE(first && second && shell);
    const QUuid bottomID = QUuid::createUuid();
    const QUuid columnID = QUuid::createUuid();
    store->setActiveTree(
        PaneNode::split(splitID, PaneAxis::horizontal,
                        {PaneNode::leaf(leftID, first->id()),
                         PaneNode::split(columnID, PaneAxis::vertical,
                                         {PaneNode::leaf(rightID, second->id()), PaneNode::leaf(bottomID, shell->id())},
                                         {0.5, 0.5})},
                        {0.5, 0.5}),
        project.id);
    store->focusPane(leftID, project.id);
    first->setUserTitle(QStringLiteral("build"));
    first->setModel(QStringLiteral("claude-opus-4-1[1m]"));
    first->setEffort(QStringLiteral("high"));
    first->setPermissionMode(QStringLiteral("acceptEdits"));
    first->setContextUsage(120000, 200000);
    first->bindTranscript(env.path(QStringLiteral("build.jsonl")));
    first->reportTranscriptGrowth();
    second->setModel(QStringLiteral("gpt-5-codex"));
    second->setEffort(QStringLiteral("medium"));
    second->setContextUsage(90000, std::nullopt);
    second->setResumesAt(QDateTime::currentDateTime().addSecs(3600));
    second->showNotice(L("pane.draftBusy"));
    openView({1200, 700});
    view->setPalette(ThemePalette::windowPalette());   // as the application sets it
    ASSERT_TRUE(waitUntil([&] { return shownIn(first, leftID) && shownIn(second, rightID) && shownIn(shell, bottomID); }));
    EXPECT_EQ(pane(leftID)->header()->title(), QStringLiteral("build"));
    EXPECT_TRUE(pane(leftID)->header()->isFocused());
    EXPECT_TRUE(pane(leftID)->footer()->isFocused());
    EXPECT_TRUE(pane(bottomID)->footer()->isHidden());
    EXPECT_EQ(store->paneArea(), QSizeF(1200, 700));
    ASSERT_TRUE(waitUntil([&] {
        return screenText(first).contains(QStringLiteral("Claude Code")) && screenText(shell).contains(QStringLiteral("passed"))
            && screenText(second).contains(QStringLiteral("thinking"));
    }));
    QImage image;
    // The terminals paint on their frame tick: wait until the shell's text is on screen.
    ASSERT_TRUE(waitUntil([&] {
        image = view->grab().toImage();
        const QRect area = pane(bottomID)->terminalContainer()->geometry().translated(
            pane(bottomID)->mapTo(view.get(), QPoint(0, 0)));
        const QImage part = image.copy(area.adjusted(0, 0, 0, -area.height() / 2));
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x)
                if (qGray(part.pixel(x, y)) > 160)
                    return true;
        return false;
    }));

    const QString dir = QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(dir + QStringLiteral("/pane-workspace.png")));
}

} // namespace
