#include "app/services/orchestrator/RevozevService.h"
#include "tests/app/realcli/RealCliSupport.h"
#include "tests/support/GitRepo.h"
#include "tests/support/ToolStates.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

// Runs planned, critiqued, worked and reviewed by the pinned gemini, headless, against the
// model's stand-in (tests/support/model_standin.py), which streams every answer in pieces:
// gemini prints each piece as a message of its own.
namespace kavrit::test {
namespace {

const QString kGemini = QStringLiteral("gemini");
// A model of its own: with "auto" gemini first asks another model to route each turn.
const WorkerAssignment kPin{kGemini, QStringLiteral("gemini-2.5-pro")};
const QString kRequest = QStringLiteral("Add a greeting.\n<<<FILE greet.py\ndef greet():\n    return 'hi'\nFILE>>>\n");

class RealGeminiRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        KAVRIT_REQUIRE_AGENT_CLI("gemini");
        model = std::make_unique<LocalModel>(user.home() + QStringLiteral("/model"), QStringList());
        ASSERT_TRUE(model->listening());
        // gemini goes to its service's own host: its address variable would refuse the key.
        https = std::make_unique<HttpsStandin>(user.home() + QStringLiteral("/https"),
                                               QStringList{QStringLiteral("play.googleapis.com")},
                                               QMap<QString, QString>{{QStringLiteral("generativelanguage.googleapis.com"), model->url()}});
        // Trusted as gemini's own terminal records it: the turns that read go without "--skip-trust".
        ASSERT_TRUE(writeFile(user.home() + QStringLiteral("/.gemini/trustedFolders.json"),
                              json({{repo.path(), QStringLiteral("TRUST_FOLDER")}})));
        const QString data = user.home() + QStringLiteral("/data");
        const QJsonObject pin = toJson(kPin);
        const QJsonObject config{{QStringLiteral("workersInTerminals"), false},
                                 {QStringLiteral("plannerPinned"), pin},
                                 {QStringLiteral("reviewerPinned"), pin},
                                 {QStringLiteral("pinned"), QJsonObject{{QStringLiteral("quick"), pin},
                                                                        {QStringLiteral("standard"), pin},
                                                                        {QStringLiteral("deep"), pin}}}};
        const QJsonObject commands{{repo.path(), QJsonObject{{QStringLiteral("build"), QStringLiteral("true")},
                                                             {QStringLiteral("test"), QStringLiteral("true")}}}};
        ASSERT_TRUE(writeFile(data + QStringLiteral("/revozev.json"),
                              json({{QStringLiteral("config"), config}, {QStringLiteral("commands"), commands}})));

        QMap<QString, QString> env;
        for (const QString &entry : https->environment(user.environment() << QStringLiteral("GEMINI_API_KEY=AIzaSy-standin-key")))
            env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        RevozevService::Collaborators with;
        with.folder = data;
        with.tools = [] { return readyTools({kGemini}); };
        with.environment = [env] { return env; };
        with.cliTrusts = [](const QString &, const QString &) { return QtFuture::makeReadyFuture(true); };
        service = std::make_unique<RevozevService>(std::move(with));
        project.id = QUuid::createUuid();
        project.path = repo.path();
    }

    OfflineUser user;
    GitRepo repo;
    std::unique_ptr<LocalModel> model;
    std::unique_ptr<HttpsStandin> https;
    std::unique_ptr<RevozevService> service;
    Project project;
    const QUuid runID = QUuid::createUuid();
};

// The critique's verdict `{"verdict": "ok"}`, the worker's closing words and the review's
// verdict each come in three pieces: the plan passes its critique, the block its review, and
// the block's transcript holds the worker's closing words on one line.
TEST_F(RealGeminiRun, ACritiqueAndAReviewAreReadWhole)
{
    RevozevPlan plan{QStringLiteral("Greeting"), QStringLiteral("Adds greet()."),
                     {RevozevBlock{QStringLiteral("b1"), QStringLiteral("Write the files"),
                                   QStringLiteral("Create these files with exactly this content, then commit.\n"
                                                  "<<<FILE greet.py\ndef greet():\n    return 'hi'\nFILE>>>"),
                                   RevozevTier::quick, {QStringLiteral("greet.py")}, {}, {}}}};
    RevozevRunState gate(kRequest, QStringLiteral("main"), QDateTime::currentDateTimeUtc());
    gate.adopt(plan);
    gate.plannerAssignment = kPin;
    gate.artifacts = RevozevPlanningArtifacts{QStringLiteral("recon"), QStringLiteral("decisions"), QStringLiteral("the plan")};
    service->route(gate);
    service->insertRun(runID, gate);

    QFuture<void> critique = service->retryCritique(runID, project);
    ASSERT_TRUE(waitUntil([&] { return critique.isFinished(); }, 120000));
    ASSERT_TRUE(service->run(runID));
    EXPECT_EQ(service->run(runID)->phase, RevozevRunPhase::planGate);
    EXPECT_FALSE(service->run(runID)->critiqueNote) << service->run(runID)->critiqueNote->toStdString();

    QFuture<void> started = service->start(runID, project);
    ASSERT_TRUE(waitUntil([&] { return started.isFinished() && service->run(runID)->phase != RevozevRunPhase::running; }, 180000));
    const RevozevRunState run = *service->run(runID);
    EXPECT_EQ(run.phase, RevozevRunPhase::finalGate);
    const RevozevBlockState &block = run.blocks[0];
    EXPECT_EQ(block.phase.kind, RevozevBlockPhase::Kind::done) << block.phase.text.toStdString();
    EXPECT_EQ(block.reviewDelivered, true);
    EXPECT_FALSE(block.reviewNote) << block.reviewNote->toStdString();
    EXPECT_TRUE(block.transcript.contains(QStringLiteral("Wrote greet.py and committed them.")))
        << block.transcript.join(u'\n').toStdString();
    EXPECT_EQ(repo.git({QStringLiteral("show"),
                        RevozevService::blockBranch(run.integrationBranch, block.id()) + QStringLiteral(":greet.py")}),
              QStringLiteral("def greet():\n    return 'hi'"));
}

// The plan, a longer answer, comes in pieces too and reaches the gate whole.
TEST_F(RealGeminiRun, APlanIsReadWhole)
{
    QFuture<void> planning = service->beginPlanning(kRequest, project, runID);
    ASSERT_TRUE(waitUntil([&] { return planning.isFinished(); }, 180000));
    ASSERT_TRUE(service->run(runID)) << service->planFailure(runID).value_or(QString()).toStdString();
    const RevozevRunState run = *service->run(runID);
    EXPECT_EQ(run.phase, RevozevRunPhase::planGate);
    EXPECT_FALSE(run.critiqueNote) << run.critiqueNote->toStdString();
    ASSERT_EQ(run.blocks.size(), 1);
    EXPECT_EQ(run.blocks[0].block.files, QStringList{QStringLiteral("greet.py")});
    EXPECT_TRUE(run.blocks[0].block.prompt.contains(QStringLiteral("FILE greet.py"))) << run.blocks[0].block.prompt.toStdString();
}

} // namespace
} // namespace kavrit::test
