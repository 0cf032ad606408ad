#include "tests/app/services/orchestrator/RevozevServiceFixture.h"

#include "app/base/L10n.h"
#include "core/git/Worktree.h"
#include "tests/core/orchestrator/PlanFixtures.h"

namespace kavrit::test {
namespace {

QString key(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

RevozevRunState runIn(RevozevRunPhase phase)
{
    RevozevRunState run(QStringLiteral("Build it"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
    run.phase = phase;
    return run;
}

} // namespace

// After a restart nothing is mid-flight, a run that does not decode costs only itself, and the
// file stays as it was (a copy kept aside and reported) until the next save. Planning cut short
// keeps what it had: a revision its plan at the gate, a first planning its request as the brief.
TEST_F(RevozevServiceTest, RestoredRunsAreNeverMidFlightAndABadRunCostsOnlyItself)
{
    RevozevRunState revising = runIn(RevozevRunPhase::planning);
    revising.adopt(plan({block("a"), block("b", {"a"})}));
    revising.phase = RevozevRunPhase::planning;
    const QList<std::pair<RevozevRunState, RevozevRunPhase>> phases = {
        {revising, RevozevRunPhase::planGate},
        {runIn(RevozevRunPhase::running), RevozevRunPhase::interrupted},
        {runIn(RevozevRunPhase::merging), RevozevRunPhase::interrupted},
        {runIn(RevozevRunPhase::finalGate), RevozevRunPhase::finalGate},
    };
    QJsonObject file;
    QList<QUuid> ids;
    for (const auto &phase : phases) {
        ids.append(QUuid::createUuid());
        file.insert(key(ids.last()), toJson(phase.first));
    }
    const QUuid firstPlanning = QUuid::createUuid();
    file.insert(key(firstPlanning), toJson(runIn(RevozevRunPhase::planning)));
    QJsonObject noRequest = toJson(runIn(RevozevRunPhase::done));
    noRequest.remove(QStringLiteral("request"));
    file.insert(key(QUuid::createUuid()), noRequest);
    file.insert(QStringLiteral("not-a-uuid"), toJson(runIn(RevozevRunPhase::done)));
    const QString path = env.dataDir() + QStringLiteral("/revozev-runs.json");
    const QByteArray bytes = QJsonDocument(file).toJson();
    ASSERT_TRUE(writeFile(path, bytes));

    RevozevService &s = service();
    ASSERT_EQ(s.runs().size(), phases.size());
    // Runs of a file that gave them no ids of their own get one each.
    QSet<QUuid> own;
    for (qsizetype i = 0; i < phases.size(); ++i) {
        EXPECT_EQ(s.run(ids[i])->phase, phases[i].second) << i;
        EXPECT_FALSE(s.run(ids[i])->endedAt.has_value()) << i;
        EXPECT_FALSE(s.run(ids[i])->id.isNull()) << i;
        own.insert(s.run(ids[i])->id);
    }
    EXPECT_EQ(own.size(), phases.size());
    EXPECT_EQ(s.run(ids[0])->blocks, revising.blocks);
    EXPECT_EQ(s.planFailure(ids[0]), L("revozev.error.revisionInterrupted"));
    EXPECT_FALSE(s.run(firstPlanning));
    EXPECT_EQ(s.draft(firstPlanning), QStringLiteral("Build it"));
    EXPECT_EQ(s.planFailure(firstPlanning), L("revozev.error.planningInterrupted"));
    EXPECT_TRUE(s.planningInterrupted(firstPlanning));
    EXPECT_FALSE(s.planningInterrupted(ids[0]));
    EXPECT_EQ(s.activeRunCount(), 0);
    EXPECT_EQ(readFile(path), bytes);
    ASSERT_EQ(notices.notices().size(), 1);
    EXPECT_EQ(QDir(env.dataDir()).entryList({QStringLiteral("revozev-runs.json.*")}).size(), 1);
}

// A newer version's fields of a run used to go with the next save, without a copy. The runs
// load as this version reads them, and the file is copied aside first and said so.
TEST_F(RevozevServiceTest, RunsANewerVersionWroteAreCopiedAsideBeforeTheNextSave)
{
    const QUuid id = QUuid::createUuid();
    QJsonObject run = toJson(runIn(RevozevRunPhase::finalGate));
    run.insert(QStringLiteral("reviewPolicy"), QStringLiteral("two reviewers"));
    const QString path = env.dataDir() + QStringLiteral("/revozev-runs.json");
    const QByteArray bytes = QJsonDocument(QJsonObject{{key(id), run}}).toJson();
    ASSERT_TRUE(writeFile(path, bytes));

    RevozevService &s = service();
    ASSERT_TRUE(s.run(id));
    EXPECT_EQ(s.run(id)->phase, RevozevRunPhase::finalGate);
    const QStringList copies = QDir(env.dataDir()).entryList({QStringLiteral("revozev-runs.json.*")});
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readFile(env.dataDir() + u'/' + copies.front()), bytes);
    ASSERT_EQ(notices.notices().size(), 1);
    EXPECT_EQ(notices.notices().front().textKey, QStringLiteral("notice.newerKeptAside"));

    s.saveRuns();
    EXPECT_FALSE(runsOnDisk().value(key(id)).toObject().contains(QStringLiteral("reviewPolicy")));
}

TEST_F(RevozevServiceTest, FilesThatDoNotParseAreKeptAsideAndReported)
{
    const QString runs = env.dataDir() + QStringLiteral("/revozev-runs.json");
    ASSERT_TRUE(writeFile(runs, "{\"A\": "));
    // Settings of an older version without commands keep their settings.
    ASSERT_TRUE(writeFile(env.dataDir() + QStringLiteral("/revozev.json"), "{\"config\": {\"maxConcurrent\": 7}}"));

    RevozevService &s = service();
    EXPECT_TRUE(s.runs().isEmpty());
    EXPECT_EQ(s.config().maxConcurrent, 7);
    EXPECT_EQ(notices.notices().size(), 1);
    EXPECT_EQ(QDir(env.dataDir()).entryList({QStringLiteral("revozev-runs.json.*")}).size(), 1);
    EXPECT_EQ(QDir(env.dataDir()).entryList({QStringLiteral("revozev.json.*")}).size(), 0);

    s.saveRuns();
    EXPECT_EQ(runsOnDisk(), QJsonObject());
}

// The runs are written off the GUI thread: the file ends up with the newest of quick saves,
// a save still under way when the service goes is finished first, and a failed write is
// reported.
TEST_F(RevozevServiceTest, RunsAreSavedInOrderOffTheGuiThreadAndBeforeTheServiceGoes)
{
    const QString path = env.dataDir() + QStringLiteral("/revozev-runs.json");
    const QUuid other = QUuid::createUuid();
    {
        RevozevService &s = service();
        for (const RevozevRunPhase phase : {RevozevRunPhase::planGate, RevozevRunPhase::running, RevozevRunPhase::done}) {
            s.insertRun(runID, runIn(phase));
            s.saveRuns();
        }
        EXPECT_EQ(runsOnDisk().value(key(runID)).toObject().value(u"phase"), QStringLiteral("done"));
        s.insertRun(other, runIn(RevozevRunPhase::finalGate));
        s.saveRuns();
        m_service.reset();
    }
    const QJsonObject stored = QJsonDocument::fromJson(readFile(path)).object();
    EXPECT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.value(key(other)).toObject().value(u"phase"), QStringLiteral("finalGate"));

    RevozevService &s = service();
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path)); // a folder in the file's place cannot be replaced
    s.saveRuns();
    ASSERT_TRUE(waitUntil([&] { return !notices.notices().isEmpty(); }));
    EXPECT_EQ(notices.notices().first().id, Notices::unsavedID());
    EXPECT_EQ(notices.unsavedFiles(), QStringList{path});
}

