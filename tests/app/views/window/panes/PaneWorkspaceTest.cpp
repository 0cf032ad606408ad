#include "app/base/L10n.h"
#include "app/services/chrome/BrandIcon.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/window/panes/PaneControls.h"
#include "app/views/window/panes/PaneFooter.h"
#include "app/views/window/panes/PaneSplitView.h"
#include "app/views/window/panes/PaneView.h"
#include "app/views/window/panes/TerminalContainerView.h"
#include "app/views/window/panes/WorkspaceSurfaceView.h"
#include "app/services/sessions/SessionController.h"
#include "app/services/sessions/TerminalSearchBar.h"
#include "core/workspace/PaneNode.h"
#include "core/workspace/ShellLayout.h"
#include "tests/support/ActiveWindow.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/Screenshots.h"
#include "tests/support/StoreFixture.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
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

    // Two panes side by side, each showing a running shell session (the left one given).
    void showTwoSessions(SessionController *left = nullptr)
    {
        first = left ? left : terminalSession();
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

// A source whose new pane changes the tree at once, as a pane taking the focus does.
class ReenteringSource : public PaneTreeSource {
public:
    ReenteringSource(AppStore &store, const QUuid &projectID, PaneNode tree)
        : m_store(store), m_projectID(projectID), m_tree(std::move(tree))
    {
    }
    PaneNode tree() const override { return m_tree; }
    void setSplitFractions(const QUuid &, const std::vector<double> &) override {}
    PaneView *createPane(const QUuid &leafID, const std::optional<QUuid> &contentID, QWidget *parent) override
    {
        auto *pane = new PaneView(m_store, m_projectID, leafID, contentID, parent);
        if (leafID == trigger) {
            trigger = QUuid();
            Q_EMIT changed();
        }
        return pane;
    }
    void setTree(PaneNode tree)
    {
        m_tree = std::move(tree);
        Q_EMIT changed();
    }
    QUuid trigger;

private:
    AppStore &m_store;
    QUuid m_projectID;
    PaneNode m_tree;
};

TEST_F(PaneWorkspaceTest, ATreeChangedWhileItIsBuiltLeavesOnePanePerLeaf)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    const QUuid root = QUuid::createUuid(), inner = QUuid::createUuid();
    auto owned = std::make_unique<ReenteringSource>(
        *store, project.id, PaneNode::split(root, PaneAxis::horizontal, {PaneNode::leaf(a), PaneNode::leaf(b)}, {0.5, 0.5}));
    ReenteringSource *source = owned.get();
    PaneTreeView tree(std::move(owned));
    tree.resize(1000, 600);
    tree.show();
    // The new pane c is made before b is reached; the change it sets off must not leave a
    // second b behind.
    source->trigger = c;
    source->setTree(PaneNode::split(
        root, PaneAxis::horizontal,
        {PaneNode::split(inner, PaneAxis::vertical, {PaneNode::leaf(a), PaneNode::leaf(c)}, {0.5, 0.5}), PaneNode::leaf(b)},
        {0.5, 0.5}));
    QList<PaneView *> shown;
    for (PaneView *pane : tree.findChildren<PaneView *>())
        if (pane->isVisibleTo(&tree))
            shown << pane;
    EXPECT_EQ(shown.size(), 3);
    for (const QUuid &leaf : {a, b, c})
        EXPECT_TRUE(tree.paneView(leaf) && shown.contains(tree.paneView(leaf)));
}

