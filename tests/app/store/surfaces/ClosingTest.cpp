/*
 * Exercises what closing a tab, a pane or a whole workspace does to the store's surfaces, pane
 * trees and sessions, and to the services beside them. closeSurface acts at once, while
 * requestCloseSurface may leave a pending request that confirmSurfaceClose carries out, its flag
 * choosing whether the worktree is deleted too. Sessions outlive the tabs that showed them unless
 * their worktree is thrown away. Git work and the end of a process come later than the call that
 * causes them, so those tests wait for a condition instead of checking right away.
 */
#include "tests/app/store/surfaces/FakeWebView.h"
#include "tests/support/StoreFixture.h"
#include "app/base/AgentFolders.h"

#include "app/base/NoticeBoard.h"
#include "app/services/chat/surface/ChatSurfaceStateStore.h"
#include "app/services/history/HistoryService.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/base/L10n.h"
#include "app/services/sessions/SessionController.h"
#include "tests/support/GitRepo.h"
#include "tests/core/orchestrator/PlanFixtures.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QThreadPool>
#include <QSettings>

#include <csignal>

namespace kavrit {
namespace {

using ClosingTest = test::StoreFixture;

// Delivers what is queued on the event loop, such as work that a close puts off until after it has
// returned.
void drainEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

TEST_F(ClosingTest, ClosingATabActivatesItsNeighbour)
{
    struct Case {
        const char *name;
        int active;
        int closed;
        std::optional<int> expected;
    };
    // The numbers index three tabs 0, 1 and 2. Closing active 1 moves to its right neighbour 2.
    // Closing active 2 finds nothing on the right and falls back to 1. Closing inactive 0 leaves 1
    // active.
    for (const Case &c : {Case{"active middle", 1, 1, 2}, Case{"active last", 2, 2, 1},
                          Case{"inactive first", 1, 0, 1}}) {
        SCOPED_TRACE(c.name);
        QDir().mkpath(env.path(c.name));
        // A project of its own for each case keeps the tabs of earlier cases out of the count and
        // the neighbour choice.
        const Project p = store->addProject(env.path(c.name));
        std::vector<QUuid> ids;
        for (int i = 0; i < 3; ++i)
            ids.push_back(store->openSurface(SurfaceKind::diff, QString::number(i), std::nullopt, p, false));
        store->activateSurface(ids[static_cast<std::size_t>(c.active)], p);
        store->closeSurface(ids[static_cast<std::size_t>(c.closed)], p);
        EXPECT_EQ(store->surfaces(p.id).size(), 2u);
        EXPECT_EQ(store->activeSurface(p.id)->id, ids[static_cast<std::size_t>(*c.expected)]);
    }

    const QUuid only = store->openSurface(SurfaceKind::diff, "only", std::nullopt, project, false);
    store->closeSurface(only, project);
    // With the last tab gone the project's entry leaves the map, so a reader must expect a missing
    // key and not a null id.
    EXPECT_FALSE(store->activeSurfaceID().contains(project.id));
    EXPECT_FALSE(store->activeSurface(project.id));
}

TEST_F(ClosingTest, ClosingATerminalTabTakesItsPaneSurfacesButNoSession)
{
    store->setPaneArea(QSizeF(2400, 1200));
    const QUuid first = store->ensureTerminalSurface(project.id).id;
    store->openWorkspaceSurface(project.id, "second", std::nullopt);
    // Opening the second tab activated it, so the sessions, chat and browser below go into its
    // tree. The first tab stays behind as the one to fall back on.
    const QUuid terminal = *active();
    SessionController *a = terminalSession();
    SessionController *b = terminalSession();
    store->ensureSessionShown(a, project.id, true);
    store->ensureSessionShown(b, project.id, true);
    const QUuid chat = store->showSurfaceInPane(SurfaceKind::chat, "Chat", std::nullopt, project.id);
    const QUuid browser = store->showSurfaceInPane(SurfaceKind::browser, "Browser", std::nullopt, project.id);
    test::FakeWebView view;
    ownServices.webStore.setView(browser, &view);
    ownServices.chatSurfaceStates.setState(chat, ChatSurfaceStateStore::State{});
    // Selects a session shown in the tab about to close, so that a close which touched the
    // selection would show up below.
    store->select(b);

    EXPECT_TRUE(saves([&] { store->closeSurface(terminal, project); }));
    // The chat and the browser are surfaces of their own, merely shown inside the terminal's tree.
    // They have to leave the list with it, or they would remain with no pane to show them.
    EXPECT_EQ(surfaceIDs(), std::vector<QUuid>{first});
    EXPECT_EQ(active(), first);
    for (const QUuid &gone : {terminal, chat, browser})
        EXPECT_FALSE(store->surfaceTrees().contains(gone));
    // The order is part of the check: loading is stopped, then the delegate is taken away, and
    // only then is the html replaced.
    EXPECT_EQ(view.calls, (QStringList{"stop", "noDelegate", "html:"}));
    EXPECT_FALSE(ownServices.chatSurfaceStates.states().contains(chat));
    EXPECT_TRUE(store->session(a->id()) && a->isLive());
    EXPECT_TRUE(store->session(b->id()) && b->isLive());
    EXPECT_EQ(store->selectedSessionID(), b->id());

    // A session of the closed tab can be shown again.
    store->select(a);
    // Selecting a session that no pane shows puts it into the tree of the active tab, which is now
    // the first one.
    EXPECT_EQ(treeOf(first).contentIDs(), std::vector<QUuid>{a->id()});
}

TEST_F(ClosingTest, ClosingABrowserTabRetiresItsPage)
{
    const QUuid left = store->openSurface(SurfaceKind::diff, "l", std::nullopt, project, false);
    const QUuid browser = store->openSurface(SurfaceKind::browser, "Browser", "https://a.test", project, false);
    const QUuid right = store->openSurface(SurfaceKind::diff, "r", std::nullopt, project, false);
    store->activateSurface(browser, project);
    test::FakeWebView view;
    ownServices.webStore.setView(browser, &view);

    store->closeSurface(browser, project);
    // The same number of calls as for a browser embedded in a pane: a page in a tab of its own is
    // retired as well.
    EXPECT_EQ(view.calls.size(), 3);
    EXPECT_FALSE(ownServices.webStore.contains(browser));
    EXPECT_EQ(active(), right);
    (void)left;
}

TEST_F(ClosingTest, ClosingAnEmbeddedChatEmptiesItsPane)
{
    const QUuid terminal = store->ensureTerminalSurface(project.id).id;
    const QUuid chat = store->showSurfaceInPane(SurfaceKind::chat, "Chat", std::nullopt, project.id);
    // The leaf is the pane and its content is what the pane shows. Keeping the leaf's id lets the
    // test tell an emptied pane from a removed or replaced one.
    const QUuid leaf = *treeOf(terminal).leafID(chat);
    ownServices.chatSurfaceStates.setState(chat, ChatSurfaceStateStore::State{});

    EXPECT_TRUE(saves([&] { store->closeSurface(chat, project); }));
    EXPECT_FALSE(hasSurface(chat));
    EXPECT_EQ(treeOf(terminal).leafIDs(), std::vector<QUuid>{leaf});
    // Unlike closing a whole terminal tab, closing the embedded surface keeps the tree and its
    // pane, now without content.
    EXPECT_FALSE(treeOf(terminal).contentID(leaf));
    EXPECT_EQ(active(), terminal);
    EXPECT_FALSE(ownServices.chatSurfaceStates.states().contains(chat));
}

TEST_F(ClosingTest, ClosablePaneIsTheFocusedOneUnlessItIsThePlainLastPane)
{
    store->setPaneArea(QSizeF(1600, 900));
    const QUuid terminal = store->ensureTerminalSurface(project.id).id;
    EXPECT_FALSE(store->closablePane(project.id));   // one empty pane

    SessionController *s = liveSession();
    store->ensureSessionShown(s, project.id, true);
    EXPECT_FALSE(store->closablePane(project.id));   // one pane with a session

    const QUuid browser = store->showSurfaceInPane(SurfaceKind::browser, "Browser", std::nullopt, project.id);
    // Showing the browser split off a second pane and gave it the focus, so that pane is the one
    // to close.
    EXPECT_EQ(store->closablePane(project.id), treeOf(terminal).leafID(browser));   // two panes: the focused

    // Swaps the tree for a single leaf holding the browser. A lone pane can be closed when it
    // shows an embedded surface, but not when it is empty or shows a session, as the two checks
    // above have it.
    store->setActiveTree(PaneNode::leaf(QUuid::createUuid(), browser), project.id);
    EXPECT_EQ(store->closablePane(project.id), treeOf(terminal).leafIDs().front());
    // The close command takes that pane, which closes the browser; the tab stays.
    store->closeCurrent();
    EXPECT_FALSE(hasSurface(browser));
    EXPECT_TRUE(hasSurface(terminal));
}

TEST_F(ClosingTest, RequestClosesAtOnceUnlessAWorktreeIsAtStake)
{
    const QUuid plain = store->openSurface(SurfaceKind::diff, "", std::nullopt, project, false);
    // This tab has no worktree and shows no session, so the request closes it without leaving
    // anything pending.
    store->requestCloseSurface(plain, project);
    EXPECT_FALSE(hasSurface(plain));
    EXPECT_FALSE(store->surfacePendingClose());

    store->openWorkspaceSurface(project.id, "iso", AppStore::Worktree{"/wt", "topic"});
    // Opened while a worktree tab is active, the diff takes over that worktree. This is why a
    // plain diff asks here, and why its request carries the path and branch.
    const QUuid diff = store->openSurface(SurfaceKind::diff, "  ", std::nullopt, project, false);
    // Asking changes only the pending request, which is not part of what the store saves.
    EXPECT_FALSE(saves([&] { store->requestCloseSurface(diff, project); }));
    EXPECT_TRUE(hasSurface(diff));
    ASSERT_TRUE(store->surfacePendingClose());
    const SurfaceCloseRequest request = *store->surfacePendingClose();
    EXPECT_EQ(request, (SurfaceCloseRequest{diff, project.id, store->tabTitle(surface(diff)), SurfaceKind::diff, "/wt", "topic"}));

    // A title comes from the tab's title, else its payload.
    const QUuid file = store->openFile("/src/main.c", "", project, true);
    // The diff's request is still pending, and this one takes its place: there is one pending
    // request for the store, not one for each tab.
    store->requestCloseSurface(file, project);
    EXPECT_EQ(store->surfacePendingClose()->title, "main.c");

    // A tab with its default title is named in the user's language, as its tab shows it, a
    // chat's too.
    store->setSurfacePendingClose(std::nullopt);
    L10n::shared().setPreference(QStringLiteral("ja"));
    store->openWorkspaceSurface(project.id, QStringLiteral("Workspace"), AppStore::Worktree{"/wt-ja", "ja"});
    const QUuid workspace = *active();
    store->requestCloseSurface(workspace, project);
    EXPECT_EQ(store->surfacePendingClose()->title, QString::fromUtf8("ワークスペース"));
    const QUuid chat = store->openSurface(SurfaceKind::chat, QStringLiteral("Chat"), std::nullopt, project, false);
    EXPECT_EQ(store->tabTitle(surface(chat)), QString::fromUtf8("チャット"));
    // The language is shared by the whole process, so it has to be set back or later tests would
    // see Japanese titles.
    L10n::shared().setPreference(QStringLiteral("en"));

    // A surface that has gone closes nothing and, nothing having changed, writes nothing.
    EXPECT_FALSE(saves([&] { store->requestCloseSurface(QUuid::createUuid(), project); }));
    // The two workspace tabs, the diff, the file and the chat. None of the requests made for them
    // was confirmed, so all are still open.
    EXPECT_EQ(surfaceIDs().size(), 5u);
}

TEST_F(ClosingTest, ATabShowingLiveSessionsAsksWhileTheSettingIsOnAndTheyRunOn)
{
    store->setPaneArea(QSizeF(2400, 1200));
    store->ensureTerminalSurface(project.id);
    std::vector<SessionController *> live;
    // Both passes add to live, three sessions each, so the check after the loop covers sessions
    // whose tabs closed at once and those whose tabs asked first.
    for (const bool confirm : {false, true}) {
        QSettings().setValue(QStringLiteral("confirmSessionClose"), confirm);
        // A workspace tab with a shell in its pane, one whose pane shows a chat with its
        // session, and a chat tab with its session.
        std::vector<std::pair<const char *, QUuid>> tabs;
        store->openWorkspaceSurface(project.id, "shell", std::nullopt);
        tabs.emplace_back("shell in a pane", *active());
        live.push_back(terminalSession());
        store->ensureSessionShown(live.back(), project.id, false);
        store->openWorkspaceSurface(project.id, "embedding", std::nullopt);
        tabs.emplace_back("chat in a pane", *active());
        const QUuid embedded = store->showSurfaceInPane(SurfaceKind::chat, "Chat", std::nullopt, project.id);
        live.push_back(liveSession());
        // A chat is tied to its session by its payload, which holds the session's id as text.
        // Without it the tab would have no live session to ask about.
        store->setSurfacePayload(live.back()->id().toString(), embedded, project.id);
        tabs.emplace_back("chat tab", store->openSurface(SurfaceKind::chat, "Chat", std::nullopt, project, false));
        live.push_back(liveSession());
        store->setSurfacePayload(live.back()->id().toString(), tabs.back().second, project.id);

        for (const auto &[name, tab] : tabs) {
            SCOPED_TRACE(std::string(name) + (confirm ? ", asking" : ", not asking"));
            store->requestCloseSurface(tab, project);
            EXPECT_EQ(store->surfacePendingClose().has_value(), confirm);
            // With the setting off the tab is gone already. With it on the tab stays until the
            // request is confirmed.
            EXPECT_EQ(hasSurface(tab), confirm);
            if (confirm) {
                EXPECT_EQ(store->surfacePendingClose()->surfaceID, tab);
                // No worktree is involved, so the live session alone is the reason for asking.
                EXPECT_EQ(store->surfacePendingClose()->worktreePath, std::nullopt);
                EXPECT_EQ(store->surfacePendingClose()->title, store->tabTitle(surface(tab)));
                store->confirmSurfaceClose(false);
                EXPECT_FALSE(hasSurface(tab));
            }
        }
    }
    // What the tabs showed runs on in the background.
    for (SessionController *s : live)
        EXPECT_TRUE(store->session(s->id()) && s->isLive());

    // A tab whose shell has ended closes at once.
    store->openWorkspaceSurface(project.id, "ended", std::nullopt);
    const QUuid endedTab = *active();
    // The setting is still on from the last pass of the loop, so the missing question below can
    // only come from the shell having ended.
    SessionController *ended = store->startSession(SessionKind::shell, project, QStringLiteral("true"), {});
    store->ensureSessionShown(ended, project.id, false);
    // The command exits by itself, but the controller learns of it later. A request made before
    // that would still find a live session and ask.
    ASSERT_TRUE(test::waitUntil([&] { return !ended->isLive(); }));
    store->requestCloseSurface(endedTab, project);
    EXPECT_FALSE(store->surfacePendingClose());
    EXPECT_FALSE(hasSurface(endedTab));
}

TEST_F(ClosingTest, DeletingAWorktreeStopsWhatRunsInItFirst)
{
    test::GitRepo repo;
    const Project git = store->addProject(repo.path());
    const QString folder = env.path("wt");
    bool ok = false;
    repo.git({"worktree", "add", "-q", "-b", "topic", folder}, &ok);
    ASSERT_TRUE(ok);
    store->openWorkspaceSurface(git.id, "iso", AppStore::Worktree{folder, "topic"});
    const QUuid iso = store->activeSurface(git.id)->id;
    // Same project, but started in the repository's own folder. It shows that sessions are stopped
    // by the folder they work in and not by their project.
    SessionController *outside = store->startSession(SessionKind::shell, git, "sleep 30", {}, repo.path());
    // A child that ignores the polite requests holds the removal until it is killed.
    SessionController *inside = store->startSession(
        SessionKind::shell, git, "trap '' TERM HUP; echo ar''med; while :; do sleep 0.1; done", {});
    // No folder was passed, so the session took the worktree of the active tab. The rest of the
    // test depends on it.
    ASSERT_EQ(inside->projectPath(), folder);
    // The shell joins ar''med into "armed", so the echoed command line cannot match, only the
    // output. Since echo runs after trap, seeing the word means the signals are already ignored.
    ASSERT_TRUE(test::waitUntil([&] { return inside->screenLines(40).join(u'\n').contains("armed"); }));
    // Read while the session is alive, because the group is probed after the store has let the
    // session go.
    const qint64 group = *inside->childProcessGroup();

    store->requestCloseSurface(iso, git);
    ASSERT_TRUE(store->surfacePendingClose());
    store->confirmSurfaceClose(true);
    // The session leaves the store at once, although its process may still be running and holding
    // up the removal.
    EXPECT_FALSE(store->session(inside->id()));
    EXPECT_EQ(store->session(outside->id()), outside);

    std::optional<bool> aliveAtRemoval;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            if (QFileInfo::exists(folder))
                return false;
            // Probed at the first poll that finds the folder gone. Signal 0 delivers nothing and
            // only reports whether a target exists, and the negative number addresses the whole
            // process group, children included.
            aliveAtRemoval = ::kill(static_cast<pid_t>(-group), 0) == 0;
            return true;
        },
        10000));
    // Compared with false and not merely negated, so that a probe that never ran fails as well.
    EXPECT_EQ(aliveAtRemoval, false);
    // The branch may go a little after the folder, since git refuses to delete one that a worktree
    // has checked out. It gets a wait of its own.
    EXPECT_TRUE(test::waitUntil([&] { return repo.git({"branch", "--list", "topic"}).isEmpty(); }));
    EXPECT_TRUE(outside->isLive());
}

