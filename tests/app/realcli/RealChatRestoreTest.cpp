#include "app/base/L10n.h"
#include "app/base/LoginEnv.h"
#include "app/base/SessionText.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "tests/app/realcli/RealCliSupport.h"
#include "tests/support/HeldLoginShell.h"
#include "tests/support/StoreFixture.h"

// A chat's last state comes back with it, with the real claude: a failed turn, a turn the
// program's end cut short while claude retried, a folder that was gone at the start. Each store
// is a run of the program; the next store reads what the last one saved.
namespace kavrit::test {
namespace {

class RealChatRestore : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(model.listening());
        ASSERT_TRUE(writeFile(QDir::homePath() + QStringLiteral("/.claude.json"), R"({"hasCompletedOnboarding":true})"));
        variables = claudeOnStandIn("sk-ant-api03-standin-key-0000000000");
    }

    void TearDown() override
    {
        LoginEnv::resetForTesting();
        LoginEnv::setShellForTesting(QStringLiteral("/bin/false"));
        StoreTest::TearDown();
    }

    // The login shell's environment, with claude's requests sent to `api`; after the check
    // that the real CLI is on PATH, which takes the fake ones off it.
    void captureLoginEnvironment(const QString &api)
    {
        address = std::make_unique<ScopedEnv>("ANTHROPIC_BASE_URL", api.toUtf8());
        LoginEnv::resetForTesting();
        LoginEnv::setShellForTesting(QStringLiteral("/bin/sh"));
        LoginEnv::prewarm();
        ASSERT_TRUE(waitUntil([] { return LoginEnv::isFinished(); }, 30000));
    }

    // A run of the program with the project and a chat in it, the chat's first prompt sent.
    SessionController *chatIn(AppStore &store, const QString &prompt)
    {
        const Project project = store.addProject(user.project());
        SessionController *chat = store.spawnSession(SessionKind::claude, std::nullopt, project);
        EXPECT_NE(chat, nullptr);
        if (chat) {
            EXPECT_TRUE(chat->submitPrompt(prompt, std::nullopt));
        }
        return chat;
    }

    // The program ends: what it saves, then its sessions stopped.
    static void end(AppStore &store)
    {
        store.saveState();
        store.flushState();
        for (SessionController *s : store.sessions())
            s->terminate();
    }

    // The next run: its restore brought the chat back.
    SessionController *restored(AppStore &store)
    {
        store.beginRestoreIfPending();
        EXPECT_TRUE(waitUntil([&] { return store.sessions().size() == 1; }, 30000));
        return store.sessions().isEmpty() ? nullptr : store.sessions().front();
    }

    OfflineUser user;
    // Every model request refused as for an account without credit: a failure claude does not retry.
    LocalModel model{QDir::homePath() + QStringLiteral("/standin"), {QStringLiteral("--no-credit")}};
    std::vector<std::unique_ptr<ScopedEnv>> variables;
    std::unique_ptr<ScopedEnv> address;
};

// Failed in claude's words, failed again after a restart, and no transcript read turns it Ready.
TEST_F(RealChatRestore, AFailedTurnComesBackFailedInTheClisWords)
{
    KAVRIT_REQUIRE_AGENT_CLI("claude");
    captureLoginEnvironment(model.url());
    QString words;
    {
        auto store = makeStore(false, ownServices.forStore());
        SessionController *chat = chatIn(*store, QStringLiteral("say hi"));
        ASSERT_TRUE(chat && waitUntil([&] { return chat->status().isFailed(); }, 60000));
        words = chat->failureText();
        ASSERT_EQ(words, QStringLiteral("Credit balance is too low"));
        end(*store);
    }
    auto store = makeStore(false, ownServices.forStore());
    SessionController *back = restored(*store);
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(waitUntil([&] { return back->transcriptRevision() > 0; }, 30000)) << "the transcript was never read";
    EXPECT_EQ(statusWord(back->status()), statusWord(SessionStatus::failed(1)));
    EXPECT_EQ(back->failureText(), words);
}

// With CLAUDE_CONFIG_DIR set in the login profile, claude keeps its transcripts there: the chat
// reads its turn from that folder, and none is looked for in ~/.claude.
TEST_F(RealChatRestore, AChatReadsItsTurnWhereTheLoginProfilePutsClaudesFolder)
{
    KAVRIT_REQUIRE_AGENT_CLI("claude");
    const QString folder = user.home() + QStringLiteral("/claude-elsewhere");
    ASSERT_TRUE(writeFile(user.home() + QStringLiteral("/.profile"), "export CLAUDE_CONFIG_DIR=\"$HOME/claude-elsewhere\"\n"));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/.claude.json"), R"({"hasCompletedOnboarding":true})"));
    captureLoginEnvironment(model.url());
    auto store = makeStore(false, ownServices.forStore());
    SessionController *chat = chatIn(*store, QStringLiteral("say hi"));
    ASSERT_TRUE(chat && waitUntil([&] { return chat->status().isFailed(); }, 60000));
    EXPECT_TRUE(waitUntil([&] { return chat->transcriptRevision() > 0; }, 30000)) << "the transcript was never read";
    ASSERT_TRUE(chat->telemetry());
    const QString bound = chat->telemetry()->boundURL.value_or(QString());
    EXPECT_TRUE(bound.startsWith(folder + QStringLiteral("/projects/"))) << bound.toStdString();
    EXPECT_FALSE(QFileInfo::exists(user.home() + QStringLiteral("/.claude/projects")));
    end(*store);
}