TEST_F(PaneWorkspaceTest, TerminalsMoveBetweenPanesAndAreNeverRebuilt)
{
    showTwoSessions();
    openView();
    ASSERT_TRUE(waitUntil([&] { return shownIn(first, leftID) && shownIn(second, rightID); }));
    QWidget *firstScreen = screenOf(first);
    PaneView *leftPane = pane(leftID);

    // Dropping the left session on the right pane keeps both pane widgets (their leaf ids
    // remain) and moves the same screens across: the two sessions trade panes.
    store->dropSession(first->id(), rightID, PaneDropZone::center, project.id);
    ASSERT_TRUE(waitUntil([&] { return shownIn(first, rightID) && shownIn(second, leftID); }));
    EXPECT_EQ(pane(leftID), leftPane);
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
    // The terminal fills the container but a margin from the pane's left and top edges.
    EXPECT_EQ(terminal->geometry(), older->rect().adjusted(int(ShellSpace::s), int(ShellSpace::xs), 0, 0));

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

// Find in Terminal opens the find bar on the pane of the selected session: typing finds and
// highlights, Escape closes it through the store and hands the keys back to the terminal.
TEST_F(PaneWorkspaceTest, FindInTerminalOpensTheBarOnTheFocusedPane)
{
    showTwoSessions(store->startSession(SessionKind::shell, project,
                                        QStringLiteral("printf 'needle one\\nhay\\nneedle two\\n'; exec cat"), {}));
    ASSERT_TRUE(first && second);
    store->focusPane(leftID, project.id);
    store->select(first);
    openView({1000, 500});
    ASSERT_TRUE(waitUntil([&] { return shownIn(first, leftID) && screenText(first).contains(QStringLiteral("needle two")); }));
    EXPECT_EQ(pane(leftID)->searchBar(), nullptr);

    store->toggleTerminalSearch();
    TerminalSearchBar *bar = pane(leftID)->searchBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(pane(rightID)->searchBar(), nullptr);
    auto *field = bar->findChild<QLineEdit *>();
    ASSERT_TRUE(waitUntil([&] { return field->window()->focusWidget() == field; }));
    QTest::keyClicks(field, QStringLiteral("needle"));
    EXPECT_EQ(bar->matchTotal(), 2);
    EXPECT_NE(first->terminalView()->matchSummary(QStringLiteral("needle"), {}, 1000).current, 0)
        << "a match is current and highlighted";
    QDir().mkpath(QDir::currentPath() + QStringLiteral("/screenshots"));
    view->grab().save(QDir::currentPath() + QStringLiteral("/screenshots/pane-find-bar.png"));

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(store->searchingSessionID());
    EXPECT_EQ(pane(leftID)->searchBar(), nullptr);
    EXPECT_EQ(first->terminalView()->matchSummary(QStringLiteral("needle"), {}, 1000).current, 0);
    QWidget *terminal = first->terminalView();
    EXPECT_TRUE(waitUntil([&] { return terminal->window()->focusWidget() == terminal; }));

    // The command again closes an open bar.
    store->toggleTerminalSearch();
    ASSERT_TRUE(pane(leftID)->searchBar());
    store->toggleTerminalSearch();
    EXPECT_EQ(pane(leftID)->searchBar(), nullptr);
}

// A session that serves a local port shows ":port" in its header; a click opens that address
// in a browser tab of the project.
TEST_F(PaneWorkspaceTest, TheHeadersPortOpensInABrowserTab)
{
    // A stand-in dev server on a port the system picks, which it names as "Local: http://localhost:PORT/".
    first = store->startSession(SessionKind::service, project, QStringLiteral("'" KAVRIT_FIXTURES_DIR "/bin/dev-server'"), {});
    ASSERT_TRUE(first);
    store->setActiveTree(PaneNode::leaf(leftID, first->id()), project.id);
    openView({900, 500});
    ASSERT_TRUE(waitUntil([&] { return shownIn(first, leftID) && first->detectedPort(); }));
    const int port = *first->detectedPort();
    QToolButton *link = pane(leftID)->header()->portLink();
    ASSERT_TRUE(waitUntil([&] { return link->isVisible(); }));
    EXPECT_EQ(link->text(), QStringLiteral(":") + QString::number(port));
    QDir().mkpath(QDir::currentPath() + QStringLiteral("/screenshots"));
    view->grab().save(QDir::currentPath() + QStringLiteral("/screenshots/pane-port-link.png"));

    link->click();
    std::optional<QString> payload;
    for (const SurfaceMeta &meta : store->surfaces(project.id))
        if (meta.kind == SurfaceKind::browser)
            payload = meta.payload;
    EXPECT_EQ(payload, QStringLiteral("http://localhost:") + QString::number(port));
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
    // The highlight glides to the left half: its edge is drawn in the middle of the pane.
    const auto edgeAt = [&](int x) { return qRed(target->grab().toImage().pixel(x, 150)) > 180; };
    ASSERT_TRUE(waitUntil([&] { return edgeAt(499) && !edgeAt(530); }));
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(target, &leave);
    EXPECT_FALSE(target->dropZone());
    ASSERT_TRUE(waitUntil([&] { return !edgeAt(499); }));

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
    // The new empty pane has its own controls, with a close button.
    const QUuid emptyLeaf = tree.leafIDs().back();
    ASSERT_TRUE(pane(emptyLeaf)->controls());
    EXPECT_TRUE(pane(emptyLeaf)->controls()->closeShown());

    // A running session asks first; Alt- or Ctrl-click hides at once and the session runs on.
    controls->closeTapped(Qt::NoModifier);
    ASSERT_TRUE(controls->closeQuestion());
    EXPECT_EQ(controls->closeQuestion()->hideRow()->shortcutHint(), QStringLiteral("Alt+\u2715"));
    EXPECT_EQ(store->activeTree(project.id).leafIDs().size(), 2u);
    controls->closeQuestion()->close();
    controls->closeTapped(Qt::ControlModifier);
    EXPECT_EQ(store->activeTree(project.id).leafIDs().size(), 1u);
    EXPECT_EQ(store->session(first->id()), first);
}

// Saves a grab of the widget under the screenshots folder, for a look.
bool saveShot(QWidget *widget, const QString &name)
{
    const QString dir = QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return widget->grab().save(dir + QLatin1Char('/') + name);
}

// Splits the only pane of the session and opens the close question of its pane.
ClosePanePopover *askToClose(PaneView *pane)
{
    pane->header()->controls()->split(PaneAxis::vertical);
    PaneControls *controls = pane->header()->controls();
    controls->closeTapped(Qt::NoModifier);
    return controls->closeQuestion();
}

bool hasLeaf(const PaneNode &tree, const QUuid &leaf)
{
    const auto leaves = tree.leafIDs();
    return std::find(leaves.begin(), leaves.end(), leaf) != leaves.end();
}

TEST_F(PaneWorkspaceTest, TheCloseQuestionHidesOrEndsTheSession)
{
    first = terminalSession();
    store->setActiveTree(PaneNode::leaf(leftID, first->id()), project.id);
    openView();

    // Hide: the question goes before the leaf does, and the session runs on.
    QPointer<ClosePanePopover> question = askToClose(pane(leftID));
    ASSERT_TRUE(question);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(question.data()));
    EXPECT_EQ(question->findChild<QLabel *>(QStringLiteral("sessionTitle"))->text(), first->displayTitle());
    EXPECT_TRUE(saveShot(question, QStringLiteral("close-pane-popover.png")));
    for (const PopoverActionRow *row : {question->hideRow(), question->killRow()})
        EXPECT_GE(row->width(), row->sizeHint().width()) << "cut: " << row->title().toStdString();
    bool closedFirst = false;
    QObject::connect(store.get(), &AppStore::surfacesChanged, question.data(),
            [&] { closedFirst = question && question->isHidden(); });
    QTest::mouseClick(question->hideRow(), Qt::LeftButton);
    EXPECT_TRUE(closedFirst);
    EXPECT_FALSE(hasLeaf(store->activeTree(project.id), leftID));
    EXPECT_EQ(store->session(first->id()), first);
    EXPECT_TRUE(first->isLive());
    ASSERT_TRUE(waitUntil([&] { return !question; }));

    // Close session: the window's sheet asks first; the session ends with its pane.
    const QUuid leaf = QUuid::createUuid();
    store->setActiveTree(PaneNode::leaf(leaf, first->id()), project.id);
    ASSERT_TRUE(waitUntil([&] { return shownIn(first, leaf); }));
    question = askToClose(pane(leaf));
    ASSERT_TRUE(question);
    QTest::mouseClick(question->killRow(), Qt::LeftButton);
    EXPECT_EQ(store->sessionPendingClose(), first);
    EXPECT_TRUE(hasLeaf(store->activeTree(project.id), leaf));
    store->setSessionPendingClose(nullptr);   // the sheet's Close session
    store->closeSession(first);
    EXPECT_EQ(store->session(first->id()), nullptr);
    // The pane goes with the session object, which is deleted on a later turn.
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !hasLeaf(store->activeTree(project.id), leaf);
    }));

    // A session that has ended is closed without a question.
    second = store->startSession(SessionKind::shell, project, QStringLiteral("true"), {});
    ASSERT_TRUE(second);
    const QUuid endedLeaf = QUuid::createUuid();
    store->setActiveTree(PaneNode::split(splitID, PaneAxis::horizontal,
                                         {PaneNode::leaf(endedLeaf, second->id()), PaneNode::leaf(rightID)},
                                         {0.5, 0.5}),
                         project.id);
    ASSERT_TRUE(waitUntil([&] { return !second->isLive() && pane(endedLeaf) && pane(endedLeaf)->header(); }));
    QPointer<PaneControls> endedControls = pane(endedLeaf)->header()->controls();
    endedControls->closeTapped(Qt::NoModifier);
    EXPECT_FALSE(endedControls && endedControls->closeQuestion());
    EXPECT_FALSE(hasLeaf(store->activeTree(project.id), endedLeaf));
}

