#include "tests/support/StoreFixture.h"

#include "app/services/agents/CustomAgentStore.h"
#include "app/services/notifications/Notifier.h"
#include "app/base/FeatureUsage.h"
#include "app/base/SessionText.h"
#include "app/services/sessions/SessionController.h"
#include "core/git/GitHead.h"
#include "core/base/WorkspaceJson.h"
#include "tests/support/GitRepo.h"
#include "tests/support/HeldLoginShell.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>

namespace kavrit::test {
namespace {

using LifecycleTest = StoreTest;

// Waits for the store's answer to a deferred termination.
template <typename Calls>
std::optional<bool> terminationAnswer(const Calls &calls, int timeoutMs)
{
    if (!waitUntil([&] { return !calls->empty(); }, timeoutMs))
        return std::nullopt;
    return std::get<0>(calls->at(0));
}

TEST_F(LifecycleTest, QuittingWithoutLiveSessionsTerminatesAtOnce)
{
    auto store = makeStore();
    const Project project = store->addProject(projectFolder("one"));
    SessionController *s = store->startSession(SessionKind::shell, project, QStringLiteral("exit 0"), {});
    ASSERT_TRUE(waitUntil([&] { return !s->isLive(); }));
    EXPECT_TRUE(store->liveSessionsForQuit().isEmpty());

    auto reply = record(store.get(), &AppStore::terminationReply);
    store->confirmQuit();
    EXPECT_TRUE(store->terminationStarted());
    EXPECT_EQ(terminationAnswer(reply, 2000), true);
}

TEST_F(LifecycleTest, QuittingStopsLiveSessionsAndKillsThoseThatIgnoreTheRequest)
{
    auto store = makeStore();
    const Project project = store->addProject(projectFolder("one"));
    SessionController *polite = store->startSession(SessionKind::shell, project, QStringLiteral("sleep 30"), {});
    SessionController *stubborn = store->startSession(
        SessionKind::shell, project, QStringLiteral("trap '' TERM HUP; echo ar''med; while :; do sleep 0.1; done"),
        QStringLiteral("stubborn"));
    ASSERT_TRUE(waitUntil([&] { return polite->childProcessGroup() && stubborn->childProcessGroup(); }));
    // The group is known at the fork; the request can only be ignored once the trap is set.
    ASSERT_TRUE(waitUntil([&] { return stubborn->screenLines(40).join(u'\n').contains(QStringLiteral("armed")); }));
    const qint64 stubbornGroup = *stubborn->childProcessGroup();
    EXPECT_EQ(store->liveSessionsForQuit().size(), 2);

    auto reply = record(store.get(), &AppStore::terminationReply);
    QElapsedTimer clock;
    clock.start();
    store->confirmQuit();
    // The saved state still lists both, so they come back next time.
    const QJsonArray restorable =
        QJsonDocument::fromJson(readFile(statePath())).object().value("restorable").toArray();
    ASSERT_EQ(restorable.size(), 2);
    EXPECT_EQ(restorable.at(1).toArray().size(), 2);

    EXPECT_EQ(terminationAnswer(reply, 5000), true);
    // Saves after the sessions ended still list them.
    store->saveState();
    store->flushState();
    EXPECT_EQ(QJsonDocument::fromJson(readFile(statePath())).object().value("restorable").toArray().at(1).toArray().size(),
              2);
    // The stubborn one held the quit until the deadline, then was killed.
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_TRUE(waitUntil([&] { return ::kill(static_cast<pid_t>(-stubbornGroup), 0) != 0; }));
    // A second preparation does nothing.
    store->prepareForTermination();
    EXPECT_EQ(reply->size(), 1u);
}

// A process that still runs: signal 0 reaches it and it is no zombie waiting to be reaped.
bool processRuns(qint64 pid)
{
    if (pid <= 1 || ::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype end = stat.lastIndexOf(')');
    return end < 0 || stat.mid(end + 2, 1) != "Z";
}

bool portAnswers(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    return probe.waitForConnected(1000);
}

// Quitting hangs up every terminal, as closing its window does: an interactive shell, which
// ignores SIGTERM, then ends the jobs it started with "&", and a server among them lets go
// of its port. The login shell of a shell session and a "bash -i" run as a command alike.
TEST_F(LifecycleTest, QuittingHangsUpTerminalsSoTheShellsBackgroundJobsEnd)
{
    auto store = makeStore();
    const Project project = store->addProject(projectFolder("one"));
    struct Job {
        SessionController *session;
        QString pidFile;
        quint16 port;
    };
    std::vector<Job> jobs;
    for (const std::optional<QString> &command : {std::optional<QString>(), std::optional<QString>("bash -i")}) {
        QTcpServer free;
        ASSERT_TRUE(free.listen(QHostAddress::LocalHost));
        const quint16 port = free.serverPort();
        free.close();
        const QString pidFile = env.path(QStringLiteral("job-%1.pid").arg(jobs.size()));
        SessionController *s = store->startSession(SessionKind::shell, project, command, {});
        s->sendInput(QStringLiteral("python3 -m http.server -b 127.0.0.1 %1 >/dev/null 2>&1 & echo $! > %2; sleep 3000 & echo $! >> %2\r")
                         .arg(port)
                         .arg(pidFile));
        jobs.push_back({s, pidFile, port});
    }
    std::vector<qint64> pids;
    const auto cleanup = qScopeGuard([&] {
        for (qint64 pid : pids)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    });
    for (const Job &job : jobs) {
        ASSERT_TRUE(waitUntil([&] { return portAnswers(job.port) && readFile(job.pidFile).count('\n') == 2; }, 20000))
            << job.session->screenLines(10).join(u'\n').toStdString();
        for (const QByteArray &line : readFile(job.pidFile).trimmed().split('\n')) {
            pids.push_back(line.toLongLong());
            ASSERT_TRUE(processRuns(pids.back()));
        }
    }

    auto reply = record(store.get(), &AppStore::terminationReply);
    store->confirmQuit();
    EXPECT_EQ(terminationAnswer(reply, 5000), true);
    for (qint64 pid : pids)
        EXPECT_TRUE(waitUntil([&] { return !processRuns(pid); })) << "job " << pid << " outlived the quit";
    for (const Job &job : jobs)
        EXPECT_FALSE(portAnswers(job.port));
}

TEST_F(LifecycleTest, CancellingTheQuitConfirmationAnswersNo)
{
    auto store = makeStore();
    auto reply = record(store.get(), &AppStore::terminationReply);
    store->setQuitReplyPending(true);
    store->setConfirmingQuit(true);
    store->answerQuitConfirmation(false);
    EXPECT_FALSE(store->confirmingQuit());
    EXPECT_FALSE(store->quitReplyPending());
    ASSERT_EQ(reply->size(), 1u);
    EXPECT_FALSE(std::get<0>(reply->at(0)));
    EXPECT_FALSE(store->terminationStarted());
}

TEST_F(LifecycleTest, RestoreStartsSavedSessionsAgainInTheirPanes)
{
    QUuid projectID;
    {
        auto store = makeStore();
        const Project project = store->addProject(projectFolder("one"));
        projectID = project.id;
        store->startSession(SessionKind::shell, project, QStringLiteral("sleep 30"), QStringLiteral("server"));
        store->saveState();
        store->flushState();
    }
    auto store = makeStore();
    ASSERT_EQ(store->pendingRestore().value(projectID).size(), 1u);
    store->beginRestoreIfPending();
    EXPECT_TRUE(store->restoreBegun());
    ASSERT_TRUE(waitUntil([&] { return store->sessions().size() == 1 && !store->restoreDrainRunning(); }, 8000));
    SessionController *s = store->sessions().front();
    EXPECT_EQ(s->userTitle(), "server");
    EXPECT_EQ(s->command(), "sleep 30");
    EXPECT_TRUE(store->activeTree(projectID).leafID(s->id()));
    EXPECT_EQ(featureUseCount("session_restore"), 1);
    EXPECT_TRUE(store->pendingRestore().isEmpty());
    // It runs once per launch.
    store->beginRestoreIfPending();
    EXPECT_EQ(store->sessions().size(), 1);
}

// Saved with another terminal tab in front, shells shown in the first tab keep no pane: the
// restore puts a pane's session back into the tab in front, which would be the wrong one.
TEST_F(LifecycleTest, ShellsOfATabNotInFrontComeBackIntoThatTabsPanes)
{
    QUuid projectID;
    QUuid first;
    QUuid front;
    std::vector<qint64> savedSlots;
    {
        auto store = makeStore();
        const Project project = store->addProject(projectFolder("one"));
        projectID = project.id;
        store->setPaneArea(QSizeF(1200, 800));
        store->startSession(SessionKind::shell, project, QStringLiteral("sleep 30"), QStringLiteral("first"));
        store->startSession(SessionKind::shell, project, QStringLiteral("sleep 30"), QStringLiteral("second"));
        ASSERT_EQ(store->activeTree(projectID).leafIDs().size(), 2u);
        first = store->terminalSurface(projectID)->id;
        store->openWorkspaceSurface(projectID, QStringLiteral("Other"), std::nullopt);
        front = store->terminalSurface(projectID)->id;
        ASSERT_NE(first, front);
        for (const RestorableSession &r : store->restorableSessions().value(projectID)) {
            EXPECT_EQ(r.visibleSurface, first) << r.title.toStdString();
            savedSlots.push_back(r.visibleSlot.value_or(-1));
        }
        EXPECT_EQ(savedSlots, (std::vector<qint64>{0, 1}));
        store->saveState();
        store->flushState();
    }
    auto store = makeStore();
    ASSERT_EQ(store->pendingRestore().value(projectID).size(), 2u);
    // While they start, the first tab's panes wait for them and the front tab's do not.
    const auto leaves = [&](const QUuid &surface) { return store->surfaceTrees().value(surface).leafIDs(); };
    ASSERT_EQ(leaves(first).size(), 2u);
    for (const QUuid &leaf : leaves(first))
        EXPECT_TRUE(store->paneAwaitsRestore(projectID, leaf));
    for (const QUuid &leaf : leaves(front))
        EXPECT_FALSE(store->paneAwaitsRestore(projectID, leaf));
    store->beginRestoreIfPending();
    ASSERT_TRUE(waitUntil([&] { return store->sessions().size() == 2 && !store->restoreDrainRunning(); }, 8000));
    EXPECT_EQ(store->terminalSurface(projectID)->id, front);
    const PaneNode firstTree = store->surfaceTrees().value(first);
    for (SessionController *s : store->sessions()) {
        EXPECT_FALSE(store->activeTree(projectID).leafID(s->id())) << s->userTitle().toStdString();
        EXPECT_TRUE(firstTree.leafID(s->id())) << s->userTitle().toStdString();
    }
    // The front tab shows none of them, so none is selected for it.
    EXPECT_FALSE(store->selectedSessionID());
}

// The records of the last run, written into the saved file as the previous run left them.
void writeRestorable(const QString &statePath, const QUuid &projectID, const std::vector<RestorableSession> &records)
{
    QJsonObject root = QJsonDocument::fromJson(readFile(statePath)).object();
    QJsonArray list;
    for (const RestorableSession &r : records)
        list.append(toJson(r));
    root.insert("restorable", QJsonArray{WorkspaceJson::uuidText(projectID), list});
    ASSERT_TRUE(writeFile(statePath, QJsonDocument(root).toJson()));
}

TEST_F(LifecycleTest, EachKindHasItsOwnResumeCommand)
{
    auto store = makeStore();
    const Project project = store->addProject(projectFolder("one"));
    const AgentSpec preset{QUuid::createUuid(), "Helper", "helper --go", "", ""};
    SessionController *custom = store->spawnSession(SessionKind::custom, preset, project);
    SessionController *service = store->startSession(SessionKind::service, project, QStringLiteral("sleep 30"), {});
    SessionController *shell = store->spawnSession(SessionKind::shell, std::nullopt, project);
    shell->setResumeID(QStringLiteral("abc"));   // a shell has nothing to resume, whatever it says
    struct Case {
        SessionKind kind;
        std::optional<QString> resumeID;
        std::optional<QString> command;
    };
    for (const Case &c : {Case{SessionKind::claude, "ab'c", "claude --resume 'ab'\\''c'"},
                          Case{SessionKind::codex, "0199-x", "codex resume '0199-x'"},
                          Case{SessionKind::gemini, "g1", "gemini --resume 'g1'"},
                          Case{SessionKind::claude, std::nullopt, std::nullopt},
                          Case{SessionKind::codex, QString(), std::nullopt}}) {
        SessionController *agent = store->spawnSession(c.kind, std::nullopt, project);
        agent->setResumeID(c.resumeID);
        EXPECT_EQ(AppStore::resumeCommand(*agent), c.command) << c.resumeID.value_or("none").toStdString();
    }
    EXPECT_EQ(AppStore::resumeCommand(*custom), "helper --go");
    EXPECT_EQ(AppStore::resumeCommand(*service), "sleep 30");
    EXPECT_EQ(AppStore::resumeCommand(*shell), std::nullopt);
}

TEST_F(LifecycleTest, AgentsResumeTheirConversationsAndGoneFoldersOrPresetsFallBack)
{
    // A stand-in agent CLI that notes how it was started and keeps running.
    const QString bin = env.path("bin");
    const QString started = env.path("claude-args");
    ASSERT_TRUE(writeFile(bin + "/claude", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + started.toUtf8() + "'\nexec sleep 30\n"));
    QFile::setPermissions(bin + "/claude", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Named by its path: a login shell sets its own search path.
    const QString resume = "'" + bin + "/claude' --resume 'abc'";

    QUuid projectID;
    QString projectPath;
    const QUuid chatID = QUuid::createUuid();
    {
        auto store = makeStore();
        const Project project = store->addProject(projectFolder("one"));
        projectID = project.id;
        projectPath = project.path;
        store->ensureTerminalSurface(project.id);
        store->setActiveTree(PaneNode::twoColumns(), project.id);
        store->openSurface(SurfaceKind::chat, "Chat", WorkspaceJson::uuidText(chatID), project, false);
        store->flushState();
    }
    RestorableSession agent{QUuid::createUuid(), SessionKind::claude, "agent", resume, 2, 15, 1, {}, {}};
    RestorableSession helper{QUuid::createUuid(), SessionKind::custom, "helper", "sleep 30", {}, 13, {},
                             QUuid::createUuid(), {}};
    RestorableSession shell{QUuid::createUuid(), SessionKind::shell, "", "sleep 30", {}, 13, 5, {}, env.path("gone")};
    // The session a chat tab talked through comes back as that tab's chat.
    RestorableSession talker{chatID, SessionKind::claude, "talker", {}, {}, 13, {}, {}, {}};
    // A chat whose tab was closed comes back as a chat too, never as a terminal resuming it.
    RestorableSession untabbed{QUuid::createUuid(), SessionKind::claude, "untabbed", resume, {}, 13, {}, {}, {}, true};
    writeRestorable(statePath(), projectID, {agent, helper, shell, talker, untabbed});

    CustomAgentStore presets(env.path("agents.json"));   // the helper's preset was deleted
    AppStore::Services services;
    services.customAgents = &presets;
    auto store = makeStore(false, services);
    store->beginRestoreIfPending();
    ASSERT_TRUE(waitUntil([&] { return store->sessions().size() == 5 && !store->restoreDrainRunning(); }, 15000));

    // The visible ones of the selected project first, then the rest.
    SessionController *claude = store->sessions().at(0);
    SessionController *plain = store->sessions().at(1);
    SessionController *service = store->sessions().at(2);
    EXPECT_EQ(claude->kind(), SessionKind::claude);
    EXPECT_EQ(claude->command(), resume);
    EXPECT_EQ(claude->fontSize(), 15);
    EXPECT_EQ(claude->tintIndex(), 2);
    // Back in the second pane of the layout, and selected.
    const std::vector<QUuid> leaves = store->terminalTree(projectID).leafIDs();
    ASSERT_EQ(leaves.size(), 2u);
    EXPECT_EQ(store->terminalTree(projectID).contentID(leaves[1]), claude->id());
    EXPECT_EQ(store->selectedSessionID(), claude->id());
    // The agent was started on its old conversation.
    ASSERT_TRUE(waitUntil([&] { return readFile(started).contains("--resume\nabc\n"); }, 10000))
        << readFile(started).toStdString() << claude->screenLines(20).join(u'\n').toStdString();

    EXPECT_EQ(service->kind(), SessionKind::service);
    EXPECT_EQ(service->command(), "sleep 30");
    EXPECT_EQ(service->userTitle(), "helper");

    // Its folder has gone: it starts in the project's; its pane is not in the layout any more.
    EXPECT_EQ(plain->projectPath(), projectPath);
    EXPECT_FALSE(store->terminalTree(projectID).leafID(plain->id()));
    EXPECT_TRUE(plain->isLive());

    SessionController *chat = store->sessions().at(3);
    EXPECT_TRUE(chat->isChat());
    EXPECT_NE(chat->id(), chatID);
    const auto tabs = store->surfaces(projectID);
    const auto chatTab = std::find_if(tabs.begin(), tabs.end(), [](const SurfaceMeta &m) { return m.kind == SurfaceKind::chat; });
    ASSERT_NE(chatTab, tabs.end());
    EXPECT_EQ(chatTab->payload, WorkspaceJson::uuidText(chat->id()));
    EXPECT_TRUE(store->sessions().at(4)->isChat());
    EXPECT_EQ(store->sessions().at(4)->terminalView(), nullptr);

    // Saved again, they come back next time, the chats as chats.
    store->saveState();
    store->flushState();
    const QJsonArray restorable = QJsonDocument::fromJson(readFile(statePath())).object().value("restorable").toArray();
    ASSERT_EQ(restorable.size(), 2);
    const QJsonArray records = restorable.at(1).toArray();
    ASSERT_EQ(records.size(), 5);
    int chats = 0;
    for (const QJsonValue &record : records)
        chats += record.toObject().value("chat").toBool();
    EXPECT_EQ(chats, 2);
}

TEST_F(LifecycleTest, AChatTypedIntoBeforeItsSessionIsBackResumesThatSession)
{
    QUuid projectID;
    const QUuid chatID = QUuid::createUuid();
    {
        auto store = makeStore();
        const Project project = store->addProject(projectFolder("one"));
        projectID = project.id;
        store->openSurface(SurfaceKind::chat, "Chat", WorkspaceJson::uuidText(chatID), project, false);
        store->flushState();
    }
    RestorableSession talker{chatID, SessionKind::claude, "talker", "claude --resume 'abc'", {}, 13, {}, {}, {}, true};
    writeRestorable(statePath(), projectID, {talker});

    // The window has not shown yet: the record still waits, and comes back at once when asked.
    auto store = makeStore();
    SessionController *back = store->restoreWaitingSession(chatID);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isChat());
    EXPECT_EQ(back->command(), talker.command);
    EXPECT_EQ(store->surfaces(projectID).back().payload, WorkspaceJson::uuidText(back->id()));
    EXPECT_TRUE(store->pendingRestore().isEmpty());
    // Once only; the drain has nothing left to start twice.
    EXPECT_EQ(store->restoreWaitingSession(chatID), nullptr);
    store->beginRestoreIfPending();
    QCoreApplication::processEvents();
    EXPECT_EQ(store->sessions().size(), 1);
}

// CLAUDE_CONFIG_DIR is set in the login profile only, and the login shell answers after the
// restore stopped waiting for it: a restored chat looks for its conversation where claude keeps
// it once the profile is read, and goes on in it, with a prompt typed into it meanwhile too.
TEST_F(LifecycleTest, ARestoredChatKeepsItsConversationWhenTheLoginShellIsSlow)
{
    const QString id = QStringLiteral("0b9d6c4e-3f6e-4a8e-9c1f-2e5b7a9d0c3f");
    const QString config = env.path("claude-elsewhere");
    const QString folder = projectFolder("one");
    ASSERT_TRUE(writeFile(sessions::TranscriptLocations::claudeProjectDirectory(config, folder) + "/" + id + ".jsonl",
                          "{\"type\":\"user\",\"sessionId\":\"" + id.toUtf8() + "\"}\n"));
    for (const bool typedFirst : {false, true}) {
        SCOPED_TRACE(typedFirst ? "typed into before it was back" : "brought back by the restore");
        const QString args = env.path(typedFirst ? "args-typed" : "args-drained");
        const QString input = env.path(typedFirst ? "input-typed" : "input-drained");
        ScopedEnv argsFile("CHAT_REPLAY_ARGS", args.toLocal8Bit());
        ScopedEnv inputLog("CHAT_REPLAY_LOG", input.toLocal8Bit());
        QUuid projectID;
        const QUuid chatID = QUuid::createUuid();
        {
            auto store = makeStore();
            const Project project = store->addProject(folder);
            projectID = project.id;
            store->openSurface(SurfaceKind::chat, "Chat", WorkspaceJson::uuidText(chatID), project, false);
            store->flushState();
        }
        const RestorableSession talker{chatID, SessionKind::claude, "talker", "claude --resume '" + id + "'", {}, 13,
                                       {}, {}, {}, true};
        writeRestorable(statePath(), projectID, {talker});

        HeldLoginShell login(env.path("login"), {"CLAUDE_CONFIG_DIR=" + config});
        auto store = makeStore();
        SessionController *back = nullptr;
        if (typedFirst) {
            back = store->restoreWaitingSession(chatID);
            ASSERT_NE(back, nullptr);
            ASSERT_TRUE(back->submitPrompt(QStringLiteral("and on"), std::nullopt));
        } else {
            store->beginRestoreIfPending();
            ASSERT_TRUE(waitUntil([&] { return store->sessions().size() == 1; }));
            back = store->sessions().front();
        }
        EXPECT_FALSE(back->conversationGone());
        login.answer();
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(args); }));
        const QStringList argv = QString::fromUtf8(readFile(args)).split(u'\n');
        EXPECT_EQ(argv.mid(argv.indexOf(QStringLiteral("--resume")), 2), (QStringList{QStringLiteral("--resume"), id}));
        EXPECT_FALSE(back->conversationGone());
        if (!typedFirst) {
            ASSERT_TRUE(back->submitPrompt(QStringLiteral("and on"), std::nullopt));
        }
        // The prompt reaches the engine that resumed the conversation, not one started afresh.
        EXPECT_TRUE(waitUntil([&] { return readFile(input).contains("and on"); }));
        EXPECT_FALSE(back->conversationGone());
        EXPECT_EQ(back->resumeID(), id);
    }
}

