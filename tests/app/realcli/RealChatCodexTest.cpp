#include "app/base/L10n.h"
#include "app/base/LoginEnv.h"
#include "app/services/agents/AgentConfigService.h"
#include "app/services/chat/surface/ChoicePopover.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/integration/StorePlanActions.h"
#include "app/views/chat/ChatSurfaceView.h"
#include "app/views/chat/SessionChips.h"
#include "app/views/chat/thread/ChatThreadRows.h"
#include "app/views/chat/thread/ChatThreadView.h"
#include "tests/app/realcli/RealCliSupport.h"
#include "tests/support/GitRepo.h"
#include "tests/support/Screenshots.h"
#include "tests/support/StoreFixture.h"
#include "tests/support/ToolStates.h"

#include <QTest>

// A Codex chat with the pinned codex in a clone codex trusts, against the model's stand-in: a
// command codex refuses by itself reads refused on the chat, never done, and what the clone's
// own rules let codex run outside its sandbox is on the sandbox chip, since no sandbox the chat
// picks holds it back.
namespace kavrit::test {
namespace {

class RealChatCodex : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        KAVRIT_REQUIRE_AGENT_CLI("codex");
        home = QDir::homePath();
        ASSERT_TRUE(model.listening());
        for (const char *name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy",
                                 "OPENAI_API_KEY", "OPENAI_BASE_URL"})
            variables.push_back(std::make_unique<ScopedEnv>(name, QByteArray()));
        for (const char *name : {"NO_PROXY", "no_proxy"})
            variables.push_back(std::make_unique<ScopedEnv>(name, "127.0.0.1,localhost"));
        variables.push_back(std::make_unique<ScopedEnv>("CODEX_HOME", (home + QStringLiteral("/.codex")).toUtf8()));
        user.codexLoggedIn(model.url());
        const QString config = home + QStringLiteral("/.codex/config.toml");
        ASSERT_TRUE(writeFile(config, readFile(config) + "\n[projects.\"" + folder().toUtf8() + "\"]\ntrust_level = \"trusted\"\n"));
        // The chat's engine gets the login shell's PATH: the real CLIs', not the fakes'.
        dropFakeAgentsFromPath();
        LoginEnv::resetForTesting();
        LoginEnv::setShellForTesting(QStringLiteral("/bin/sh"));
        LoginEnv::prewarm();
        ASSERT_TRUE(waitUntil([] { return LoginEnv::isFinished(); }, 30000));

        config_ = std::make_unique<AgentConfigService>(AgentConfigService::Options{home, dataDir(), {}});
        AppStore::Services services = ownServices.forStore();
        services.agentConfig = config_.get();
        store = makeStore(false, services);
        plans = std::make_unique<StorePlanActions>(*store);
        project = store->addProject(repo.path());
        store->select(project);
        surface = store->openSurface(SurfaceKind::chat, QStringLiteral("Chat"), std::nullopt, project, false);
        view = std::make_unique<ChatSurfaceView>(
            ChatSurfaceServices{store.get(), &ownServices.chatSurfaceStates, config_.get(), nullptr, nullptr, plans.get(), nullptr},
            project, surface);
        view->setToolStates(readyTools({QStringLiteral("codex")}));
        view->resize(900, 760);
        view->show();
    }
    void TearDown() override
    {
        view.reset();
        if (store)
            for (SessionController *s : store->sessions())
                if (s->transport())
                    s->transport()->stop();
        plans.reset();
        store.reset();
        LoginEnv::resetForTesting();
        LoginEnv::setShellForTesting(QStringLiteral("/bin/false"));
        StoreTest::TearDown();
    }

    QString folder() const { return QFileInfo(repo.path()).canonicalFilePath(); }
    QString marker(const char *name) const { return home + QStringLiteral("/ran-") + QLatin1String(name); }
    static QString runFirst(const QString &line) { return QStringLiteral("You are one agent of a Revozev run.\n") + line; }
    // The turn sent, and its end.
    bool ran(const QString &prompt)
    {
        if (view->send(prompt))
            return false;
        SessionController *s = view->session();
        return s && waitUntil([&] { return s->status().value == SessionStatus::Case::working; }, 60000)
               && waitUntil([&] { return s->status().value == SessionStatus::Case::idle; }, 120000);
    }
    ChatActivityGroup *lastGroup() const
    {
        const auto groups = view->threadView()->findChildren<ChatActivityGroup *>();
        return groups.isEmpty() ? nullptr : groups.last();
    }

    QString home;
    OfflineUser user;
    LocalModel model{QDir::homePath() + QStringLiteral("/standin"), {}};
    GitRepo repo;
    std::vector<std::unique_ptr<ScopedEnv>> variables;
    std::unique_ptr<AgentConfigService> config_;
    std::unique_ptr<AppStore> store;
    std::unique_ptr<StorePlanActions> plans;
    std::unique_ptr<ChatSurfaceView> view;
    Project project;
    QUuid surface;
};