TEST_F(PaneWorkspaceTest, TheHeaderShowsTheSessionsMarksAndFollowsTheFocus)
{
    // The title size by main screen width.
    const std::pair<std::optional<double>, double> sizes[] = {
        {std::nullopt, 10.5}, {1699, 10.5}, {1700, 11.25}, {1800, 11.25}, {2399, 11.25}, {2400, 12.5}};
    for (const auto &[width, points] : sizes)
        EXPECT_EQ(PaneHeader::titlePointSize(width), points) << width.value_or(-1);

    showTwoSessions();
    store->focusPane(leftID, project.id);
    openView();
    ASSERT_TRUE(waitUntil([&] { return shownIn(first, leftID) && shownIn(second, rightID); }));
    PaneHeader *header = pane(leftID)->header();
    ASSERT_TRUE(header->brandIcon());
    EXPECT_EQ(header->brandIcon()->icon().kind, SessionKind::shell);
    EXPECT_EQ(header->brandIcon()->icon().size, 12);
    EXPECT_EQ(header->titleFont().weight(), QFont::DemiBold);
    EXPECT_EQ(pane(rightID)->header()->titleFont().weight(), QFont::Normal);
    EXPECT_TRUE(pane(leftID)->terminalTakesKeys());
    EXPECT_FALSE(pane(rightID)->terminalTakesKeys());

    // The focus and the keys move with a click on the other header.
    QTest::mouseClick(pane(rightID)->header(), Qt::LeftButton, {}, QPoint(60, 10));
    EXPECT_EQ(store->focusedLeaf(project.id), rightID);
    EXPECT_EQ(header->titleFont().weight(), QFont::Normal);
    EXPECT_EQ(pane(rightID)->header()->titleFont().weight(), QFont::DemiBold);
    EXPECT_FALSE(pane(leftID)->terminalTakesKeys());
    EXPECT_TRUE(pane(rightID)->terminalTakesKeys());
    ASSERT_TRUE(waitUntil([&] { return second->terminalView()->window()->focusWidget() == second->terminalView(); }));

    // A tint shows its dot; none, or one outside the palette, shows none.
    EXPECT_FALSE(header->showsTint());
    first->setTintIndex(0);
    EXPECT_TRUE(header->showsTint());
    first->setTintIndex(99);
    EXPECT_FALSE(header->showsTint());
    first->setTintIndex(std::nullopt);
    EXPECT_FALSE(header->showsTint());

    // A press in a terminal focuses its pane.
    QTest::mouseClick(first->terminalView(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(store->focusedLeaf(project.id), leftID);

    // A long title gives way in a narrow pane: the controls stay inside the header.
    const QString longTitle(300, QLatin1Char('x'));
    first->setUserTitle(longTitle);
    view->resize(560, 400);
    ASSERT_TRUE(waitUntil([&] {
        return header->width() < 300 && header->controls()->geometry().right() < header->width();
    })) << header->width() << " " << header->controls()->geometry().right();
    EXPECT_EQ(header->title(), longTitle);
}

TEST_F(PaneWorkspaceTest, ClosingASessionFromItsHeaderAsksWhileItRuns)
{
    EXPECT_EQ(KillSessionPopover::warning(SessionStatus{SessionStatus::Case::working}), L("kill.warningWorking"));
    EXPECT_EQ(KillSessionPopover::warning(SessionStatus{SessionStatus::Case::idle}), L("kill.warningIdle"));

    showTwoSessions();
    openView();
    ASSERT_TRUE(waitUntil([&] { return shownIn(first, leftID) && shownIn(second, rightID); }));
    PaneHeader *header = pane(leftID)->header();

    // Cancel keeps the session; the kill row ends it.
    header->closeSessionChosen();
    QPointer<KillSessionPopover> question = header->killQuestion();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->findChild<QLabel *>(QStringLiteral("sessionTitle"))->text(), first->displayTitle());
    EXPECT_TRUE(saveShot(question, QStringLiteral("kill-session-popover.png")));
    QTest::mouseClick(question->cancelRow(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !question; }));
    EXPECT_EQ(store->session(first->id()), first);
    header->closeSessionChosen();
    question = header->killQuestion();
    ASSERT_TRUE(question);
    const QUuid firstID = first->id();
    QTest::mouseClick(question->killRow(), Qt::LeftButton);
    EXPECT_EQ(store->session(firstID), nullptr);

    // A session that has ended closes at once.
    SessionController *ended = store->startSession(SessionKind::shell, project, QStringLiteral("true"), {});
    ASSERT_TRUE(ended);
    store->setActiveTree(store->activeTree(project.id).assigningContent(ended->id(), rightID), project.id);
    ASSERT_TRUE(waitUntil([&] { return !ended->isLive() && pane(rightID)->header(); }));
    const QUuid endedID = ended->id();
    pane(rightID)->header()->closeSessionChosen();
    EXPECT_FALSE(pane(rightID)->header() && pane(rightID)->header()->killQuestion());
    EXPECT_EQ(store->session(endedID), nullptr);
}