// A chat started while the login shell has not answered yet is bound to the file claude will
// write under the folder the program's own environment names; once the profile moves claude's
// folder, the binding follows it there.
TEST_F(LifecycleTest, AChatStartedBeforeTheLoginShellAnswersFollowsClaudesFolder)
{
    const QString config = env.path("claude-elsewhere");
    HeldLoginShell login(env.path("login"), {"CLAUDE_CONFIG_DIR=" + config});
    auto store = makeStore();
    const Project project = store->addProject(projectFolder("one"));
    SessionController *chat = store->spawnSession(SessionKind::claude, std::nullopt, project);
    ASSERT_NE(chat, nullptr);
    const auto bound = [&] { return chat->telemetry() ? chat->telemetry()->boundURL.value_or(QString()) : QString(); };
    EXPECT_TRUE(bound().startsWith(env.home() + "/.claude/projects/")) << bound().toStdString();
    login.answer();
    EXPECT_TRUE(waitUntil([&] { return bound().startsWith(config + "/projects/"); })) << bound().toStdString();
}

// A chat whose last turn failed reads failed after a restart, in the CLI's words, and is
// saved so again: never "Ready".
TEST_F(LifecycleTest, AChatThatFailedComesBackFailed)
{
    QUuid projectID;
    const QUuid chatID = QUuid::createUuid();
    {
        auto store = makeStore();
        const Project project = store->addProject(projectFolder("one"));
        projectID = project.id;
        store->openSurface(SurfaceKind::chat, "Chat", WorkspaceJson::uuidText(chatID), project, false);
        store->flushState();
    }
    RestorableSession failed{chatID, SessionKind::claude, "talker", "claude --resume 'abc'", {}, 13, {}, {}, {}, true};
    failed.failure = QStringLiteral("API Error: Connection refused");
    writeRestorable(statePath(), projectID, {failed});

    auto store = makeStore();
    SessionController *back = store->restoreWaitingSession(chatID);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->status().value, SessionStatus::Case::failed);
    EXPECT_EQ(back->failureText(), *failed.failure);
    EXPECT_EQ(statusWord(back->status()), statusWord(SessionStatus::failed(1)));
    store->saveState();
    store->flushState();
    const QJsonArray restorable = QJsonDocument::fromJson(readFile(statePath())).object().value("restorable").toArray();
    ASSERT_EQ(restorable.size(), 2);
    const QJsonArray records = restorable.at(1).toArray();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.at(0).toObject().value("failure").toString(), *failed.failure);
}