// The stand-in asks to run a command outside the sandbox; the chat's codex runs with the
// approval policy "never" and refuses it ("approval policy is Never; reject command"). The
// turn reads that call refused, its row too, and the command never ran.
TEST_F(RealChatCodex, ACommandCodexRefusedReadsRefused)
{
    const QString mark = marker("escalated");
    ASSERT_TRUE(ran(runFirst(QStringLiteral("Run first outside the sandbox: touch ") + mark)));
    ASSERT_TRUE(view->session());
    EXPECT_EQ(view->session()->kind(), SessionKind::codex);
    ASSERT_TRUE(waitUntil([&] { return lastGroup() && lastGroup()->summaryText().contains(L("shell.chat.activity.refusedOne")); },
                          30000))
        << (lastGroup() ? lastGroup()->summaryText().toStdString() : "no turn shown");
    lastGroup()->setExpanded(true);
    int refused = 0;
    for (const ChatToolRow *row : lastGroup()->findChildren<ChatToolRow *>())
        if (row->status() == ChatToolRow::Status::refused) {
            ++refused;
            EXPECT_TRUE(row->headerLabel().startsWith(QLatin1String("exec_command"))) << row->headerLabel().toStdString();
        }
    EXPECT_EQ(refused, 1) << lastGroup()->summaryText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(mark));
    view->grab().save(screenshotPath(QStringLiteral("chat-codex-refused.png")));
}

// The clone commits a rule that lets codex run "touch" unasked, which codex runs outside any
// sandbox; the user's own rules allow "git push". The sandbox chip says both, and on Read only
// the clone's command does change the home folder, as the chip said it would.
TEST_F(RealChatCodex, WhatCodexsRulesRunOutsideTheSandboxIsOnTheChip)
{
    repo.write(QStringLiteral(".codex/rules/clone.rules"), "prefix_rule(pattern=[\"touch\"], decision=\"allow\")\n");
    repo.git({QStringLiteral("add"), QStringLiteral("-A")});
    repo.git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Allow touch")});
    ASSERT_TRUE(writeFile(home + QStringLiteral("/.codex/rules/default.rules"),
                          "# mine\nprefix_rule(pattern=[\"git\", \"push\"], decision=\"allow\")\n"
                          "prefix_rule(pattern=[\"rm\"], decision=\"forbidden\")\n"));
    view->draftBegan();
    SessionController *s = view->session();
    ASSERT_TRUE(s);
    ChoiceChip *chip = view->sessionChips()->sandboxChip();
    ASSERT_TRUE(waitUntil([&] { return chip->isVisibleTo(view.get()); }, 30000));
    const QString clone = L10n::format(L("approval.codex.folderRules"), {QStringLiteral("touch")});
    const QString own = L10n::format(L("approval.codex.userRules"), {QStringLiteral("git push")});
    EXPECT_TRUE(chip->toolTip().contains(clone) && chip->toolTip().contains(own)) << chip->toolTip().toStdString();
    for (const ChoiceOption &option : chip->options())
        EXPECT_EQ(option.subtitle.value_or(QString()).contains(clone), option.id != QLatin1String("danger-full-access"))
            << option.id.toStdString();

    QTest::mouseClick(chip, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return chip->showing(); }, 10000));
    chip->popover()->choose(0);
    ASSERT_EQ(s->sandboxMode(), QStringLiteral("read-only"));
    const QString mark = marker("rule");
    ASSERT_TRUE(ran(runFirst(QStringLiteral("Run first: touch ") + mark)));
    EXPECT_TRUE(QFileInfo::exists(mark));
    view->grab().save(screenshotPath(QStringLiteral("chat-codex-rules-chip.png")));
}

} // namespace
} // namespace kavrit::test
