#include "app/services/agents/AgentConfigService.h"
#include "app/services/chat/ChatEngine.h"
#include "app/services/mcp/ClaudeFolderTrust.h"
#include "app/base/LoginEnv.h"
#include "app/services/sessions/SessionController.h"
#include "app/services/chat/surface/ChatSurfaceStateStore.h"
#include "app/services/chat/surface/ChoicePopover.h"
#include "app/views/chat/composer/AttachmentChip.h"
#include "app/views/chat/ChatBypassCard.h"
#include "app/views/chat/ChatCards.h"
#include "app/views/chat/ChatServersCard.h"
#include "app/views/chat/ChatSurfaceView.h"
#include "app/views/kit/KitBlocks.h"
#include "tests/support/Screenshots.h"
#include "app/views/chat/ModelPicker.h"
#include "app/views/chat/SessionChips.h"
#include "app/views/chat/thread/ChatThreadRows.h"
#include "app/views/chat/thread/ChatThreadView.h"
#include "app/base/L10n.h"
#include "app/base/SessionText.h"
#include "app/services/chrome/Theme.h"
#include "app/views/chat/composer/ComposerBar.h"
#include "app/views/chat/composer/ComposerParts.h"
#include "app/services/cost/CostService.h"
#include "app/views/kit/ShellKit.h"
#include "app/views/window/panes/WorkspaceSurfaceView.h"
#include "app/services/transcripts/PlanViews.h"
#include "app/store/integration/StorePlanActions.h"
#include "app/views/window/MainWindow.h"
#include "core/base/WorkspaceJson.h"
#include "core/sessions/TranscriptBinding.h"
#include "tests/support/FakeAgent.h"
#include "tests/support/FakeEndpoint.h"
#include "tests/support/GitRepo.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/StoreFixture.h"
#include "tests/support/ToolStates.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHoverEvent>
#include <QImage>
#include <QJsonArray>
#include <QMenu>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QDesktopServices>

namespace kavrit::test {
namespace {

// The program makes no folder in the CLI's own tree; the agent writes its transcript's folder.
bool copyAsTranscript(const QString &fixture, const QString &transcript)
{
    return QDir().mkpath(QFileInfo(transcript).absolutePath()) && QFile::copy(fixture, transcript);
}

// Without a session bus, the accessibility bridge of the xcb platform can wait for ever on
// the bus's autolaunch when several display tests start at once; an address that refuses at
// once keeps it from trying.
const bool busRefused = qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kavrit-test-bus");

QString here()
{
    // Not __FILE__: a compiler cache may make it relative to the build folder.
    return QDir::cleanPath(QStringLiteral(KAVRIT_FIXTURES_DIR "/../app/services/chat/surface"));
}

QList<QJsonObject> loggedLines(const QString &path)
{
    QList<QJsonObject> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}

// A store with one project and one chat tab, a view of it and a fake Claude CLI that
// replays the surface's own protocol fixture.
class ChatSurfaceTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        AgentConfigService::Options options{env.home(), dataDir(), {}};
        config = std::make_unique<AgentConfigService>(options);
        AppStore::Services services = ownServices.forStore();
        services.agentConfig = config.get();
        services.claudeTrust = &trust;
        store = makeStore(false, services);
        plans = std::make_unique<StorePlanActions>(*store);
        project = store->addProject(projectFolder(QStringLiteral("work")));
        store->select(project);
        surfaceID = store->openSurface(SurfaceKind::chat, QStringLiteral("Chat"), std::nullopt, project, false);
        tools = readyTools({QStringLiteral("claude"), QStringLiteral("codex")});
        environment = {QStringLiteral("PATH=") + FakeAgent::binDir() + QStringLiteral("/chat:/usr/bin:/bin"),
                       QStringLiteral("HOME=") + env.home(),
                       QStringLiteral("CHAT_REPLAY_FIXTURE=") + here() + QStringLiteral("/surface-turn.jsonl"),
                       QStringLiteral("CHAT_REPLAY_LOG=") + env.path(QStringLiteral("stdin.log")),
                       QStringLiteral("CHAT_REPLAY_ARGS=") + env.path(QStringLiteral("args.txt")),
                       QStringLiteral("TMPDIR=") + env.path(QStringLiteral("tmp"))};
    }
    void TearDown() override
    {
        view.reset();
        ownServices.chatSurfaceStates.setState(surfaceID, std::nullopt);
        for (SessionController *s : store->sessions())
            if (s->transport())
                s->transport()->stop();
        plans.reset();
        store.reset();
        LoginEnv::resetForTesting();
        LoginEnv::setShellForTesting(QStringLiteral("/bin/false"));
        StoreTest::TearDown();
    }

    ChatSurfaceView &makeView(CostService *cost = nullptr)
    {
        view = std::make_unique<ChatSurfaceView>(ChatSurfaceServices{store.get(), &ownServices.chatSurfaceStates, config.get(), nullptr, nullptr, plans.get(), cost}, project,
                                                 surfaceID);
        view->setToolStates(tools);
        writeProfile();
        return *view;
    }
    // The chat at a size its cards fit, its window up.
    ChatSurfaceView &shownView()
    {
        ChatSurfaceView &v = makeView();
        v.resize(900, 700);
        v.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&v));
        return v;
    }
    // The folder trusted as claude's own trust dialog records it.
    bool trustedByClaude(const QString &folder) const
    {
        return writeFile(env.home() + QStringLiteral("/.claude.json"),
                         "{\"projects\": {\"" + folder.toUtf8() + "\": {\"hasTrustDialogAccepted\": true}}}");
    }
    // The user's own settings would start claude in bypass mode.
    bool userSettingsSkipApprovals() const
    {
        return writeFile(env.home() + QStringLiteral("/.claude/settings.json"),
                         R"({"permissions": {"defaultMode": "bypassPermissions"}})");
    }
    // The last run's chat of `surface`, back with the restore before any view of it is made,
    // working in `folder` (the project's, by default). The conversation it resumes is nowhere
    // claude keeps them (written under a profile claude no longer reads).
    SessionController *restoreChat(const Project &of, const QUuid &surface, const std::optional<QString> &folder = {})
    {
        const QUuid saved = QUuid::createUuid();
        store->setSurfacePayload(WorkspaceJson::uuidText(saved), surface, of.id);
        RestorableSession chat{saved, SessionKind::claude, QStringLiteral("Chat"),
                               QStringLiteral("claude --resume '0b9d6c4e-3f6e-4a8e-9c1f-2e5b7a9d0c3f'"), {}, 13, {}, {},
                               folder, true};
        store->beginRestore({{of.id, {chat}}});
        store->startRestoreDrain();
        if (!waitUntil([&] { return store->sessions().size() == 1; }))
            return nullptr;
        return store->sessions().front();
    }
    // The arguments claude was started with, once it was.
    QStringList startedWith() const
    {
        const QString args = env.path(QStringLiteral("args.txt"));
        if (!waitUntil([&] { return QFileInfo(args).size() > 0; }, 20000))
            return {};
        return QString::fromUtf8(readFile(args)).split(u'\n', Qt::SkipEmptyParts);
    }
    // The session starts its engine through the user's login shell: its start-up file gives the
    // fake CLI its fixture, as a user's profile gives a CLI its settings.
    void writeProfile()
    {
        QString profile;
        for (const QString &entry : std::as_const(environment)) {
            const qsizetype eq = entry.indexOf(u'=');
            profile += QStringLiteral("export %1='%2'\n").arg(entry.left(eq), entry.mid(eq + 1));
        }
        EXPECT_TRUE(writeFile(env.home() + QStringLiteral("/.bash_profile"), profile.toUtf8()));
        EXPECT_TRUE(writeFile(env.home() + QStringLiteral("/.zprofile"), profile.toUtf8()));
        // Captured once, as the program does at launch: the engines then start at once.
        LoginEnv::resetForTesting();
        LoginEnv::setShellForTesting(QStringLiteral("/bin/bash"));
        LoginEnv::prewarm();
        EXPECT_TRUE(waitUntil([] { return LoginEnv::isFinished(); }, 30000));
    }
    QList<QJsonObject> written() const { return loggedLines(env.path(QStringLiteral("stdin.log"))); }
    bool wrote(const std::function<bool(const QJsonObject &)> &match) const
    {
        for (const QJsonObject &line : written())
            if (match(line))
                return true;
        return false;
    }
    static bool isUserMessage(const QJsonObject &line) { return line.value("type").toString() == "user"; }
    // The text of a user message line, whatever shape its content has.
    static QString contentOf(const QJsonObject &line)
    {
        return QString::fromUtf8(QJsonDocument(line.value("message").toObject()).toJson());
    }
    static QJsonObject responseOf(const QJsonObject &line) { return line.value("response").toObject(); }

    ClaudeFolderTrust trust{QDir::homePath()};
    std::unique_ptr<AppStore> store;
    std::unique_ptr<StorePlanActions> plans;
    std::unique_ptr<AgentConfigService> config;
    std::unique_ptr<ChatSurfaceView> view;
    AgentToolStates tools;
    QStringList environment;
    Project project;
    QUuid surfaceID;
};

TEST_F(ChatSurfaceTest, StateSurvivesViewsAndGoesWithTheSurface)
{
    ChatSurfaceView &first = makeView();
    first.composer()->setDraft(QStringLiteral("half typed"));
    first.selectMode(ChatMode::debug);
    ChatSurfaceSelection *selection = first.selection();
    view.reset();
    ChatSurfaceView &second = makeView();
    EXPECT_EQ(second.selection(), selection);
    EXPECT_EQ(second.composer()->draft(), "half typed");
    EXPECT_EQ(second.selection()->mode, ChatMode::debug);

    // A view that goes after its surface's state (a closed tab's, deleted on a later turn)
    // still reads what it showed.
    ownServices.chatSurfaceStates.setState(surfaceID, std::nullopt);
    second.refresh();
    second.composer()->setDraft(QStringLiteral("typed late"));
    EXPECT_EQ(second.selection()->mode, ChatMode::debug);
    view.reset();
    ChatSurfaceView &fresh = makeView();
    EXPECT_EQ(fresh.selection()->mode, ChatMode::agent);
    EXPECT_FALSE(fresh.selection()->kind);
    EXPECT_TRUE(fresh.composer()->draft().isEmpty());
}

// A chat that comes back failed (after a restart its view knows no prompt of its own) says
// why in the CLI's words and retries the thread's last prompt.
TEST_F(ChatSurfaceTest, AFailureBroughtBackRetriesTheThreadsLastPrompt)
{
    ChatSurfaceView &first = makeView();
    first.draftBegan();
    SessionController *s = first.session();
    ASSERT_TRUE(s && s->transcriptPath());
    ASSERT_TRUE(writeFile(*s->transcriptPath(),
                          R"({"type":"user","message":{"role":"user","content":"Say hi from before"},"uuid":"u1"})" "\n"));
    const QString words = QStringLiteral("API Error: Connection refused");
    s->restoreFailure(words);
    view.reset();

    ChatSurfaceView &back = makeView();
    back.resize(900, 700);
    back.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&back));
    ASSERT_TRUE(waitUntil([&] { return back.failureBox()->isVisible() && back.failureRetry()->isVisible(); }));
    QStringList shown;
    for (QLabel *label : back.failureStrip()->findChildren<QLabel *>())
        shown << label->text();
    EXPECT_TRUE(shown.contains(words)) << shown.join(u'|').toStdString();
    back.grab().save(test::screenshotPath(QStringLiteral("chat-failed-after-restart.png")));
    QTest::mouseClick(back.failureRetry(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] {
        return wrote([](const QJsonObject &line) { return isUserMessage(line) && contentOf(line).contains("Say hi from before"); });
    }));
}