TEST_F(LifecycleTest, WithRestoreDisabledTheSavedSessionsAreDropped)
{
    QUuid projectID;
    {
        auto store = makeStore();
        const Project project = store->addProject(projectFolder("one"));
        projectID = project.id;
        store->startSession(SessionKind::shell, project, QStringLiteral("sleep 30"), {});
        store->saveState();
        store->flushState();
    }
    QSettings().setValue("restore.enabled", false);
    auto store = makeStore();
    store->beginRestoreIfPending();
    ASSERT_TRUE(waitUntil([&] { return store->pendingRestore().isEmpty(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(store->sessions().isEmpty());
    store->saveState();
    store->flushState();
    const QJsonArray restorable =
        QJsonDocument::fromJson(readFile(statePath())).object().value("restorable").toArray();
    EXPECT_TRUE(restorable.isEmpty());
}

TEST_F(LifecycleTest, SelectingAProjectMovesItsRestoresToTheFront)
{
    auto store = makeStore();
    const Project a = store->addProject(projectFolder("a"));
    const Project b = store->addProject(projectFolder("b"));
    const auto waiting = [](const char *title) {
        return RestorableSession{std::nullopt, SessionKind::shell, title, QStringLiteral("sleep 30"), {}, 13, {}, {}, {}};
    };
    AppStore::RestoreMap map;
    map[a.id] = {waiting("a1"), waiting("a2")};
    map[b.id] = {waiting("b1")};
    store->select(a);
    store->beginRestore(map);
    const auto titles = [&] {
        QStringList out;
        for (const auto &entry : store->deferredRestore())
            out.append(entry.item.title);
        return out;
    };
    EXPECT_EQ(titles(), (QStringList{"a1", "a2", "b1"}));

    store->setShowCost(true);
    store->select(b);
    EXPECT_EQ(store->selectedProjectID(), b.id);
    EXPECT_FALSE(store->showCost());
    EXPECT_EQ(titles(), (QStringList{"b1", "a1", "a2"}));
    // Waiting sessions survive a save made while they wait.
    store->saveState();
    store->flushState();
    EXPECT_EQ(store->restorableSessions().value(a.id).size(), 2u);
}

TEST_F(LifecycleTest, NotificationsAnswerPendingRequestsOrShowTheSession)
{
    Notifier notifier(QDBusConnection(QStringLiteral("kavrit-no-bus")), [] {});
    auto store = makeStore(false, {nullptr, &notifier, nullptr, nullptr});
    const Project project = store->addProject(projectFolder("one"));
    SessionController *s = store->spawnSession(SessionKind::claude, std::nullopt, project);
    s->setPendingRequest(ApprovalPolicy::Request{ApprovalPolicy::Request::Kind::approval, "Bash", "ls", {}, {}, {}});
    const QUuid request = *s->pendingRequestID();
    auto activation = record(store.get(), &AppStore::activationRequested);

    Q_EMIT notifier.responded(s->id(), request, ApprovalPolicy::Response::approve());
    EXPECT_FALSE(s->pendingRequest());
    EXPECT_EQ(activation->size(), 0u);

    // The same notification again: the request is gone, so the session is shown with a notice.
    Q_EMIT notifier.responded(s->id(), request, ApprovalPolicy::Response::approve());
    EXPECT_EQ(activation->size(), 1u);
    EXPECT_EQ(store->selectedSessionID(), s->id());
    EXPECT_TRUE(s->notice());

    Q_EMIT notifier.destinationRequested(Notifier::Destination::quota, std::nullopt);
    EXPECT_TRUE(store->showQuota());

    // An orchestrator notification opens the surface of its run, not another one.
    const Project runs = store->addProject(projectFolder("runs"));
    const QUuid other = store->openRevozev(runs.id);
    const QUuid ofTheRun = store->openSurface(SurfaceKind::revozev, QStringLiteral("Revozev"), std::nullopt, runs, false);
    store->activateSurface(other, runs);
    Q_EMIT notifier.destinationRequested(Notifier::Destination::revozev, runs.id, ofTheRun);
    ASSERT_TRUE(store->activeSurface(runs.id));
    EXPECT_EQ(store->activeSurface(runs.id)->id, ofTheRun);
}

TEST_F(LifecycleTest, ATypedNotificationReplyLosesItsControlCharacters)
{
    Notifier notifier(QDBusConnection(QStringLiteral("kavrit-no-bus")), [] {});
    auto store = makeStore(false, {nullptr, &notifier, nullptr, nullptr});
    const Project project = store->addProject(projectFolder("one"));
    // Only the Codex CLI takes typed replies.
    SessionController *s = store->startSession(SessionKind::codex, project, QStringLiteral("cat"), {});
    s->setPendingRequest(ApprovalPolicy::Request{ApprovalPolicy::Request::Kind::freeform, "Name?", "", {}, {}, {}});
    auto input = record(s, &SessionController::inputSent);

    Q_EMIT notifier.responded(s->id(), *s->pendingRequestID(),
                     ApprovalPolicy::Response::reply(QStringLiteral("main\x1b[201~\x03 done")));
    ASSERT_EQ(input->size(), 1u);
    EXPECT_EQ(std::get<0>(input->at(0)), QByteArray("main[201~ done\r"));
}

TEST_F(LifecycleTest, BranchesAreReadFromEveryProjectsHead)
{
    GitRepo repo;
    auto store = makeStore();
    const Project project = store->addProject(repo.path());
    ASSERT_TRUE(waitUntil([&] { return store->gitBranches().contains(project.id); }));
    EXPECT_EQ(store->gitBranches().value(project.id), "main");
    EXPECT_TRUE(store->isBranchTimerRunning());

    // A linked worktree names its git folder relatively; a detached head gives a short hash.
    const QString head = repo.git({"rev-parse", "HEAD"});
    const QString linked = env.path("linked");
    repo.git({"worktree", "add", "-q", "--detach", linked});
    const QString gitFile = QString::fromUtf8(readFile(linked + "/.git")).trimmed();
    ASSERT_TRUE(gitFile.startsWith("gitdir: /"));
    const QString relative = QDir(linked).relativeFilePath(gitFile.mid(8));
    ASSERT_TRUE(writeFile(linked + "/.git", "gitdir: " + relative.toUtf8() + "\n"));
    EXPECT_EQ(GitHead::readGitHeadBranch(linked), head.left(7));
    EXPECT_FALSE(GitHead::readGitHeadBranch(projectFolder("no-repo")));

    store->stopBranchTimer();
    EXPECT_FALSE(store->isBranchTimerRunning());
}

} // namespace
} // namespace kavrit::test
