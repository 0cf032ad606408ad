// The rail's row menus driven as a user does, in a running main window: a right click on the
// row, a click on the menu's entry, the question answered with the keyboard or the mouse.
#include "app/base/L10n.h"
#include "app/views/confirmations/ConfirmSheets.h"
#include "app/views/window/MainWindow.h"
#include "app/views/window/panes/PaneView.h"
#include "app/views/window/rail/SidebarRail.h"
#include "app/views/window/tabs/SurfaceTabBar.h"
#include "app/views/kit/ShellKit.h"
#include "app/services/orchestrator/RevozevPipeline.h"
#include "tests/support/Screenshots.h"
#include "tests/support/ContextMenus.h"
#include "tests/support/StoreFixture.h"
#include "tests/core/orchestrator/PlanFixtures.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace kavrit::test {
namespace {

class RailMenus : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        QSettings().setValue(QStringLiteral("welcomeTourSeen"), 31);
        window = std::make_unique<MainWindow>(store.get());
        window->resize(1280, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override
    {
        window.reset();
        StoreFixture::TearDown();
    }

    bool rightClick(QWidget *widget, QPoint at, const std::function<void(QMenu *, QWindow *, QPoint)> &whileOpen)
    {
        return test::rightClickMenu(widget, at, whileOpen);
    }

    // The menu entry `entry` of `widget`'s menu (right-clicked at `at`), clicked once the menu
    // is up. False when no such menu came.
    bool choose(QWidget *widget, QPoint at, const QString &entry) { return test::chooseFromMenu(widget, at, entry); }

    ProjectSection *section(const QUuid &projectID) const { return window->rail()->section(projectID); }

    RailSurfaceRow *row(const QUuid &projectID, const QUuid &surfaceID) const
    {
        ProjectSection *s = section(projectID);
        if (!s)
            return nullptr;
        for (RailSurfaceRow *r : s->surfaceRows())
            if (r->meta().id == surfaceID)
                return r;
        return nullptr;
    }

    // The question the rail asks, once it is on the screen.
    QMessageBox *shownQuestion()
    {
        QMessageBox *found = nullptr;
        waitUntil([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                    found = box;
            return found != nullptr;
        });
        return found;
    }

    static QAbstractButton *buttonOf(QMessageBox *box, QMessageBox::ButtonRole role)
    {
        for (QAbstractButton *b : box->buttons())
            if (box->buttonRole(b) == role)
                return b;
        return nullptr;
    }

    // Return pressed where the keys go in the question.
    static void pressReturn(QMessageBox *box)
    {
        QWidget *focus = box->focusWidget() ? box->focusWidget() : box;
        QTest::keyClick(focus, Qt::Key_Return);
    }

    // The window and the store gone, and a store made again from the state file they left.
    void restart()
    {
        window.reset();
        store->flushState();
        store.reset();
        store = makeStore(false, ownServices.forStore());
    }

    bool hasProject(const QUuid &id) const
    {
        for (const Project &p : store->projects())
            if (p.id == id)
                return true;
        return false;
    }

    std::unique_ptr<MainWindow> window;
};

// "Remove project" from a project header's menu: at once while nothing runs there; with a
// live shell one question whose Return and Escape keep the project. The program stays up,
// the project is gone after a restart and its folder stays on disk.
TEST_F(RailMenus, RemoveProjectFromTheHeadersMenu)
{
    const Project idle = project;
    const Project busy = store->addProject(projectFolder(QStringLiteral("busy")));
    store->setSelectedProjectID(busy.id);
    SessionController *shell = store->startSession(SessionKind::shell, busy, QStringLiteral("sleep 30"), {});
    ASSERT_TRUE(shell && shell->isLive());
    ASSERT_TRUE(waitUntil([&] { return section(idle.id) && section(busy.id); }));

    ASSERT_TRUE(choose(section(idle.id), QPoint(60, 15), L("sidebar.removeProject")));
    ASSERT_TRUE(waitUntil([&] { return !hasProject(idle.id) && !section(idle.id); }));
    EXPECT_EQ(window->rail()->sections().size(), 1u);

    ASSERT_TRUE(choose(section(busy.id), QPoint(60, 15), L("sidebar.removeProject")));
    QMessageBox *question = shownQuestion();
    ASSERT_NE(question, nullptr);
    QAbstractButton *cancel = buttonOf(question, QMessageBox::RejectRole);
    EXPECT_EQ(question->defaultButton(), cancel) << "Return removes the project";
    EXPECT_EQ(question->escapeButton(), cancel);
    pressReturn(question);
    ASSERT_TRUE(waitUntil([&] { return !question->isVisible(); }));
    EXPECT_TRUE(hasProject(busy.id));
    EXPECT_TRUE(shell->isLive());

    ASSERT_TRUE(choose(section(busy.id), QPoint(60, 15), L("sidebar.removeProject")));
    question = shownQuestion();
    ASSERT_NE(question, nullptr);
    QTest::keyClick(question, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !question->isVisible(); }));
    EXPECT_TRUE(hasProject(busy.id));

    ASSERT_TRUE(choose(section(busy.id), QPoint(60, 15), L("sidebar.removeProject")));
    question = shownQuestion();
    ASSERT_NE(question, nullptr);
    QAbstractButton *remove = buttonOf(question, QMessageBox::DestructiveRole);
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !hasProject(busy.id) && window->rail()->sections().empty(); }));
    EXPECT_TRUE(store->sessions(busy.id).isEmpty());

    restart();
    EXPECT_FALSE(hasProject(idle.id));
    EXPECT_FALSE(hasProject(busy.id));
    EXPECT_TRUE(QDir(idle.path).exists());
    EXPECT_TRUE(QDir(busy.path).exists());
}