// The project folder renamed away: the chat starts no agent elsewhere and says so, in the words a
// terminal pane uses, wrapped whole, with no retry that cannot work but the chat's close.
TEST_F(ChatSurfaceTest, AChatInAFolderThatIsGoneSaysSoAndOffersToCloseIt)
{
    ASSERT_TRUE(QDir().rename(project.path, project.path + QStringLiteral("-renamed")));
    ChatSurfaceView &chat = makeView();
    chat.resize(700, 600);
    chat.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chat));
    // The composer's message is not taken: it stays with the user, who is told why.
    EXPECT_EQ(chat.send(QStringLiteral("hello")), L("shell.chat.deliveryFailed.folderGone"));
    ASSERT_TRUE(waitUntil([&] { return chat.failureBox()->isVisible() && chat.goneText()->isVisible(); }));
    EXPECT_EQ(chat.goneText()->text(), L10n::format(L("project.folderGone"), {project.path}));
    EXPECT_TRUE(chat.goneText()->wordWrap());
    EXPECT_FALSE(chat.failureStrip()->isVisible());
    EXPECT_FALSE(chat.failureRetry()->isVisible());
    EXPECT_EQ(chat.goneClose()->text(), L("shell.chat.close"));
    EXPECT_TRUE(chat.session()->pendingPrompts().isEmpty());
    // A message sent here from elsewhere (a queued prompt forked to this chat, a comment) has its
    // own row, which agrees: why it was not sent, and no Retry that cannot work.
    EXPECT_FALSE(chat.session()->submitPrompt(QStringLiteral("hello"), std::nullopt));
    ASSERT_TRUE(waitUntil([&] {
        const auto *shown = chat.findChild<ChatDeliveryFailureRow *>();
        return shown && shown->isVisible() && shown->height() > 0;
    }));
    auto *row = chat.findChild<ChatDeliveryFailureRow *>();
    auto *said = row->findChild<QLabel *>(QStringLiteral("deliveryFailedText"));
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->text(), L("shell.chat.deliveryFailed.folderGone"));
    EXPECT_TRUE(row->findChildren<QToolButton *>().isEmpty()) << "no Retry under the message";
    // Nor any trust for the folder: whatever appears at that path later would have it.
    const auto *card = chat.findChild<ChatTrustCard *>();
    EXPECT_TRUE(!card || card->isHidden());
    const QString state = env.home() + QStringLiteral("/.claude.json");
    EXPECT_EQ(store->trustChatFolder(chat.session()->id()),
              L10n::format(L("shell.chat.trust.gone"), {QDir::cleanPath(project.path)}));
    EXPECT_FALSE(QFileInfo::exists(state));
    row->parentWidget()->grab().save(test::screenshotPath(QStringLiteral("chat-folder-gone-message.png")));
    chat.grab().save(test::screenshotPath(QStringLiteral("chat-folder-gone.png")));
    QTest::mouseClick(chat.goneClose(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] {
        const auto surfaces = store->surfaces(project.id);
        return std::none_of(surfaces.begin(), surfaces.end(), [&](const SurfaceMeta &m) { return m.id == surfaceID; });
    }));
}

// A chat brought back whose conversation was moved away says so, in place of the failure its
// last run ended with: that "Failed" was the gone conversation's, and nothing runs now.
TEST_F(ChatSurfaceTest, ARestoredChatWhoseConversationIsGoneSaysSoNotItsOldFailure)
{
    ChatSurfaceView &v = shownView();
    const QString id = QStringLiteral("5f0e4c1a-2b3d-4e5f-8a9b-0c1d2e3f4a5b");
    const QString transcript = sessions::TranscriptLocations::claudeProjectDirectory(env.home(), project.path)
                               + u'/' + id + QStringLiteral(".jsonl");
    ASSERT_TRUE(copyAsTranscript(FakeAgent::fixture(QStringLiteral("chat/claude-thread.jsonl")), transcript));
    ASSERT_TRUE(QDir().rename(transcript, env.path(QStringLiteral("moved-away.jsonl"))));
    const QUuid saved = QUuid::createUuid();
    store->setSurfacePayload(WorkspaceJson::uuidText(saved), surfaceID, project.id);
    RestorableSession item{saved, SessionKind::claude, "talker", "claude --resume " + id, {}, 13, {}, {}, {}, true};
    item.failure = QStringLiteral("API Error: Connection refused");

    SessionController *s = store->restoreSession({project.id, item});
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitUntil([&] { return s->conversationGone(); }));
    ASSERT_TRUE(waitUntil([&] { return v.session() == s && v.failureBox()->isVisible(); }));
    EXPECT_TRUE(v.goneText()->isVisible());
    EXPECT_EQ(v.goneText()->text(), L("shell.chat.conversationGone"));
    EXPECT_FALSE(v.failureStrip()->isVisible());
    EXPECT_FALSE(v.failureRetry()->isVisible());
    EXPECT_NE(s->status().value, SessionStatus::Case::failed);
    EXPECT_TRUE(s->failureText().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(env.path(QStringLiteral("args.txt")))) << "no CLI started on it";
    v.grab().save(test::screenshotPath(QStringLiteral("chat-conversation-gone.png")));
}

// The folder of a chat whose claude already runs (started at the first key, under the trust
// card) renamed outside Kavrit, or a new folder put at its path: the next Ctrl+Return (or the
// card's Yes) sends nothing there and keeps the text, saying why; the claude in the moved
// folder is ended, and the card for the path goes, so nothing there is trusted.
TEST_F(ChatSurfaceTest, AChatWhoseFolderMovedSendsNothingThereAndAsksNoTrustForIt)
{
    writeProfile();
    const QString args = env.path(QStringLiteral("args.txt"));
    const auto asks = [](const QWidget &surface) {
        const auto *shown = surface.findChild<ChatTrustCard *>();
        return shown && !shown->isHidden();
    };
    struct Case {
        const char *what;
        bool replaced;
    };
    for (const Case c : {Case{"renamed", false}, Case{"replaced", true}}) {
        SCOPED_TRACE(c.what);
        const QString folder = projectFolder(QString::fromLatin1(c.what));
        const Project moving = store->addProject(folder);
        const QUuid surface = store->openSurface(SurfaceKind::chat, QStringLiteral("Chat"), std::nullopt, moving, false);
        ChatSurfaceView v(ChatSurfaceServices{store.get(), &ownServices.chatSurfaceStates, config.get(), nullptr, nullptr,
                                              plans.get(), nullptr},
                          moving, surface);
        v.setToolStates(tools);
        auto *bar = new ChatComposerBar(ChatComposerBar::Services{config.get(), nullptr, nullptr});
        v.setComposer(bar);
        v.resize(900, 700);
        v.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
        QFile::remove(args);
        QTest::keyClicks(bar->editor(), QStringLiteral("hello"));
        SessionController *s = v.session();
        ASSERT_TRUE(s);
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(args).size() > 0; }, 20000));
        ASSERT_TRUE(waitUntil([&] { return asks(v); }));

        ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral("-moved")));
        if (c.replaced) {
            ASSERT_TRUE(QDir().mkpath(folder));
            QTest::mouseClick(v.findChild<ChatTrustCard *>()->yesButton(), Qt::LeftButton);
            EXPECT_TRUE(s->untrustedFolder()) << "the new folder at the path is not the one the card named";
            EXPECT_FALSE(QFileInfo::exists(env.home() + QStringLiteral("/.claude.json")));
        }
        bar->send();
        EXPECT_EQ(bar->draft(), "hello");
        EXPECT_EQ(bar->refusal(), L("shell.chat.deliveryFailed.folderGone"));
        EXPECT_TRUE(s->pendingPrompts().isEmpty());
        EXPECT_TRUE(s->startedInGoneFolder());
        EXPECT_EQ(s->failureText(), L10n::format(L("shell.chat.folderMoved"), {folder}));
        ASSERT_TRUE(waitUntil([&] { return s->transport()->hasExited(); }));
        EXPECT_FALSE(wrote(isUserMessage)) << "the claude in the moved folder got no message";
        EXPECT_TRUE(waitUntil([&] { return !asks(v); }));
        EXPECT_TRUE(v.goneText()->isVisible());
        EXPECT_EQ(v.goneText()->text(), s->failureText());
        if (!c.replaced)
            v.grab().save(test::screenshotPath(QStringLiteral("chat-folder-moved.png")));
    }
}

// The chat's model picker offers only what a chat runs: gemini's models are not among them,
// and with only gemini installed no agent is connected for a chat. A message to a Gemini chat
// all the same (a new chat set to it, one brought back from an earlier run) is not taken: it
// stays in the composer with the reason, and nothing is started for it.
TEST_F(ChatSurfaceTest, AChatOffersOnlyWhatItRunsAndKeepsAMessageItCannotSend)
{
    tools = readyTools({QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("gemini")});
    config->setInstalledModels(SessionKind::gemini, {QStringLiteral("gemini-3-pro"), QStringLiteral("gemini-3-flash")});
    ChatSurfaceView &v = makeView();
    auto *bar = new ChatComposerBar(ChatComposerBar::Services{config.get(), nullptr, nullptr});
    v.setComposer(bar);
    QStringList groups;
    for (const ChatModelGroup &group : v.modelGroups())
        groups << group.id;
    EXPECT_EQ(groups, (QStringList{"claude", "codex"}));

    const QString why = L10n::format(L("shell.chat.notSent.noEngine"), {SessionKinds::displayName(SessionKind::gemini)});
    v.selection()->kind = SessionKind::gemini;
    v.selection()->model = QStringLiteral("gemini-3-pro");
    v.selection()->notifyChanged();
    QTest::keyClicks(bar->editor(), QStringLiteral("hello"));
    bar->send();
    EXPECT_EQ(bar->draft(), "hello");
    EXPECT_EQ(bar->refusal(), why);
    EXPECT_FALSE(v.session());
    EXPECT_TRUE(store->sessions().isEmpty());
    // Typing again says nothing more until the next send.
    QTest::keyClicks(bar->editor(), QStringLiteral("!"));
    EXPECT_TRUE(bar->refusal().isEmpty());

    SessionController *gemini = store->spawnSession(SessionKind::gemini, std::nullopt, project);
    store->setSurfacePayload(WorkspaceJson::uuidText(gemini->id()), surfaceID, project.id);
    ASSERT_EQ(v.session(), gemini);
    bar->send();
    EXPECT_EQ(bar->draft(), "hello!");
    EXPECT_EQ(bar->refusal(), why);
    EXPECT_TRUE(gemini->pendingPrompts().isEmpty());
    bar->grab().save(test::screenshotPath(QStringLiteral("chat-composer-not-sent.png")));

    v.setToolStates(readyTools({QStringLiteral("gemini")}));
    EXPECT_TRUE(v.showsNoAgentPage());
}

// A chat in a trusted folder whose ".mcp.json" declares a server the user never approved starts
// without it and asks claude's own question, with claude's three answers; "Use this MCP server"
// is kept in the folder's local settings, where claude keeps it, and the chat starts again with
// the server.
TEST_F(ChatSurfaceTest, ATrustedFolderServerWaitsForClaudesQuestionOnACard)
{
    const QString folder = QDir::cleanPath(project.path);
    ASSERT_TRUE(trustedByClaude(folder));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/.mcp.json"), R"j({"mcpServers": {"probe": {"command": "true"}}})j"));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/.claude/settings.json"), R"({"permissions": {"defaultMode": "acceptEdits"}})"));
    ChatSurfaceView &v = shownView();
    v.draftBegan();
    SessionController *s = v.session();
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->untrustedFolder());
    const QString args = env.path(QStringLiteral("args.txt"));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(args).size() > 0; }, 20000));
    const QStringList first = QString::fromUtf8(readFile(args)).split(u'\n');
    EXPECT_TRUE(first.contains("--strict-mcp-config"));
    EXPECT_EQ(first.mid(first.indexOf("--permission-mode"), 2), (QStringList{"--permission-mode", "acceptEdits"}));
    // The user's own choice holds when the engine starts again, though the folder's files say
    // otherwise.
    s->setPermissionMode(QStringLiteral("default"));

    auto *card = v.findChild<ChatServersCard *>();
    ASSERT_TRUE(card);
    ASSERT_TRUE(waitUntil([&] { return card->isVisible(); }));
    QStringList words;
    for (QLabel *label : card->findChildren<QLabel *>())
        words << label->text();
    EXPECT_TRUE(words.contains(L10n::format(L("shell.chat.servers.title.one"), {QStringLiteral("probe")})))
        << words.join(u'|').toStdString();
    EXPECT_EQ(card->useButton()->text(), L("shell.chat.servers.use.one"));
    EXPECT_EQ(card->useAllButton()->text(), L("shell.chat.servers.useAll.one"));
    EXPECT_EQ(card->withoutButton()->text(), L("shell.chat.servers.without.one"));
    v.grab().save(test::screenshotPath(QStringLiteral("chat-folder-server.png")));

    QFile::remove(args);
    QTest::mouseClick(card->useButton(), Qt::LeftButton);
    EXPECT_TRUE(s->folderServers().asked.isEmpty());
    EXPECT_EQ(readFile(folder + QStringLiteral("/.claude/settings.local.json")),
              "{\n  \"enabledMcpjsonServers\": [\n    \"probe\"\n  ]\n}\n");
    const auto *shown = v.findChild<ChatServersCard *>();
    EXPECT_TRUE(!shown || shown->isHidden());
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(args).size() > 0; }, 20000));
    const QStringList again = QString::fromUtf8(readFile(args)).split(u'\n');
    EXPECT_FALSE(again.contains("--strict-mcp-config"));
    EXPECT_EQ(again.mid(again.indexOf("--permission-mode"), 2), (QStringList{"--permission-mode", "default"}));
}

