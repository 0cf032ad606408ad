#include "tests/app/services/orchestrator/RevozevServiceFixture.h"

#include "app/base/L10n.h"
#include "app/views/orchestrator/board/RevozevPlanReview.h"
#include "core/tools/AgentTools.h"
#include "tests/app/realcli/RealCliSupport.h"
#include "tests/core/orchestrator/PlanFixtures.h"

#include <QProcess>

// The pinned gemini on a fresh profile, offline: what its headless turn takes as a sign-in
// with a key in the environment, and a critic whose gemini ends at once.
namespace kavrit::test {
namespace {

const QString gemini = QStringLiteral("gemini");

// The CLI's headless turn in `folder` until it gave up on its model's address, or ended: its
// exit status (none when it was stopped past its sign-in) and what it printed.
std::pair<std::optional<int>, QString> headlessTurn(const QString &folder, const QStringList &environment)
{
    const WorkerCLI cli = *WorkerCatalog::cli(gemini);
    const CliRun ran = runCli(cli.headlessArguments(std::nullopt, WorkerCLI::Autonomy::careful), folder, environment,
                              "say hi", [](const QString &output) { return output.contains(QStringLiteral("Attempt 1 failed")); });
    return {ran.status, ran.output};
}

// A key in the environment signs gemini in for a headless turn only where gemini reads it as
// its method: beside a gateway's address (GOOGLE_GEMINI_BASE_URL) it picks the gateway and
// refuses at once, until its own sign-in saved "gemini-api-key". Settings says what the turn
// would, as the turn does.
TEST(RealGeminiSignIn, AKeyIsASignInForItsHeadlessTurnsOnlyAsGeminiReadsIt)
{
    KAVRIT_REQUIRE_AGENT_CLI("gemini");
    struct Case {
        const char *name;
        QStringList variables;
        QByteArray settings;
        bool connected;
    };
    const QString gateway = QStringLiteral("GOOGLE_GEMINI_BASE_URL=http://127.0.0.1:9");
    const Case cases[] = {
        {"a key", {QStringLiteral("GEMINI_API_KEY=offline")}, {}, true},
        {"a key beside a gateway's address", {QStringLiteral("GEMINI_API_KEY=offline"), gateway}, {}, false},
        {"the key's method saved beside it", {QStringLiteral("GEMINI_API_KEY=offline"), gateway},
         R"({"security":{"auth":{"selectedType":"gemini-api-key"}}})", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome fresh;
        OfflineUser user;
        if (!c.settings.isEmpty()) {
            ASSERT_TRUE(writeFile(user.home() + QStringLiteral("/.gemini/settings.json"), c.settings));
        }
        const QStringList environment = user.environment() << c.variables;
        ToolAuth::Sources sources;
        sources.folders = CliFolders::resolve(environment, user.home());
        sources.variable = [&](const QString &name) { return ToolAuth::environmentValue(name, {}, environment); };
        sources.read = [](const QString &path) -> std::optional<QByteArray> {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? std::optional(file.readAll()) : std::nullopt;
        };
        const ToolAuth::Check check = ToolAuth::gemini(sources);
        EXPECT_EQ(check.state == AuthState::connected, c.connected);

        const auto [status, output] = headlessTurn(user.project(), environment);
        if (c.connected) {
            EXPECT_NE(status, std::optional(41)) << output.toStdString();
        } else {
            EXPECT_EQ(status, std::optional(41)) << output.toStdString();
            EXPECT_TRUE(output.contains(check.missing)) << output.toStdString();
        }
    }
}

// The plan's critic is gemini, which the settings took for signed in: its headless turn ends
// at once. The plan waits at the gate, and the gate says the critique did not run, in
// gemini's words, never as a plan found sound.
TEST_F(RevozevServiceTest, ACriticWhoseCliExitsAtOnceSaysSoOnThePlanGate)
{
    KAVRIT_REQUIRE_AGENT_CLI("gemini");
    QFile::remove(bin() + QStringLiteral("/gemini"));
    OfflineUser user;
    std::vector<std::unique_ptr<ScopedEnv>> variables;
    const QStringList environment = user.environment() << QStringLiteral("GEMINI_API_KEY=offline")
                                                       << QStringLiteral("GOOGLE_GEMINI_BASE_URL=http://127.0.0.1:9");
    for (const QString &entry : environment)
        variables.push_back(std::make_unique<ScopedEnv>(entry.section(u'=', 0, 0).toUtf8().constData(),
                                                        entry.section(u'=', 1).toUtf8()));
    GitRepo repo;
    RevozevService &s = service({QStringLiteral("claude"), gemini});
    answerPhases(QStringLiteral("claude"));
    answer(QStringLiteral("claude"), 4,
           planText(plan({block("a", {}, RevozevTier::standard, {"src/a"}), block("b", {}, RevozevTier::standard, {"src/b"})})));
    ASSERT_TRUE(finished(s.beginPlanning(QStringLiteral("Add login"), project(repo), runID)));

    const auto run = s.run(runID);
    ASSERT_TRUE(run) << s.planFailure(runID).value_or(QString()).toStdString();
    EXPECT_EQ(run->phase, RevozevRunPhase::planGate);
    const QString refused =
        L10n::format(L("revozev.refusal.notSignedIn"), {QStringLiteral("Gemini CLI"), QStringLiteral("Invalid auth method selected.")});
    EXPECT_EQ(run->critiqueNote, refused);

    RevozevPlanReview review(RevozevBoardContext{&s, nullptr, runID, project(repo)});
    review.setRun(*run);
    EXPECT_EQ(review.critiqueText(), L10n::format(L("revozev.gate.critiqueFailed"), {refused}));
}

} // namespace
} // namespace kavrit::test
