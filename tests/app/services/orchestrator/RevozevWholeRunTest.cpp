#include "tests/app/services/orchestrator/RevozevServiceFixture.h"

#include "core/git/Worktree.h"
#include "tests/core/orchestrator/PlanFixtures.h"

#include <QSignalSpy>

namespace kavrit::test {
namespace {

using Kind = RevozevBlockPhase::Kind;
const QString claude = QStringLiteral("claude");
const QString codex = QStringLiteral("codex");

// Every turn of either fake: in a block's worktree, the worker writes its block's file and
// what it found of the files before it; the reviewer, finding the work there, writes nothing.
// Each answer is an approving verdict, which a worker's turn takes as its closing text.
const QByteArray workerScript = "b=$(git branch --show-current)\n"
                                "case \"$b\" in *--*) ;; *) exit 0 ;; esac\n"
                                "id=${b##*--}\n"
                                "[ -f \"src/$id/file.txt\" ] && exit 0\n"
                                "mkdir -p \"src/$id\"\n"
                                "echo \"$id\" > \"src/$id/file.txt\"\n"
                                "ls src > \"src/$id/seen.txt\"\n";

} // namespace

// A plan of six blocks in three waves, launched from the plan gate with real worktrees, fake
// workers and reviewers, build and test gates, to the final gate and through the final merge
// into the user's base branch. Each block starts from an integration branch that already holds
// the blocks it depends on.
TEST_F(RevozevServiceTest, ASixBlockPlanRunsInThreeWavesToTheFinalMerge)
{
    GitRepo repo;
    writeFile(env.dataDir() + QStringLiteral("/revozev.json"),
              QJsonDocument(QJsonObject{
                                {QStringLiteral("config"), QJsonObject{{QStringLiteral("workersInTerminals"), false}}},
                                {QStringLiteral("commands"),
                                 QJsonObject{{repo.path(), QJsonObject{{QStringLiteral("build"), QStringLiteral("test -d src")},
                                                                       {QStringLiteral("test"), QStringLiteral("true")}}}}}})
                  .toJson());
    RevozevService &s = service({claude, codex});
    for (const QString &cli : {claude, codex})
        for (int n = 1; n <= 20; ++n) {
            writeFile(turns(cli) + QStringLiteral("/run-%1").arg(n), workerScript);
            answer(cli, n, QStringLiteral("{\"verdict\":\"ok\"}"));
        }

    RevozevPlan p = plan({block("a", {}, RevozevTier::standard, {"src/a"}), block("b", {}, RevozevTier::quick, {"src/b"}),
                          block("c", {"a"}, RevozevTier::standard, {"src/c"}),
                          block("d", {"b"}, RevozevTier::deep, {"src/d"}),
                          block("e", {"c", "d"}, RevozevTier::standard, {"src/e"}),
                          block("f", {"c"}, RevozevTier::quick, {"src/f"})});
    ASSERT_EQ(waveIds(p), (QList<QStringList>{ids({"a", "b"}), ids({"c", "d"}), ids({"e", "f"})}));
    RevozevRunState gate(QStringLiteral("Build it"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
    gate.adopt(p);
    gate.plannerAssignment = WorkerAssignment{claude, std::nullopt};
    s.route(gate);
    for (const RevozevBlockState &block : gate.blocks) {
        ASSERT_TRUE(block.assignment && block.reviewer) << block.id().toStdString();
        EXPECT_NE(block.assignment->cli, block.reviewer->cli) << "reviewed by another CLI";
    }
    s.insertRun(runID, gate);
    const Project pr = project(repo);

    ASSERT_TRUE(finished(s.start(runID, pr)));
    ASSERT_TRUE(waitUntil([&] { return s.run(runID)->phase != RevozevRunPhase::running; }, 60000));
    const RevozevRunState atGate = *s.run(runID);
    ASSERT_EQ(atGate.phase, RevozevRunPhase::finalGate);
    const QString integration = atGate.integrationBranch;
    for (const RevozevBlockState &block : atGate.blocks) {
        SCOPED_TRACE(block.id().toStdString());
        EXPECT_EQ(block.phase.kind, Kind::done) << block.phase.text.toStdString();
        EXPECT_EQ(block.reviewDelivered, true);
        EXPECT_EQ(block.fixCount, 0);
        const QString branch = RevozevService::blockBranch(integration, block.id());
        EXPECT_EQ(repo.git({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s"), branch}),
                  QStringLiteral("Revozev: Title ") + block.id());
        // What the worker found in its fresh worktree: the merged work of every block before it.
        const QString seen = repo.git({QStringLiteral("show"), branch + QStringLiteral(":src/") + block.id() + QStringLiteral("/seen.txt")});
        for (const QString &dependency : block.block.dependsOn)
            EXPECT_TRUE(seen.split(u'\n').contains(dependency)) << seen.toStdString();
    }
    // One merge commit per block on the integration branch, one at a time.
    EXPECT_EQ(repo.git({QStringLiteral("rev-list"), QStringLiteral("--merges"), QStringLiteral("--count"),
                        QStringLiteral("main..") + integration}),
              QStringLiteral("6"));

    ASSERT_TRUE(finished(s.mergeFinal(runID, pr)));
    const RevozevRunState done = *s.run(runID);
    EXPECT_EQ(done.phase, RevozevRunPhase::done) << s.planFailure(runID).value_or(QString()).toStdString();
    EXPECT_TRUE(done.endedAt);
    EXPECT_EQ(repo.git({QStringLiteral("branch"), QStringLiteral("--show-current")}), QStringLiteral("main"));
    EXPECT_EQ(repo.git({QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());
    for (const QString &id : ids({"a", "b", "c", "d", "e", "f"}))
        EXPECT_EQ(readFile(repo.filePath(QStringLiteral("src/") + id + QStringLiteral("/file.txt"))), id.toUtf8() + '\n');
    EXPECT_EQ(repo.git({QStringLiteral("worktree"), QStringLiteral("list"), QStringLiteral("--porcelain")}).count(QStringLiteral("worktree ")), 1)
        << "the run's worktrees are gone";
    EXPECT_FALSE(s.planFailure(runID));
}

// A worker that prints thousands of lines at once: every line reaches the block, and the
// surfaces hear of them once a frame, not once a line.
TEST_F(RevozevServiceTest, AWorkersEventsArePublishedOnceAFrame)
{
    GitRepo repo;
    const QString integration = QStringLiteral("kavrit/revozev-events");
    repo.git({QStringLiteral("branch"), integration});
    repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"),
              Worktree::worktreePath(repo.path(), integration), integration});
    writeFile(env.dataDir() + QStringLiteral("/revozev.json"),
              R"({"config":{"workersInTerminals":false},"commands":{}})");
    RevozevService &s = service();
    constexpr int lines = 3000;
    QByteArray out = R"({"type":"system","subtype":"init","session_id":"s"})" "\n";
    for (int i = 1; i <= lines; ++i)
        out += R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"line )"
               + QByteArray::number(i) + R"("}]}})" "\n";
    out += R"({"type":"result","subtype":"success","is_error":false,"result":"done"})" "\n";
    writeFile(turns(claude) + QStringLiteral("/out-1"), out);
    writeFile(turns(claude) + QStringLiteral("/run-1"), "echo work > file.txt\n");

    RevozevRunState run(QStringLiteral("Build it"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
    run.adopt(plan({block("a")}));
    run.phase = RevozevRunPhase::running;
    run.integrationBranch = integration;
    run.blocks.first().assignment = WorkerAssignment{claude, std::nullopt};
    run.promoteReady();
    s.insertRun(runID, run);
    QSignalSpy changes(&s, &RevozevService::runsChanged);
    s.tick(project(repo), runID);
    ASSERT_TRUE(waitUntil([&] { return s.run(runID)->phase == RevozevRunPhase::finalGate; }));

    const RevozevBlockState a = *s.run(runID)->block(QStringLiteral("a"));
    EXPECT_EQ(a.phase.kind, Kind::done) << a.phase.text.toStdString();
    EXPECT_TRUE(a.transcript.contains(QStringLiteral("line %1").arg(lines)));
    EXPECT_LT(changes.count(), lines / 6) << "one publication a frame, not one a line";
}

} // namespace kavrit::test