// A project whose orchestrator run plans, with no session there, asks before "Remove project":
// the question names the run, and Return keeps the project, the run and its planner, as
// Escape does. Removed, the run goes with the project and its planner is stopped.
TEST_F(RailMenus, RemoveProjectWithAPlanningRunAsksFirst)
{
    const QUuid tab = store->openRevozev(project.id);
    RevozevRunState run = revozevRunIn(RevozevRunPhase::planning);
    run.request = QStringLiteral("Add a login page");
    ownServices.revozev.insertRun(tab, run);
    const auto planner = std::make_shared<WorkerProcess>();
    ownServices.revozev.registerProcess(planner, tab, RevozevService::plannerKey);
    ASSERT_TRUE(waitUntil([&] { return ownServices.revozev.processKeys(tab).contains(RevozevService::plannerKey); }));
    ASSERT_TRUE(store->sessions(project.id).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return section(project.id) != nullptr; }));

    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Escape");
        ASSERT_TRUE(choose(section(project.id), QPoint(60, 15), L("sidebar.removeProject")));
        QMessageBox *question = shownQuestion();
        ASSERT_NE(question, nullptr) << "removed without a question";
        EXPECT_TRUE(question->text().contains(QStringLiteral("\u201cAdd a login page\u201d")))
            << question->text().toStdString();
        EXPECT_TRUE(question->text().contains(L("revozev.phase.planning"))) << question->text().toStdString();
        if (key == Qt::Key_Return) {
            // The question is a window of its own, over the main window on the screen.
            ASSERT_TRUE(window->screen()->grabWindow(0).save(screenshotPath(QStringLiteral("remove-project-run.png"))));
            pressReturn(question);
        } else {
            QTest::keyClick(question, Qt::Key_Escape);
        }
        ASSERT_TRUE(waitUntil([&] { return !question->isVisible(); }));
        EXPECT_TRUE(hasProject(project.id));
        ASSERT_TRUE(ownServices.revozev.run(tab));
        EXPECT_EQ(ownServices.revozev.run(tab)->phase, RevozevRunPhase::planning);
        EXPECT_FALSE(planner->stopRequested());
    }

    ASSERT_TRUE(choose(section(project.id), QPoint(60, 15), L("sidebar.removeProject")));
    QMessageBox *question = shownQuestion();
    ASSERT_NE(question, nullptr);
    QAbstractButton *remove = buttonOf(question, QMessageBox::DestructiveRole);
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !hasProject(project.id) && !ownServices.revozev.run(tab); }));
    EXPECT_TRUE(planner->stopRequested());
}

