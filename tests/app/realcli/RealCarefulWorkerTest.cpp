#include "app/base/L10n.h"
#include "app/views/orchestrator/board/RevozevBoardKit.h"
#include "app/views/orchestrator/board/RevozevBoardText.h"
#include "app/views/orchestrator/board/RevozevRunCards.h"
#include "app/views/orchestrator/board/RevozevTaskCard.h"
#include "core/orchestrator/RevozevRunMetrics.h"
#include "tests/app/realcli/RealRunSupport.h"
#include "tests/core/orchestrator/PlanFixtures.h"
#include "tests/support/ToolStates.h"

#include <QTest>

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
        for (RevozevBlockState &state : run.blocks) {
            state.assignment = WorkerAssignment{cli, std::nullopt};
            state.reviewer = WorkerAssignment{cli, std::nullopt};
        }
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
        m_project = p;
        return *service->run(runID)->block(QStringLiteral("a"));
    }

    // The user's Retry on the held block's card: its new worker, told of the "No", asks again
    // (its trust for the new worktree too) and is approved this time; the run as it stands once
    // the block is done at the final gate, or when `limit` ran out.
    RevozevRunState retriedAndApproved(const RevozevBlockState &held, int limit)
    {
        RevozevTaskCard card(RevozevBoardContext{service.get(), nullptr, runID, m_project});
        card.resize(420, 320);
        card.setState(held, *service->run(runID), {}, QDateTime::currentDateTimeUtc());
        card.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&card));
        QWidget *retry = nullptr;
        for (RevozevTextButton *button : card.findChild<QWidget *>(QStringLiteral("cardHoldChoices"))->findChildren<RevozevTextButton *>())
            if (button->title() == L("revozev.card.retry"))
                retry = button;
        EXPECT_TRUE(retry && retry->isVisible());
        if (!retry)
            return *service->run(runID);
        QTest::mouseClick(card.windowHandle(), Qt::LeftButton, {}, retry->mapTo(&card, retry->rect().center()));
        waitUntil([&] {
            for (const RevozevService::WorkerQuestion &asking : service->workerQuestions(runID))
                if (!asking.problem && (asking.question.topic == sessions::CliQuestion::Topic::trust
                                        || asking.question.topic == sessions::CliQuestion::Topic::action))
                    service->answerWorkerQuestion(runID, asking.sessionID, asking.question, 0);
            const RevozevRunState now = *service->run(runID);
            return now.block(QStringLiteral("a"))->phase.kind == RevozevBlockPhase::Kind::done
                && now.phase == RevozevRunPhase::finalGate;
        }, limit);
        return *service->run(runID);
    }

    // A block retried after its "No" and done is done in every report: the final gate's card
    // and merge question, the run's report, and the board once merged.
    void expectCountedDone(const RevozevRunState &gate)
    {
        const RevozevBlockState &a = *gate.block(QStringLiteral("a"));
        ASSERT_EQ(a.phase.kind, RevozevBlockPhase::Kind::done)
            << a.phase.text.toStdString() << " · " << a.lastAction.toStdString() << "\n" << a.transcript.join(u'\n').toStdString();
        ASSERT_EQ(gate.phase, RevozevRunPhase::finalGate);
        EXPECT_EQ(a.declined.size(), 1) << "the block no longer says what was declined";
        EXPECT_TRUE(repo.git({QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("--name-only"), kIntegration})
                        .contains(QStringLiteral("src/a.txt")));
        const QString leftOut = L10n::format(L("revozev.complete.declinedList"), {a.block.title});
        const auto counted = [&](const RevozevRunState &run) {
            EXPECT_TRUE(RevozevBoard::outcome(run).declined.isEmpty());
            EXPECT_EQ(RevozevRunMetrics(run).declinedCount, 0);
            RevozevCompletionCard card(RevozevBoardContext{service.get(), nullptr, runID, m_project});
            card.setRun(run, QDateTime::currentDateTimeUtc());
            EXPECT_FALSE(card.outcomeText().contains(leftOut)) << card.outcomeText().toStdString();
            EXPECT_NE(card.headlineText().toStdString(), L10n::format(L("revozev.final.declinedTitle"), {0, 1}).toStdString());
        };
        counted(gate);
        EXPECT_FALSE(RevozevBoard::mergeQuestion(gate).contains(leftOut)) << RevozevBoard::mergeQuestion(gate).toStdString();
        const QFuture<void> merging = service->mergeFinal(runID, m_project);
        ASSERT_TRUE(waitUntil([&] { return merging.isFinished() && service->run(runID)->phase == RevozevRunPhase::done; }, 60000))
            << RevozevRunPhases::toRaw(service->run(runID)->phase).toStdString();
        counted(*service->run(runID));
    }

    Project m_project;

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

// After gemini's "No" the user retries the block: gemini, in a new worktree, asks again and
// is approved, and the block's whole work is checked, reviewed and merged; every report counts
// it done, also once the run is merged.
TEST_F(RealCarefulWorker, GeminisRetriedBlockIsDoneInEveryReport)
{
    KAVRIT_REQUIRE_AGENT_CLI("gemini");
    const QString command = QStringLiteral("mkdir -p build-dir");
    const RevozevBlockState a = declinedBlock(QStringLiteral("gemini"), command, 60000);
    expectHeld(a, QStringLiteral("gemini"), command);
    ASSERT_FALSE(HasFatalFailure());
    expectCountedDone(retriedAndApproved(a, 120000));
}

// The same after codex's "No".
TEST_F(RealCarefulWorker, CodexsRetriedBlockIsDoneInEveryReport)
{
    KAVRIT_REQUIRE_AGENT_CLI("codex");
    const QString command = QStringLiteral("mkdir -p build-dir");
    const RevozevBlockState a = declinedBlock(QStringLiteral("codex"), command, 60000);
    expectHeld(a, QStringLiteral("codex"), command);
    ASSERT_FALSE(HasFatalFailure());
    expectCountedDone(retriedAndApproved(a, 120000));
}

} // namespace
} // namespace kavrit::test