TEST_F(PaneWorkspaceTest, EmptyPanesFitTheirLayoutToTheirSize)
{
    store->setActiveTree(PaneNode::leaf(leftID), project.id);
    openView({800, 500});
    // The full list from 260 x 190 points and where its widest row fits beside its margins,
    // else a row of icon buttons.
    int rows = 0;
    for (ShortcutRow *row : pane(leftID)->shortcutRows())
        rows = std::max(rows, row->sizeHint().width());
    const int full = std::max(260, rows + 24);
    const std::pair<QSize, bool> sizes[] = {{{259, 400}, true},   {{full - 1, 400}, true}, {{full, 190}, false},
                                            {{full, 189}, true},  {{800, 500}, false}};
    for (const auto &[size, compact] : sizes) {
        view->resize(size);
        ASSERT_TRUE(waitUntil([&] { return pane(leftID)->size() == size; }));
        EXPECT_EQ(pane(leftID)->showsCompactLayout(), compact) << size.width() << "x" << size.height();
    }
    EXPECT_EQ(pane(leftID)->shortcutRows().size(), 3u);
    // The sole pane also offers the feature builder; a pane beside another does not.
    EXPECT_EQ(pane(leftID)->compactButtons().size(), 4u);
    EXPECT_FALSE(pane(leftID)->controls()->closeShown());
    pane(leftID)->controls()->split(PaneAxis::horizontal);
    ASSERT_TRUE(waitUntil([&] { return pane(leftID)->controls()->closeShown(); }));
    // The rebuilt pane is wide enough for its list: its icon row is made once it is narrow.
    EXPECT_FALSE(pane(leftID)->showsCompactLayout());
    EXPECT_TRUE(pane(leftID)->compactButtons().empty());
    view->resize({400, 300});
    ASSERT_TRUE(waitUntil([&] { return pane(leftID)->showsCompactLayout(); }));
    EXPECT_EQ(pane(leftID)->compactButtons().size(), 3u);
}