// "Remove project" over runs that are not over says each as it stands: one at its final gate
// whose two blocks both failed has none converged, and a stopped one that Resume would bring
// back can no longer be resumed once it goes. Return keeps the project and both runs, as Escape
// does.
TEST_F(RailMenus, RemoveProjectSaysEachRunAsItStands)
{
    const QUuid gate = store->openRevozev(project.id);
    RevozevRunState failed = revozevRunIn(RevozevRunPhase::running);
    failed.request = QStringLiteral("Add a login page");
    failed.adopt(plan({block("schema"), block("api")}));
    failed.integrationBranch = QStringLiteral("kavrit/revozev-add-a-login-page");
    failed.phase = RevozevRunPhase::running;
    for (RevozevBlockState &state : failed.blocks)
        failed.fail(state.id(), QStringLiteral("tests failed"));
    failed.phase = RevozevRunPhase::finalGate;
    ownServices.revozev.insertRun(gate, failed);
    const QUuid stopped = store->openRevozev(project.id);
    RevozevRunState held = revozevRunIn(RevozevRunPhase::running);
    held.request = QStringLiteral("Export the report");
    held.adopt(plan({block("csv")}));
    held.integrationBranch = QStringLiteral("kavrit/revozev-export-the-report");
    held.phase = RevozevRunPhase::running;
    held.holdForUser(QStringLiteral("csv"), L("revozev.error.declined"));
    held.phase = RevozevRunPhase::cancelled;
    ownServices.revozev.insertRun(stopped, held);
    ASSERT_TRUE(ownServices.revozev.canRevive(stopped));
    ASSERT_TRUE(store->sessions(project.id).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return section(project.id) != nullptr; }));

    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Escape");
        ASSERT_TRUE(choose(section(project.id), QPoint(60, 15), L("sidebar.removeProject")));
        QMessageBox *question = shownQuestion();
        ASSERT_NE(question, nullptr) << "removed without a question";
        const QString text = question->text();
        EXPECT_TRUE(text.contains(L10n::format(L("sidebar.removeProject.run"),
                                               {QStringLiteral("Add a login page"),
                                                L10n::format(L("revozev.phase.finalGateUnconverged"), {0, 2}),
                                                CloseSurfaceSheet::runText(RevozevRunPhase::finalGate)})))
            << text.toStdString();
        EXPECT_FALSE(text.contains(L("revozev.phase.finalGate"))) << text.toStdString();
        EXPECT_TRUE(text.contains(L10n::format(L("sidebar.removeProject.run"),
                                               {QStringLiteral("Export the report"), L("revozev.phase.cancelled"),
                                                L("revozev.close.resumable")})))
            << text.toStdString();
        if (key == Qt::Key_Return) {
            ASSERT_TRUE(window->screen()->grabWindow(0).save(screenshotPath(QStringLiteral("remove-project-runs-as-they-stand.png"))));
            pressReturn(question);
        } else {
            QTest::keyClick(question, Qt::Key_Escape);
        }
        ASSERT_TRUE(waitUntil([&] { return !question->isVisible(); }));
        EXPECT_TRUE(hasProject(project.id));
        EXPECT_TRUE(ownServices.revozev.run(gate));
        EXPECT_TRUE(ownServices.revozev.canRevive(stopped));
    }
}

