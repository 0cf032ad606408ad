#include "app/orchestrator/RevozevPipeline.h"
#include "core/orchestrator/WorkerCLI.h"
#include "tests/app/realcli/RealCliSupport.h"
#include "tests/core/orchestrator/WorkerEventPrint.h"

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
    EXPECT_EQ(run.events.back(), E::finished(false, std::nullopt, std::nullopt, QString()));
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

} // namespace
} // namespace kavrit::test