// An empty pane of an isolated workspace names its branch in a whole sentence, in English as
// in German; only a branch longer than the line loses its middle.
TEST_F(PaneWorkspaceTest, AnIsolatedPaneNamesItsBranchInAWholeSentence)
{
    const QString branch = QStringLiteral("kavrit/a-rather-long-branch-for-the-invitation-emails");
    store->openWorkspaceSurface(project.id, QStringLiteral("Isolated"), AppStore::Worktree{projectFolder("wt"), branch});
    openView({800, 500});
    for (const char *language : {"en", "de"}) {
        L10n::shared().setPreference(QString::fromLatin1(language));
        QLabel *text = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (QWidget *badge : view->findChildren<QWidget *>(QStringLiteral("worktreeBadge")))
                if (auto *label = badge->findChild<QLabel *>(); label && label->isVisible())
                    text = label;
            return text && text->text().contains(L10n::format(L("workspace.empty.isolated"), {QString()}));
        })) << language;
        EXPECT_EQ(text->toolTip(), L10n::format(L("workspace.empty.isolated"), {branch}));
        const test::LayoutCheck check(text->parentWidget());
        EXPECT_TRUE(check.faults().isEmpty()) << language << ": " << check.faults().join(u'\n').toStdString();
        view->grab().save(test::screenshotPath(QStringLiteral("pane-isolated-%1.png").arg(QLatin1String(language))));
    }
    L10n::shared().setPreference(QStringLiteral("en"));
}