// "Close tab" of a planning run's tab asks in the window's close sheet, naming the plan and the
// brief that go with it: Return keeps the tab, the run and its planner, as Escape does; only the
// sheet's button stops them.
TEST_F(RailMenus, ClosingAPlanningRunsTabKeepsItOnReturn)
{
    const QUuid tab = store->openRevozev(project.id);
    ownServices.revozev.insertRun(tab, revozevRunIn(RevozevRunPhase::planning));
    const auto planner = std::make_shared<WorkerProcess>();
    ownServices.revozev.registerProcess(planner, tab, RevozevService::plannerKey);
    ASSERT_TRUE(waitUntil([&] { return ownServices.revozev.processKeys(tab).contains(RevozevService::plannerKey); }));
    RailSurfaceRow *tabRow = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (tabRow = row(project.id, tab)) && tabRow->isVisible(); }));

    ASSERT_TRUE(choose(tabRow, QPoint(80, 13), L("shell.tab.close")));
    CloseSurfaceSheet *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window->closeSurfaceSheet()) && sheet->isVisible(); }));
    EXPECT_EQ(sheet->bodyText(), L("revozev.close.planning"));
    // The brief the user typed goes with the tab as the plan does, and the question says so.
    EXPECT_TRUE(sheet->bodyText().contains(QStringLiteral("the brief you wrote"))) << sheet->bodyText().toStdString();
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !window->closeSurfaceSheet(); }));
    EXPECT_FALSE(store->surfacePendingClose());
    EXPECT_TRUE(hasSurface(tab));
    ASSERT_TRUE(ownServices.revozev.run(tab));
    EXPECT_EQ(ownServices.revozev.run(tab)->phase, RevozevRunPhase::planning);
    EXPECT_FALSE(planner->stopRequested());

    ASSERT_TRUE(choose(row(project.id, tab), QPoint(80, 13), L("shell.tab.close")));
    ASSERT_TRUE(waitUntil([&] { return (sheet = window->closeSurfaceSheet()) && sheet->isVisible(); }));
    QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("closeSurfaceClose")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !hasSurface(tab) && !ownServices.revozev.run(tab); }));
    EXPECT_TRUE(planner->stopRequested());
}

// The × of a run's tab at its plan gate or at its final gate, or of a stopped run that Resume
// would bring back (a block held after a "No"), asks in the window's close sheet, saying what
// goes: Return, Escape and a double click on the × keep the tab and the run (the plan and the
// brief it came from, the blocks built and not merged, the way back to Resume); only the sheet's
// button closes them.
TEST_F(RailMenus, ARunsTabThatHoldsWorkAsksBeforeItClosesAndKeepsItOnReturnEscapeAndADoubleClick)
{
    window->resize(1600, 1000);
    store->ensureTerminalSurface(project.id);
    SurfaceTabBar *bar = window->findChild<SurfaceTabBar *>();
    ASSERT_TRUE(bar);
    const auto closeButton = [&](const QUuid &tab) -> QWidget * {
        SurfaceTab *shown = bar->tab(tab);
        IconButton *close = shown ? shown->findChild<IconButton *>() : nullptr;
        return close && close->isVisible() ? close : nullptr;
    };
    // As the display gives them: to the window, where the × is.
    const auto at = [&](QWidget *widget) { return widget->mapTo(window.get(), widget->rect().center()); };
    const struct {
        RevozevRunPhase phase;
        bool resumable;
    } cases[] = {{RevozevRunPhase::planGate, false}, {RevozevRunPhase::finalGate, false}, {RevozevRunPhase::cancelled, true}};
    for (const auto &c : cases) {
        const RevozevRunPhase phase = c.phase;
        const std::string name = RevozevRunPhases::toRaw(phase).toStdString();
        SCOPED_TRACE(name);
        const QUuid tab = store->openRevozev(project.id);
        RevozevRunState run = revozevRunIn(phase);
        run.adopt(plan({block("schema"), block("api", {"schema"})}));
        run.phase = phase;
        if (phase == RevozevRunPhase::finalGate)
            for (RevozevBlockState &state : run.blocks) {
                state.phase = RevozevBlockPhase::of(RevozevBlockPhase::Kind::done);
                state.reviewDelivered = true;
            }
        if (c.resumable) {
            // Stopped while a block waited for the user after a "No".
            run.integrationBranch = QStringLiteral("kavrit/revozev-build-it");
            run.blocks[0].phase = RevozevBlockPhase::of(RevozevBlockPhase::Kind::done);
            run.holdForUser(QStringLiteral("api"), L("revozev.error.declined"));
            run.phase = phase;
        }
        ownServices.revozev.insertRun(tab, run);
        ASSERT_EQ(ownServices.revozev.canRevive(tab), c.resumable);
        const RevozevRunState before = *ownServices.revozev.run(tab);
        // Return, Escape, and last a double click on the × (its question then left with Escape).
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_unknown}) {
            // The × is under the pointer once the last question's shade has gone.
            ASSERT_TRUE(waitUntil([&] { return closeButton(tab) && window->childAt(at(closeButton(tab))) == closeButton(tab); }));
            if (key == Qt::Key_unknown)
                QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, at(closeButton(tab)));
            else
                QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at(closeButton(tab)));
            CloseSurfaceSheet *sheet = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (sheet = window->closeSurfaceSheet()) && sheet->isVisible(); }))
                << "closed without a question";
            EXPECT_EQ(sheet->bodyText(), CloseSurfaceSheet::runText(phase, c.resumable));
            if (key == Qt::Key_Return) {
                ASSERT_TRUE(saveWindowWithSheet(*window, *sheet,
                                                QStringLiteral("close-run-tab-%1.png").arg(QString::fromStdString(name))));
            }
            QTest::keyClick(sheet, key == Qt::Key_unknown ? Qt::Key_Escape : key);
            ASSERT_TRUE(waitUntil([&] { return !window->closeSurfaceSheet(); }));
            EXPECT_TRUE(hasSurface(tab));
            ASSERT_TRUE(ownServices.revozev.run(tab));
            EXPECT_EQ(*ownServices.revozev.run(tab), before);
            EXPECT_EQ(ownServices.revozev.canRevive(tab), c.resumable);
        }
        QTest::mouseClick(closeButton(tab), Qt::LeftButton);
        CloseSurfaceSheet *sheet = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (sheet = window->closeSurfaceSheet()) && sheet->isVisible(); }));
        QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("closeSurfaceClose")), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !hasSurface(tab) && !ownServices.revozev.run(tab); }));
    }
}