// Throwing a workspace away from one of its tabs takes every other tab on its worktree (a
// second workspace tab, a chat opened from it): none is left working in the project folder.
TEST_F(ClosingTest, ThrowingAWorkspaceAwayTakesEveryTabOnItsWorktree)
{
    test::GitRepo repo;
    const Project git = store->addProject(repo.path());
    const QString folder = env.path("wt");
    bool ok = false;
    repo.git({"worktree", "add", "-q", "-b", "kavrit/fix-login", folder}, &ok);
    ASSERT_TRUE(ok);
    // The one tab without a worktree, and the only one that may be left at the end.
    store->openWorkspaceSurface(git.id, "main", std::nullopt);
    const QUuid main = store->activeSurface(git.id)->id;
    const AppStore::Worktree worktree{folder, "kavrit/fix-login"};
    store->openWorkspaceSurface(git.id, "Fix login", worktree);
    const QUuid first = store->activeSurface(git.id)->id;
    store->openWorkspaceSurface(git.id, "Fix login", worktree);
    // The chat is given no folder. It takes the worktree of the active tab, which the assert on
    // the last surface confirms.
    store->openSurface(SurfaceKind::chat, "Chat", std::nullopt, git, false);
    ASSERT_EQ(store->surfaces(git.id).size(), 4u);
    ASSERT_EQ(store->surfaces(git.id).back().worktreePath, folder);

    store->activateSurface(first, git);
    store->requestCloseSurface(first, git);
    store->confirmSurfaceClose(true);
    // Waits for both conditions together, so the test does not depend on whether the folder or the
    // tabs go first.
    ASSERT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(folder) && store->surfaces(git.id).size() == 1; }, 10000));
    EXPECT_EQ(store->surfaces(git.id).front().id, main);
    EXPECT_FALSE(store->surfaces(git.id).front().worktreePath);
}