// The user's own settings would start claude in bypass mode, which claude's print mode takes
// without asking: the chat asks first, on a card, and nothing starts claude before the answer;
// what the user sends waits. A settings file that does not read keeps the question, and says why.
// The yes is kept where claude's terminal keeps it (the rest of the file as it was), and the
// chat runs in bypass; a later chat finds claude's record and asks nothing.
TEST_F(ChatSurfaceTest, AChatTheUsersSettingsWouldRunInBypassAsksBeforeAnythingReachesClaude)
{
    const QString folder = QDir::cleanPath(project.path);
    ASSERT_TRUE(trustedByClaude(folder));
    const QString settings = env.home() + QStringLiteral("/.claude/settings.json");
    const QByteArray own = "{\n    \"permissions\": {\n        \"defaultMode\": \"bypassPermissions\"\n    }\n}\n";
    ASSERT_TRUE(writeFile(settings, own));
    ChatSurfaceView &v = shownView();
    v.draftBegan();
    SessionController *s = v.session();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->asksAboutBypass());
    EXPECT_EQ(s->permissionMode(), QStringLiteral("default"));
    auto *card = v.findChild<ChatBypassCard *>();
    ASSERT_TRUE(card);
    ASSERT_TRUE(waitUntil([&] { return card->isVisible(); }));
    QStringList words;
    for (QLabel *label : card->findChildren<QLabel *>())
        words << label->text();
    EXPECT_TRUE(words.contains(L("shell.chat.bypass.title"))) << words.join(u'|').toStdString();
    EXPECT_TRUE(words.contains(L("shell.chat.bypass.everyCommand")));
    EXPECT_EQ(v.send(QStringLiteral("first words")), std::nullopt);
    EXPECT_EQ(s->queuedPrompts().size(), 1u);
    const QString args = env.path(QStringLiteral("args.txt"));
    EXPECT_FALSE(s->transport()->hasStarted());
    EXPECT_FALSE(QFileInfo::exists(args));
    EXPECT_TRUE(written().isEmpty());
    v.grab().save(test::screenshotPath(QStringLiteral("chat-bypass-warning.png")));

    ASSERT_TRUE(writeFile(settings, "{ \"permissions\": "));
    QTest::mouseClick(card->yesButton(), Qt::LeftButton);
    EXPECT_TRUE(card->failureLabel()->isVisible());
    EXPECT_EQ(card->failureLabel()->text(), L10n::format(L("shell.chat.bypass.notJSON"), {settings}));
    EXPECT_EQ(readFile(settings), "{ \"permissions\": ");
    EXPECT_TRUE(s->asksAboutBypass());
    EXPECT_FALSE(s->transport()->hasStarted());

    ASSERT_TRUE(writeFile(settings, own));
    QTest::mouseClick(card->yesButton(), Qt::LeftButton);
    EXPECT_FALSE(s->asksAboutBypass());
    EXPECT_EQ(readFile(settings), "{\n    \"permissions\": {\n        \"defaultMode\": \"bypassPermissions\"\n    },\n"
                                  "    \"skipDangerousModePermissionPrompt\": true\n}\n");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(args).size() > 0; }, 20000));
    const QStringList argv = QString::fromUtf8(readFile(args)).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(argv.mid(argv.indexOf("--permission-mode"), 2), (QStringList{"--permission-mode", "bypassPermissions"}));
    EXPECT_EQ(s->permissionMode(), QStringLiteral("bypassPermissions"));
    EXPECT_TRUE(waitUntil([&] {
        return wrote([](const QJsonObject &line) { return isUserMessage(line) && contentOf(line).contains("first words"); });
    }));
    const auto *shown = v.findChild<ChatBypassCard *>();
    EXPECT_TRUE(!shown || shown->isHidden());

    SessionController *later = store->spawnSession(SessionKind::claude, std::nullopt, project);
    EXPECT_FALSE(later->asksAboutBypass());
    EXPECT_EQ(later->permissionMode(), QStringLiteral("bypassPermissions"));
}

// "No" on the warning: the chat runs in the default mode, saying so to claude over the user's
// settings, and the No holds when its engine starts again (here on the folder's trust); the
// user can still pick bypass on the chat's own menu.
TEST_F(ChatSurfaceTest, NoOnTheBypassWarningRunsTheChatAskingAndHolds)
{
    ASSERT_TRUE(writeFile(env.home() + QStringLiteral("/.claude.json"), "{}\n"));
    ASSERT_TRUE(writeFile(env.home() + QStringLiteral("/.claude/settings.json"),
                          R"({"permissions": {"defaultMode": "bypassPermissions"}})"));
    ChatSurfaceView &v = shownView();
    v.draftBegan();
    SessionController *s = v.session();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->untrustedFolder());
    auto *card = v.findChild<ChatBypassCard *>();
    ASSERT_TRUE(card);
    ASSERT_TRUE(waitUntil([&] { return card->isVisible(); }));
    const QString args = env.path(QStringLiteral("args.txt"));
    EXPECT_FALSE(QFileInfo::exists(args));

    QTest::mouseClick(card->noButton(), Qt::LeftButton);
    EXPECT_FALSE(s->asksAboutBypass());
    EXPECT_TRUE(s->bypassInCycle());
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(args).size() > 0; }, 20000));
    const QStringList declined = QString::fromUtf8(readFile(args)).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(declined.mid(declined.indexOf("--permission-mode"), 2), (QStringList{"--permission-mode", "default"}));
    EXPECT_EQ(s->permissionMode(), QStringLiteral("default"));
    EXPECT_FALSE(readFile(env.home() + QStringLiteral("/.claude/settings.json")).contains("skipDangerous"));

    QFile::remove(args);
    EXPECT_EQ(store->trustChatFolder(s->id()), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(args).size() > 0; }, 20000));
    const QStringList again = QString::fromUtf8(readFile(args)).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_FALSE(again.contains("--setting-sources"));
    EXPECT_EQ(again.mid(again.indexOf("--permission-mode"), 2), (QStringList{"--permission-mode", "default"}));
    EXPECT_FALSE(s->asksAboutBypass());
    const auto *shown = v.findChild<ChatBypassCard *>();
    EXPECT_TRUE(!shown || shown->isHidden());

    s->setPermissionMode(QStringLiteral("bypassPermissions"));
    EXPECT_TRUE(waitUntil([&] {
        return wrote([](const QJsonObject &l) {
            return l.value("request").toObject().value("subtype").toString() == "set_permission_mode"
                   && l.value("request").toObject().value("mode").toString() == "bypassPermissions";
        });
    }));
}

// A chat of the last run, back while its tab was behind another, resumes a conversation claude
// does not have: it says so at once, beside the bypass card, and what the user sends waits for
// the answer. "No" starts claude in the default mode, in a new conversation, with that message.
TEST_F(ChatSurfaceTest, NoOnTheBypassCardStartsAChatRestoredBehindAnotherTab)
{
    ASSERT_TRUE(trustedByClaude(QDir::cleanPath(project.path)));
    ASSERT_TRUE(userSettingsSkipApprovals());
    writeProfile();
    store->newWorkspaceTab(project);
    SessionController *s = restoreChat(project, surfaceID);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->asksAboutBypass());
    store->activateSurface(surfaceID, project);
    ChatSurfaceView &v = shownView();
    ASSERT_EQ(v.session(), s);
    EXPECT_TRUE(s->conversationGone());
    auto *card = v.findChild<ChatBypassCard *>();
    ASSERT_TRUE(card);
    ASSERT_TRUE(waitUntil([&] { return card->isVisible(); }));
    EXPECT_EQ(v.send(QStringLiteral("first words")), std::nullopt);
    EXPECT_EQ(s->queuedPrompts().size(), 1u);

    QTest::mouseClick(card->noButton(), Qt::LeftButton);
    const QStringList argv = startedWith();
    ASSERT_FALSE(argv.isEmpty()) << "no claude started after the No";
    EXPECT_EQ(argv.mid(argv.indexOf("--permission-mode"), 2), (QStringList{"--permission-mode", "default"}));
    EXPECT_FALSE(argv.contains("--resume"));
    EXPECT_TRUE(waitUntil([&] {
        return wrote([](const QJsonObject &line) { return isUserMessage(line) && contentOf(line).contains("first words"); });
    }));
    EXPECT_FALSE(s->asksAboutBypass());
    EXPECT_FALSE(s->conversationGone());
}

// A chat of the project's isolated workspace (its own linked worktree of the trusted repository)
// back from the last run, its conversation gone: "No" on the bypass card, then claude's question
// about the worktree's server, once git has listed the worktree, answered. The message sent
// after starts claude, in the default mode, with that server.
TEST_F(ChatSurfaceTest, NoOnTheBypassCardStartsAChatOfTheIsolatedWorkspace)
{
    GitRepo repo;
    const QString worktree = env.path(QStringLiteral("isolated"));
    ASSERT_TRUE(repo.addWorktree(worktree, QStringLiteral("isolated")));
    ASSERT_TRUE(writeFile(worktree + QStringLiteral("/.mcp.json"), R"j({"mcpServers": {"probe": {"command": "true"}}})j"));
    ASSERT_TRUE(trustedByClaude(repo.path()));
    ASSERT_TRUE(userSettingsSkipApprovals());
    writeProfile();
    const Project checkout = store->addProject(repo.path());
    const QUuid surface = store->openSurface(SurfaceKind::chat, QStringLiteral("Chat"), std::nullopt, checkout, false);
    SessionController *s = restoreChat(checkout, surface, worktree);
    ASSERT_TRUE(s);
    ChatSurfaceView v(ChatSurfaceServices{store.get(), &ownServices.chatSurfaceStates, config.get(), nullptr, nullptr,
                                          plans.get(), nullptr},
                      checkout, surface);
    v.setToolStates(tools);
    v.resize(900, 700);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    auto *card = v.findChild<ChatBypassCard *>();
    ASSERT_TRUE(card);
    ASSERT_TRUE(waitUntil([&] { return card->isVisible(); }));
    QTest::mouseClick(card->noButton(), Qt::LeftButton);
    EXPECT_FALSE(s->asksAboutBypass());

    ASSERT_TRUE(waitUntil([&] {
        const auto *servers = v.findChild<ChatServersCard *>();
        return !s->untrustedFolder() && servers && servers->isVisible();
    }));
    QTest::mouseClick(v.findChild<ChatServersCard *>()->useButton(), Qt::LeftButton);
    EXPECT_TRUE(s->folderServers().asked.isEmpty());
    EXPECT_EQ(v.send(QStringLiteral("first words")), std::nullopt);
    const QStringList argv = startedWith();
    ASSERT_FALSE(argv.isEmpty()) << "no claude started: " << s->queuedPrompts().size() << " message(s) waiting";
    EXPECT_EQ(argv.mid(argv.indexOf("--permission-mode"), 2), (QStringList{"--permission-mode", "default"}));
    EXPECT_FALSE(argv.contains("--strict-mcp-config"));
    EXPECT_TRUE(waitUntil([&] {
        return wrote([](const QJsonObject &line) { return isUserMessage(line) && contentOf(line).contains("first words"); });
    }));
}