TEST_F(PaneWorkspaceTest, APaneWaitingForItsShellOfTheLastRunOffersNothingUntilItComes)
{
    store->setActiveTree(PaneNode::split(splitID, PaneAxis::horizontal, {PaneNode::leaf(leftID), PaneNode::leaf(rightID)},
                                         {0.5, 0.5}),
                         project.id);
    RestorableSession shell;
    shell.title = QStringLiteral("back");
    shell.command = QStringLiteral("sleep 30");
    shell.visibleSlot = 0;
    AppStore::RestoreMap records;
    records.insert(project.id, {shell});
    store->beginRestore(records);
    // Built before the restore's first step: the left pane waits, the right one offers to start.
    view = std::make_unique<WorkspaceSurfaceView>(*store);
    view->resize(1100, 600);
    EXPECT_TRUE(pane(leftID)->shortcutRows().empty());
    EXPECT_FALSE(pane(rightID)->shortcutRows().empty());
    view->show();
    ASSERT_TRUE(waitUntil([&] { return store->sessions().size() == 1 && !store->restoreDrainRunning(); }, 8000));
    ASSERT_TRUE(waitUntil([&] { return shownIn(store->sessions().front(), leftID); }));
    EXPECT_FALSE(pane(rightID)->shortcutRows().empty());
}