// Looks a surface up by id and hands back a copy, which stays readable when the store changes its
// list. An empty result means that the project no longer has the tab.
std::optional<SurfaceMeta> surfaceOf(const AppStore &store, const QUuid &surfaceID, const QUuid &projectID)
{
    for (const SurfaceMeta &meta : store.surfaces(projectID))
        if (meta.id == surfaceID)
            return meta;
    return std::nullopt;
}

// A chat of a worktree, its transcript where the CLI writes it.
struct WorktreeChat {
    QUuid surface;
    // Not owned here. The store drops the session when the workspace is discarded, so the tests
    // copy its id beforehand.
    SessionController *session = nullptr;
    QString transcript;
};

// Needs a tab on the folder to be active, because neither the surface nor the session is told
// where to work: both take it from that tab. The transcript is then written to the path the
// session itself reports, so that the store and the history look for it in the same place.
WorktreeChat chatOn(AppStore &store, const Project &project, const QString &folder)
{
    WorktreeChat chat;
    chat.surface = store.openSurface(SurfaceKind::chat, QStringLiteral("Chat"), std::nullopt, project, false);
    chat.session = store.spawnSession(SessionKind::claude, std::nullopt, project);
    store.setSurfacePayload(chat.session->id().toString(QUuid::WithoutBraces).toUpper(), chat.surface, project.id);
    EXPECT_EQ(chat.session->projectPath(), folder);
    EXPECT_TRUE(chat.session->transcriptPath());
    chat.transcript = chat.session->transcriptPath().value_or(QString());
    EXPECT_TRUE(test::writeFile(
        chat.transcript,
        QStringLiteral("{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"add a notes page\"},"
                       "\"uuid\":\"u-1\",\"timestamp\":\"2026-12-20T10:00:00Z\",\"cwd\":\"%1\",\"sessionId\":\"s-1\"}\n")
            .arg(folder)
            .toUtf8()));
    return chat;
}