// "Close tab" from a tab row's menu, for each kind of tab: the program stays up and the tab is
// gone after a restart. A tab showing a live shell asks the tab bar's question first; the
// shell runs on in the background.
TEST_F(RailMenus, CloseTabFromATabRowsMenu)
{
    ASSERT_TRUE(writeFile(project.path + QStringLiteral("/NOTES.md"), "# Notes\n"));
    const QUuid empty = store->ensureTerminalSurface(project.id).id;
    const QUuid chat = store->openSurface(SurfaceKind::chat, QStringLiteral("Chat"), std::nullopt, project, false);
    const QUuid file = store->openFile(QStringLiteral("NOTES.md"), QStringLiteral("NOTES.md"), project, false);
    store->newWorkspaceTab(project);
    const QUuid shellTab = store->activeSurface(project.id)->id;
    SessionController *shell = terminalSession();
    ASSERT_TRUE(shell && shell->isLive());
    ASSERT_TRUE(store->surfaceTrees().value(shellTab).leafID(shell->id())) << "the shell is in its own tab";

    const struct {
        const char *kind;
        QUuid tab;
        bool asks;
    } cases[] = {{"chat", chat, false}, {"file", file, false}, {"live shell", shellTab, true},
                 {"terminal with an empty pane, the last tab", empty, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        RailSurfaceRow *tabRow = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (tabRow = row(project.id, c.tab)) && tabRow->isVisible(); }));
        ASSERT_TRUE(choose(tabRow, QPoint(80, 13), L("shell.tab.close")));
        if (c.asks) {
            CloseSurfaceSheet *sheet = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (sheet = window->closeSurfaceSheet()) && sheet->isVisible(); }));
            EXPECT_TRUE(hasSurface(c.tab)) << "closed before the answer";
            QTest::keyClick(sheet, Qt::Key_Return);
        }
        ASSERT_TRUE(waitUntil([&] { return !hasSurface(c.tab) && !row(project.id, c.tab); }));
    }
    EXPECT_TRUE(shell->isLive()) << "a tab's close stops no session";

    restart();
    for (const QUuid &tab : {empty, chat, file, shellTab})
        EXPECT_FALSE(hasSurface(tab));
}