// Makes a line edit for each surface, as the application makes its surface views.
class LineEditSurfaces : public SurfaceViewFactory {
public:
    QWidget *createSurfaceView(const SurfaceMeta &surface, const Project &, QWidget *parent) override
    {
        made.push_back(surface.id);
        return new QLineEdit(surface.id.toString(), parent);
    }
    std::vector<QUuid> made;
};

TEST_F(PaneWorkspaceTest, EmbeddedSurfacesShowTheirOwnViewUnderAStrip)
{
    store->setActiveTree(PaneNode::split(splitID, PaneAxis::horizontal,
                                         {PaneNode::leaf(leftID), PaneNode::leaf(rightID)}, {0.5, 0.5}),
                         project.id);
    LineEditSurfaces factory;
    openView();
    view->setSurfaceFactory(&factory);
    const QUuid browser = store->showSurfaceInPane(SurfaceKind::browser, QStringLiteral("Docs"), std::nullopt, project.id);
    const QUuid other = store->showSurfaceInPane(SurfaceKind::browser, QStringLiteral("Other"), std::nullopt, project.id);
    ASSERT_TRUE(pane(leftID)->surfaceView() && pane(rightID)->surfaceView());
    EXPECT_EQ(pane(leftID)->surfaceView()->property("text").toString(), browser.toString());
    EXPECT_TRUE(pane(leftID)->controls()->closeShown());
    EXPECT_EQ(store->focusedLeaf(project.id), rightID);
    EXPECT_TRUE(pane(rightID)->surfaceStrip()->isFocused());
    EXPECT_FALSE(pane(leftID)->surfaceStrip()->isFocused());

    // A press on the strip, or the keyboard focus going into the surface's view, focuses the pane.
    QTest::mouseClick(pane(leftID)->surfaceStrip(), Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_EQ(store->focusedLeaf(project.id), leftID);
    view->activateWindow();
    ASSERT_TRUE(kavrit::test::waitForActive(view.get()));
    pane(rightID)->surfaceView()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitUntil([&] { return store->focusedLeaf(project.id) == rightID; }));

    // Another surface in the same leaf gets a view of its own.
    store->setActiveTree(store->activeTree(project.id).assigningContent(other, leftID).assigningContent(browser, rightID),
                         project.id);
    ASSERT_TRUE(waitUntil([&] { return pane(leftID)->surfaceView() && pane(rightID)->surfaceView(); }));
    EXPECT_EQ(pane(leftID)->surfaceView()->property("text").toString(), other.toString());
    EXPECT_EQ(pane(rightID)->surfaceView()->property("text").toString(), browser.toString());
    EXPECT_EQ(factory.made.size(), 4u);
    EXPECT_EQ(pane(leftID)->findChild<PaneSessionStatus *>(), nullptr);

    // A chat pane shows its session's status, and closing it asks while that session runs.
    first = terminalSession();
    const QUuid chat = store->showSurfaceInPane(SurfaceKind::chat, QStringLiteral("Chat"),
                                                first->id().toString(QUuid::WithoutBraces), project.id);
    store->setActiveTree(store->activeTree(project.id).assigningContent(chat, leftID), project.id);
    ASSERT_TRUE(waitUntil([&] { return pane(leftID)->findChild<PaneSessionStatus *>(); }));
    EXPECT_EQ(pane(leftID)->surfaceTitle(), store->tabTitle(*store->embeddedSurface(chat, project.id)));
    pane(leftID)->controls()->closeTapped(Qt::NoModifier);
    ASSERT_TRUE(pane(leftID)->controls()->closeQuestion());
    pane(leftID)->controls()->closeQuestion()->close();
}

TEST_F(PaneWorkspaceTest, AProjectWithoutSurfacesShowsTheEmptyState)
{
    openView();
    ASSERT_TRUE(view->paneTree());
    const Project bare = store->addProject(projectFolder(QStringLiteral("bare")));
    store->setSelectedProjectID(bare.id);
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