// A chat in a folder claude was not told to trust runs on the user's settings alone and says
// so once, with claude's own question. The yes is kept in claude's file, the rest of it as it
// was; a file that does not read is left alone and the card says why. The chat then goes on
// with the folder's settings, and a later chat there starts with them.
TEST_F(ChatSurfaceTest, AnUntrustedFolderIsSaidOnceAndTrustedWhereClaudeKeepsIt)
{
    const QString state = env.home() + QStringLiteral("/.claude.json");
    ASSERT_TRUE(writeFile(state, "{\"numStartups\": 2, \"projects\": {"));
    ASSERT_TRUE(writeFile(project.path + QStringLiteral("/.claude/settings.json"),
                          R"({"permissions": {"defaultMode": "acceptEdits"}})"));
    ChatSurfaceView &v = shownView();
    v.draftBegan();
    SessionController *s = v.session();
    ASSERT_TRUE(s);
    const QString args = env.path(QStringLiteral("args.txt"));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(args).size() > 0; }, 20000));
    const QStringList untrusted = QString::fromUtf8(readFile(args)).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(untrusted.contains("--strict-mcp-config"));
    EXPECT_EQ(untrusted.mid(untrusted.indexOf("--setting-sources"), 2), (QStringList{"--setting-sources", "user"}));
    // The folder's own mode is off with the rest of its settings.
    EXPECT_FALSE(untrusted.contains("--permission-mode"));
    EXPECT_EQ(s->permissionMode(), QStringLiteral("default"));

    auto *card = v.findChild<ChatTrustCard *>();
    ASSERT_TRUE(card);
    ASSERT_TRUE(waitUntil([&] { return card->isVisible(); }));
    QStringList words;
    for (QLabel *label : card->findChildren<QLabel *>())
        words << label->text();
    EXPECT_TRUE(words.contains(L("shell.chat.trust.title.folder"))) << words.join(u'|').toStdString();
    EXPECT_TRUE(words.contains(QDir::cleanPath(project.path)));
    EXPECT_TRUE(words.contains(L("shell.chat.trust.runsCode")));
    v.grab().save(test::screenshotPath(QStringLiteral("chat-untrusted-folder.png")));

    QTest::mouseClick(card->yesButton(), Qt::LeftButton);
    EXPECT_TRUE(card->failureLabel()->isVisible());
    EXPECT_EQ(card->failureLabel()->text(), L10n::format(L("shell.chat.trust.notJSON"), {state}));
    EXPECT_EQ(readFile(state), "{\"numStartups\": 2, \"projects\": {");
    EXPECT_TRUE(s->untrustedFolder());

    const QByteArray mended = "{\n  \"numStartups\": 2,\n  \"projects\": {\n    \"/a\": {\n      \"x\": 1\n    }\n  }\n}\n";
    ASSERT_TRUE(writeFile(state, mended));
    QFile::remove(args);
    QTest::mouseClick(card->yesButton(), Qt::LeftButton);
    EXPECT_FALSE(s->untrustedFolder());
    QByteArray expected = mended;
    expected.replace("      \"x\": 1\n    }\n", "      \"x\": 1\n    },\n    \"" + QDir::cleanPath(project.path).toUtf8()
                                                   + "\": {\n      \"hasTrustDialogAccepted\": true\n    }\n");
    EXPECT_EQ(readFile(state), expected);
    // Gone from the surface now; deleted once the click is over.
    const auto asks = [](const QWidget &surface) {
        const auto *shown = surface.findChild<ChatTrustCard *>();
        return shown && !shown->isHidden();
    };
    EXPECT_FALSE(asks(v));
    // The same conversation, started again with the folder's own settings and servers.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(args).size() > 0; }, 20000));
    const QStringList trusted = QString::fromUtf8(readFile(args)).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_FALSE(trusted.contains("--setting-sources"));
    EXPECT_EQ(trusted.mid(trusted.indexOf("--permission-mode"), 2), (QStringList{"--permission-mode", "acceptEdits"}));
    EXPECT_EQ(s->permissionMode(), QStringLiteral("acceptEdits"));
    EXPECT_FALSE(trusted.contains("--strict-mcp-config"));
    EXPECT_TRUE(trusted.contains(qobject_cast<ChatEngine *>(s->transport())->sessionID()));
    EXPECT_EQ(s->status().value, SessionStatus::Case::ready);
    v.send(QStringLiteral("after trust"));
    EXPECT_TRUE(waitUntil([&] {
        return wrote([](const QJsonObject &line) { return isUserMessage(line) && contentOf(line).contains("after trust"); });
    }));
    EXPECT_FALSE(store->spawnSession(SessionKind::claude, std::nullopt, project)->untrustedFolder());

    // Put by, the question stays away for that chat.
    const Project other = store->addProject(projectFolder(QStringLiteral("other")));
    SessionController *elsewhere = store->spawnSession(SessionKind::claude, std::nullopt, other);
    ASSERT_TRUE(elsewhere->untrustedFolder());
    const QUuid surface = store->openSurface(SurfaceKind::chat, QStringLiteral("Chat"), std::nullopt, other, false);
    store->setSurfacePayload(WorkspaceJson::uuidText(elsewhere->id()), surface, other.id);
    ChatSurfaceView second(ChatSurfaceServices{store.get(), &ownServices.chatSurfaceStates, config.get(), nullptr,
                                               nullptr, plans.get(), nullptr},
                           other, surface);
    second.setToolStates(tools);
    ASSERT_TRUE(asks(second));
    QTest::mouseClick(second.findChild<ChatTrustCard *>()->notNowButton(), Qt::LeftButton);
    EXPECT_TRUE(elsewhere->trustQuestionPutBy());
    second.refresh();
    EXPECT_FALSE(asks(second));
    EXPECT_TRUE(elsewhere->untrustedFolder());
}

// A chat in a linked worktree of a trusted repository: until git has listed the worktree the
// chat runs on the user's settings and asks nothing; then it takes the folder's own, unasked.
// An unpacked archive whose ".git" claims to be one is asked about, as itself.
TEST_F(ChatSurfaceTest, AChatInAWorktreeAsksOnlyWhenGitDoesNotListIt)
{
    GitRepo repo;
    const QString worktree = env.path(QStringLiteral("wt"));
    ASSERT_TRUE(repo.addWorktree(worktree, QStringLiteral("side")));
    ASSERT_TRUE(trustedByClaude(repo.path()));
    writeProfile();
    const Project checkout = store->addProject(worktree);
    SessionController *s = store->spawnSession(SessionKind::claude, std::nullopt, checkout);
    ASSERT_TRUE(s->untrustedFolder());
    EXPECT_TRUE(s->untrustedFolder()->checking);
    const QUuid surface = store->openSurface(SurfaceKind::chat, QStringLiteral("Chat"), std::nullopt, checkout, false);
    store->setSurfacePayload(WorkspaceJson::uuidText(s->id()), surface, checkout.id);
    ChatSurfaceView v(ChatSurfaceServices{store.get(), &ownServices.chatSurfaceStates, config.get(), nullptr, nullptr,
                                          plans.get(), nullptr},
                      checkout, surface);
    v.setToolStates(tools);
    const auto *card = v.findChild<ChatTrustCard *>();
    EXPECT_TRUE(!card || card->isHidden());
    ASSERT_TRUE(waitUntil([&] { return !s->untrustedFolder(); }));

    const QString archive = env.path(QStringLiteral("archive"));
    ASSERT_TRUE(writeFile(archive + QStringLiteral("/.git"), "gitdir: fakegit\n"));
    ASSERT_TRUE(writeFile(archive + QStringLiteral("/fakegit/commondir"), repo.path().toUtf8() + "/.git\n"));
    const Project unpacked = store->addProject(archive);
    SessionController *forged = store->spawnSession(SessionKind::claude, std::nullopt, unpacked);
    const QUuid second = store->openSurface(SurfaceKind::chat, QStringLiteral("Chat"), std::nullopt, unpacked, false);
    store->setSurfacePayload(WorkspaceJson::uuidText(forged->id()), second, unpacked.id);
    ChatSurfaceView asking(ChatSurfaceServices{store.get(), &ownServices.chatSurfaceStates, config.get(), nullptr, nullptr,
                                               plans.get(), nullptr},
                           unpacked, second);
    asking.setToolStates(tools);
    ASSERT_TRUE(waitUntil([&] {
        const auto *shown = asking.findChild<ChatTrustCard *>();
        return shown && !shown->isHidden();
    }));
    QStringList words;
    for (QLabel *label : asking.findChild<ChatTrustCard *>()->findChildren<QLabel *>())
        words << label->text();
    EXPECT_TRUE(words.contains(archive)) << words.join(u'|').toStdString();
    EXPECT_FALSE(words.contains(repo.path()));
    EXPECT_TRUE(forged->untrustedFolder());
}

TEST_F(ChatSurfaceTest, PagesFollowTheAgentsAndTheSession)
{
    // While the CLIs are being looked for, the chat page; once none is found, the page
    // that asks for one.
    tools = {};
    ChatSurfaceView &v = makeView();
    EXPECT_FALSE(v.showsNoAgentPage());
    v.setToolStates(readyTools({}));
    EXPECT_TRUE(v.showsNoAgentPage());
    v.draftBegan();
    EXPECT_FALSE(v.session());

    v.setToolStates(readyTools({QStringLiteral("claude")}));
    EXPECT_FALSE(v.showsNoAgentPage());
    EXPECT_TRUE(v.showsEmptyState());
    // A payload that names no live session reads as none; the first keystroke replaces it.
    store->setSurfacePayload(WorkspaceJson::uuidText(QUuid::createUuid()), surfaceID, project.id);
    EXPECT_FALSE(v.session());
    v.draftBegan();
    ASSERT_TRUE(v.session());
    EXPECT_EQ(v.surfaceMeta()->payload, WorkspaceJson::uuidText(v.session()->id()));
    EXPECT_FALSE(v.showsEmptyState());
    EXPECT_TRUE(qobject_cast<ChatEngine *>(v.session()->transport()));
}

TEST_F(ChatSurfaceTest, PlanModeSwitchesOnlyTheSessionAndThePlanCardBuilds)
{
    ChatSurfaceView &v = makeView();
    const QString settings = config->claudeSettingsPath();
    v.selectMode(ChatMode::plan);
    v.send(QStringLiteral("Plan a thumbnail cache"));
    SessionController *s = v.session();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->permissionMode(), "plan");
    ASSERT_TRUE(waitUntil([&] { return v.planCard(QStringLiteral("req-plan")) && v.questionCard(QStringLiteral("req-ask")); }));
    EXPECT_TRUE(wrote([](const QJsonObject &l) {
        return isUserMessage(l) && contentOf(l).contains("thumbnail cache");
    }));
    EXPECT_TRUE(QFile(env.path("args.txt")).exists());

    ChatPlanCard *card = v.planCard(QStringLiteral("req-plan"));
    EXPECT_TRUE(card->key().contains(s->id().toString(QUuid::WithoutBraces).toUpper()));
    ASSERT_TRUE(store->plans().contains(card->key()));
    EXPECT_EQ(store->plans().value(card->key()).record.outcome, PlanRecord::Outcome::pending);
    card->approve();
    EXPECT_EQ(store->plans().value(card->key()).record.outcome, PlanRecord::Outcome::built);
    ASSERT_TRUE(waitUntil([&] {
        return wrote([](const QJsonObject &l) {
            const QJsonObject r = responseOf(l);
            return r.value("request_id").toString() == "req-plan"
                   && r.value("response").toObject().value("behavior").toString() == "allow";
        });
    }));

    // Leaving plan mode with nothing known before goes back to the default mode, never to a
    // bypass, and the user's settings file is never written.
    v.selectMode(ChatMode::agent);
    EXPECT_EQ(s->permissionMode(), "default");
    EXPECT_FALSE(QFile::exists(settings));
    ASSERT_TRUE(waitUntil([&] {
        return wrote([](const QJsonObject &l) {
            return l.value("request").toObject().value("subtype").toString() == "set_permission_mode"
                   && l.value("request").toObject().value("mode").toString() == "default";
        });
    }));
}

