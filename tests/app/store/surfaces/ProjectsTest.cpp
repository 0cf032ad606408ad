/*
 * Takes the store through the life of a project: editing, reordering, collapsing, selecting,
 * removing and running setup commands in it. The fixture supplies the store, a first project and
 * the services behind it, and `saves` tells whether a call led to a write of the state file. The
 * tests therefore check each edit twice, once in memory and once for its effect on disk. The
 * removal test also follows what hangs on a project, namely sessions, processes, web views and
 * chat states, and uses a second project to show that neighbours are left alone.
 */
#include "tests/app/store/surfaces/FakeWebView.h"
#include "tests/support/StoreFixture.h"

#include "app/services/chat/surface/ChatSurfaceStateStore.h"

#include <QDir>

#include <csignal>

namespace kavrit {
namespace {

using ProjectsTest = test::StoreFixture;

TEST_F(ProjectsTest, ProjectEditsAreSavedAndComeBackAfterARestart)
{
    // The fixture has already added one project, so the list starts as project, second, third, and
    // the third one gets colour index 2.
    const Project second = store->addProject(projectFolder("second"));
    const Project third = store->addProject(projectFolder("third"));
    EXPECT_EQ(third.colorIndex, 2);

    // Five changes are expected from eight calls: the four edits that save, plus the colour drag,
    // which is announced but not written. The unchanged name, the blank name and the move onto
    // itself announce nothing.
    auto projectChanges = test::record(store.get(), &AppStore::projectsChanged);
    EXPECT_TRUE(saves([&] { store->renameProject(project, QStringLiteral("  api  ")); }));
    EXPECT_FALSE(saves([&] { store->renameProject(project.id, QStringLiteral("api")); }));
    EXPECT_FALSE(saves([&] { store->renameProject(project.id, QStringLiteral("   ")); }));
    EXPECT_TRUE(saves([&] { store->setProjectCustomColor(second.id, QStringLiteral("#336699"), true); }));
    // A colour the colour picker is still dragging through is not written yet.
    EXPECT_FALSE(saves([&] { store->setProjectCustomColor(third.id, QStringLiteral("#112233"), false); }));
    // Picking a palette colour also drops the custom one, so the dragged #112233 must be absent
    // after the restart.
    EXPECT_TRUE(saves([&] { store->setProjectColor(third.id, 5); }));
    // The order becomes second, third, project: a project moved down the list lands behind its
    // target. Surface tabs differ here, as they land in front of theirs.
    EXPECT_TRUE(saves([&] { store->moveProject(project.id, third.id); }));
    EXPECT_FALSE(saves([&] { store->moveProject(project.id, project.id); }));
    EXPECT_EQ(projectChanges->size(), 5u);

    EXPECT_FALSE(store->allProjectsCollapsed());
    EXPECT_TRUE(saves([&] { store->setAllProjectsCollapsed(true); }));
    EXPECT_TRUE(store->allProjectsCollapsed());
    // Reopening one project is enough to make the "all collapsed" answer false. It leaves project
    // and third as the collapsed set that has to come back below.
    EXPECT_TRUE(saves([&] { store->toggleProjectCollapsed(second.id); }));
    EXPECT_FALSE(store->allProjectsCollapsed());

    // The old store is destroyed before the new one is made, so the values checked from here on
    // come from the state file and not from memory.
    store.reset();
    store = makeStore();
    ASSERT_EQ(store->projects().size(), 3);
    EXPECT_EQ(store->projects().at(0).id, second.id);
    EXPECT_EQ(store->projects().at(1).id, third.id);
    EXPECT_EQ(store->projects().at(2).name, "api");
    EXPECT_EQ(store->projects().at(0).customColorHex, "#336699");
    EXPECT_EQ(store->projects().at(1).colorIndex, 5);
    EXPECT_EQ(store->projects().at(1).customColorHex, std::nullopt);
    EXPECT_EQ(store->collapsedProjects(), (QSet<QUuid>{project.id, third.id}));
}

TEST_F(ProjectsTest, RemovingAProjectEndsItsSessionsAndRetiresItsSurfaces)
{
    // This project and its session are the control group: both must survive the removal of the
    // other project.
    const Project other = store->addProject(projectFolder("other"));
    SessionController *kept = store->startSession(SessionKind::shell, other, QStringLiteral("sleep 30"), {});
    QPointer<SessionController> shell = terminalSession();
    liveSession();
    const QUuid browser = store->openSurface(SurfaceKind::browser, "Browser", "https://a.test", project, false);
    const QUuid chatSurface = store->showSurfaceInPane(SurfaceKind::chat, "Chat", std::nullopt, project.id);
    test::FakeWebView view;
    // The view is registered under the browser surface's ID, which is how the removal finds the
    // view it has to shut down.
    ownServices.webStore.setView(browser, &view);
    ownServices.chatSurfaceStates.setState(chatSurface, ChatSurfaceStateStore::State{});
    // The IDs are copied now because the project's surface list is empty after the removal, and
    // the leftover trees and focus entries could no longer be looked up.
    const std::vector<QUuid> gone = surfaceIDs();
    ASSERT_TRUE(test::waitUntil([&] { return shell->childProcessGroup().has_value(); }));
    // The process group is read while the session still exists. Waiting comes first because the
    // child process may not have started yet.
    const qint64 group = *shell->childProcessGroup();

    EXPECT_TRUE(saves([&] { store->closeAndRemoveProject(project.id); }));
    EXPECT_FALSE(store->project(project.id));
    EXPECT_EQ(store->sessions(), QList<SessionController *>{kept});
    EXPECT_TRUE(store->sessions(project.id).isEmpty());
    EXPECT_TRUE(store->surfaces(project.id).empty());
    for (const QUuid &id : gone) {
        EXPECT_FALSE(store->surfaceTrees().contains(id));
        EXPECT_FALSE(store->focusedPanes().contains(id));
    }
    // The order counts: loading stops and the delegate is detached before the page content is
    // replaced.
    EXPECT_EQ(view.calls, (QStringList{"stop", "noDelegate", "html:"}));
    EXPECT_FALSE(ownServices.chatSurfaceStates.states().contains(chatSurface));
    EXPECT_TRUE(store->project(other.id));
    EXPECT_FALSE(store->surfaces(other.id).empty());
    // The shell's processes were stopped (for good once the session object is gone).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Signal 0 delivers nothing and just asks whether the target exists. The negative number
    // addresses the whole process group, so the call fails once no member is left.
    EXPECT_TRUE(test::waitUntil([&] { return ::kill(static_cast<pid_t>(-group), 0) != 0; }));
    // Its folder stays on disk.
    EXPECT_TRUE(QDir(project.path).exists());
}

TEST_F(ProjectsTest, SelectingAProjectKeepsItsSelectedSessionElseTakesItsFocusedPanes)
{
    const Project other = store->addProject(projectFolder("other"));
    SessionController *a = liveSession();
    SessionController *b = liveSession();
    const QUuid left = QUuid::createUuid();
    const QUuid right = QUuid::createUuid();
    // A tree can be set only on an existing surface; without this line the next call would be
    // dropped.
    store->ensureTerminalSurface(project.id);
    store->setActiveTree(test::pair(PaneAxis::horizontal, left, a->id(), right, b->id()), project.id);

    // A session of the project that is selected stays so, whatever the focused pane shows.
    store->select(a);
    // The focus moves to the pane of b while a stays selected, so the two rules would give
    // different answers here.
    store->setFocusedLeaf(right, project.id);
    store->setShowSettings(true);
    store->select(project);
    EXPECT_EQ(store->selectedSessionID(), a->id());
    EXPECT_FALSE(store->isOverlayShown());

    // Coming from another project: the session of the focused pane. A project without
    // surfaces gets its workspace on selection.
    ASSERT_TRUE(store->surfaces(other.id).empty());
    store->select(other);
    // The other project has no sessions, so the selection is empty and the way back to the first
    // project has to rely on its focused pane.
    EXPECT_FALSE(store->selectedSessionID());
    ASSERT_TRUE(store->terminalSurface(other.id));
    EXPECT_EQ(store->activeSurface(other.id)->id, store->terminalSurface(other.id)->id);
    store->select(project);
    EXPECT_EQ(store->selectedSessionID(), b->id());

    // A focused pane that is empty selects nothing, even with sessions in other panes.
    store->setActiveTree(test::pair(PaneAxis::horizontal, left, a->id(), right, std::nullopt), project.id);
    store->setFocusedLeaf(right, project.id);
    // The detour is needed: b is still selected and belongs to this project, so selecting the
    // project directly would keep it.
    store->select(other);
    store->select(project);
    EXPECT_FALSE(store->selectedSessionID());
}

TEST_F(ProjectsTest, SetupCommandsRunQuotedInOneHomeProject)
{
    store->setShowDiscover(true);
    // The argument holds a quote and a semicolon, the characters that would end the word or start
    // a second command if they reached the shell unquoted.
    SessionController *first = store->runInSetupProject({QStringLiteral("echo"), QStringLiteral("it's; rm -rf x")},
                                                        QStringLiteral("Install"));
    ASSERT_TRUE(first);
    EXPECT_FALSE(store->showDiscover());
    SessionController *second = store->runInSetupProject({QStringLiteral("true")}, QStringLiteral("Again"));
    ASSERT_TRUE(second);

    // Both runs must land in the same project, recognised by the home directory as its path, so
    // exactly one is counted.
    int setups = 0;
    for (const Project &p : store->projects())
        if (p.path == QDir::homePath()) {
            ++setups;
            EXPECT_EQ(p.name, "Setup");
            EXPECT_EQ(first->projectID(), p.id);
            EXPECT_EQ(second->projectID(), p.id);
        }
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(first->kind(), SessionKind::service);
    EXPECT_EQ(first->userTitle(), "Install");
    // Every argument is one shell word: nothing in it is read by the shell.
    EXPECT_EQ(first->command(), QStringLiteral("'echo' 'it'\\''s; rm -rf x'"));
    // The echoed text shows the quoting at work. For the inner quote the word is closed, an
    // escaped quote is added and the word is opened again, so it's becomes 'it'\''s'.
    EXPECT_TRUE(test::waitUntil([&] { return first->screenLines(40).contains(QStringLiteral("it's; rm -rf x")); }))
        << first->screenLines(40).join(u'|').toStdString();
    // Without a command there is nothing to start, and the result is null.
    EXPECT_FALSE(store->runInSetupProject({}, QStringLiteral("Nothing")));
}

} // namespace
} // namespace kavrit