// A Background row's "Close session" of a live shell asks in the window's close-session sheet;
// Escape and Return keep the shell and its row.
TEST_F(RailMenus, CloseSessionFromABackgroundRowsMenuAsksFirst)
{
    SessionController *shell = terminalSession();
    ASSERT_TRUE(shell && shell->isLive());
    const auto leaf = store->activeTree(project.id).leafID(shell->id());
    ASSERT_TRUE(leaf.has_value());
    store->hideFromPane(*leaf, project.id);
    RailSessionRow *row = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const auto rows = section(project.id)->sessionRows();
        return !rows.empty() && (row = rows.front())->isVisible();
    }));

    ASSERT_TRUE(choose(row, QPoint(80, 13), L("sidebar.closeSession")));
    CloseSessionSheet *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window->closeSessionSheet()) && sheet->isVisible(); }));
    EXPECT_EQ(store->sessionPendingClose(), shell);
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !window->closeSessionSheet(); }));
    EXPECT_TRUE(shell->isLive());

    // Return keeps it too: the process and its scrollback go only on the sheet's button.
    ASSERT_TRUE(choose(section(project.id)->sessionRows().front(), QPoint(80, 13), L("sidebar.closeSession")));
    ASSERT_TRUE(waitUntil([&] { return (sheet = window->closeSessionSheet()) && sheet->isVisible(); }));
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !window->closeSessionSheet(); }));
    EXPECT_EQ(store->sessionPendingClose(), nullptr);
    EXPECT_TRUE(shell->isLive());
    ASSERT_EQ(section(project.id)->sessionRows().size(), 1u);
    EXPECT_EQ(section(project.id)->sessionRows().front()->session(), shell);
}

// A view whose item goes while its menu is open (the tab closed, the session hidden, from
// elsewhere) takes its menu with it: nothing is chosen and nothing is freed twice.
TEST_F(RailMenus, AViewThatGoesWhileItsMenuIsOpenTakesTheMenuWithIt)
{
    ASSERT_TRUE(writeFile(project.path + QStringLiteral("/NOTES.md"), "# Notes\n"));
    enum class Where { railTab, tabBar, paneHeader };
    for (const Where where : {Where::railTab, Where::tabBar, Where::paneHeader}) {
        SCOPED_TRACE(int(where));
        const QUuid keep = store->ensureTerminalSurface(project.id).id;
        SessionController *shell = nullptr;
        QUuid tab;
        if (where == Where::paneHeader) {
            shell = terminalSession();
            ASSERT_TRUE(shell && shell->isLive());
        } else {
            tab = store->openFile(QStringLiteral("NOTES.md"), QStringLiteral("NOTES.md"), project, false);
        }
        QWidget *view = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            view = nullptr;
            if (where == Where::railTab) {
                view = row(project.id, tab);
            } else if (where == Where::tabBar) {
                for (SurfaceTab *each : window->findChildren<SurfaceTab *>())
                    if (each->meta().id == tab && each->isVisible())
                        view = each;
            } else {
                for (PaneHeader *each : window->findChildren<PaneHeader *>())
                    if (each->isVisible() && each->title() == shell->displayTitle())
                        view = each;
            }
            return view && view->isVisible();
        }));
        QPointer<QWidget> watched(view);
        QPointer<QMenu> menu;
        ASSERT_TRUE(rightClick(view, QPoint(view->width() / 3, view->height() / 2), [&](QMenu *open, QWindow *, QPoint) {
            menu = open;
            if (where == Where::paneHeader) {
                if (const auto leaf = store->activeTree(project.id).leafID(shell->id()))
                    store->hideFromPane(*leaf, project.id);
            } else {
                store->closeSurface(tab, project);
            }
            // Closed by hand only if it outlived its view.
            QTimer::singleShot(200, open, &QMenu::close);
        }));
        ASSERT_TRUE(waitUntil([&] { return !menu && !watched; }));
        if (where == Where::paneHeader) {
            EXPECT_TRUE(shell->isLive()) << "hidden, not closed";
            store->closeSession(shell);
        } else {
            EXPECT_FALSE(hasSurface(tab));
        }
        EXPECT_TRUE(hasSurface(keep));
        QCoreApplication::processEvents();
    }
}

} // namespace
} // namespace kavrit::test