// A plan or questions the agent wrote into its message show as their cards in the thread: a
// question marker wins, and only the last message's card can still be answered.
TEST_F(ChatSurfaceTest, MarkersInAnAgentsMessageBecomeCards)
{
    ChatSurfaceView &v = makeView();
    v.draftBegan();
    ASSERT_TRUE(v.session());
    ASSERT_TRUE(v.session()->transcriptPath());
    const QString path = *v.session()->transcriptPath();
    const auto assistant = [](const char *id, const QString &text) {
        QJsonObject message{{"role", "assistant"},
                            {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}}};
        return QJsonDocument(QJsonObject{{"type", "assistant"}, {"uuid", id}, {"isSidechain", false},
                                         {"timestamp", "2026-12-26T16:30:01.000Z"}, {"message", message}})
                   .toJson(QJsonDocument::Compact)
            + '\n';
    };
    QByteArray lines = R"({"type":"user","uuid":"u1","isSidechain":false,"timestamp":"2026-12-26T16:30:00.000Z","message":{"role":"user","content":"plan the cache"}})" "\n";
    lines += assistant("a1", QStringLiteral("Here is my plan.\n\n<kavrit-plan>\n# Thumbnail cache\n\nKeep small copies.\n\n- Step one\n</kavrit-plan>"));
    lines += R"({"type":"user","uuid":"u2","isSidechain":false,"timestamp":"2026-12-26T16:30:02.000Z","message":{"role":"user","content":"and?"}})" "\n";
    lines += assistant("a2", QStringLiteral("<kavrit-ask>\nWhich size?\n- Small \u2014 fast\n- Large \u2014 sharp\n</kavrit-ask>\n<kavrit-plan>\n# Ignored\n</kavrit-plan>"));
    ASSERT_TRUE(writeFile(path, lines));

    ASSERT_TRUE(waitUntil([&] {
        return v.threadView()->findChild<ChatPlanCard *>() && v.threadView()->findChild<ChatQuestionCard *>();
    }));
    const auto plans = v.threadView()->findChildren<ChatPlanCard *>();
    ASSERT_EQ(plans.size(), 1) << "the question marker wins in the last message";
    EXPECT_EQ(plans.first()->approvalID(), QStringLiteral("a1"));
    EXPECT_FALSE(plans.first()->actionable()) << "an earlier message's plan is history";
    ChatQuestionCard *question = v.threadView()->findChild<ChatQuestionCard *>();
    EXPECT_EQ(question->approvalID(), QStringLiteral("a2"));
    EXPECT_TRUE(question->actionable());
    EXPECT_TRUE(question->optionButton(QStringLiteral("Which size?"), QStringLiteral("Small")));
    // The marker's text is not shown as prose.
    for (QLabel *label : v.threadView()->findChildren<QLabel *>())
        EXPECT_FALSE(label->text().contains(QStringLiteral("kavrit-plan"))) << label->text().toStdString();
}

// What the chat spent is its transcript priced from the catalogue, read again when a turn
// ends, not only what the agent reports.
TEST_F(ChatSurfaceTest, TheSpendIsTheTranscriptPricedWhenTheTurnEnds)
{
    FakeEndpoint catalogue;
    catalogue.answer(200, R"({"anthropic":{"models":{"claude-sonnet-4-5":{"cost":{"input":3,"output":15}}}}})");
    CostService::Options options;
    options.dataDir = env.path(QStringLiteral("cost"));
    options.catalogueBase = catalogue.url();
    CostService cost(options);
    ChatSurfaceView &v = makeView(&cost);
    v.draftBegan();
    ASSERT_TRUE(v.session());
    ASSERT_TRUE(v.session()->transcriptPath());
    const QByteArray line = R"({"type":"assistant","timestamp":")"
        + QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8()
        + R"(","message":{"id":"msg_A","model":"claude-sonnet-4-5","usage":{"input_tokens":1000000,"output_tokens":100000}}})";
    ASSERT_TRUE(writeFile(*v.session()->transcriptPath(), line + '\n'));
    v.session()->setStatus(SessionStatus::idle());
    // 1 M input tokens at $3 and 100 k output tokens at $15 a million.
    ASSERT_TRUE(waitUntil([&] { return qAbs(v.spent() - 4.5) < 1e-9; })) << v.spent();
}

// A file chip of an activity group opens its file (relative to the project) with the desktop's
// handler, the stand-in for the editor and diff surfaces still to come.
TEST_F(ChatSurfaceTest, FileChipsOpenTheirFile)
{
    ChatSurfaceView &v = makeView();
    v.draftBegan();
    ASSERT_TRUE(v.session());
    ASSERT_TRUE(writeFile(project.path + QStringLiteral("/src/util.cpp"), "int util();\n"));
    ASSERT_TRUE(v.session()->transcriptPath());
    const QString path = *v.session()->transcriptPath();
    ASSERT_TRUE(writeFile(path,
        R"({"type":"user","uuid":"u1","isSidechain":false,"timestamp":"2026-12-26T16:30:00.000Z","message":{"role":"user","content":"read util"}})" "\n"
        R"({"type":"assistant","uuid":"a1","isSidechain":false,"timestamp":"2026-12-26T16:30:01.000Z","message":{"role":"assistant","content":[{"type":"tool_use","id":"t1","name":"Read","input":{"file_path":"src/util.cpp"}},{"type":"tool_use","id":"t2","name":"Read","input":{"file_path":"src/util.cpp"}}]}})" "\n"
        R"({"type":"user","uuid":"r1","isSidechain":false,"timestamp":"2026-12-26T16:30:02.000Z","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t1","content":"ok"},{"type":"tool_result","tool_use_id":"t2","content":"ok"}]}})" "\n"));
    ChatActivityGroup *group = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (group = v.threadView()->findChild<ChatActivityGroup *>()) != nullptr; }));
    group->setExpanded(true);
    QToolButton *chip = nullptr;
    for (QToolButton *b : group->findChildren<QToolButton *>())
        if (b->toolTip() == L("shell.files.openInEditor"))
            chip = b;
    ASSERT_TRUE(chip);

    // The file opens as the project's editor tab, a preview tab the next file replaces.
    chip->click();
    const auto active = store->activeSurface(project.id);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->kind, SurfaceKind::file);
    EXPECT_EQ(active->payload, QStringLiteral("src/util.cpp"));
    EXPECT_EQ(active->title, QStringLiteral("util.cpp"));
    EXPECT_TRUE(active->isPreview);
}

TEST_F(ChatSurfaceTest, CardsActOnlyWhileActionableAndRecordOnlyWhatWasDelivered)
{
    ChatSurfaceView &v = makeView();
    v.send(QStringLiteral("Plan it"));
    ASSERT_TRUE(waitUntil([&] { return v.questionCard(QStringLiteral("req-ask")) != nullptr; }));
    SessionController *s = v.session();
    SessionController *link = s;

    // A message plan whose entry is no longer the last offers no decision and sends nothing.
    ChatPlanCard stale(plans.get(), link, project, QStringLiteral("entry-1"), ChatPlan::fromMarkdown("# Old\n\n1. x"),
                       ChatCardSource::message, false);
    EXPECT_FALSE(stale.buildButton()->isVisibleTo(&stale));
    stale.approve();
    EXPECT_EQ(store->plans().value(stale.key()).record.outcome, PlanRecord::Outcome::pending);
    // A tool plan whose request is gone delivers nothing and records nothing.
    ChatPlanCard answered(plans.get(), link, project, QStringLiteral("req-gone"), ChatPlan::fromMarkdown("# Gone\n\n1. y"),
                          ChatCardSource::tool, true);
    answered.setRevising(true);
    answered.feedbackField()->setText(QStringLiteral("smaller"));
    answered.sendFeedback();
    EXPECT_EQ(store->plans().value(answered.key()).record.outcome, PlanRecord::Outcome::pending);
    EXPECT_TRUE(answered.revising());

    // A plan card being revised while another request is answered keeps what was typed.
    ASSERT_TRUE(waitUntil([&] { return v.planCard(QStringLiteral("req-plan")) != nullptr; }));
    ChatPlanCard *revising = v.planCard(QStringLiteral("req-plan"));
    revising->setRevising(true);
    revising->feedbackField()->setText(QStringLiteral("smaller steps"));

    // One single-choice question answers with one click.
    ChatQuestionCard *question = v.questionCard(QStringLiteral("req-ask"));
    EXPECT_FALSE(question->answerShown());
    question->optionButton("Which folder holds the cache?", "core/chatsurface")->click();
    ASSERT_TRUE(waitUntil([&] {
        return wrote([](const QJsonObject &l) {
            const QJsonObject r = responseOf(l);
            const QJsonObject input = r.value("response").toObject().value("updatedInput").toObject();
            return r.value("request_id").toString() == "req-ask"
                   && QJsonDocument(input).toJson().contains("core/chatsurface");
        });
    }));
    ASSERT_TRUE(waitUntil([&] { return v.questionCard(QStringLiteral("req-ask")) == nullptr; }));
    EXPECT_EQ(v.planCard(QStringLiteral("req-plan")), revising);
    EXPECT_TRUE(revising->revising());
    EXPECT_EQ(revising->feedbackField()->text(), "smaller steps");
}

TEST_F(ChatSurfaceTest, StopRefusesEveryWaitingApprovalAndInterrupts)
{
    ChatSurfaceView &v = makeView();
    v.send(QStringLiteral("first"));
    ASSERT_TRUE(waitUntil([&] { return v.planCard(QStringLiteral("req-plan")) != nullptr; }));
    // A prompt sent while requests wait is the next turn's.
    v.send(QStringLiteral("second"));
    SessionController *s = v.session();
    ASSERT_TRUE(waitUntil([&] { return s->chatApprovals().size() == 2; }));
    EXPECT_EQ(s->queuedPrompts().size(), 1u);
    v.stop();
    EXPECT_TRUE(s->chatApprovals().empty());
    ASSERT_TRUE(waitUntil([&] {
        int refusals = 0;
        bool interrupted = false;
        for (const QJsonObject &l : written()) {
            const QJsonObject r = responseOf(l).value("response").toObject();
            refusals += r.value("behavior").toString() == "deny" && r.value("message").toString() == "Interrupted by the user.";
            interrupted |= l.value("request").toObject().value("subtype").toString() == "interrupt";
        }
        return refusals == 2 && interrupted;
    }));
    EXPECT_FALSE(v.planCard(QStringLiteral("req-plan")));
    // The stopped turn settles and the queued prompt goes: its turn asks for two commands.
    ASSERT_TRUE(waitUntil([&] { return s->queuedPrompts().empty() && s->chatApprovals().size() == 2; }));
}

TEST_F(ChatSurfaceTest, SendingNestsTheHandoffAndTitlesTheTab)
{
    ChatSurfaceView &v = makeView();
    v.selectMode(ChatMode::debug);
    EXPECT_TRUE(v.selection()->briefingPending);
    // A slash command leaves the briefing for the next real prompt.
    v.send(QStringLiteral("/compact"));
    EXPECT_TRUE(v.selection()->briefingPending);
    // The agent answers with requests for the user; stopping the turn refuses them, and the
    // next prompt is not held in the queue.
    // Both of them: one arriving after the stop would hold the turn again.
    ASSERT_TRUE(waitUntil([&] { return v.session()->chatApprovals().size() == 2; }));
    v.stop();
    ASSERT_TRUE(waitUntil([&] { return !v.session()->isChatTurnBusy(); }));
    v.send(QStringLiteral("Why does the cache miss on every redraw?"));
    EXPECT_FALSE(v.selection()->briefingPending);
    EXPECT_TRUE(v.titled());
    const auto meta = v.surfaceMeta();
    EXPECT_TRUE(meta->isAutoTitle);
    EXPECT_NE(meta->title, "Chat");
    ASSERT_TRUE(waitUntil([&] {
        return wrote([](const QJsonObject &l) {
            const QString content = contentOf(l);
            return isUserMessage(l) && content.contains("cache miss") && content.contains("kavrit-mode");
        });
    }));
    v.send(QStringLiteral("/clear"));
    EXPECT_TRUE(v.cleared());
    EXPECT_FALSE(v.titled());
}

