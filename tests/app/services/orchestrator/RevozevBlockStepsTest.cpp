#include "tests/app/services/orchestrator/RevozevServiceFixture.h"

#include "app/base/L10n.h"
#include "core/git/Worktree.h"
#include "tests/core/orchestrator/PlanFixtures.h"

#include <QFileInfo>

namespace kavrit::test {
namespace {

using Kind = RevozevBlockPhase::Kind;
const QString claude = QStringLiteral("claude");
const QString codex = QStringLiteral("codex");
const QString integration = QStringLiteral("kavrit/revozev-steps");

// Whether a process still runs (a zombie does not).
bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() && text.at(close + 2) != 'Z';
}

} // namespace

// Blocks of a running run go through their steps for real: headless fake workers in real
// worktrees of a repository whose integration branch has its worktree, gates from the
// project's stored commands.
class RevozevStepsTest : public RevozevServiceTest {
protected:
    void SetUp() override
    {
        RevozevServiceTest::SetUp();
        repo.git({QStringLiteral("branch"), integration});
        repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), integrationPath(), integration});
    }

    // The service with the project's build and test commands and `config` on top of headless
    // workers.
    RevozevService &steps(const std::optional<QString> &build, const std::optional<QString> &test = std::nullopt,
                          QJsonObject config = {})
    {
        QJsonObject commands;
        if (build)
            commands.insert(QStringLiteral("build"), *build);
        if (test)
            commands.insert(QStringLiteral("test"), *test);
        config.insert(QStringLiteral("workersInTerminals"), false);
        writeFile(env.dataDir() + QStringLiteral("/revozev.json"),
                  QJsonDocument(QJsonObject{{QStringLiteral("config"), config},
                                            {QStringLiteral("commands"), QJsonObject{{repo.path(), commands}}}})
                      .toJson());
        return service({claude, codex});
    }

    // A running run of the blocks, built by claude and reviewed by `reviewer` when given.
    void start(const QList<RevozevBlock> &blocks, const std::optional<QString> &reviewer = std::nullopt)
    {
        RevozevRunState run(QStringLiteral("Build it"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
        run.adopt(plan(blocks));
        run.phase = RevozevRunPhase::running;
        run.integrationBranch = integration;
        run.plannerAssignment = WorkerAssignment{claude, std::nullopt};
        for (RevozevBlockState &block : run.blocks) {
            // On the heap, as routing and the runs file make it (a literal's text is never freed).
            block.assignment = WorkerAssignment{QString(claude.constData(), claude.size()), std::nullopt};
            if (reviewer)
                block.reviewer = WorkerAssignment{*reviewer, std::nullopt};
        }
        run.promoteReady();
        m_service->insertRun(runID, run);
        m_service->tick(project(repo), runID);
    }

    // Turn n of the CLI runs `script` in its folder, then answers `text`.
    void turn(const QString &cli, int n, const QByteArray &script, const QString &text = QStringLiteral("done"))
    {
        writeFile(turns(cli) + QStringLiteral("/run-%1").arg(n), script);
        answer(cli, n, text);
    }

    QString integrationPath() const { return Worktree::worktreePath(repo.path(), integration); }
    QString branch(const QString &id) const { return RevozevService::blockBranch(integration, id); }
    QString folder(const QString &id) const { return Worktree::worktreePath(repo.path(), branch(id)); }
    RevozevBlockState blockState(const QString &id) const
    {
        const auto run = m_service->run(runID);
        return run && run->block(id) ? *run->block(id) : RevozevBlockState();
    }
    bool settled(const QString &id) const
    {
        const Kind kind = blockState(id).phase.kind;
        return kind == Kind::done || kind == Kind::failed;
    }
    QStringList subjects(const QString &ref) const
    {
        return repo.git({QStringLiteral("log"), QStringLiteral("--format=%s"), ref}).split(u'\n');
    }
    // Claude's prompts that asked for a fix of the build.
    int buildFixes() const
    {
        int count = 0;
        for (int n = 1; n <= turnCount(claude); ++n)
            count += prompt(claude, n).contains(QStringLiteral("red build")) ? 1 : 0;
        return count;
    }

    GitRepo repo;
};

// The gates: a build that stays red gets maxRetries fixes, each committed on the block's
// branch, then fails the block; one that a fix turns green goes on to the merge; a gate that
// outlasts its time limit counts as red.
TEST_F(RevozevStepsTest, TheBuildGetsUpToMaxRetriesFixesThenFailsTheBlock)
{
    const struct Case {
        const char *name;
        int maxRetries;
        QString build;
        bool slow = false;
        // After the pass:
        Kind phase;
        int fixes;
    } cases[] = {
        {"no retries", 0, QStringLiteral("echo 'error: red build'; exit 2"), false, Kind::failed, 0},
        {"one retry", 1, QStringLiteral("echo 'error: red build'; exit 2"), false, Kind::failed, 1},
        {"two retries", 2, QStringLiteral("echo 'error: red build'; exit 2"), false, Kind::failed, 2},
        {"green after one fix", 2, QStringLiteral("test -f fixed || { echo 'error: red build'; exit 2; }"), false,
         Kind::done, 1},
        {"a gate over its time limit", 0, QStringLiteral("sleep 30"), true, Kind::failed, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(turns(claude)).removeRecursively();
        QDir().mkpath(turns(claude));
        RevozevService &s = steps(c.build, QStringLiteral("true"), {{QStringLiteral("maxRetries"), c.maxRetries}});
        if (c.slow)
            s.setGateTimeLimit(std::chrono::milliseconds(500));
        turn(claude, 1, "mkdir -p src/a && echo work > src/a/file.txt\n");
        for (int n = 2; n <= 3; ++n)
            turn(claude, n, "touch fixed\n");
        start({block("a", {}, RevozevTier::standard, {"src/a", "fixed"})});
        ASSERT_TRUE(waitUntil([&] { return settled(QStringLiteral("a")); }));

        const RevozevBlockState a = blockState(QStringLiteral("a"));
        EXPECT_EQ(a.phase.kind, c.phase) << a.phase.text.toStdString();
        EXPECT_EQ(a.fixCount, c.fixes);
        EXPECT_EQ(buildFixes(), c.slow ? 0 : c.fixes);
        if (c.phase == Kind::failed) {
            EXPECT_EQ(a.phase.text, L("revozev.error.gateFailed"));
        }
        const QStringList log = subjects(branch(QStringLiteral("a")));
        EXPECT_EQ(log.count(QStringLiteral("Revozev: Title a")), 1);
        EXPECT_EQ(log.count(QStringLiteral("Revozev fix: Title a")), c.fixes == 0 || c.phase == Kind::done ? c.fixes : 1)
            << log.join(u',').toStdString();
        if (c.phase == Kind::done) {
            EXPECT_TRUE(QFile::exists(integrationPath() + QStringLiteral("/src/a/file.txt")));
        }
        m_service.reset();
        repo.git({QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"), folder(QStringLiteral("a"))});
        repo.git({QStringLiteral("branch"), QStringLiteral("-D"), branch(QStringLiteral("a"))});
        repo.git({QStringLiteral("-C"), integrationPath(), QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"),
                  QStringLiteral("main")});
    }
}

// A fix turn that fails fails the block in the agent's words, and the block's routing, read
// for that, stays whole (a conditional inside the wait once destroyed its copy twice, freeing
// the run's own text while the run still held it).
TEST_F(RevozevStepsTest, AFixTurnThatFailsFailsTheBlockAndKeepsItsRouting)
{
    steps(QStringLiteral("echo 'error: red build'; exit 2"), QStringLiteral("true"), {{QStringLiteral("maxRetries"), 1}});
    turn(claude, 1, "mkdir -p src/a && echo work > src/a/file.txt\n");
    answer(claude, 2, QStringLiteral("the model refused the fix"), 1, false);
    start({block("a", {}, RevozevTier::standard, {"src/a"})});
    ASSERT_TRUE(waitUntil([&] { return settled(QStringLiteral("a")); }));
    const RevozevBlockState a = blockState(QStringLiteral("a"));
    EXPECT_EQ(a.phase.kind, Kind::failed);
    EXPECT_EQ(a.fixCount, 1);
    ASSERT_TRUE(a.assignment);
    EXPECT_EQ(a.assignment->cli, claude);
    // The run goes with every copy of its text.
    m_service.reset();
}

// The zone: one fix that moves the stray file back in, after which the block goes on; a fix
// that leaves it out fails the block.
TEST_F(RevozevStepsTest, AZoneViolationGetsOneFix)
{
    const struct Case {
        const char *name;
        QByteArray fix;
        Kind phase;
    } cases[] = {
        {"the fix moves it into the zone", "git rm -q stray.txt && mkdir -p src/a && echo moved > src/a/moved.txt\n",
         Kind::done},
        {"the fix leaves it outside", "echo more >> stray.txt\n", Kind::failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(turns(claude)).removeRecursively();
        QDir().mkpath(turns(claude));
        steps(std::nullopt);
        turn(claude, 1, "mkdir -p src/a && echo work > src/a/file.txt && echo oops > stray.txt\n");
        turn(claude, 2, c.fix);
        start({block("a", {}, RevozevTier::standard, {"./src/a/"})});
        ASSERT_TRUE(waitUntil([&] { return settled(QStringLiteral("a")); }));

        const RevozevBlockState a = blockState(QStringLiteral("a"));
        EXPECT_EQ(a.phase.kind, c.phase);
        EXPECT_EQ(a.fixCount, 1);
        EXPECT_TRUE(prompt(claude, 2).contains(QStringLiteral("stray.txt")));
        EXPECT_TRUE(arguments(claude, 2).contains(QStringLiteral("session-1"))) << "the fix resumes the worker's session";
        EXPECT_TRUE(subjects(branch(QStringLiteral("a"))).contains(QStringLiteral("Revozev zone: Title a")));
        if (c.phase == Kind::failed) {
            EXPECT_EQ(a.phase.text, L("revozev.error.zone"));
        }
        m_service.reset();
        repo.git({QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"), folder(QStringLiteral("a"))});
        repo.git({QStringLiteral("branch"), QStringLiteral("-D"), branch(QStringLiteral("a"))});
        repo.git({QStringLiteral("-C"), integrationPath(), QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"),
                  QStringLiteral("main")});
    }
}

// A commit a hook refuses fails the block in git's words, not as a block without changes.
TEST_F(RevozevStepsTest, ACommitAHookRefusesFailsTheBlockWithGitsMessage)
{
    const QString hook = repo.filePath(QStringLiteral(".git/hooks/pre-commit"));
    writeFile(hook, "#!/bin/sh\necho 'hook: no secrets in commits' >&2\nexit 1\n");
    QFile::setPermissions(hook, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    steps(std::nullopt);
    turn(claude, 1, "echo work > file.txt\n");
    start({block("a")});
    ASSERT_TRUE(waitUntil([&] { return settled(QStringLiteral("a")); }));

    const QString message = blockState(QStringLiteral("a")).phase.text;
    EXPECT_TRUE(message.contains(QStringLiteral("hook: no secrets in commits"))) << message.toStdString();
    EXPECT_NE(message, L("revozev.error.noChanges"));
    EXPECT_TRUE(QFile::exists(folder(QStringLiteral("a")) + QStringLiteral("/file.txt")));
}

// The review by another CLI: a verdict of ok, a review that gives nothing, crashes or is
// refused by its CLI (let through, marked unreviewed, saying why), and a rejection the author
// fixes before the merge.
TEST_F(RevozevStepsTest, TheReviewLetsTheBlockThroughMarkedAsItWent)
{
    const QString notSignedIn = QStringLiteral("Error: Not logged in. Run `codex login` or set CODEX_API_KEY.");
    const struct Case {
        const char *name;
        QString answer;
        int status;
        std::optional<bool> delivered;
        std::optional<bool> rejected;
        int fixes;
        std::optional<QString> note;
        QByteArray said; // on standard error, with nothing on standard output
    } cases[] = {
        {"ok", QStringLiteral("{\"verdict\":\"ok\"}"), 0, true, false, 0, std::nullopt, {}},
        {"no output", QString(), 0, false, std::nullopt, 0, L("revozev.review.noVerdict"), {}},
        {"a crash", QStringLiteral("Segmentation fault"), 139, false, std::nullopt, 0, L("revozev.review.noVerdict"), {}},
        {"rejected, then fixed", QStringLiteral("{\"verdict\":\"changes\",\"findings\":\"check the null case\"}"), 0, true,
         true, 1, std::nullopt, {}},
        {"refused by its CLI", QString(), 1, false, std::nullopt, 0,
         text("revozev.review.refused", L10n::format(L("revozev.refusal.notSignedIn"), {QStringLiteral("Codex"), notSignedIn})),
         "echo 'Reading prompt from stdin...'; echo '" + notSignedIn.toUtf8() + "'\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &cli : {claude, codex}) {
            QDir(turns(cli)).removeRecursively();
            QDir().mkpath(turns(cli));
        }
        steps(QStringLiteral("true"), std::nullopt, {{QStringLiteral("maxRetries"), 2}});
        turn(claude, 1, "echo work > file.txt\n");
        turn(claude, 2, "echo 'null case' >> file.txt\n");
        if (c.said.isEmpty()) {
            answer(codex, 1, c.answer, c.status);
        } else {
            writeFile(turns(codex) + QStringLiteral("/run-1"), c.said);
            writeFile(turns(codex) + QStringLiteral("/status-1"), QByteArray::number(c.status));
        }
        start({block("a")}, codex);
        ASSERT_TRUE(waitUntil([&] { return settled(QStringLiteral("a")); }));

        const RevozevBlockState a = blockState(QStringLiteral("a"));
        EXPECT_EQ(a.phase.kind, Kind::done) << a.phase.text.toStdString();
        EXPECT_EQ(a.reviewDelivered, c.delivered);
        EXPECT_EQ(a.reviewRejected, c.rejected);
        EXPECT_EQ(a.fixCount, c.fixes);
        EXPECT_EQ(a.reviewNote.value_or(QString()).toStdString(), c.note.value_or(QString()).toStdString());
        EXPECT_TRUE(prompt(codex, 1).contains(QStringLiteral("file.txt")));
        const QString transcript = a.transcript.join(u'\n');
        EXPECT_TRUE(transcript.contains(QStringLiteral("[review] ")));
        EXPECT_EQ(transcript.contains(QStringLiteral("[review error] exit ")), !c.delivered.value_or(false));
        if (c.fixes) {
            EXPECT_TRUE(prompt(claude, 2).contains(QStringLiteral("check the null case")));
            EXPECT_TRUE(subjects(integration).contains(QStringLiteral("Revozev review: Title a")));
        }
        m_service.reset();
        repo.git({QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"), folder(QStringLiteral("a"))});
        repo.git({QStringLiteral("branch"), QStringLiteral("-D"), branch(QStringLiteral("a"))});
        repo.git({QStringLiteral("-C"), integrationPath(), QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"),
                  QStringLiteral("main")});
    }
}

// A stop while the reviewer works ends the block as stopped, and so does an abandon; neither
// sends it to the merge or records anything against its worker.
TEST_F(RevozevStepsTest, AStopOrCancelDuringTheReviewNeverSendsTheBlockToMerge)
{
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "abandon" : "stop");
        for (const QString &cli : {claude, codex}) {
            QDir(turns(cli)).removeRecursively();
            QDir().mkpath(turns(cli));
        }
        RevozevService &s = steps(std::nullopt);
        turn(claude, 1, "echo work > file.txt\n");
        answer(claude, 2, QStringLiteral("- Reviews can be cut short"));
        blockTurn(codex, 1);
        start({block("a")}, codex);
        ASSERT_TRUE(waitUntil([&] {
            return blockState(QStringLiteral("a")).phase.kind == Kind::reviewing
                && s.processKeys(runID).contains(QStringLiteral("a"));
        }));
        if (cancel) {
            // The abandon's lessons pass comes after the reviewer has ended and its step had
            // its chance to go on.
            ASSERT_TRUE(finished(s.abandon(runID, project(repo))));
            ASSERT_TRUE(waitUntil([&] { return !s.lessonsText(repo.path()).isEmpty(); }));
        } else {
            s.stop(QStringLiteral("a"), runID);
            ASSERT_TRUE(waitUntil([&] { return settled(QStringLiteral("a")); }));
        }
        ASSERT_TRUE(finished(s.runsWritten()));

        EXPECT_EQ(s.run(runID)->phase == RevozevRunPhase::cancelled, cancel);
        EXPECT_EQ(blockState(QStringLiteral("a")).phase, RevozevBlockPhase::failed(L("revozev.error.stopped")));
        EXPECT_FALSE(blockState(QStringLiteral("a")).reviewDelivered);
        EXPECT_EQ(subjects(integration), subjects(QStringLiteral("main")));
        EXPECT_TRUE(s.stats().samples.isEmpty());
        m_service.reset();
        repo.git({QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"), folder(QStringLiteral("a"))});
        repo.git({QStringLiteral("branch"), QStringLiteral("-D"), branch(QStringLiteral("a"))});
    }
}

// The merge into the integration branch: a real conflict the block's agent resolves in its
// worktree is merged on the second try; one it leaves fails the block and the integration
// worktree stays clean.
TEST_F(RevozevStepsTest, AConflictGetsOneTurnOfTheBlocksAgent)
{
    const struct Case {
        const char *name;
        QByteArray resolve;
        Kind phase;
    } cases[] = {
        {"resolved", "git merge -q kavrit/revozev-steps >/dev/null 2>&1; echo both > shared.txt; git add -A; "
                     "git commit -q -m resolved\n",
         Kind::done},
        {"left as it is", "true\n", Kind::failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(turns(claude)).removeRecursively();
        QDir().mkpath(turns(claude));
        // The block's branch forked before the integration branch changed the same line.
        repo.git({QStringLiteral("-C"), integrationPath(), QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"),
                  QStringLiteral("main")});
        repo.git({QStringLiteral("branch"), QStringLiteral("-f"), branch(QStringLiteral("a")), integration});
        writeFile(integrationPath() + QStringLiteral("/shared.txt"), "from the run\n");
        repo.git({QStringLiteral("-C"), integrationPath(), QStringLiteral("add"), QStringLiteral("-A")});
        repo.git({QStringLiteral("-C"), integrationPath(), QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"),
                  QStringLiteral("earlier block")});
        RevozevService &s = steps(std::nullopt);
        turn(claude, 1, "echo 'from the block' > shared.txt\n");
        turn(claude, 2, c.resolve);
        turn(claude, 3, "echo b > b.txt\n");
        start({block("a"), block("b", {"a"})});
        ASSERT_TRUE(waitUntil([&] { return s.run(runID)->phase == RevozevRunPhase::finalGate; }));

        EXPECT_EQ(blockState(QStringLiteral("a")).phase.kind, c.phase);
        EXPECT_TRUE(prompt(claude, 2).contains(integration));
        EXPECT_TRUE(arguments(claude, 2).contains(QStringLiteral("session-1")));
        EXPECT_FALSE(QFile::exists(integrationPath() + QStringLiteral("/.git/MERGE_HEAD")));
        bool merging = true;
        repo.git({QStringLiteral("-C"), integrationPath(), QStringLiteral("rev-parse"), QStringLiteral("--verify"),
                  QStringLiteral("-q"), QStringLiteral("MERGE_HEAD")},
                 &merging);
        EXPECT_FALSE(merging);
        EXPECT_EQ(repo.git({QStringLiteral("-C"), integrationPath(), QStringLiteral("status"), QStringLiteral("--porcelain")}),
                  QString());
        if (c.phase == Kind::done) {
            EXPECT_EQ(readFile(integrationPath() + QStringLiteral("/shared.txt")), "both\n");
            EXPECT_EQ(blockState(QStringLiteral("b")).phase.kind, Kind::done);
        } else {
            EXPECT_EQ(blockState(QStringLiteral("a")).phase.text, L("revozev.error.conflict"));
            EXPECT_EQ(blockState(QStringLiteral("b")).phase.kind, Kind::skipped);
            EXPECT_EQ(readFile(integrationPath() + QStringLiteral("/shared.txt")), "from the run\n");
        }
        m_service.reset();
        repo.git({QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"), folder(QStringLiteral("a"))});
        repo.git({QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"), folder(QStringLiteral("b"))});
        repo.git({QStringLiteral("branch"), QStringLiteral("-D"), branch(QStringLiteral("b"))});
    }
}

// Abandoning a run whose block runs its gate: the gate's shell and what it started end before
// the worktrees go; the block records no failure and no fix turn starts.
TEST_F(RevozevStepsTest, AbandoningARunEndsItsGateShellBeforeTheWorktreesGo)
{
    const QString pids = env.path(QStringLiteral("gate-pids"));
    RevozevService &s = steps(QStringLiteral("sleep 300 & echo $$ $! > '%1'; wait").arg(pids));
    turn(claude, 1, "echo work > file.txt\n");
    answer(claude, 2, QStringLiteral("- Gates that never end need a time limit"));
    start({block("a")});
    ASSERT_TRUE(waitUntil([&] {
        return QFileInfo(pids).size() > 0 && s.processKeys(runID).contains(QStringLiteral("a"));
    }));
    const QStringList both = QString::fromUtf8(readFile(pids)).split(u' ', Qt::SkipEmptyParts);
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(blockState(QStringLiteral("a")).phase.kind, Kind::verifying);

    ASSERT_TRUE(finished(s.abandon(runID, project(repo))));
    EXPECT_FALSE(alive(both[0].trimmed().toLongLong()));
    EXPECT_FALSE(alive(both[1].trimmed().toLongLong()));
    EXPECT_FALSE(QFile::exists(folder(QStringLiteral("a"))));
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::cancelled);
    EXPECT_EQ(blockState(QStringLiteral("a")).phase, RevozevBlockPhase::failed(L("revozev.error.stopped")));
    EXPECT_EQ(blockState(QStringLiteral("a")).fixCount, 0);
    EXPECT_TRUE(s.stats().samples.isEmpty());
    // The run's one later turn is its lessons pass, in the repository.
    ASSERT_TRUE(waitUntil([&] { return !s.lessonsText(repo.path()).isEmpty(); }));
    EXPECT_EQ(turnCount(claude), 2);
    EXPECT_TRUE(prompt(claude, 2).contains(QStringLiteral("Block a: Title a")));
    EXPECT_EQ(s.lessonsText(repo.path()), QStringLiteral("- Gates that never end need a time limit"));
}

// The clean-up keeps an abandoned block's leftover work on its branch before the worktree
// goes; work that cannot be committed keeps its worktree and is reported.
TEST_F(RevozevStepsTest, TheCleanUpCommitsLeftoverWorkOrKeepsTheWorktree)
{
    RevozevService &s = steps(std::nullopt);
    RevozevRunState run(QStringLiteral("Build it"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
    run.adopt(plan({block("a"), block("b")}));
    run.phase = RevozevRunPhase::cancelled;
    run.integrationBranch = integration;
    s.insertRun(runID, run);
    for (const char *id : {"a", "b"}) {
        const QString name = QString::fromLatin1(id);
        repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"), branch(name),
                  folder(name), integration});
        writeFile(folder(name) + QStringLiteral("/left.txt"), "unfinished\n");
    }
    // b's commit is refused by a hook that only b's worktree reaches.
    repo.git({QStringLiteral("config"), QStringLiteral("extensions.worktreeConfig"), QStringLiteral("true")});
    const QString hooks = env.path(QStringLiteral("hooks"));
    QDir().mkpath(hooks);
    writeFile(hooks + QStringLiteral("/pre-commit"), "#!/bin/sh\necho 'refused' >&2\nexit 1\n");
    QFile::setPermissions(hooks + QStringLiteral("/pre-commit"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    repo.git({QStringLiteral("-C"), folder(QStringLiteral("b")), QStringLiteral("config"), QStringLiteral("--worktree"),
              QStringLiteral("core.hooksPath"), hooks});

    ASSERT_TRUE(finished(s.cleanUp(project(repo), runID)));
    EXPECT_FALSE(QFile::exists(folder(QStringLiteral("a"))));
    EXPECT_EQ(subjects(branch(QStringLiteral("a"))).first(), QStringLiteral("Revozev: Title a"));
    EXPECT_EQ(repo.git({QStringLiteral("show"), branch(QStringLiteral("a")) + QStringLiteral(":left.txt")}),
              QStringLiteral("unfinished"));
    EXPECT_TRUE(QFile::exists(folder(QStringLiteral("b")) + QStringLiteral("/left.txt")));
    ASSERT_EQ(notices.notices().size(), 1);
    EXPECT_TRUE(notices.notices().first().text().contains(QStringLiteral("refused")));
    EXPECT_FALSE(QFile::exists(integrationPath()));
    // Branches stay.
    EXPECT_EQ(repo.git({QStringLiteral("branch"), QStringLiteral("--list"), integration}), integration);
}

// Six blocks in three waves run, merge one at a time into the integration branch and reach
// the final gate; the final merge lands all of them on the base branch and the worktrees go.
TEST_F(RevozevStepsTest, SixBlocksInThreeWavesReachARealFinalMerge)
{
    RevozevService &s = steps(std::nullopt);
    // Every turn writes a file named after the worktree it runs in.
    for (int n = 1; n <= 12; ++n)
        turn(claude, n, "w=$(basename \"$PWD\"); echo \"$w\" > \"${w##*--}.txt\"\n");
    start({block("a"), block("b"), block("c", {"a", "b"}), block("d", {"a", "b"}), block("e", {"c", "d"}),
           block("f", {"c", "d"})});
    ASSERT_TRUE(waitUntil([&] { return s.run(runID)->phase == RevozevRunPhase::finalGate; }));
    for (const char *id : {"a", "b", "c", "d", "e", "f"})
        EXPECT_EQ(blockState(QString::fromLatin1(id)).phase.kind, Kind::done) << id;
    // One merge commit a block, each of a block branch.
    const QStringList merges =
        repo.git({QStringLiteral("log"), QStringLiteral("--merges"), QStringLiteral("--format=%s"), integration}).split(u'\n');
    EXPECT_EQ(merges.size(), 6);

    ASSERT_TRUE(finished(s.mergeFinal(runID, project(repo))));
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::done);
    for (const char *id : {"a", "b", "c", "d", "e", "f"}) {
        EXPECT_TRUE(QFile::exists(repo.filePath(QString::fromLatin1(id) + QStringLiteral(".txt")))) << id;
        EXPECT_FALSE(QFile::exists(folder(QString::fromLatin1(id)))) << id;
    }
    EXPECT_FALSE(QFile::exists(integrationPath()));
}

// A new repository leaves secrets out of its first commit, and keeps a .gitignore it has.
TEST_F(RevozevServiceTest, ANewRepositoryLeavesSecretsOutOfItsFirstCommit)
{
    QTemporaryDir folder(env.path(QStringLiteral("new-XXXXXX")));
    for (const char *name : {".env", ".env.local", ".env.example", "server.pem", "id.key", ".netrc", "main.c"})
        writeFile(folder.filePath(QString::fromLatin1(name)), "x\n");
    // git needs an identity for the first commit; the home has none.
    const QString config = env.path(QStringLiteral("home/.gitconfig"));
    writeFile(config, "[user]\n\tname = Kavrit Test\n\temail = test@kavrit.invalid\n");
    RevozevService &s = service();
    Project p;
    p.path = folder.path();
    ASSERT_TRUE(finished(s.initRepository(runID, p)));
    EXPECT_FALSE(s.planFailure(runID)) << s.planFailure(runID)->toStdString();

    GitRepo view(true);
    const QString tracked = view.git({QStringLiteral("-C"), folder.path(), QStringLiteral("ls-files")});
    EXPECT_EQ(tracked.split(u'\n'), (QStringList{QStringLiteral(".env.example"), QStringLiteral(".gitignore"),
                                                 QStringLiteral("main.c")}));

    // A folder with its own .gitignore keeps it as it is.
    QTemporaryDir own(env.path(QStringLiteral("own-XXXXXX")));
    writeFile(own.filePath(QStringLiteral(".gitignore")), "build/\n");
    p.path = own.path();
    ASSERT_TRUE(finished(s.initRepository(runID, p)));
    EXPECT_EQ(readFile(own.filePath(QStringLiteral(".gitignore"))), "build/\n");
}

} // namespace kavrit::test
