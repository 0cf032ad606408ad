#include "app/base/L10n.h"
#include "app/orchestrator/RevozevPipeline.h"
#include "app/orchestrator/RevozevService.h"
#include "core/orchestrator/WorkerCLI.h"
#include "tests/app/realcli/RealCliSupport.h"
#include "tests/core/orchestrator/WorkerEventPrint.h"
#include "tests/support/GitRepo.h"
#include "tests/support/ToolStates.h"

#include <mutex>

// The worker vectors against the real CLIs, run headless through the pipeline, offline.
namespace kavrit::test {
namespace {

using E = WorkerEvent;

struct WorkerRecord {
    RevozevPipeline::ProcessResult result;
    std::vector<E> events;
};

WorkerRecord runHeadless(const OfflineUser &user, const char *cli, const QStringList &environment)
{
    RevozevPipeline::WorkerRun run;
    run.cli = QString::fromLatin1(cli);
    run.argv = WorkerCatalog::cli(run.cli)->headlessArguments(std::nullopt, WorkerCLI::Autonomy::careful);
    run.prompt = QStringLiteral("say hi");
    // A folder no CLI has seen: every new worktree is one.
    run.cwd = user.project();
    for (const QString &entry : environment)
        run.env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    auto record = std::make_shared<WorkerRecord>();
    auto lock = std::make_shared<std::mutex>();
    run.onEvent = [record, lock](const E &event) {
        std::lock_guard guard(*lock);
        record->events.push_back(event);
    };
    QFuture<RevozevPipeline::ProcessResult> future = RevozevPipeline::runWorker(run);
    EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }, 120000));
    std::lock_guard guard(*lock);
    record->result = future.isFinished() ? future.result() : RevozevPipeline::ProcessResult{-1, {}};
    return *record;
}

// Without --skip-trust the pinned gemini refuses the folder with status 55 and prints
// nothing on standard output.
TEST(RealWorker, GeminiHeadlessRunsInAnUntrustedFolder)
{
    KAVRIT_REQUIRE_AGENT_CLI("gemini");
    OfflineUser user;
    const WorkerRecord run = runHeadless(user, "gemini", user.environment() << QStringLiteral("GEMINI_API_KEY=offline"));
    EXPECT_NE(run.result.status, 55) << run.result.outputTail.toStdString();
    ASSERT_FALSE(run.events.empty()) << run.result.outputTail.toStdString();
    EXPECT_EQ(run.events.front(), E::textEvent(QStringLiteral("say hi")));
    // The failed turn in gemini's words, which say that no API answered.
    EXPECT_EQ(run.events.back().kind, E::Kind::finished);
    EXPECT_FALSE(run.events.back().success);
    EXPECT_TRUE(run.events.back().unreachable) << run.events.back().text.toStdString();
    EXPECT_TRUE(run.events.back().text.contains(QStringLiteral("fetch failed"))) << run.events.back().text.toStdString();
}

TEST(RealWorker, CodexHeadlessWithoutAKeyFailsItsTurn)
{
    KAVRIT_REQUIRE_AGENT_CLI("codex");
    OfflineUser user;
    const WorkerRecord run = runHeadless(user, "codex", user.codex(false));
    EXPECT_NE(run.result.status, 0);
    ASSERT_EQ(run.events.size(), 2u) << run.result.outputTail.toStdString();
    EXPECT_EQ(run.events[0].kind, E::Kind::started);
    EXPECT_TRUE(run.events[0].sessionID.has_value());
    EXPECT_EQ(run.events[1].kind, E::Kind::finished);
    EXPECT_FALSE(run.events[1].success);
    EXPECT_TRUE(run.events[1].text.contains(QStringLiteral("OPENAI_API_KEY"))) << run.events[1].text.toStdString();
}

QMap<QString, QString> variables(const QStringList &environment)
{
    QMap<QString, QString> vars;
    for (const QString &entry : environment)
        vars.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    return vars;
}

// Planning with the real claude and no network: one turn, no re-asks, and the failure in the
// CLI's own words with the brief kept. (The CLI's own ten retries, about three minutes, are
// cut to one here.)
TEST(RealWorker, AnOfflinePlannerEndsPlanningInItsOwnWords)
{
    KAVRIT_REQUIRE_AGENT_CLI("claude");
    OfflineUser user;
    GitRepo repo;
    RevozevService::Collaborators with;
    with.folder = user.home() + QStringLiteral("/data");
    with.tools = [] { return readyTools({QStringLiteral("claude")}); };
    const QMap<QString, QString> env =
        variables(user.claude(true) << QStringLiteral("CLAUDE_CODE_MAX_RETRIES=1"));
    with.environment = [env] { return env; };
    RevozevService service(std::move(with));
    Project project;
    project.id = QUuid::createUuid();
    project.path = repo.path();
    const QUuid surface = QUuid::createUuid();
    service.setDraft(QStringLiteral("Add a login page"), surface);
    QFuture<void> planning = service.beginPlanning(QStringLiteral("Add a login page"), project, surface);
    ASSERT_TRUE(waitUntil([&] { return planning.isFinished(); }, 120000));

    EXPECT_FALSE(service.run(surface));
    const std::optional<QString> failure = service.planFailure(surface);
    ASSERT_TRUE(failure);
    QString offline = L("revozev.error.plannerOffline");
    offline.truncate(offline.indexOf(QStringLiteral("%@")));
    EXPECT_TRUE(failure->startsWith(offline)) << failure->toStdString();
    EXPECT_TRUE(failure->contains(QStringLiteral("ECONNREFUSED"))) << failure->toStdString();
    EXPECT_EQ(service.draft(surface), QStringLiteral("Add a login page"));
}

} // namespace
} // namespace kavrit::test
