/*
 * Checks how a store built by the fixture creates, places, counts, saves and closes sessions.
 * Tests register a temporary project folder, start terminals or chats through the store, then read
 * back its selection, pane trees, surface records and usage counts. The session pointers they get
 * stay under the store's control: closing one drops it from the store at once, while the object
 * itself goes when its deferred deletion is delivered. Child processes start and end on their own
 * time, so checks on them poll with waitUntil, whereas checks on store state follow the call
 * directly.
 */
#include "tests/support/StoreFixture.h"

#include "app/base/FeatureUsage.h"
#include "app/services/mcp/ClaudeFolderTrust.h"
#include "app/services/sessions/SessionController.h"
#include "core/base/WorkspaceJson.h"
#include "tests/support/FakeTools.h"


#include <QCoreApplication>
#include <QPointer>

#include <cerrno>
#include <csignal>

namespace kavrit::test {
namespace {

using SessionsTest = StoreTest;

TEST_F(SessionsTest, StartingSessionsFillsThenSplitsPanesAndSelectsTheNewest)
{
    auto store = makeStore();
    const Project project = store->addProject(projectFolder("one"));
    store->setPaneArea(QSizeF(1200, 800));
    // Collapsing the project and opening the settings first gives the later checks something to
    // prove: starting a session must undo both.
    store->setProjectCollapsed(project.id, true);
    store->setShowSettings(true);

    SessionController *first = store->startSession(SessionKind::shell, project, QStringLiteral("sleep 30"), {});
    SessionController *second = store->startSession(SessionKind::shell, project, QStringLiteral("sleep 30"), {});
    ASSERT_EQ(store->sessions().size(), 2);
    EXPECT_EQ(store->sessions().at(0), first);
    EXPECT_EQ(store->sessions().at(1), second);
    EXPECT_EQ(store->selectedSessionID(), second->id());
    EXPECT_EQ(store->selectedProjectID(), project.id);
    EXPECT_FALSE(store->showSettings());
    EXPECT_FALSE(store->collapsedProjects().contains(project.id));
    const PaneNode tree = store->activeTree(project.id);
    // The first terminal fills the empty tree and the second splits it, so two sessions give two
    // leaves, with the focus on the newer one.
    EXPECT_EQ(tree.leafIDs().size(), 2u);
    EXPECT_TRUE(tree.leafID(first->id()));
    EXPECT_EQ(store->focusedLeaf(project.id), tree.leafID(second->id()));
    EXPECT_EQ(store->usageCounts().value("shell"), 2);
    EXPECT_EQ(first->projectPath(), project.path);
}

// A codex terminal started while the tools' probe still reads the version waits for it, then
// starts with what that version takes: codex 0.154.0 (a stand-in that refuses "--no-daemon" as
// it does) runs without the flag, in its sign-in session too.
TEST_F(SessionsTest, ACodexTerminalStartsWithTheArgumentsItsVersionTakes)
{
    FakeTools fake(env);
    const QString codex = fake.login + QStringLiteral("/codex");
    ASSERT_TRUE(QFile::copy(QStringLiteral(KAVRIT_FIXTURES_DIR "/bin/old-codex/codex"), codex));
    // The folder of the copied codex goes in front of the existing PATH, so a lookup by name meets
    // it before any codex installed on the machine.
    ScopedEnv path("PATH", (fake.login + u':').toUtf8() + qgetenv("PATH"));
    // Declared before the store, which gets only a pointer to it: locals are destroyed in reverse
    // order, so the manager outlives the store.
    ToolsManager tools(fake.options());
    AppStore::Services services;
    services.tools = &tools;
    auto store = makeStore(false, services);
    const Project project = store->addProject(projectFolder("one"));

    // The probe is started but not waited for. Both sessions are made before anything here waits,
    // so each has to cope with a version that is still unknown.
    tools.probeTools();
    SessionController *plain = store->startSession(SessionKind::codex, project, std::nullopt, {});
    store->setSelectedProjectID(project.id);
    // Signing in adds a session of its own to the store, which is why the list then holds two and
    // its last entry is the login.
    store->login(*agentTool(QStringLiteral("codex")));
    ASSERT_EQ(store->sessions().size(), 2);
    SessionController *login = store->sessions().last();
    for (SessionController *s : {plain, login}) {
        // The view gets a size first, so that a session without a process group is one held back
        // for the version and not for want of a laid out terminal.
        s->terminalView()->resize(1200, 600);
        EXPECT_FALSE(s->processGroupID()) << "started before its version was read";
    }
    // The screen is a list of lines and contains compares whole entries. The plain session must
    // therefore show a line that ends at the colon, and the sign-in session one that ends in
    // "login".
    for (const auto &[s, started] : {std::pair{plain, "old codex started:"}, std::pair{login, "old codex started: login"}}) {
        EXPECT_TRUE(waitUntil([&] { return s->screenLines(20).contains(QString::fromLatin1(started)); }))
            << s->screenLines(20).join(u'\n').toStdString();
        // The expected line could also come from a process that then quit, so the session must
        // still be running after it.
        EXPECT_FALSE(s->hasExited()) << s->failureText().toStdString();
    }
    EXPECT_EQ(tools.version(QStringLiteral("codex")), QStringLiteral("codex-cli 0.154.0"));
    for (SessionController *s : store->sessions())
        store->closeSession(s);
}

TEST_F(SessionsTest, APresetMakesACustomSessionWithItsCommandAndName)
{
    auto store = makeStore();
    const Project project = store->addProject(projectFolder("one"));
    const AgentSpec preset{QUuid::createUuid(), QStringLiteral("Reviewer"), QStringLiteral("sleep 30"),
                           QStringLiteral("eye"), QStringLiteral("FF8800")};
    // The call asks for claude and a command of its own while also passing a preset. The preset
    // wins on both: the session is custom and runs "sleep 30", not "ignored".
    SessionController *s =
        store->startSession(SessionKind::claude, project, QStringLiteral("ignored"), QString(), std::nullopt, preset);
    EXPECT_EQ(s->kind(), SessionKind::custom);
    EXPECT_EQ(s->command(), "sleep 30");
    EXPECT_EQ(s->userTitle(), "Reviewer");
    EXPECT_EQ(store->usageCounts().value("custom"), 1);
    // The kind asked for must not be counted besides the one that was made; value gives 0 for a
    // key that is absent.
    EXPECT_EQ(store->usageCounts().value("claude"), 0);
    // Saved for the restore with its preset's id.
    const auto restorable = store->restorableSessions().value(project.id);
    ASSERT_EQ(restorable.size(), 1u);
    EXPECT_EQ(restorable.front().customAgentID, preset.id);
}

// A run's worker belongs to its run, which resumes it: it is no session the next start brings
// back. Shown from the rail, it opens its own terminal in a tab, never joins the user's panes.
TEST_F(SessionsTest, AnOrchestratorWorkerIsNotRestoredAndOpensItsOwnTerminal)
{
    auto store = makeStore();
    const Project project = store->addProject(projectFolder("one"));
    SessionController *own = store->startSession(SessionKind::shell, project, QStringLiteral("sleep 30"), {});
    const QUuid run = QUuid::createUuid();
    SessionController *worker = store->startWorkerSession(SessionKind::shell, project, QStringLiteral("sleep 30"),
                                                          QStringLiteral("Revozev \u00B7 a"), project.path, run);
    EXPECT_TRUE(store->isWorkerSession(worker->id()));
    const auto restorable = store->restorableSessions().value(project.id);
    // The store runs two sessions at this point, yet only the user's own is offered for restoring.
    ASSERT_EQ(restorable.size(), 1u);
    EXPECT_EQ(restorable.front().sessionID, own->id());

    // A copy of the tree, taken while the user's terminal is in front, to compare with the tree
    // that is active after the worker is selected.
    const PaneNode before = store->activeTree(project.id);
    store->select(worker);
    EXPECT_NE(store->activeTree(project.id), before);
    EXPECT_TRUE(store->activeTree(project.id).leafID(worker->id()));
    // Selecting the worker changed which tree is active. The user's terminal is absent from the
    // new one, so the worker was not split into its panes.
    EXPECT_FALSE(store->activeTree(project.id).leafID(own->id()));
    EXPECT_EQ(store->selectedSessionID(), std::optional<QUuid>(worker->id()));
}

TEST_F(SessionsTest, AWorktreeTabDecidesTheFolderUnlessOneIsGiven)
{
    auto store = makeStore();
    const Project project = store->addProject(projectFolder("one"));
    const QString worktree = projectFolder("one-wt");
    store->openWorkspaceSurface(project.id, QStringLiteral("Isolated"), AppStore::Worktree{worktree, "feature"});
    // No folder is passed, so the session takes that of the active tab, the worktree, and not the
    // project's path.
    SessionController *inWorktree = store->startSession(SessionKind::shell, project, QStringLiteral("sleep 30"), {});
    EXPECT_EQ(inWorktree->projectPath(), worktree);
    const QString elsewhere = projectFolder("elsewhere");
    // The worktree tab is still active here, but a folder passed by the caller comes before the
    // tab's.
    SessionController *explicitDir =
        store->startSession(SessionKind::shell, project, QStringLiteral("sleep 30"), {}, elsewhere);
    EXPECT_EQ(explicitDir->projectPath(), elsewhere);
    // A session outside the project folder keeps its folder in the saved state.
    for (const auto &entry : store->restorableSessions().value(project.id))
        EXPECT_TRUE(entry.workingDirectory);
}

TEST_F(SessionsTest, SpawningAChatSessionLeavesSelectionAndPanesAlone)
{
    auto store = makeStore();
    const Project project = store->addProject(projectFolder("one"));
    // With the history showing beforehand, the check below proves that spawning leaves the current
    // view open, unlike startSession, which closes the settings.
    store->setShowHistory(true);
    // Records and trees are captured before the spawn and compared whole afterwards, so an added
    // tab, a renamed one or a changed split would all show up.
    const auto metasBefore = store->surfaceMetas();
    const auto treesBefore = store->surfaceTrees();
    SessionController *s = store->spawnSession(SessionKind::codex, std::nullopt, project);
    EXPECT_TRUE(s->isChat());
    EXPECT_FALSE(store->selectedSessionID());
    EXPECT_TRUE(store->showHistory());
    EXPECT_EQ(store->surfaceMetas(), metasBefore);
    EXPECT_EQ(store->surfaceTrees(), treesBefore);
    // The chat has no place on screen yet, but it still counts as a use of its kind.
    EXPECT_EQ(store->usageCounts().value("codex"), 1);
}

// What a session takes of a clone's own claude files (its mode, model, effort) waits for
// claude's trust, in a chat and in a terminal alike; after the yes a chat takes them, and so
// does a later session there.
TEST_F(SessionsTest, AClonesOwnClaudeSettingsCountOnlyOnceClaudeTrustsIt)
{
    // It must outlive the store, which is handed its address, so it is declared first. It works on
    // the fixture's home folder, the same one the user's settings are written to below.
    ClaudeFolderTrust trust(env.home());
    AppStore::Services services = ownServices.forStore();
    services.claudeTrust = &trust;
    auto store = makeStore(false, services);
    const Project project = store->addProject(projectFolder("clone"));
    // The user's file sets the model alone. The clone's file sets model, effort and mode, each to
    // a value that differs from what holds without it, so a single setting leaking through early
    // breaks the comparison.
    ASSERT_TRUE(writeFile(env.home() + QStringLiteral("/.claude/settings.json"), R"({"model": "sonnet"})"));
    ASSERT_TRUE(writeFile(project.path + QStringLiteral("/.claude/settings.json"),
                          R"({"model": "opus", "effortLevel": "low", "permissions": {"defaultMode": "acceptEdits"}})"));
    using Settings = std::tuple<std::optional<QString>, std::optional<QString>, std::optional<QString>>;
    const auto settings = [](const SessionController *s) {
        return Settings{s->permissionMode(), s->modelName(), s->effortLevel()};
    };
    // Only "sonnet" comes from the user's file; "default" and "high" are what a session reports
    // when no file that counts names a mode or an effort.
    const Settings users{QStringLiteral("default"), QStringLiteral("sonnet"), QStringLiteral("high")};
    const Settings clones{QStringLiteral("acceptEdits"), QStringLiteral("opus"), QStringLiteral("low")};

    // Both sessions must start before the trust is given, as they show what an untrusted clone
    // yields.
    const SessionController *terminal = store->startSession(SessionKind::claude, project, QStringLiteral("sleep 30"), {});
    SessionController *chat = store->spawnSession(SessionKind::claude, std::nullopt, project);
    EXPECT_EQ(settings(terminal), users);
    EXPECT_EQ(settings(chat), users);

    // No value comes back when the trust is taken. The chat that is already running then changes
    // in place, without being started again.
    EXPECT_EQ(store->trustChatFolder(chat->id()), std::nullopt);
    EXPECT_EQ(settings(chat), clones);
    // Sessions started after the yes, terminal and chat, have the clone's values from the
    // beginning.
    EXPECT_EQ(settings(store->startSession(SessionKind::claude, project, QStringLiteral("sleep 30"), {})), clones);
    EXPECT_EQ(settings(store->spawnSession(SessionKind::claude, std::nullopt, project)), clones);
}

TEST_F(SessionsTest, ACommentSessionOpensOneChatTabAndSendsThePrompt)
{
    auto store = makeStore();
    const Project project = store->addProject(projectFolder("one"));
    store->startCommentSession(SessionKind::claude, QStringLiteral("Why this line?"), QStringLiteral("Review"),
                               false, project);
    ASSERT_EQ(store->sessions().size(), 1);
    SessionController *s = store->sessions().front();
    const auto metas = store->surfaceMetas().value(project.id);
    // The project had no surface before, so exactly one record shows that the chat did not bring a
    // terminal tab along.
    ASSERT_EQ(metas.size(), 1u);
    EXPECT_EQ(metas.front().kind, SurfaceKind::chat);
    // The tab finds its session through the payload, which holds the session's id as text in the
    // form the saved workspace uses.
    EXPECT_EQ(metas.front().payload, WorkspaceJson::uuidText(s->id()));
    EXPECT_EQ(store->activeSurfaceID().value(project.id), metas.front().id);
    // The chat comes to the front as the active surface, not as the selected session, so the
    // selection stays empty.
    EXPECT_FALSE(store->selectedSessionID());
    EXPECT_EQ(store->usageCounts().value("claude"), 1);
    EXPECT_EQ(featureUseCount("diff_comment"), 1);
}

TEST_F(SessionsTest, ACommentChatWorksInTheFolderItIsGiven)
{
    auto store = makeStore();
    const Project project = store->addProject(projectFolder("one"));
    const QString worktree = projectFolder("one-wt");
    store->openWorkspaceSurface(project.id, QStringLiteral("Isolated"), AppStore::Worktree{worktree, "feature"});
    // A diff tab of the worktree asks; the project's own tab is active by then.
    store->openWorkspaceSurface(project.id, QStringLiteral("Main"), std::nullopt);
    // The folder passed here has to beat the active "Main" tab, which has no worktree.
    store->startCommentSession(SessionKind::claude, QStringLiteral("Why?"), QStringLiteral("Review"), false, project, worktree);
    SessionController *s = store->sessions().back();
    EXPECT_EQ(s->projectPath(), worktree);
    const auto active = store->activeSurface(project.id);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->kind, SurfaceKind::chat);
    EXPECT_EQ(active->worktreePath, worktree);
    // The call passes only a path. The branch matches the one paired with that path when the
    // "Isolated" tab was opened, so the new tab carries both.
    EXPECT_EQ(active->worktreeBranch, QStringLiteral("feature"));
}

// The empty pane's "Open terminal" opens a terminal there, not the launcher.
TEST_F(SessionsTest, TheEmptyPanesTerminalStartsAShellInThatPane)
{
    auto store = makeStore();
    const Project project = store->addProject(projectFolder("one"));
    SessionController *s = store->openShellInPane(project);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(store->showLauncher());
    EXPECT_EQ(s->kind(), SessionKind::shell);
    EXPECT_TRUE(store->activeTree(project.id).leafID(s->id()));
    EXPECT_EQ(store->activeSurface(project.id)->kind, SurfaceKind::terminal);
    // No pane may be left waiting for a choice once the shell has taken its place.
    EXPECT_FALSE(store->pendingPane());
    s->terminate();
}

TEST_F(SessionsTest, ChatListsKeepTheirNewestEntries)
{
    auto store = makeStore();
    const Project project = store->addProject(projectFolder("one"));
    const QUuid chat = store->showSurfaceInPane(SurfaceKind::chat, QStringLiteral("Chat"), std::nullopt, project.id);
    // Reads the surface afresh at each call, since a copy kept from before would miss later edits.
    // It dereferences the result, so the chat surface must exist in this project.
    const auto meta = [&] { return *store->embeddedSurface(chat, project.id); };

    // Thirteen transcripts, 0 to 12, go into a list that keeps 12: number 0 falls out and
    // /t/1.jsonl becomes the oldest, at the front.
    for (int i = 0; i < 13; ++i)
        store->recordChatHistory(QStringLiteral("/t/%1.jsonl").arg(i), SessionKind::claude, chat, project.id);
    ASSERT_EQ(meta().chatHistory->size(), 12u);
    EXPECT_EQ(meta().chatHistory->front().transcriptPath, "/t/1.jsonl");
    // This path is already the newest entry and now comes with another kind; the list stays at 12.
    store->recordChatHistory(QStringLiteral("/t/12.jsonl"), SessionKind::codex, chat, project.id);
    EXPECT_EQ(meta().chatHistory->size(), 12u);

    store->recordModelMark(std::nullopt, QStringLiteral("opus"), chat, project.id);
    store->recordModelMark(QStringLiteral("other"), QStringLiteral("opus"), chat, project.id);
    EXPECT_EQ(meta().chatModelMarks->size(), 1u);
    // The same rule with a limit of 40: notes 0 to 40 are 41, so "note 0" is dropped and "note 1"
    // leads.
    for (int i = 0; i < 41; ++i)
        store->addChatNote(QStringLiteral("note %1").arg(i), chat, project.id);
    EXPECT_EQ(meta().chatNotes->size(), 40u);
    EXPECT_EQ(meta().chatNotes->front().text, "note 1");

    // Edits of a surface the project does not hold change nothing and save nothing.
    const QByteArray saved = readFile(statePath());
    // First an unknown surface in a known project, then a known surface under an unknown project.
    // The state file must stay the same byte for byte after both.
    store->addChatNote(QStringLiteral("lost"), QUuid::createUuid(), project.id);
    store->pinSurface(chat, QUuid::createUuid());
    EXPECT_EQ(readFile(statePath()), saved);
}

TEST_F(SessionsTest, ClosingASessionStopsItAndClearsItsPanes)
{
    auto store = makeStore();
    const Project project = store->addProject(projectFolder("one"));
    SessionController *s = store->startSession(SessionKind::shell, project, QStringLiteral("sleep 30"), {});
    // A second surface beside the terminal's, so the loop below also covers a tab that never held
    // the session.
    store->openSurface(SurfaceKind::file, QStringLiteral("a.txt"), QStringLiteral("/tmp/a.txt"), project, false);
    // The id is copied now because the session object is deleted before the test ends.
    const QUuid id = s->id();
    // The child starts some time after the session, and its group has to be read before closing,
    // while the session can still tell it.
    ASSERT_TRUE(waitUntil([&] { return s->childProcessGroup().has_value(); }));
    const qint64 group = *s->childProcessGroup();
    store->closeSession(s);
    EXPECT_FALSE(store->session(id));
    EXPECT_FALSE(store->selectedSessionID());
    // Every surface of the project has a tree, and none names the session.
    ASSERT_EQ(store->surfaces(project.id).size(), 2u);
    for (const SurfaceMeta &meta : store->surfaces(project.id)) {
        ASSERT_TRUE(store->surfaceTrees().contains(meta.id));
        EXPECT_FALSE(store->surfaceTrees().value(meta.id).leafID(id));
    }
    EXPECT_EQ(featureUseCount("session_close"), 1);
    // Its running time is counted under its kind.
    EXPECT_GT(QSettings().value("usage.sessionSeconds").toMap().value("shell").toDouble(), 0.0);
    // An interactive login shell ignores SIGTERM while it reads its start-up files; the
    // session's end on the next turn of the event loop kills the group for good.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A negative pid addresses the whole process group and signal 0 only tests for it. The call
    // fails once no process of the group can be signalled.
    EXPECT_TRUE(waitUntil([&] { return ::kill(static_cast<pid_t>(-group), 0) != 0; }));
}

TEST_F(SessionsTest, ClosingTheSelectedSessionSelectsTheNewestLeftOfAnyProject)
{
    auto store = makeStore();
    const Project one = store->addProject(projectFolder("one"));
    const Project two = store->addProject(projectFolder("two"));
    SessionController *a = store->spawnSession(SessionKind::claude, std::nullopt, one);
    SessionController *b = store->spawnSession(SessionKind::claude, std::nullopt, two);
    SessionController *c = store->spawnSession(SessionKind::claude, std::nullopt, one);
    // Spawned chats do not select themselves, so the selection has to be made by hand.
    store->select(c);
    store->closeSession(c);
    // Left are a, in the same project, and b, in the other one. b was started later and wins, so
    // age decides and not the project.
    EXPECT_EQ(store->selectedSessionID(), b->id());
    // Closing one that is not selected leaves the selection alone.
    store->closeSession(a);
    EXPECT_EQ(store->selectedSessionID(), b->id());
    store->closeSession(b);
    EXPECT_FALSE(store->selectedSessionID());
}

TEST_F(SessionsTest, AClosedSessionWhoseChildIgnoresTermIsKilledAndReaped)
{
    auto store = makeStore();
    const Project project = store->addProject(projectFolder("one"));
    // The shell ignores TERM and HUP, a setting its sleep children inherit, and loops for ever, so
    // nothing short of a forced kill ends the group.
    SessionController *s = store->startSession(SessionKind::shell, project,
                                               QStringLiteral("trap '' TERM HUP; while :; do sleep 0.1; done"), {});
    ASSERT_TRUE(waitUntil([&] { return s->childProcessGroup().has_value(); }));
    const qint64 group = *s->childProcessGroup();
    // A QPointer turns null when its object is destroyed, which lets the test see the deletion
    // without touching a dead session.
    const QPointer<SessionController> weak(s);
    store->closeSession(s);
    // The session goes on the next turn without waiting for its child; the child is killed
    // and reaped afterwards, so its group disappears (a zombie would keep it).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(weak.isNull());
    // kill can fail for other reasons, such as missing permission; ESRCH alone says that no
    // process of the group is left.
    EXPECT_TRUE(waitUntil([&] { return ::kill(static_cast<pid_t>(-group), 0) != 0 && errno == ESRCH; }));
}

TEST_F(SessionsTest, TheStoreFollowsTheSessionsSignals)
{
    auto store = makeStore();
    const Project project = store->addProject(projectFolder("one"));
    store->setPaneArea(QSizeF(1200, 800));
    SessionController *first = store->startSession(SessionKind::shell, project, QStringLiteral("sleep 30"), {});
    SessionController *second = store->startSession(SessionKind::shell, project, QStringLiteral("sleep 30"), {});
    // Recording begins after both sessions have started, so signals sent during the start do not
    // count towards the sizes checked below.
    const auto focusRequests = record(store.get(), &AppStore::terminalFocusRequested);
    const auto notifications = record(store.get(), &AppStore::attentionNotificationRequested);
    const auto changes = record(store.get(), &AppStore::projectChangesRequested);

    // The focused view's session becomes the selected one, in its pane.
    first->reportFocus();
    EXPECT_EQ(store->selectedSessionID(), first->id());
    EXPECT_EQ(store->focusedLeaf(project.id), store->activeTree(project.id).leafID(first->id()));
    // Only the selected session's host takes the keyboard focus when it attaches.
    second->reportHostAttached();
    // The second host attached while the first session was selected and asked for nothing. This
    // call makes the one request, and the id shows whose it is.
    first->reportHostAttached();
    ASSERT_EQ(focusRequests->size(), 1u);
    EXPECT_EQ(std::get<0>(focusRequests->front()), first->id());
    // A session in the background that needs the user is notified.
    second->setNeedsAttention(true);
    // The second session counts as background here because the focus report above moved the
    // selection to the first.
    ASSERT_EQ(notifications->size(), 1u);
    EXPECT_EQ(notifications->front(), std::make_tuple(second->id(), project.id));
    second->reportTranscriptGrowth();
    ASSERT_EQ(changes->size(), 1u);
    EXPECT_EQ(std::get<0>(changes->front()), project.id);

    // A closed session reaches the store no more.
    store->closeSession(second);
    // The closed session can still be used: its deletion is deferred and no events have been
    // processed since. It emits as before, but the store no longer passes the signal on, so the
    // count stays at 1.
    second->reportTranscriptGrowth();
    EXPECT_EQ(changes->size(), 1u);
}

TEST_F(SessionsTest, SlashCommandsAreStoredPerKindAndSaved)
{
    auto store = makeStore();
    const Project project = store->addProject(projectFolder("one"));
    SessionController *s = store->spawnSession(SessionKind::claude, std::nullopt, project);
    s->reportSlashCommands({QStringLiteral("/review"), QStringLiteral("/clear")});
    EXPECT_EQ(store->knownSlashCommands().value("claude"), (QStringList{"/review", "/clear"}));
    // Writes the state out before the second store is made, which reads what the first one saved.
    store->flushState();
    auto reloaded = makeStore();
    // The order has to survive as well, since lists compare entry by entry.
    EXPECT_EQ(reloaded->knownSlashCommands().value("claude"), (QStringList{"/review", "/clear"}));
}

} // namespace
} // namespace kavrit::test