// The road: a shell and a chat in a worktree's tab, the worktree removed outside with
// git's own "worktree remove --force". Throwing it away prunes what git keeps, deletes the
// branch, ends its sessions, closes its tabs and says what it did; the chat's words stay in
// History. A failure leaves the sessions and tabs as they were, and says why on the board.
TEST_F(ClosingTest, AWorkspaceRemovedOutsideGoesWithItsTabsAndSessionsAndItsChatStaysInHistory)
{
    // The store is built anew with this board in its services, so that the test can read the
    // notices. The other services remain the fixture's.
    NoticeBoard board;
    AppStore::Services services = ownServices.forStore();
    services.notices = &board;
    store = makeStore(false, services);
    test::GitRepo repo;
    const Project git = store->addProject(repo.path());
    const QString folder = env.path("wt");
    bool ok = false;
    repo.git({"worktree", "add", "-q", "-b", "kavrit/notes", folder}, &ok);
    ASSERT_TRUE(ok);
    store->openWorkspaceSurface(git.id, "Notes", AppStore::Worktree{folder, "kavrit/notes"});
    const QUuid tab = store->activeSurface(git.id)->id;
    SessionController *shell = store->startSession(SessionKind::shell, git, "sleep 30", {});
    ASSERT_EQ(shell->projectPath(), folder);
    const WorktreeChat chat = chatOn(*store, git, folder);
    const QUuid shellID = shell->id(), chatID = chat.session->id();
    // The shell and the chat's session both count as working in the folder, so both have to end
    // with it.
    EXPECT_EQ(store->sessionNamesWorkingIn(folder).size(), 2);
    repo.git({"worktree", "remove", "--force", folder}, &ok);
    ASSERT_TRUE(ok);

    // A branch checked out in the project folder cannot be deleted: the worktree goes, the
    // branch stays, and the board says so.
    repo.git({"checkout", "-q", "kavrit/notes"}, &ok);
    ASSERT_TRUE(ok);
    // Filled by the callback, which may come well after discardWorkspace has returned.
    std::optional<WorktreeService::Discarded> done;
    QObject caller;
    store->discardWorkspace(git, folder, QStringLiteral("kavrit/notes"), &caller,
                            [&](const WorktreeService::Discarded &d) { done = d; });
    ASSERT_TRUE(test::waitUntil([&] { return done.has_value(); }, 10000));
    // Removal and failure are reported apart: the worktree can be gone and the result still name a
    // failure, here that of the branch.
    EXPECT_TRUE(done->removed);
    EXPECT_TRUE(done->folderWasGone);
    EXPECT_EQ(done->failure, WorktreeService::Discarded::Failure::branch);
    // A single notice for the whole discard, with the branch name filled into its text.
    ASSERT_EQ(board.notices().size(), 1);
    EXPECT_EQ(board.notices().first().text(), L10n::format(L("workspace.discard.failed.branch"), {"kavrit/notes"}));
    EXPECT_FALSE(store->session(shellID));
    EXPECT_FALSE(store->session(chatID));
    for (const SurfaceMeta &meta : store->surfaces(git.id))
        EXPECT_NE(meta.worktreePath, folder) << meta.title.toStdString();
    EXPECT_FALSE(surfaceOf(*store, tab, git.id));
    // Discarding ends the session but leaves its transcript file alone, and the history below is
    // built from that file.
    EXPECT_TRUE(QFileInfo::exists(chat.transcript));

    // What was said is in History still.
    QDir().mkpath(env.dataDir());
    HistoryService history(AgentFolders::shared(), env.dataDir() + QStringLiteral("/history.json"), [] { return QLocale(QLocale::English); });
    history.refresh();
    ASSERT_TRUE(test::waitUntil([&] {
        // Waiting for the pool finishes the background reading, but the rows are looked at only
        // once indexing has ended too. The whole check is repeated until the transcript turns up.
        QThreadPool::globalInstance()->waitForDone();
        return !history.indexing()
               && std::any_of(history.rows().begin(), history.rows().end(),
                              [&](const HistoryService::Row &row) { return row.record.filePath == chat.transcript; });
    }));
}

