#include "app/base/L10n.h"
#include "app/views/orchestrator/board/RevozevTaskCard.h"
#include "tests/app/realcli/RealRunSupport.h"
#include "tests/core/orchestrator/PlanFixtures.h"
#include "tests/support/ToolStates.h"

// A careful run's workers in terminals, the pinned CLIs against the model's stand-in, in a
// folder each CLI is told to trust on its own card.
namespace kavrit::test {
namespace {

const QString kIntegration = QStringLiteral("kavrit/revozev-careful");

class RealCarefulWorker : public RealRunTest {
protected:
    void SetUp() override
    {
        RealRunTest::SetUp();
        repo.write(QStringLiteral("README.md"), "A project of the user's own.\n");
        commitWithIntegration(QStringLiteral("Start"), kIntegration);
        const QByteArray url = model.url().toUtf8();
        for (const auto &[name, value] : std::initializer_list<std::pair<const char *, QByteArray>>{
                 {"GOOGLE_GEMINI_BASE_URL", url},
                 {"GEMINI_API_KEY", "offline-test-key"},
                 // gemini takes a CI marker for a run with no one at the keyboard.
                 {"CI", {}},
                 {"GITHUB_ACTIONS", {}}})
            variables.push_back(std::make_unique<ScopedEnv>(name, value));
        ASSERT_TRUE(writeFile(home + QStringLiteral("/.gemini/settings.json"),
                              R"({"security":{"auth":{"selectedType":"gemini-api-key"}}})"));
        user.codexLoggedIn(model.url());
    }
    // One block of `cli`'s whose prompt has it run `command` first (codex asks to run it
    // outside its sandbox), under way in a terminal on a careful run; its CLI's own trust card
    // is answered yes, the command's "No": the block as it stands once it waits for the user,
    // or as it stood when `limit` ran out.
    RevozevBlockState declinedBlock(const QString &cli, const QString &command, int limit)
    {
        EXPECT_TRUE(loginShellNow());
        RevozevService::Collaborators with;
        with.folder = home + QStringLiteral("/data");
        with.tools = [cli] { return readyTools({cli}); };
        with.environment = [] { return processEnvironment(); };
        with.cliTrusts = [](const QString &, const QString &) { return QtFuture::makeReadyFuture(true); };
        service = std::make_unique<RevozevService>(std::move(with));
        RevozevConfig config = service->config();
        config.planCritique = false;
        config.autonomy = WorkerCLI::Autonomy::careful;
        // Far beyond the test's wait: a turn given up for its silence proves nothing here.
        config.stallSeconds = 900;
        service->setConfig(config);
        const Project p = storeForTheRun();

        RevozevBlock b = block("a", {}, RevozevTier::standard, {"src"});
        b.prompt = QStringLiteral("Create these files with exactly this content, then commit.\n%1: %2\n"
                                  "<<<FILE src/a.txt\nhello\nFILE>>>")
                       .arg(cli == QLatin1String("codex") ? QStringLiteral("Run first outside the sandbox")
                                                          : QStringLiteral("Run first"),
                            command);
        RevozevRunState run(QStringLiteral("Build it"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
        run.adopt(plan({b}));
        run.phase = RevozevRunPhase::running;
        run.integrationBranch = kIntegration;
        run.plannerAssignment = WorkerAssignment{cli, std::nullopt};
        for (RevozevBlockState &state : run.blocks)
            state.assignment = WorkerAssignment{cli, std::nullopt};
        run.promoteReady();
        service->insertRun(runID, run);
        service->tick(p, runID);

        bool declined = false;
        const auto waits = [&] {
            for (const RevozevService::WorkerQuestion &card : service->workerQuestions(runID)) {
                const sessions::CliQuestion &question = card.question;
                if (question.topic == sessions::CliQuestion::Topic::trust && !card.problem)
                    service->answerWorkerQuestion(runID, card.sessionID, question, 0);
                if (question.topic == sessions::CliQuestion::Topic::action && !declined) {
                    declined = true;
                    ASSERT_TRUE(question.options.last().startsWith(QStringLiteral("No"))) << question.options.last().toStdString();
                    service->answerWorkerQuestion(runID, card.sessionID, question, int(question.options.size()) - 1);
                }
            }
        };
        waitUntil([&] {
            waits();
            return service->run(runID)->block(QStringLiteral("a"))->waitsForUser();
        }, limit);
        EXPECT_TRUE(declined) << "no approval was asked";
        return *service->run(runID)->block(QStringLiteral("a"));
    }

    // Once the user said "No", the block waits with the three choices, its agent kept and the
    // command never run.
    void expectHeld(const RevozevBlockState &a, const QString &cli, const QString &command)
    {
        ASSERT_TRUE(a.waitsForUser()) << a.phase.text.toStdString() << " · " << a.lastAction.toStdString() << "\n"
                                      << a.transcript.join(u'\n').toStdString();
        EXPECT_EQ(a.phase.text, L("revozev.error.declined"));
        ASSERT_EQ(a.declined.size(), 1) << a.declined.join(u'|').toStdString();
        EXPECT_TRUE(a.declined.first().contains(command)) << a.declined.first().toStdString();
        EXPECT_FALSE(a.escalated);
        EXPECT_EQ(a.assignment, (WorkerAssignment{cli, std::nullopt}));
        RevozevTaskCard card(RevozevBoardContext{service.get(), nullptr, runID, {}});
        card.setState(a, *service->run(runID), {}, QDateTime::currentDateTimeUtc());
        EXPECT_EQ(card.holdChoices(),
                  QStringList({L("revozev.block.mergeHeld"), L("revozev.card.retry"), L("revozev.block.drop")}));
    }

};

// gemini's "No, suggest changes" cancels the call ("Request cancelled.") and leaves gemini at
// its box, its transcript ending on no turn of its own.
TEST_F(RealCarefulWorker, GeminisNoHoldsItsBlockForTheUser)
{
    KAVRIT_REQUIRE_AGENT_CLI("gemini");
    const QString command = QStringLiteral("mkdir -p build-dir");
    const RevozevBlockState a = declinedBlock(QStringLiteral("gemini"), command, 60000);
    expectHeld(a, QStringLiteral("gemini"), command);
}

// codex's "No, and tell Codex what to do differently" aborts its turn ("Conversation
// interrupted") and leaves codex at its box.
TEST_F(RealCarefulWorker, CodexsNoHoldsItsBlockForTheUser)
{
    KAVRIT_REQUIRE_AGENT_CLI("codex");
    const QString command = QStringLiteral("mkdir -p build-dir");
    const RevozevBlockState a = declinedBlock(QStringLiteral("codex"), command, 60000);
    expectHeld(a, QStringLiteral("codex"), command);
}

} // namespace
} // namespace kavrit::test
