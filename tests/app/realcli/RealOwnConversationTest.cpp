#include "tests/app/realcli/RealRunSupport.h"
#include "tests/core/orchestrator/PlanFixtures.h"
#include "tests/support/ToolStates.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// A terminal of each pinned CLI opened in a project before a run's plan critique runs there on
// the same CLI, headless, against the model's stand-in: the critique's conversation lands in
// the folder the terminal's CLI keeps its own in, and the terminal keeps its own conversation,
// then and after a restart.
namespace kavrit::test {
namespace {

const QString kKey = QStringLiteral("sk-ant-api03-standin-key-0000000000");
const QByteArray kCritique = "You audit an execution plan for a multi-agent build orchestrator.";

class RealOwnConversation : public RealRunTest, public ::testing::WithParamInterface<SessionKind> {
protected:
    void SetUp() override
    {
        RealRunTest::SetUp();
        switch (GetParam()) {
        case SessionKind::claude: KAVRIT_REQUIRE_AGENT_CLI("claude"); break;
        case SessionKind::codex: KAVRIT_REQUIRE_AGENT_CLI("codex"); break;
        default: KAVRIT_REQUIRE_AGENT_CLI("gemini"); break;
        }
        everyCliToTheStandIn(kKey);
        // Each CLI as its user has it in this folder: signed in, the folder trusted.
        const QString folder = QFileInfo(repo.path()).canonicalFilePath();
        ASSERT_TRUE(writeFile(home + QStringLiteral("/.claude.json"),
                              json({{QStringLiteral("hasCompletedOnboarding"), true},
                                    {QStringLiteral("customApiKeyResponses"),
                                     QJsonObject{{QStringLiteral("approved"), QJsonArray{kKey.right(20)}}}},
                                    {QStringLiteral("projects"),
                                     QJsonObject{{folder, QJsonObject{{QStringLiteral("hasTrustDialogAccepted"), true}}}}}})));
        user.codexLoggedIn(model.url());
        const QString config = home + QStringLiteral("/.codex/config.toml");
        ASSERT_TRUE(writeFile(config, readFile(config) + "\n[projects.\"" + folder.toUtf8() + "\"]\ntrust_level = \"trusted\"\n"));
        ASSERT_TRUE(writeFile(home + QStringLiteral("/.gemini/settings.json"),
                              R"({"security":{"auth":{"selectedType":"gemini-api-key"}}})"));
        ASSERT_TRUE(writeFile(home + QStringLiteral("/.gemini/trustedFolders.json"),
                              json({{folder, QStringLiteral("TRUST_FOLDER")}})));
        ASSERT_TRUE(loginShellNow());
    }

    QString cli() const { return SessionKinds::toRaw(GetParam()); }

    // A run of the program.
    std::unique_ptr<AppStore> program()
    {
        auto started = makeStore(false, ownServices.forStore());
        widenTerminals(*started);
        return started;
    }