// Thrown away while its folder is there, and git fails: its sessions were stopped first, but a
// chat left on it still shows what was said.
TEST_F(ClosingTest, AChatWhoseWorkspaceCouldNotBeThrownAwayKeepsItsThread)
{
    test::GitRepo repo;
    const Project git = store->addProject(repo.path());
    // A folder git does not know as a worktree: "worktree remove" refuses it.
    const QString folder = env.path("not-a-worktree");
    ASSERT_TRUE(QDir().mkpath(folder));
    store->openWorkspaceSurface(git.id, "Notes", AppStore::Worktree{folder, "kavrit/notes"});
    const WorktreeChat chat = chatOn(*store, git, folder);
    const QUuid chatID = chat.session->id();
    std::optional<WorktreeService::Discarded> done;
    QObject caller;
    store->discardWorkspace(git, folder, QStringLiteral("kavrit/notes"), &caller,
                            [&](const WorktreeService::Discarded &d) { done = d; });
    ASSERT_TRUE(test::waitUntil([&] { return done.has_value(); }, 10000));
    // The folder was not removed, so the chat tab stays, yet the session is gone because it was
    // stopped before git was asked.
    EXPECT_FALSE(done->removed);
    EXPECT_EQ(done->failure, WorktreeService::Discarded::Failure::remove);
    EXPECT_FALSE(done->detail.isEmpty()) << "git's words";
    EXPECT_FALSE(store->session(chatID));
    const std::optional<SurfaceMeta> left = surfaceOf(*store, chat.surface, git.id);
    ASSERT_TRUE(left);
    // With no session left to ask, the tab itself must remember the transcript. Its history holds
    // one entry with the path, from which the thread can still be shown.
    ASSERT_TRUE(left->chatHistory);
    ASSERT_EQ(left->chatHistory->size(), 1u);
    EXPECT_EQ(left->chatHistory->front().transcriptPath, chat.transcript);
}