// Drafts are written once after a burst, hold the last text, survive a quit right after an
// edit and skip empty texts when read.
TEST_F(RevozevServiceTest, DraftsAreWrittenAfterTheLastEditAndReadWithoutEmptyOnes)
{
    const QString path = env.dataDir() + QStringLiteral("/revozev-drafts.json");
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    {
        RevozevService &s = service();
        s.setDraft(QStringLiteral("a"), first);
        s.setDraft(QStringLiteral("ab"), first);
        s.setDraft(QStringLiteral("abc"), first);
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(path); }));
        EXPECT_EQ(QJsonDocument::fromJson(readFile(path)).object(), (QJsonObject{{key(first), "abc"}}));
        s.setDraft(QStringLiteral("quit right after"), second);
        m_service.reset();
    }
    QJsonObject stored = QJsonDocument::fromJson(readFile(path)).object();
    EXPECT_EQ(stored.value(key(second)).toString(), QStringLiteral("quit right after"));
    stored.insert(key(second), QString());
    ASSERT_TRUE(writeFile(path, QJsonDocument(stored).toJson()));

    RevozevService &s = service();
    EXPECT_EQ(s.draft(first), QStringLiteral("abc"));
    EXPECT_EQ(s.draft(second), QString());
}

TEST_F(RevozevServiceTest, WorkersAndLabelsFollowTheToolsAndTheCatalogue)
{
    RevozevService &none = service({});
    EXPECT_TRUE(none.availableWorkers().isEmpty());
    RevozevService &s = service({QStringLiteral("claude"), QStringLiteral("codex")});
    QStringList ids;
    for (const WorkerCLI &cli : s.availableWorkers())
        ids.append(cli.id);
    EXPECT_EQ(ids, (QStringList{"claude", "codex"}));
    EXPECT_EQ(s.label({QStringLiteral("claude"), std::nullopt}), WorkerCatalog::cli(QStringLiteral("claude"))->name);
    EXPECT_EQ(s.label({QStringLiteral("foo"), QStringLiteral("bar")}), QStringLiteral("foo"));
}