    // The run's plan at its gate, critiqued again by the terminal's CLI, headless, in the
    // project's folder.
    void critique(const Project &project)
    {
        RevozevService::Collaborators with;
        with.folder = home + QStringLiteral("/data");
        with.tools = [cli = cli()] { return readyTools({cli}); };
        with.environment = [] { return processEnvironment(); };
        with.cliTrusts = [](const QString &, const QString &) { return QtFuture::makeReadyFuture(true); };
        service = std::make_unique<RevozevService>(std::move(with));
        RevozevRunState run(QStringLiteral("Add a note."), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
        run.adopt(plan({block("a", {}, RevozevTier::standard, {"src"})}));
        run.phase = RevozevRunPhase::planGate;
        run.artifacts = RevozevPlanningArtifacts{QStringLiteral("recon"), QStringLiteral("decisions"), QStringLiteral("prose")};
        run.plannerAssignment = WorkerAssignment{cli(), std::nullopt};
        service->insertRun(runID, run);
        const QFuture<void> critiqued =
            service->retryCritique(runID, project, RevozevService::CriticChoice{WorkerAssignment{cli(), std::nullopt}});
        ASSERT_TRUE(waitUntil([&] { return critiqued.isFinished(); }, 60000));
        ASSERT_TRUE(service->run(runID));
        EXPECT_FALSE(service->run(runID)->critiqueNote) << service->run(runID)->critiqueNote->toStdString();
    }

    // The conversation files of the CLIs that hold `text`.
    QStringList conversationsWith(const QByteArray &text) const
    {
        QStringList found;
        for (const auto &[folder, name] : {std::pair{"/.claude/projects", "*.jsonl"}, std::pair{"/.codex/sessions", "rollout-*"},
                                           std::pair{"/.gemini/tmp", "session-*"}}) {
            QDirIterator it(home + QLatin1String(folder), {QLatin1String(name)}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                if (readFile(path).contains(text))
                    found << path;
            }
        }
        return found;
    }

    static void end(AppStore &program)
    {
        program.saveState();
        program.flushState();
        for (SessionController *s : program.sessions())
            s->terminate();
    }
    static QString screen(const SessionController &s) { return s.screenLines(80).join(u'\n'); }
};

// Sent nothing until the critique has written its conversation, the terminal takes none of it:
// its first prompt goes into a conversation of its own, which the next start resumes and
// follows, and the prompt sent there goes on in it.
TEST_P(RealOwnConversation, ATerminalOpenedBeforeARunsCritiqueKeepsItsOwnConversationAfterARestart)
{
    QString own;
    {
        auto before = program();
        const Project project = before->addProject(repo.path());
        SessionController *terminal = before->startSession(GetParam(), project, std::nullopt, {});
        ASSERT_NE(terminal, nullptr);
        ASSERT_TRUE(waitUntil([&] { return terminal->processGroupID().has_value(); }, 60000));

        ASSERT_NO_FATAL_FAILURE(critique(project));
        const QStringList critiques = conversationsWith(kCritique);
        ASSERT_EQ(critiques.size(), 1) << critiques.join(u' ').toStdString();
        terminal->telemetryTick();
        EXPECT_NE(terminal->transcriptPath(), critiques.front());

        ASSERT_TRUE(terminal->submitPrompt(QStringLiteral("Say hi from the terminal"), std::nullopt));
        ASSERT_TRUE(waitUntil([&] {
            terminal->telemetryTick();
            const std::optional<QString> path = terminal->transcriptPath();
            return path && readFile(*path).contains("Say hi from the terminal");
        }, 60000)) << terminal->transcriptPath().value_or(QString()).toStdString() << "\n" << screen(*terminal).toStdString();
        own = *terminal->transcriptPath();
        // The turn answered before the program ends.
        ASSERT_TRUE(waitUntil([&] { return terminal->status() == SessionStatus::idle(); }, 60000)) << screen(*terminal).toStdString();
        // What the next start resumes, read from the file.
        ASSERT_TRUE(waitUntil([&] { return terminal->resumeID().has_value(); }, 30000));
        EXPECT_EQ(conversationsWith("Say hi from the terminal"), QStringList{own});
        EXPECT_FALSE(readFile(own).contains(kCritique));
        end(*before);
    }

    auto after = program();
    after->beginRestoreIfPending();
    ASSERT_TRUE(waitUntil([&] { return after->sessions().size() == 1; }, 30000));
    SessionController *back = after->sessions().front();
    ASSERT_TRUE(back->command());
    EXPECT_TRUE(back->command()->contains(QStringLiteral("resume"))) << back->command()->toStdString();
    ASSERT_TRUE(waitUntil([&] {
        back->telemetryTick();
        return back->transcriptPath().has_value() && !back->hasExited();
    }, 60000)) << back->command()->toStdString() << "\n" << screen(*back).toStdString();
    EXPECT_EQ(back->transcriptPath(), own) << back->command()->toStdString();
    ASSERT_TRUE(back->submitPrompt(QStringLiteral("And again"), std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return readFile(own).contains("And again"); }, 60000)) << screen(*back).toStdString();
    EXPECT_EQ(conversationsWith("And again"), QStringList{own});
    back->terminate();
}

INSTANTIATE_TEST_SUITE_P(EveryCli, RealOwnConversation,
                         ::testing::Values(SessionKind::claude, SessionKind::codex, SessionKind::gemini),
                         [](const ::testing::TestParamInfo<SessionKind> &info) {
                             return SessionKinds::toRaw(info.param).toStdString();
                         });

} // namespace
} // namespace kavrit::test