// An orchestrator tab asks while its run holds work: a plan at its gate (and the brief it came
// from), blocks built and not merged at the final gate, agents at work, a run to resume. A run
// that ended closes with its board at once.
TEST_F(ClosingTest, OrchestratorTabAsksWhileItsRunHoldsWork)
{
    RevozevService &service = ownServices.revozev;
    struct Case {
        std::optional<RevozevRunPhase> phase;
        bool asks;
        bool resumable = false;  // launched: Resume would bring it back
    };
    // Cancelled appears twice: with no plan adopted it closes at once, while with a plan and an
    // integration branch it can be resumed and therefore asks.
    for (const Case &c : {Case{RevozevRunPhase::running, true}, Case{RevozevRunPhase::planGate, true},
                          Case{RevozevRunPhase::finalGate, true}, Case{RevozevRunPhase::interrupted, true},
                          Case{RevozevRunPhase::done, false}, Case{RevozevRunPhase::cancelled, false},
                          Case{RevozevRunPhase::cancelled, true, true}, Case{RevozevRunPhase::failed, true, true},
                          Case{std::nullopt, false}}) {
        SCOPED_TRACE(c.phase ? RevozevRunPhases::toRaw(*c.phase).toStdString() + (c.resumable ? " resumable" : "")
                             : std::string("no run"));
        // Clears what an earlier case may have left pending, so that the check below speaks for
        // this case alone.
        store->setSurfacePendingClose(std::nullopt);
        const QUuid id = store->openRevozev(project.id);
        if (c.phase) {
            RevozevRunState run = test::revozevRunIn(*c.phase);
            if (c.resumable) {
                run.adopt(test::plan({test::block("a")}));
                // Set again after adopt, so that the run is in the case's phase whatever adopt
                // does to it.
                run.phase = *c.phase;
                run.integrationBranch = QStringLiteral("kavrit/revozev-build-it");
            }
            service.insertRun(id, run);
        }
        store->requestCloseSurface(id, project);
        EXPECT_EQ(store->surfacePendingClose().has_value(), c.asks);
        EXPECT_EQ(hasSurface(id), c.asks);
        if (!c.asks && c.phase) {
            // The run ends with its tab, shortly after the close.
            EXPECT_TRUE(service.run(id));
            drainEvents();
            EXPECT_FALSE(service.run(id));
        }
        if (c.asks) {
            // Once confirmed, the run goes with its tab even in a phase that holds work, again
            // only after the queued events are delivered.
            store->confirmSurfaceClose(false);
            EXPECT_FALSE(hasSurface(id));
            drainEvents();
            EXPECT_FALSE(service.run(id));
        }
    }
}

TEST_F(ClosingTest, ClosingAnUnknownSurfaceKeepsEverythingAndWritesNothing)
{
    const QUuid a = store->openSurface(SurfaceKind::diff, "a", std::nullopt, project, false);
    const QUuid b = store->openSurface(SurfaceKind::diff, "b", std::nullopt, project, false);
    // An id that matches no tab must not count as a change, so nothing is saved, and b stays
    // active as the tab opened last.
    EXPECT_FALSE(saves([&] { store->closeSurface(QUuid::createUuid(), project); }));
    EXPECT_EQ(surfaceIDs(), (std::vector<QUuid>{a, b}));
    EXPECT_EQ(active(), b);
}

} // namespace
} // namespace kavrit