// A block's branch joins with "--", which no slug holds: it can never be the integration
// branch of another run, whatever the features are called.
TEST_F(RevozevServiceTest, ABlockBranchIsNeverAnotherRunsIntegrationBranch)
{
    const QString login = Worktree::branchName(QStringLiteral("revozev login"), {});
    const QString block = RevozevService::blockBranch(login, QStringLiteral("2"));
    EXPECT_EQ(block, QStringLiteral("kavrit/revozev-login--2"));
    EXPECT_NE(Worktree::branchName(QStringLiteral("revozev login 2"), {}), block);
    EXPECT_NE(Worktree::branchName(QStringLiteral("revozev login--2"), {}), block);
    EXPECT_NE(Worktree::worktreePath(QStringLiteral("/r"), block), Worktree::worktreePath(QStringLiteral("/r"), login));
}

// The quota maps take the most used live window of each provider and the weekly model windows;
// a pin below 5 % blocks, one at or above does not, unknown quota never does.
TEST_F(RevozevServiceTest, QuotaMapsAndSpentPinsFollowTheLiveWindows)
{
    QuotaService windows;
    const auto window = [](QuotaWindow::Provider provider, QuotaWindow::Kind kind, double percent,
                           std::optional<QString> model = std::nullopt) {
        QuotaWindow w;
        w.provider = provider;
        w.kind = kind;
        w.percent = percent;
        w.modelName = std::move(model);
        return w;
    };
    using P = QuotaWindow::Provider;
    using K = QuotaWindow::Kind;
    windows.setClaudeWindows({window(P::claude, K::session, 30), window(P::claude, K::weekly, 80),
                              window(P::claude, K::weeklyModel, 96, QStringLiteral("Opus"))});
    windows.setCodexWindows({window(P::codex, K::weekly, 120)});
    quota = &windows;
    RevozevService &s = service({QStringLiteral("claude"), QStringLiteral("codex")});

    const RevozevRouting::Quota cli = s.quotaRemaining();
    EXPECT_NEAR(cli.value(QStringLiteral("claude")), 0.04, 1e-9);
    EXPECT_EQ(cli.value(QStringLiteral("codex")), 0.0);
    EXPECT_FALSE(cli.contains(QStringLiteral("gemini")));
    EXPECT_NEAR(s.modelQuotaRemaining().value(QStringLiteral("opus")), 0.04, 1e-9);
    EXPECT_EQ(s.modelQuotaRemaining().size(), 1);

    EXPECT_EQ(s.pinnedQuotaBlock({std::nullopt, WorkerAssignment{QStringLiteral("codex"), std::nullopt}}),
              WorkerCatalog::cli(QStringLiteral("codex"))->name);
    EXPECT_EQ(s.pinnedQuotaBlock({WorkerAssignment{QStringLiteral("gemini"), std::nullopt}}), std::nullopt);

    // A launch whose quick blocks are pinned to a spent CLI waits at the gate with the reason.
    RevozevConfig config = s.config();
    config.pinned.insert(QStringLiteral("quick"), {QStringLiteral("codex"), std::nullopt});
    s.setConfig(config);
    RevozevRunState run(QStringLiteral("Build it"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
    run.adopt(plan({block("a", {}, RevozevTier::quick)}));
    s.insertRun(runID, run);
    GitRepo repo;
    ASSERT_TRUE(finished(s.start(runID, project(repo))));
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::planGate);
    EXPECT_TRUE(s.planFailure(runID).value_or(QString()).contains(WorkerCatalog::cli(QStringLiteral("codex"))->name));
    m_service.reset();
}

// What the planning pane shows of a planner's events.
TEST_F(RevozevServiceTest, PlannerEventsMoveTheProgressRecord)
{
    RevozevService &s = service();
    RevozevRunState run(QStringLiteral("Build it"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
    s.insertRun(runID, run);
    // No record, no change.
    s.plannerEvent(WorkerEvent::action(QStringLiteral("Read")), runID);
    EXPECT_FALSE(s.planProgress(runID));

    GitRepo repo;
    blockTurn(QStringLiteral("claude"), 1);
    const Project p = project(repo);
    const QFuture<void> planning = s.beginPlanning(QStringLiteral("Build it"), p, runID);
    ASSERT_TRUE(waitUntil([&] { return s.planProgress(runID).has_value(); }));
    for (const char *path : {"src/a.cpp", "src/b.cpp", "include/deep/c.h"})
        s.plannerEvent(WorkerEvent::fileTouched(QString::fromLatin1(path)), runID);
    EXPECT_EQ(s.planProgress(runID)->lastAction, QStringLiteral("c.h"));
    EXPECT_EQ(s.planProgress(runID)->filesSeen, 3);
    s.plannerEvent(WorkerEvent::textEvent(QStringLiteral("first\n  the   last   line  \n \t\n")), runID);
    EXPECT_EQ(s.planProgress(runID)->lastAction, QStringLiteral("the last line"));
    s.plannerEvent(WorkerEvent::textEvent(QStringLiteral(" \n\t\n")), runID);
    EXPECT_EQ(s.planProgress(runID)->lastAction, QStringLiteral("the last line"));
    s.plannerEvent(WorkerEvent::textEvent(QString(200, u'x')), runID);
    EXPECT_EQ(s.planProgress(runID)->lastAction, QString(90, u'x'));
    s.plannerEvent(WorkerEvent::rateLimited(), runID);
    EXPECT_EQ(s.planProgress(runID)->lastAction, L("revozev.block.rateLimited"));
    EXPECT_EQ(s.planProgress(runID)->filesSeen, 3);

    ASSERT_TRUE(finished(s.remove(p, runID)));
    ASSERT_TRUE(finished(planning));
}

} // namespace kavrit::test