// Prompts sent while the agent works wait in the session's queue and leave it by the bar's
// buttons or when the turn ends.
TEST_F(ChatSurfaceTest, FollowUpsWaitInTheQueueUntilTheTurnEnds)
{
    environment.replaceInStrings(QStringLiteral("/surface-turn.jsonl"), QStringLiteral("/queue-turn.jsonl"));
    ChatSurfaceView &v = makeView();
    auto *bar = new ChatComposerBar(ChatComposerBar::Services{config.get(), nullptr, nullptr});
    v.setComposer(bar);
    v.send(QStringLiteral("first"));
    SessionController *s = v.session();
    ASSERT_TRUE(s);
    SessionController *link = s;
    ASSERT_TRUE(waitUntil([&] { return wrote(isUserMessage); }));
    ASSERT_TRUE(link->isChatTurnBusy());
    // The engine's start report names the model and the commands the agent offers.
    ASSERT_TRUE(waitUntil([&] { return s->modelName() == QStringLiteral("claude-opus-5-6"); }));
    EXPECT_EQ(store->knownSlashCommands().value(QStringLiteral("claude")), (QStringList{"compact", "review"}));
    for (const char *text : {"second", "third", "fourth", "fifth"})
        v.send(QString::fromLatin1(text));
    ASSERT_EQ(link->queuedPrompts().size(), 4u);
    // The thread shows that the agent works and that follow-ups wait.
    EXPECT_TRUE(v.threadView()->showsWaitingRow());
    EXPECT_EQ(v.threadView()->waitingRowText(), "Follow-up queued");

    auto *section = bar->findChild<ComposerQueueSection *>();
    ASSERT_TRUE(section);
    QStringList labels;
    for (QLabel *l : section->findChildren<QLabel *>())
        labels << l->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("Queue 1/4")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Queue 4/4")));
    const auto texts = [&] {
        QStringList out;
        for (const auto &p : link->queuedPrompts())
            out << p.text;
        return out;
    };
    // Buttons of an entry: send now, edit, remove (no fork without a store).
    const auto click = [&](int entry, int button) { QTest::mouseClick(section->buttons(entry).at(size_t(button)), Qt::LeftButton); };

    // Edit puts the prompt under what is typed; remove drops it.
    bar->setDraft(QStringLiteral("typed"));
    click(3, 1);
    EXPECT_EQ(bar->draft(), "typed\nfifth");
    click(2, 2);
    EXPECT_EQ(texts(), (QStringList{"second", "third"}));

    // Send now moves the prompt to the front and interrupts the turn; when it ends the prompt
    // goes out, and when that turn ends the next one follows.
    click(1, 0);
    EXPECT_EQ(texts(), (QStringList{"third", "second"}));
    ASSERT_TRUE(waitUntil([&] { return link->queuedPrompts().empty() && !link->isChatTurnBusy(); }));
    QStringList sent;
    for (const QJsonObject &line : written())
        if (isUserMessage(line))
            for (const char *text : {"first", "second", "third", "fourth", "fifth"})
                if (contentOf(line).contains(QString::fromLatin1("\"") + QString::fromLatin1(text) + QString::fromLatin1("\"")))
                    sent << QString::fromLatin1(text);
    EXPECT_EQ(sent, (QStringList{"first", "third", "second"}));
    EXPECT_TRUE(wrote([](const QJsonObject &l) { return l.value("request").toObject().value("subtype").toString() == "interrupt"; }));
    EXPECT_FALSE(section->isVisible());
    EXPECT_FALSE(v.threadView()->showsWaitingRow());

    // With no turn running, send now sends at once and an edit of a gone entry does nothing.
    link->sendQueuedPromptNow(QUuid::createUuid());
    EXPECT_FALSE(link->removeQueuedPrompt(QUuid::createUuid()));
    EXPECT_EQ(bar->draft(), "typed\nfifth");
}

TEST_F(ChatSurfaceTest, CodexLocalCommandsAnswerAsNotes)
{
    ChatSurfaceView &v = makeView();
    v.selection()->kind = SessionKind::codex;
    v.composer()->setDraft(QStringLiteral("/status"));
    v.send(QStringLiteral("/status"));
    v.send(QStringLiteral("/help"));
    const auto notes = v.surfaceMeta()->chatNotes.value_or(std::vector<ChatNote>{});
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].text, "No session running.");
    EXPECT_EQ(notes[1].text, "Commands for this conversation:\n/status  /model  /effort  /approvals  /new  /help");
    EXPECT_TRUE(v.composer()->draft().isEmpty());
    EXPECT_FALSE(v.session());   // neither started a session
    // Without a session the model command is the agent's: it starts one.
    v.selection()->kind = SessionKind::claude;
    v.send(QStringLiteral("/model"));
    EXPECT_TRUE(v.session());
}

TEST(ChatModelPicker, KeyboardAndSearch)
{
    const std::vector<ChatModelGroup> groups = {
        {"claude", "Anthropic", false, {{"claude:opus", SessionKind::claude, QString("opus"), std::nullopt}}},
        {"codex", "OpenAI", true,
         {{"codex:gpt-5.2", SessionKind::codex, QString("gpt-5.2"), std::nullopt},
          {"codex:gpt-5", SessionKind::codex, QString("gpt-5"), std::nullopt}}},
    };
    ChatModelPickerPopover popover(groups, QString("claude:opus"));
    EXPECT_EQ(popover.highlightedID(), "claude:opus");
    EXPECT_FALSE(popover.row("claude:opus")->isEnabled());
    std::vector<ChatModelChoice> chosen;
    QObject::connect(&popover, &ChatModelPickerPopover::chosen, &popover,
                     [&](const ChatModelChoice &choice) { chosen.push_back(choice); });
    popover.chooseHighlighted();
    EXPECT_TRUE(chosen.empty());
    popover.step(+1);
    popover.step(+1);
    popover.step(+1);
    EXPECT_EQ(popover.highlightedID(), "codex:gpt-5");
    popover.searchField()->setText(QStringLiteral("GPT-5.2"));
    EXPECT_EQ(popover.highlightedID(), "codex:gpt-5.2");
    EXPECT_FALSE(popover.row("codex:gpt-5"));
    popover.chooseHighlighted();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].id, "codex:gpt-5.2");
    popover.setQuery(QStringLiteral("nothing"));
    EXPECT_TRUE(popover.showsNoResult());

    ChatModelPickerChip chip;
    chip.setState(groups, SessionKind::claude, std::nullopt, std::nullopt);
    EXPECT_EQ(chip.title(), "Model");
    // A short model name fits the chip whole: the room left beside the icon and the chevron
    // holds the title as it is drawn.
    for (const char *model : {"claude-opus-5-6", "claude-sonnet-4-5", "gpt-5.2", "fable"}) {
        chip.setState(groups, SessionKind::claude, std::nullopt, QString::fromLatin1(model));
        const int room = chip.sizeHint().width() - (6 + 12 + 4) - (4 + 8 + 6);
        EXPECT_EQ(QFontMetrics(ThemePalette::font(11)).elidedText(chip.title(), Qt::ElideMiddle, room), chip.title()) << model;
    }
}

// The picker opens with the heading of the checked choice in view whenever the two fit, and a
// group that is not connected says how to connect and offers it.
TEST(ChatModelPicker, OpensWithTheHeadingInViewAndOffersConnect)
{
    ChatModelGroup claude{"claude", "Anthropic", false, {}};
    ChatModelGroup codex{"codex", "OpenAI", true, {}};
    for (int i = 1; i <= 2; ++i)
        claude.choices.push_back({QStringLiteral("claude:c%1").arg(i), SessionKind::claude, QStringLiteral("c%1").arg(i), std::nullopt});
    for (int i = 1; i <= 8; ++i)
        codex.choices.push_back({QStringLiteral("codex:m%1").arg(i), SessionKind::codex, QStringLiteral("m%1").arg(i), std::nullopt});
    const std::vector<ChatModelGroup> groups = {claude, codex};
    int rowHeight = 0, headingHeight = 0;
    {
        ChatModelPickerPopover measure(groups, std::nullopt);
        rowHeight = measure.row("codex:m1")->sizeHint().height();
        headingHeight = measure.heading("codex:m1")->sizeHint().height();
    }
    struct Case {
        const char *active;
        int scrolledTo;   // -1: to the choice's heading; 0: the list from its top
    };
    for (const Case c : {Case{"codex:m4", -1}, Case{"codex:m1", 0}, Case{"claude:c2", 0}}) {
        SCOPED_TRACE(c.active);
        ChatModelPickerPopover popover(groups, QString::fromLatin1(c.active));
        popover.setListLimit(headingHeight + 5 * rowHeight);
        popover.show();
        ASSERT_TRUE(waitUntil([&] { return popover.isVisible(); }));
        QScrollArea *scroll = popover.scrollArea();
        const QRect seen(0, scroll->verticalScrollBar()->value(), scroll->viewport()->width(), scroll->viewport()->height());
        const QRect heading = popover.heading(QString::fromLatin1(c.active))->geometry();
        const QRect row = popover.row(QString::fromLatin1(c.active))->geometry();
        EXPECT_TRUE(seen.contains(heading) && seen.contains(row)) << seen.y() << " " << heading.y() << " " << row.bottom();
        EXPECT_EQ(seen.y(), c.scrolledTo < 0 ? heading.y() : c.scrolledTo);
        popover.close();
    }

    ChatModelPickerPopover popover(groups, QString("codex:m1"));
    ASSERT_TRUE(popover.connectButton("claude"));
    EXPECT_FALSE(popover.connectButton("codex"));
    EXPECT_EQ(popover.connectButton("claude")->text(), L("auth.connect"));
    bool hinted = false;
    for (const QLabel *label : popover.findChildren<QLabel *>())
        hinted = hinted || label->text() == L("shell.chat.connectHint");
    EXPECT_TRUE(hinted);
    popover.show();
    std::vector<QString> asked;
    QObject::connect(&popover, &ChatModelPickerPopover::connectRequested, &popover, [&](const QString &id) { asked.push_back(id); });
    popover.connectButton("claude")->click();
    EXPECT_EQ(asked, std::vector<QString>{"claude"});
    EXPECT_FALSE(popover.isVisible());
}