// CLAUDE_CONFIG_DIR is set in the login profile only, and at the next start the login shell
// answers after the restore stopped waiting for it: the restored chat still finds its
// conversation where claude keeps it, and the next message goes on in it.
TEST_F(RealChatRestore, AChatRestoredBeforeTheLoginShellAnswersKeepsItsConversation)
{
    KAVRIT_REQUIRE_AGENT_CLI("claude");
    const QString folder = user.home() + QStringLiteral("/claude-elsewhere");
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/.claude.json"), R"({"hasCompletedOnboarding":true})"));
    address = std::make_unique<ScopedEnv>("ANTHROPIC_BASE_URL", model.url().toUtf8());
    const QStringList profile{QStringLiteral("CLAUDE_CONFIG_DIR=") + folder};
    std::optional<QString> conversation;
    {
        HeldLoginShell login(user.home() + QStringLiteral("/login-first"), profile);
        login.answer();
        ASSERT_TRUE(waitUntil([] { return LoginEnv::isFinished(); }, 30000));
        auto store = makeStore(false, ownServices.forStore());
        SessionController *chat = chatIn(*store, QStringLiteral("say hi"));
        ASSERT_TRUE(chat && waitUntil([&] { return chat->status().isFailed(); }, 60000));
        conversation = chat->resumeID();
        ASSERT_TRUE(conversation);
        ASSERT_TRUE(chat->transcriptPath() && chat->transcriptPath()->startsWith(folder + QStringLiteral("/projects/")));
        end(*store);
    }
    HeldLoginShell slow(user.home() + QStringLiteral("/login-slow"), profile);
    auto store = makeStore(false, ownServices.forStore());
    SessionController *back = restored(*store);
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->conversationGone());
    slow.answer();
    ASSERT_TRUE(back->submitPrompt(QStringLiteral("and again"), std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return model.prompts().size() >= 2; }, 60000));
    EXPECT_FALSE(back->conversationGone());
    EXPECT_EQ(back->resumeID(), conversation);
    back->terminate();
}

// claude retries a request that finds no server; the program ends meanwhile. The turn does not
// come back running, nor Ready: it failed, saying so.
TEST_F(RealChatRestore, ATurnCutShortWhileRetryingComesBackFailed)
{
    KAVRIT_REQUIRE_AGENT_CLI("claude");
    captureLoginEnvironment(user.closedAddress());
    {
        auto store = makeStore(false, ownServices.forStore());
        SessionController *chat = chatIn(*store, QStringLiteral("say hi"));
        ASSERT_TRUE(chat && waitUntil([&] { return chat->reconnecting().has_value(); }, 60000));
        EXPECT_EQ(chat->status().value, SessionStatus::Case::working);
        end(*store);
    }
    auto store = makeStore(false, ownServices.forStore());
    SessionController *back = restored(*store);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(statusWord(back->status()), statusWord(SessionStatus::failed(1)));
    EXPECT_EQ(back->failureText(), L("shell.chat.turnCut"));
    // The prompt that was cut is the thread's last: the chat's Retry sends it again.
    ASSERT_TRUE(waitUntil([&] { return back->transcriptRevision() > 0; }, 30000));
    EXPECT_EQ(statusWord(back->status()), statusWord(SessionStatus::failed(1)));
}

// A chat whose folder is gone at the start keeps its conversation, its turns and its word
// through any number of starts, and goes on in that conversation once the folder is back.
TEST_F(RealChatRestore, AChatWhoseFolderIsGoneKeepsItsConversationUntilTheFolderIsBack)
{
    KAVRIT_REQUIRE_AGENT_CLI("claude");
    captureLoginEnvironment(model.url());
    std::optional<QString> conversation;
    {
        auto store = makeStore(false, ownServices.forStore());
        SessionController *chat = chatIn(*store, QStringLiteral("say hi"));
        ASSERT_TRUE(chat && waitUntil([&] { return chat->status().isFailed(); }, 60000));
        conversation = chat->resumeID();
        ASSERT_TRUE(conversation);
        end(*store);
    }
    const QString moved = user.project() + QStringLiteral("-moved");
    ASSERT_TRUE(QDir().rename(user.project(), moved));
    for (int start = 0; start < 2; ++start) {
        auto store = makeStore(false, ownServices.forStore());
        SessionController *back = restored(*store);
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->startedInGoneFolder());
        EXPECT_EQ(statusWord(back->status()), statusWord(SessionStatus::failed(1))) << "start " << start;
        EXPECT_EQ(back->resumeID(), conversation);
        // Its turns still show: the transcript is claude's, not the folder's.
        const std::optional<QString> transcript = back->transcriptPath();
        EXPECT_TRUE(transcript && readFile(*transcript).contains("say hi")) << "start " << start;
        end(*store);
    }
    ASSERT_TRUE(QDir().rename(moved, user.project()));
    auto store = makeStore(false, ownServices.forStore());
    SessionController *back = restored(*store);
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->startedInGoneFolder());
    EXPECT_EQ(back->resumeID(), conversation);
    ASSERT_TRUE(back->submitPrompt(QStringLiteral("and again"), std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return model.prompts().size() >= 2; }, 60000));
    EXPECT_EQ(back->resumeID(), conversation);
    back->terminate();
}

} // namespace
} // namespace kavrit::test