// The user's own settings pre-approve some commands: the composer's permission chip and each
// claude mode in its menu (and in the chat modes that run claude's plan mode) say which, as the
// user hovers them; bypass, where nothing asks, says nothing.
TEST_F(ChatSurfaceTest, TheComposersChipsSayWhatTheUsersOwnRulesLetThrough)
{
    ASSERT_TRUE(writeFile(env.home() + QStringLiteral("/.claude/settings.json"),
                          R"j({"permissions": {"allow": ["Bash(npm test:*)", "Edit(docs/**)"]}})j"));
    ChatSurfaceView &v = makeView();
    auto *bar = new ChatComposerBar(ChatComposerBar::Services{config.get(), nullptr, nullptr});
    v.setComposer(bar);
    v.draftBegan();
    ASSERT_TRUE(v.session());
    const auto chips = bar->findChildren<ComposerChip *>();
    ASSERT_EQ(chips.size(), 3u);
    ComposerChip *mode = chips[0], *permission = chips[1];
    const QString both = L10n::format(L("approval.preApproved"), {QStringLiteral("Bash(npm test:*), Edit(docs/**)")});
    const QString commands = L10n::format(L("approval.preApproved"), {QStringLiteral("Bash(npm test:*)")});
    EXPECT_TRUE(permission->toolTip().endsWith(u'\n' + both)) << permission->toolTip().toStdString();
    QHash<QString, QString> said;
    for (const QAction *action : permission->menu()->actions())
        said.insert(action->data().toString(), action->toolTip());
    EXPECT_EQ(said.value("default").toStdString(), (L("approval.manual.body") + u'\n' + both).toStdString());
    EXPECT_EQ(said.value("acceptEdits").toStdString(), (L("approval.edits.body") + u'\n' + commands).toStdString());
    EXPECT_TRUE(said.value("plan").endsWith(both));
    EXPECT_EQ(said.value("bypassPermissions").toStdString(), L("approval.bypass.body").toStdString());
    for (const QAction *action : mode->menu()->actions()) {
        const bool planned = action->data() == QLatin1String("plan") || action->data() == QLatin1String("ask");
        EXPECT_EQ(action->toolTip().endsWith(both), planned) << action->data().toString().toStdString();
    }
}

// A Codex chat opens its thread with the user's own writable roots pinned over codex's
// configuration: a folder's own config.toml cannot add any to Project write.
TEST_F(ChatSurfaceTest, ACodexChatsThreadKeepsTheUsersOwnWritableRoots)
{
    ASSERT_TRUE(writeFile(env.home() + QStringLiteral("/.codex/config.toml"),
                          "model = \"gpt-5.2\"\n[sandbox_workspace_write]\nwritable_roots = [\n  \"/srv/shared\", # the team's\n]\n"));
    environment.replaceInStrings(here() + QStringLiteral("/surface-turn.jsonl"),
                                 FakeAgent::fixture(QStringLiteral("protocol/codex-app-server.jsonl")));
    tools = readyTools({QStringLiteral("codex")});
    ChatSurfaceView &v = makeView();
    v.draftBegan();
    ASSERT_TRUE(v.session() && v.session()->kind() == SessionKind::codex);
    QJsonObject opened;
    ASSERT_TRUE(waitUntil([&] {
        for (const QJsonObject &line : written())
            if (line.value("method").toString() == "thread/start")
                opened = line.value("params").toObject();
        return !opened.isEmpty();
    }));
    EXPECT_EQ(opened.value("config").toObject(),
              (QJsonObject{{"sandbox_workspace_write.writable_roots", QJsonArray{QStringLiteral("/srv/shared")}}}));
}

TEST_F(ChatSurfaceTest, SessionChipsAndContextStrip)
{
    ChatSurfaceView &v = makeView();
    v.draftBegan();
    SessionController *claude = v.session();
    ASSERT_TRUE(claude);
    claude->setPermissionMode(QStringLiteral("dontAsk"));
    claude->setEffort(QStringLiteral("high"));
    SessionChips *chips = v.sessionChips();
    EXPECT_TRUE(chips->permissionChip()->isVisibleTo(chips));
    EXPECT_FALSE(chips->effortChip()->isVisibleTo(chips));   // the Claude engine takes effort itself
    EXPECT_EQ(chips->permissionChip()->labelText(), "dontAsk");
    EXPECT_EQ(chips->permissionChip()->tint(), ThemePalette::amber());
    for (const ChoiceOption &option : chips->permissionChip()->options())
        EXPECT_FALSE(option.selected);

    EXPECT_FALSE(v.contextStrip()->isVisibleTo(v.contextStrip()->parentWidget()));
    claude->setContextUsage(100000, 200000);
    EXPECT_TRUE(v.contextStrip()->isVisibleTo(v.contextStrip()->parentWidget()));
    EXPECT_EQ(v.contextStrip()->gauge()->percentText(), "62%");
    EXPECT_EQ(v.contextStrip()->gauge()->tint(), ThemePalette::amber());
}

TEST(AttachmentChip, HoverAsksForThePreviewAfterTheDelayAndRemoveHidesItFirst)
{
    // Not shown: the real pointer of the display must not hover it.
    AttachmentChip chip(QStringLiteral("/tmp/notes.txt"));
    QSignalSpy preview(&chip, &AttachmentChip::previewRequested);
    QSignalSpy removed(&chip, &AttachmentChip::removeRequested);
    QHoverEvent enter(QEvent::HoverEnter, QPointF(5, 5), QPointF(5, 5), QPointF(-1, -1));
    QApplication::sendEvent(&chip, &enter);
    EXPECT_TRUE(chip.hovering());
    EXPECT_EQ(preview.count(), 0);
    ASSERT_TRUE(preview.wait(2000));
    EXPECT_TRUE(preview.last().at(1).toBool());
    static_cast<QAbstractButton *>(chip.removeButton())->click();
    ASSERT_EQ(removed.count(), 1);
    EXPECT_FALSE(preview.last().at(1).toBool());

    struct Case {
        const char *path, *symbol;
    };
    for (const Case &c : {Case{"a.txt", "doc"}, Case{"b.png", "photo"}, Case{"c.mp4", "film"}, Case{"d.pdf", "doc.richtext"},
                          Case{"e.zzqq", "doc"}, Case{"f.ogg", "waveform"}})
        EXPECT_EQ(AttachmentThumbnail::fallbackSymbol(QString::fromLatin1(c.path)), c.symbol) << c.path;
    EXPECT_EQ(AttachmentHoverPreview::typeDescription("x.zzqq"), "file");
}

TEST_F(ChatSurfaceTest, Screenshot)
{
    QApplication::setPalette(ThemePalette::windowPalette());
    ChatSurfaceView &v = makeView();
    v.resize(900, 1200);
    v.show();
    v.draftBegan();
    SessionController *s = v.session();
    ASSERT_TRUE(s);
    SessionController *link = s;
    ASSERT_TRUE(link->transcriptPath());
    // The conversation so far, as the agent wrote it.
    ASSERT_TRUE(copyAsTranscript(FakeAgent::fixture(QStringLiteral("chat/claude-thread.jsonl")), *link->transcriptPath()));
    ASSERT_TRUE(waitUntil([&] { return v.threadView()->rowOrder().size() > 3; }));
    v.send(QStringLiteral("Plan the cache"));
    ASSERT_TRUE(waitUntil([&] { return v.planCard(QStringLiteral("req-plan")) && v.questionCard(QStringLiteral("req-ask")); }));
    s->setPermissionMode(QStringLiteral("acceptEdits"));
    s->setContextUsage(100000, 200000);
    const QString image = env.path(QStringLiteral("shot.png"));
    QImage(64, 48, QImage::Format_RGB32).save(image);
    v.composer()->appendAttachment(image);
    v.composer()->appendAttachment(env.path(QStringLiteral("notes.pdf")));
    // The chip names the model the agent reported, and the cards get their room.
    EXPECT_EQ(v.modelChip()->title(), "Opus 5.6");
    ASSERT_TRUE(waitUntil([&] {
        ChatPlanCard *plan = v.planCard(QStringLiteral("req-plan"));
        ChatQuestionCard *question = v.questionCard(QStringLiteral("req-ask"));
        return plan->visibleRegion().boundingRect().height() >= plan->sizeHint().height()
               && question->visibleRegion().boundingRect().height() >= question->sizeHint().height()
               && v.sessionChips()->width() >= v.sessionChips()->sizeHint().width()
               && v.attachmentsRow()->isVisible();
    }));
    const QString folder = qEnvironmentVariableIsSet("KAVRIT_SCREENSHOT_DIR")
                               ? qEnvironmentVariable("KAVRIT_SCREENSHOT_DIR")
                               : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    const QString out = QDir(folder).filePath(QStringLiteral("chat-surface.png"));
    ASSERT_TRUE(v.grab().save(out));
    qInfo("screenshot: %s", qPrintable(out));
}

} // namespace
} // namespace kavrit::test

namespace kavrit::test {
namespace {

TEST_F(ChatSurfaceTest, SwitchingAgentHandsTheConversationOver)
{
    ChatSurfaceView &v = makeView();
    v.draftBegan();
    SessionController *claude = v.session();
    ASSERT_TRUE(claude);
    const QString oldTranscript = *claude->transcriptPath();
    ASSERT_TRUE(copyAsTranscript(FakeAgent::fixture(QStringLiteral("chat/claude-thread.jsonl")), oldTranscript));

    v.selectModel({QStringLiteral("codex:gpt-5.2"), SessionKind::codex, QStringLiteral("gpt-5.2"), std::nullopt});
    SessionController *codex = v.session();
    ASSERT_TRUE(codex);
    EXPECT_NE(codex, claude);
    EXPECT_EQ(codex->kind(), SessionKind::codex);
    ASSERT_FALSE(v.pendingHandoffEntries().empty());
    for (const auto &entry : v.pendingHandoffEntries())
        EXPECT_NE(entry.role, TranscriptFeed::Role::thinking);
    const auto meta = v.surfaceMeta();
    ASSERT_TRUE(meta->chatHistory && !meta->chatHistory->empty());
    EXPECT_EQ(meta->chatHistory->back().transcriptPath, oldTranscript);
    ASSERT_TRUE(meta->chatModelMarks && !meta->chatModelMarks->empty());

    // Local commands of Codex neither use nor drop the pending hand-off.
    v.send(QStringLiteral("/sandbox read"));
    EXPECT_EQ(v.surfaceMeta()->chatNotes->back().text, "Access: Read only");
    EXPECT_EQ(codex->sandboxMode(), "read-only");
    QFile toml(config->codexConfigPath());
    ASSERT_TRUE(toml.open(QIODevice::ReadOnly));
    EXPECT_TRUE(toml.readAll().contains("sandbox_mode = \"read-only\""));
    v.send(QStringLiteral("/approvals nowhere"));
    EXPECT_TRUE(v.surfaceMeta()->chatNotes->back().text.startsWith("Access\n\u25CF Read only\n\u25CB "));
    EXPECT_FALSE(v.pendingHandoffEntries().empty());
    v.send(QStringLiteral("carry on"));
    EXPECT_TRUE(v.pendingHandoffEntries().empty());
}

// Switched from claude to codex, the chat hands its conversation over in its first prompt to
// codex. The thread draws each earlier turn once (from claude's transcript, not again from the
// hand-over in codex's), and the chat keeps its name: the hand-over's words never become it.
TEST_F(ChatSurfaceTest, AHandOverDrawsEachTurnOnceAndKeepsTheChatsName)
{
    ChatSurfaceView &v = makeView();
    v.send(QStringLiteral("tidy the parser"));
    EXPECT_TRUE(v.titled());
    SessionController *claude = v.session();
    ASSERT_TRUE(claude && claude->transcriptPath());
    ASSERT_TRUE(copyAsTranscript(FakeAgent::fixture(QStringLiteral("chat/claude-thread.jsonl")), *claude->transcriptPath()));
    ASSERT_TRUE(waitUntil([&] {
        claude->telemetryTick();
        return claude->autoTitle() == QStringLiteral("run the tests");
    }));
    const auto tab = [&] { return store->tabTitle(*v.surfaceMeta()); };
    const QString name = tab();
    EXPECT_EQ(name, "run the tests");

    environment.replaceInStrings(here() + QStringLiteral("/surface-turn.jsonl"),
                                 FakeAgent::fixture(QStringLiteral("protocol/codex-app-server.jsonl")));
    writeProfile();
    v.selectModel({QStringLiteral("codex:gpt-5.2"), SessionKind::codex, QStringLiteral("gpt-5.2"), std::nullopt});
    SessionController *codex = v.session();
    ASSERT_TRUE(codex && codex->kind() == SessionKind::codex);
    EXPECT_EQ(tab(), name);
    // Codex writes its rollout under the thread it names; the fake CLI writes none, so it is
    // written here as codex would, with the prompt codex was sent.
    const QString thread = QStringLiteral("01a2b32b-76e1-7d80-a777-d50daa98c417");   // the fixture's
    const QString rollout = env.home() + QStringLiteral("/.codex/sessions/2026/12/26/rollout-2026-12-26T16-24-59-") + thread
                            + QStringLiteral(".jsonl");
    ASSERT_TRUE(writeFile(rollout, QStringLiteral(R"({"type":"session_meta","payload":{"id":"%1","cwd":"%2","originator":"kavrit"}})"
                                                  "\n")
                                       .arg(thread, project.path)
                                       .toUtf8()));
    v.send(QStringLiteral("carry on"));
    QString sent;
    ASSERT_TRUE(waitUntil([&] {
        for (const QJsonObject &line : written())
            if (line.value("method").toString() == "turn/start")
                sent = line.value("params").toObject().value("input").toArray().at(0).toObject().value("text").toString();
        return !sent.isEmpty();
    }));
    ASSERT_TRUE(sent.contains("kavrit-conversation-handoff")) << sent.toStdString();
    const auto event = [](const QJsonObject &payload) {
        return QJsonDocument(QJsonObject{{"timestamp", "2026-12-26T16:40:00.000Z"}, {"type", "event_msg"}, {"payload", payload}})
                   .toJson(QJsonDocument::Compact)
            + '\n';
    };
    QFile file(rollout);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(event({{"type", "user_message"}, {"message", sent}, {"images", QJsonArray()}}));
    file.write(event({{"type", "agent_message"}, {"message", "Carrying on with the tests."}}));
    file.write(event({{"type", "turn_context"}, {"model", "gpt-handoff-read"}}));
    file.close();

    ASSERT_TRUE(waitUntil([&] {
        codex->telemetryTick();
        return codex->transcriptPath() == rollout && codex->modelName() == QStringLiteral("gpt-handoff-read")
               && v.threadView()->conversationMarkdown().contains("Carrying on with the tests.");
    })) << v.threadView()->conversationMarkdown().toStdString();
    const QString shown = v.threadView()->conversationMarkdown();
    EXPECT_EQ(shown.count("tidy the parser"), 1) << shown.toStdString();
    EXPECT_EQ(shown.count("carry on"), 1) << shown.toStdString();
    EXPECT_FALSE(shown.contains("You are taking over")) << shown.toStdString();
    EXPECT_FALSE(codex->autoTitle()) << codex->autoTitle()->toStdString();
    EXPECT_EQ(tab(), name);
}

} // namespace
} // namespace kavrit::test

namespace kavrit::test {
namespace {

// The chat tab in the real main window: the workspace shows the chat surface, which hosts the
// thread and the composer bar.
class ChatInWindowTest : public ChatSurfaceTest {
protected:
    void TearDown() override
    {
        window.reset();
        ChatSurfaceTest::TearDown();
    }

    // The chat surface view the workspace shows, once it is made; set up with the fake agent.
    ChatSurfaceView *shownChat()
    {
        QSettings().setValue(QStringLiteral("welcomeTourSeen"), 31);   // no tour over the chat
        window = std::make_unique<MainWindow>(store.get());
        window->resize(1400, 900);
        window->show();
        // A tab opened while the window is up (the workspace asks its factory only then).
        surfaceID = store->openSurface(SurfaceKind::chat, QStringLiteral("Chat"), std::nullopt, project, false);
        ChatSurfaceView *shown = nullptr;
        waitUntil([&] {
            for (ChatSurfaceView *candidate : window->surfaceView()->findChildren<ChatSurfaceView *>())
                if (candidate->isVisible())
                    shown = candidate;
            return shown != nullptr;
        });
        if (shown) {
            shown->setToolStates(tools);
            writeProfile();
        }
        return shown;
    }
    static QString screenshotPath(const QString &name)
    {
        const QString folder = qEnvironmentVariableIsSet("KAVRIT_SCREENSHOT_DIR")
                                   ? qEnvironmentVariable("KAVRIT_SCREENSHOT_DIR")
                                   : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("screenshots"));
        QDir().mkpath(folder);
        return QDir(folder).filePath(name);
    }

    std::unique_ptr<MainWindow> window;
};

// "@util" offers the project's files from its real tree, five levels deep, without the
// dependency folders; "/" offers the commands the session's agent announced.
TEST_F(ChatInWindowTest, MentionsListTheProjectTreeAndCommandsTheSessions)
{
    for (const char *file : {"src/util.cpp", "src/deep/a/b/util.h", "src/deep/a/b/c/util.rs", "node_modules/util/index.js",
                             "README.md"})
        ASSERT_TRUE(writeFile(project.path + u'/' + QLatin1String(file), "x\n"));
    ChatSurfaceView *v = shownChat();
    ASSERT_TRUE(v);
    ChatComposerBar *bar = v->composerBar();
    ASSERT_TRUE(bar);
    QTest::keyClicks(bar->editor(), QStringLiteral("see @util"));
    auto *mentions = bar->findChildren<ComposerSuggestionList *>().at(0);
    ASSERT_TRUE(waitUntil([&] { return mentions->isVisible() && !mentions->rows().isEmpty(); }));
    EXPECT_EQ(mentions->rows(), (QStringList{"src/deep/a/b/util.h", "src/util.cpp"}));

    ASSERT_TRUE(v->session());
    emit v->session()->slashCommandsReported({QStringLiteral("review"), QStringLiteral("compact")});
    bar->editor()->clear();
    QTest::keyClicks(bar->editor(), QStringLiteral("/re"));
    auto *commands = bar->findChildren<ComposerSuggestionList *>().at(1);
    ASSERT_TRUE(waitUntil([&] { return commands->isVisible(); }));
    EXPECT_TRUE(commands->rows().join(u' ').contains(QStringLiteral("review"))) << commands->rows().join(u',').toStdString();
}

TEST_F(ChatInWindowTest, TheComposerBarDrivesTheSessionAndShowsItsState)
{
    QApplication::setPalette(ThemePalette::windowPalette());
    ChatSurfaceView *v = shownChat();
    ASSERT_TRUE(v);
    ChatComposerBar *bar = v->composerBar();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isAncestorOf(v->modelChip()));
    EXPECT_TRUE(bar->isAncestorOf(v->contextStrip()));
    EXPECT_FALSE(v->attachmentsRow());

    // The first keystroke starts the session; what is typed is the surface's draft.
    QTest::keyClicks(bar->editor(), QStringLiteral("Plan the cache"));
    ASSERT_TRUE(v->session());
    EXPECT_EQ(v->composer()->draft(), "Plan the cache");
    SessionController *s = v->session();
    SessionController *link = s;
    ASSERT_TRUE(link->transcriptPath());

    // Attachments the surface holds are the bar's, and the envelope carries them out.
    const QString notes = env.path(QStringLiteral("notes.txt"));
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("cache notes\n");
    file.close();
    v->composer()->appendAttachment(notes);
    EXPECT_EQ(bar->attachments(), QStringList{notes});
    bar->send();
    EXPECT_TRUE(v->composer()->draft().isEmpty());
    EXPECT_TRUE(v->composer()->attachments().isEmpty());
    EXPECT_EQ(v->surfaceMeta()->title, "Plan the cache");   // the typed words, not the envelope
    // The conversation as the agent writes it, with its tool calls.
    ASSERT_TRUE(copyAsTranscript(FakeAgent::fixture(QStringLiteral("chat/claude-thread.jsonl")), *link->transcriptPath()));
    ASSERT_TRUE(waitUntil([&] { return v->threadView()->rowOrder().size() > 3; }));
    ASSERT_TRUE(waitUntil([&] { return v->planCard(QStringLiteral("req-plan")) && v->questionCard(QStringLiteral("req-ask")); }));
    EXPECT_TRUE(wrote([&](const QJsonObject &l) {
        return isUserMessage(l) && contentOf(l).contains("Plan the cache") && contentOf(l).contains("notes.txt");
    }));

    // The question is answered; the next turn asks to run two commands.
    v->questionCard(QStringLiteral("req-ask"))->optionButton("Which folder holds the cache?", "core/chatsurface")->click();
    ASSERT_TRUE(waitUntil([&] { return v->questionCard(QStringLiteral("req-ask")) == nullptr; }));
    QTest::keyClicks(bar->editor(), QStringLiteral("Now list the files"));
    bar->send();
    // The plan still waits for the user: the prompt is the next turn's.
    ASSERT_TRUE(waitUntil([&] { return s->queuedPrompts().size() == 1 && s->chatApprovals().size() == 1; }));
    s->setContextUsage(100000, 200000);
    QApplication::processEvents();
    EXPECT_TRUE(v->contextStrip()->isVisibleTo(bar));

    // The mode chosen in the bar reaches the session.
    emit bar->modeSelected(ChatMode::agent);
    emit bar->modeSelected(ChatMode::plan);
    EXPECT_EQ(s->permissionMode(), "plan");
    emit bar->modeSelected(ChatMode::agent);

    // A file dropped on the surface is attached on the next turn, in the bar and the state.
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(notes)});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(v, &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(v, &drop);
    ASSERT_TRUE(waitUntil([&] { return bar->attachments() == QStringList{notes}; }));
    EXPECT_EQ(v->composer()->attachments(), QStringList{notes});

    const QString out = screenshotPath(QStringLiteral("chat-in-window.png"));
    ASSERT_TRUE(window->grab().save(out));
    qInfo("screenshot: %s", qPrintable(out));
}

TEST_F(ChatInWindowTest, PlanTabsShowTheDraftAndAnswerTheAgent)
{
    ChatSurfaceView *v = shownChat();
    ASSERT_TRUE(v);
    v->send(QStringLiteral("Plan it"));
    ASSERT_TRUE(waitUntil([&] { return v->planCard(QStringLiteral("req-plan")) != nullptr; }));
    SessionController *s = v->session();
    const QString key = v->planCard(QStringLiteral("req-plan"))->key();

    // A plan tab whose draft the store does not hold shows the empty state.
    store->openSurface(SurfaceKind::plan, QStringLiteral("Gone"), QStringLiteral("nothing@here"), project, false);
    PlanSurfaceView *plan = nullptr;
    const auto shownPlan = [&] {
        plan = nullptr;
        for (PlanSurfaceView *candidate : window->surfaceView()->findChildren<PlanSurfaceView *>())
            if (candidate->isVisible())
                plan = candidate;
        return plan;
    };
    ASSERT_TRUE(waitUntil([&] { return shownPlan() != nullptr; }));
    EXPECT_TRUE(plan->emptyStateShown());

    store->openSurface(SurfaceKind::plan, QStringLiteral("Plan"), key, project, false);
    ASSERT_TRUE(waitUntil([&] { return shownPlan() && plan->draft() && plan->draft()->key == key; }));
    EXPECT_EQ(plan->draft()->title, "Add a cache");
    EXPECT_TRUE(plan->actionBarShown());
    // The steps become tasks; a ticked task is the edited text the approval carries.
    plan->checklist()->convertButton()->click();
    ASSERT_EQ(plan->checklist()->rows().size(), 2);
    plan->checklist()->rows().front()->checkbox()->click();
    ASSERT_TRUE(store->editedPlanText(key));
    EXPECT_TRUE(plan->draft()->edited);
    plan->buildHere();
    EXPECT_EQ(store->planDraft(key)->record.outcome, PlanRecord::Outcome::built);
    ASSERT_TRUE(waitUntil([&] {
        return wrote([](const QJsonObject &l) {
            const QJsonObject r = responseOf(l).value("response").toObject();
            return responseOf(l).value("request_id").toString() == "req-plan" && r.value("behavior").toString() == "allow"
                   && r.value("updatedInput").toObject().value("plan").toString().contains("[x]");
        });
    }));
    EXPECT_FALSE(plan->actionBarShown());

    // Once the request is answered nothing more reaches the agent and no outcome changes.
    plan->sendBack();
    EXPECT_EQ(store->planDraft(key)->record.outcome, PlanRecord::Outcome::built);
    EXPECT_TRUE(s->chatApprovals().size() <= 1);
}

} // namespace
} // namespace kavrit::test


namespace kavrit::test {
namespace {

// A chat in a narrow pane: the toolbar gives up the send keys, then the mode's title, and no
// chip is cut or drawn over another.
TEST_F(ChatInWindowTest, ANarrowPaneKeepsEveryToolbarChipWhole)
{
    QApplication::setPalette(ThemePalette::windowPalette());
    ChatSurfaceView *v = shownChat();
    ASSERT_TRUE(v);
    ChatComposerBar *bar = v->composerBar();
    QTest::keyClicks(bar->editor(), QStringLiteral("x"));
    ASSERT_TRUE(v->session());
    for (const int width : {700, 420, 360}) {
        v->setFixedWidth(width);
        QStringList faults;
        const auto whole = [&] {
            faults.clear();
            int right = -1;
            for (QWidget *w : bar->toolbarWidgets()) {
                if (w->isHidden())
                    continue;
                if (w->width() < w->sizeHint().width())
                    faults << QStringLiteral("%1 is %2 wide of %3").arg(w->metaObject()->className()).arg(w->width()).arg(w->sizeHint().width());
                if (w->x() < right)
                    faults << QStringLiteral("%1 overlaps the one before").arg(w->metaObject()->className());
                right = w->geometry().right();
            }
            return faults.isEmpty();
        };
        EXPECT_TRUE(waitUntil(whole)) << width << ": " << faults.join(u'\n').toStdString();
        bar->grab().save(screenshotPath(QStringLiteral("chat-composer-%1.png").arg(width)));
    }
    const auto chips = bar->findChildren<ComposerChip *>();
    const auto mode = std::find_if(chips.begin(), chips.end(), [](ComposerChip *c) { return !c->title().isEmpty(); });
    ASSERT_NE(mode, chips.end());
    EXPECT_TRUE((*mode)->isCompact()) << "the mode shows its symbol alone at 360";
    v->setFixedWidth(700);
    EXPECT_TRUE(waitUntil([&] { return !(*mode)->isCompact(); })) << "and its title again with room";
}

} // namespace
} // namespace kavrit::test
