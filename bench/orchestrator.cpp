/*
 * Measures the orchestrator with Google Benchmark, from the cheapest step to the whole: checking a
 * plan, encoding, saving and loading the runs file, one scheduler tick, one merge, and a run up to
 * its final gate. plannerAnswer feeds the plan benchmarks and, through runsFile, the storage ones,
 * while MergeBench builds a real git repository in a temporary folder for the last three. Where
 * setup or cleanup must stay out of the figure, a benchmark times itself and reports it with
 * SetIterationTime. Those that wait for the service drive the Qt event loop themselves, so main
 * creates the QCoreApplication before any of them runs.
 */
#include "app/services/git/GitRunner.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/services/orchestrator/RevozevWorkspace.h"
#include "core/git/Worktree.h"
#include "core/orchestrator/RevozevPlan.h"
#include "core/orchestrator/RevozevRunState.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

using namespace kavrit;

namespace {

// A planner's answer: `count` blocks of ten disjoint zones each, in waves of four where every
// block depends on one of the wave before, so no pair is skipped by the descendant rule alone
// and every zone pair is compared.
QString plannerAnswer(int count)
{
    RevozevPlan plan{QStringLiteral("Bench feature"), QStringLiteral("A wide plan."), {}};
    for (int i = 0; i < count; ++i) {
        RevozevBlock block;
        block.id = QStringLiteral("b%1").arg(i);
        block.title = QStringLiteral("Block %1").arg(i);
        block.prompt = QStringLiteral("Implement part %1 of the feature with its tests.").arg(i);
        block.tier = RevozevTiers::all()[size_t(i % 3)];
        // The zones start with "./" and the contract below does not, so block 7's contract
        // src/module7/part0/api.h lies inside its first zone ./src/module7/part0/ only once that
        // prefix is disregarded.
        for (int z = 0; z < 10; ++z)
            block.files.append(QStringLiteral("./src/module%1/part%2/").arg(i).arg(z));
        block.contracts.append(QStringLiteral("src/module%1/part0/api.h").arg(i));
        // Block 4 depends on block 0, block 9 on block 5: the plan is four parallel chains. Sixty
        // blocks make 15 waves, three hundred make 75. The first four blocks depend on nothing.
        if (i >= 4)
            block.dependsOn.append(QStringLiteral("b%1").arg(i - 4));
        plan.blocks.append(block);
    }
    // The JSON is wrapped in a sentence and a fenced block, so parse must also find it inside the
    // text of an answer.
    return QStringLiteral("Here is the plan:\n```json\n")
        + QString::fromUtf8(QJsonDocument(toJson(plan)).toJson(QJsonDocument::Compact)) + QStringLiteral("\n```\n");
}

// What the service does with each planner answer: parse, then zones, contracts, wave width.
void BM_PlanShapeCheck(benchmark::State &state)
{
    const QString answer = plannerAnswer(int(state.range(0)));
    for (auto _ : state) {
        const auto parsed = RevozevPlan::parse(answer);
        // A reference into the variant, so parsed has to stay alive for the rest of the iteration.
        // std::get throws if the answer did not parse into a plan, which ends the benchmark
        // instead of timing an error path.
        const RevozevPlan &plan = std::get<RevozevPlan>(parsed);
        benchmark::DoNotOptimize(plan.zoneConflicts());
        benchmark::DoNotOptimize(plan.contractViolations());
        // The argument equals the width of the waves that plannerAnswer builds.
        benchmark::DoNotOptimize(plan.overloadedWave(4));
    }
}
// Five times the blocks means about twenty-five times the pairs: 60 blocks give 1,770 block pairs
// and, at ten zones each, 177,000 zone pairs; 300 blocks give 44,850 and 4,485,000.
BENCHMARK(BM_PlanShapeCheck)->Arg(60)->Arg(300)->Unit(benchmark::kMillisecond);

// The analyses alone, on an already parsed plan.
void BM_PlanAnalyses(benchmark::State &state)
{
    // Parsed once, outside the timing. The figure is not simply BM_PlanShapeCheck less its parse,
    // because the critical path is computed here as well.
    const RevozevPlan plan = std::get<RevozevPlan>(RevozevPlan::parse(plannerAnswer(int(state.range(0)))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(plan.zoneConflicts());
        benchmark::DoNotOptimize(plan.contractViolations());
        benchmark::DoNotOptimize(plan.overloadedWave(4));
        benchmark::DoNotOptimize(plan.criticalPath());
    }
}
BENCHMARK(BM_PlanAnalyses)->Arg(60)->Arg(300)->Unit(benchmark::kMillisecond);


// Twenty runs of sixty blocks, every block with a full transcript: the runs file at its largest.
QJsonObject runsFile()
{
    // All twenty runs adopt this one plan, so the file holds 1,200 block states, each with
    // transcriptLimit recorded lines.
    const RevozevPlan plan = std::get<RevozevPlan>(RevozevPlan::parse(plannerAnswer(60)));
    QJsonObject file;
    for (int r = 0; r < 20; ++r) {
        // The times count up by one second from a fixed base, so they are the same at each
        // execution; the run ids below are random.
        RevozevRunState run(QStringLiteral("Feature %1").arg(r), QStringLiteral("main"),
                            QDateTime::fromSecsSinceEpoch(1'798'000'000 + r, QTimeZone::utc()));
        run.adopt(plan);
        for (RevozevBlockState &block : run.blocks)
            for (qsizetype line = 0; line < RevozevBlockState::transcriptLimit; ++line)
                block.record(QStringLiteral("Edited src/module/part%1/file.cpp: tests pass, %2 lines changed").arg(line).arg(line * 3));
        // QJsonObject keeps its keys sorted, so walking the file visits the runs in the order of
        // their random ids and not in the order they were made here.
        file.insert(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), toJson(run));
    }
    return file;
}

// Encoding every run and writing the file atomically: what a save cost the GUI thread when it
// wrote in place, and what the writer thread now does.
void BM_EncodeAndWriteRuns(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("revozev-runs.json"));
    const QJsonObject encoded = runsFile();
    QList<RevozevRunState> runs;
    // Decoding happens before the timing, so the loop pays for encoding and writing alone. The
    // dereference relies on toJson output always reading back as a run.
    for (const QJsonValue &v : encoded)
        runs.append(*revozevRunStateFromJson(v.toObject()));
    qint64 bytes = 0;
    for (auto _ : state) {
        QJsonObject object;
        // The object is rebuilt in each iteration because encoding is part of the cost. List
        // positions serve as keys here, so the file is slightly smaller than one keyed by ids.
        for (qsizetype i = 0; i < runs.size(); ++i)
            object.insert(QString::number(i), toJson(runs[i]));
        // QSaveFile writes to a temporary file and puts it in place of the target at commit;
        // without the commit the file at path would stay as it was.
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly);
        bytes = file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
        file.commit();
    }
    // Taken from the last iteration's write, whose size is the same in each one since the runs do
    // not change.
    state.counters["MiB"] = double(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_EncodeAndWriteRuns)->Unit(benchmark::kMillisecond);

// What a save costs the GUI thread now: a step changes one run and saves; the write itself,
// waited for outside the timing, runs on the writer thread.
void BM_SaveRuns(benchmark::State &state)
{
    // Declared before the service so that it is destroyed after it: the folder must exist for as
    // long as the service may write there.
    QTemporaryDir dir;
    RevozevService::Collaborators with;
    with.folder = dir.path();
    RevozevService service(std::move(with));
    const QJsonObject encoded = runsFile();
    QList<QUuid> ids;
    for (auto it = encoded.begin(); it != encoded.end(); ++it) {
        // The ids go back from text to QUuid, which accepts the form without braces that runsFile
        // writes.
        ids.append(QUuid::fromString(it.key()));
        service.insertRun(ids.last(), *revozevRunStateFromJson(it->toObject()));
    }
    qint64 line = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        // Works on a copy and hands it back with insertRun, so the copy of a run with full
        // transcripts is part of the measured step.
        RevozevRunState run = *service.run(ids.first());
        // The growing number makes each step's text new, so no save has the same content as the
        // one before.
        run.blocks.first().record(QStringLiteral("step %1").arg(++line));
        service.insertRun(ids.first(), run);
        service.saveRuns();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        // Without this wait the next iteration could start while the previous write is still
        // running, and the two would disturb each other's figures.
        service.runsWritten().waitForFinished();
    }
}
// Each write takes a third of a second: a few dozen saves give a steady figure.
BENCHMARK(BM_SaveRuns)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// Loading: the plain parse of the file, then the parse with every run decoded.
void BM_ParseRunsFile(benchmark::State &state)
{
    const QByteArray bytes = QJsonDocument(runsFile()).toJson(QJsonDocument::Compact);
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(bytes));
}
BENCHMARK(BM_ParseRunsFile)->Unit(benchmark::kMillisecond);

// Parses the same kind of file as BM_ParseRunsFile, so the difference between the two figures is
// the cost of decoding the runs. A run that does not decode is left out of the list.
void BM_LoadRuns(benchmark::State &state)
{
    const QByteArray bytes = QJsonDocument(runsFile()).toJson(QJsonDocument::Compact);
    for (auto _ : state) {
        const QJsonObject object = QJsonDocument::fromJson(bytes).object();
        QList<RevozevRunState> runs;
        for (const QJsonValue &v : object)
            if (auto run = revozevRunStateFromJson(v.toObject()))
                runs.append(std::move(*run));
        benchmark::DoNotOptimize(runs);
    }
}
BENCHMARK(BM_LoadRuns)->Unit(benchmark::kMillisecond);

// The scheduler step of a 60-block run in full flight: four blocks working with full
// transcripts, twenty merged, the rest waiting on them, so nothing new may start. This is
// what every block step pays when it ends.
class NoSessions final : public RevozevWorkspace {
public:
    // A workspace without any session: lookups give null or an empty list and the closing and
    // clearing calls do nothing, so the tick's figure holds no session work.
    SessionController *startWorkerSession(const WorkerSession &) override { return nullptr; }
    SessionController *session(const QUuid &) const override { return nullptr; }
    QList<SessionController *> sessions() const override { return {}; }
    void closeWorkerSession(const QUuid &) override {}
    void removeTreeEntries(const QUuid &) override {}
    void clearTree(const QUuid &, const Project &) override {}
};

// Times ticks with the library's own clock, since nothing has to be undone between them.
void BM_SchedulerTick(benchmark::State &state)
{
    QTemporaryDir dir;
    RevozevService::Collaborators with;
    with.folder = dir.path();
    RevozevService service(with);
    NoSessions workspace;
    service.setWorkspace(&workspace);
    RevozevPlan plan{QStringLiteral("Bench feature"), QStringLiteral("A wide plan."), {}};
    for (int i = 0; i < 60; ++i) {
        RevozevBlock block;
        block.id = QStringLiteral("b%1").arg(i);
        block.title = QStringLiteral("Block %1").arg(i);
        block.files.append(QStringLiteral("src/module%1/").arg(i));
        // Blocks 24 to 59 each wait on one of the four working blocks: b24 on b20, b27 on b23, b59
        // on b23 again (59 % 4 + 20). That is nine waiting blocks for each working one.
        if (i >= 24)
            block.dependsOn.append(QStringLiteral("b%1").arg(i % 4 + 20));
        plan.blocks.append(block);
    }
    RevozevRunState run(QStringLiteral("Bench"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
    // Adopting comes before the phases are set, because the loop below indexes the sixty block
    // states that belong to the plan.
    run.adopt(plan);
    run.phase = RevozevRunPhase::running;
    run.integrationBranch = QStringLiteral("kavrit/revozev-bench");
    for (int i = 0; i < 60; ++i) {
        RevozevBlockState &block = run.blocks[i];
        block.assignment = WorkerAssignment{QStringLiteral("claude"), std::nullopt};
        // Blocks 0 to 19 are done and 20 to 23 working; the others keep the phase they got from
        // adopt.
        if (i < 20) {
            block.phase = RevozevBlockPhase::of(RevozevBlockPhase::Kind::done);
        } else if (i < 24) {
            block.phase = RevozevBlockPhase::of(RevozevBlockPhase::Kind::working);
            for (int line = 0; line < RevozevBlockState::transcriptLimit; ++line)
                block.record(QStringLiteral("Edited src/module/part%1/file.cpp").arg(line));
        }
    }
    const QUuid runID = QUuid::createUuid();
    service.insertRun(runID, run);
    Project project;
    project.id = QUuid::createUuid();
    project.path = dir.path();
    // The run is inserted once and ticked over and over, so the iterations are comparable only as
    // long as a tick leaves this run as it found it. A change to the plan above that lets a block
    // start would break that.
    for (auto _ : state)
        service.tick(project, runID);
}
BENCHMARK(BM_SchedulerTick)->Unit(benchmark::kMicrosecond);

// A repository of 5,000 files whose integration branch has a worktree, and a block branch that
// changed 50 of them: the merge of one block, by the service and by git alone.
struct MergeBench {
    QTemporaryDir dir;
    QString repo;
    QString integration = QStringLiteral("kavrit/revozev-bench");
    // Members are initialised in the order of their declaration, so integration has to stay above
    // branch, whose initialiser reads it.
    QString branch = RevozevService::blockBranch(integration, QStringLiteral("a"));
    QString integrationPath;
    QString before;

    // The order matters: the base commit must exist before worktrees can be made from it, the
    // block branch starts from the integration branch, and the starting commit is noted last.
    MergeBench()
    {
        repo = dir.filePath(QStringLiteral("repo"));
        QDir().mkpath(repo);
        git({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        // The identity is set in the repository itself, so commits do not depend on the user's
        // global git settings; the worktrees share this configuration.
        git({QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Bench")});
        git({QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("bench@kavrit.invalid")});
        for (int i = 0; i < 5000; ++i) {
            // A hundred files to a folder: file 4321 lands in src/m43/f4321.txt, and the 5,000
            // files fill folders m0 to m49.
            const QString path = QStringLiteral("%1/src/m%2/f%3.txt").arg(repo).arg(i / 100).arg(i);
            QDir().mkpath(QFileInfo(path).path());
            write(path, QStringLiteral("file %1\n").arg(i));
        }
        git({QStringLiteral("add"), QStringLiteral("-A")});
        git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("base")});
        integrationPath = Worktree::worktreePath(repo, integration);
        git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"), integration,
             integrationPath});
        const QString blockPath = Worktree::worktreePath(repo, branch);
        git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"), branch, blockPath,
             integration});
        // Changes the first file of each folder: i = 7 gives src/m7/f700.txt, which exists because
        // 700 / 100 is 7. The paths must match existing files, since the commit's -a takes in
        // tracked files only.
        for (int i = 0; i < 50; ++i)
            write(QStringLiteral("%1/src/m%2/f%3.txt").arg(blockPath).arg(i).arg(i * 100), QStringLiteral("changed\n"));
        Git::runSync({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-am"), QStringLiteral("block")}, blockPath);
        // Read in the integration worktree, which the block's commit did not move, so this is the
        // commit from before any merge. Trimming drops the newline so that reset can pass it as an
        // argument.
        before = Git::runSync({QStringLiteral("rev-parse"), QStringLiteral("HEAD")}, integrationPath).text.trimmed();
    }
    void git(const QStringList &args) const { Git::runSync(args, repo); }
    // Replaces whatever the file held. It does not create folders, so callers make them first.
    static void write(const QString &path, const QString &text)
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(text.toUtf8());
    }
    // Moves the integration branch and its checked-out files back to before. The block branch
    // keeps its commit, so the same merge can be done again.
    void reset() const
    {
        Git::runSync({QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"), before}, integrationPath);
    }
};

void BM_BareMerge(benchmark::State &state)
{
    MergeBench bench;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        // The integration branch has not moved since the block branched off it, so a plain merge
        // would just fast-forward; --no-ff forces a real merge commit.
        Git::runSync({QStringLiteral("merge"), QStringLiteral("--no-ff"), bench.branch}, bench.integrationPath);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        // Outside the timing, yet needed: without it the second merge would find the branch
        // already merged and do nothing.
        bench.reset();
    }
}
BENCHMARK(BM_BareMerge)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// From the tick that starts the merge to the block done, the runs saved and the next tick.
void BM_ServiceMerge(benchmark::State &state)
{
    MergeBench bench;
    RevozevService::Collaborators with;
    with.folder = bench.dir.filePath(QStringLiteral("data"));
    RevozevService service(std::move(with));
    Project project;
    project.path = bench.repo;
    const QUuid runID = QUuid::createUuid();
    RevozevRunState run(QStringLiteral("Bench"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
    RevozevPlan plan{QStringLiteral("Bench"), QStringLiteral("One block."), {}};
    // The id must be the same "a" that MergeBench used for its branch, because the branch name is
    // derived from the integration branch and the block id.
    plan.blocks.append(RevozevBlock{QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("Do a"), RevozevTier::standard,
                                    {}, {}, {}});
    run.adopt(plan);
    run.phase = RevozevRunPhase::running;
    run.integrationBranch = bench.integration;
    // The block enters directly at the merge, since MergeBench has already committed the work that
    // an agent would have done.
    run.blocks.first().phase = RevozevBlockPhase::of(RevozevBlockPhase::Kind::awaitingMerge);
    for (auto _ : state) {
        // Puts back the run as it was before the merge; the service's copy ended the previous
        // iteration with its block done.
        service.insertRun(runID, run);
        const auto begin = std::chrono::steady_clock::now();
        service.tick(project, runID);
        // Progress arrives through the event loop and shows in the service's run, not in the local
        // one, so the run is looked up again after each batch of events.
        while (service.run(runID)->blocks.first().phase.kind != RevozevBlockPhase::Kind::done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        // This wait comes after the time is taken, so the figure does not include waiting for the
        // file to be written.
        service.runsWritten().waitForFinished();
        bench.reset();
    }
}
BENCHMARK(BM_ServiceMerge)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// A whole run: 20 blocks whose fake agents change the 50 files of their own folder in the
// 5,000-file repository, four at a time, committed, checked, merged one at a time, up to the
// final gate. The service's own time is what the GUI thread spends, against the wall time.
void BM_RunToFinalGate(benchmark::State &state)
{
    MergeBench bench;
    const QString bin = bench.dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    // The script reads its input to the end, then takes its block number from the folder it runs
    // in: a name ending in --b7 leaves 7, so it appends a line to each of the hundred files in
    // src/m7. Its last two lines are the JSON messages that report a session and a successful
    // result.
    MergeBench::write(bin + QStringLiteral("/claude"),
                      QStringLiteral("#!/bin/sh\n"
                                     "cat > /dev/null\n"
                                     "b=$(basename \"$PWD\"); i=${b##*--b}\n"
                                     "for f in src/m$i/*.txt; do echo changed >> \"$f\"; done\n"
                                     "echo '{\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"s\"}'\n"
                                     "echo '{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"result\":\"done\"}'\n"));
    // The script is started as a command, so it needs the execute permission, which writing the
    // file does not give it.
    QFile::setPermissions(bin + QStringLiteral("/claude"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString data = bench.dir.filePath(QStringLiteral("data"));
    QDir().mkpath(data);
    MergeBench::write(data + QStringLiteral("/revozev.json"),
                      QStringLiteral("{\"config\":{\"workersInTerminals\":false,\"maxConcurrent\":4},\"commands\":{}}"));
    RevozevService::Collaborators with;
    with.folder = data;
    // The repository is the user's own: its workers run as they always do.
    with.cliTrusts = [](const QString &, const QString &) { return QtFuture::makeReadyFuture(true); };
    // The script's folder comes first in PATH, so it is found before an installed command of the
    // same name, while the rest stays for the shell tools it calls. bin is captured by value
    // because the service keeps the function.
    with.environment = [bin] {
        QMap<QString, QString> env = RevozevPipeline::workerEnvironment();
        env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        return env;
    };
    RevozevService service(std::move(with));
    Project project;
    project.path = bench.repo;
    RevozevPlan plan{QStringLiteral("Bench"), QStringLiteral("Twenty blocks."), {}};
    // Each block has its own folder, m0 to m19, and no dependencies, so neither zones nor order
    // hold a block back.
    for (int i = 0; i < 20; ++i)
        plan.blocks.append(RevozevBlock{QStringLiteral("b%1").arg(i), QStringLiteral("Block %1").arg(i),
                                        QStringLiteral("Change folder %1").arg(i), RevozevTier::standard,
                                        {QStringLiteral("src/m%1").arg(i)}, {}, {}});
    RevozevRunState run(QStringLiteral("Bench"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
    run.adopt(plan);
    run.phase = RevozevRunPhase::running;
    run.integrationBranch = bench.integration;
    for (RevozevBlockState &block : run.blocks)
        block.assignment = WorkerAssignment{QStringLiteral("claude"), std::nullopt};
    run.promoteReady();
    const QUuid runID = QUuid::createUuid();
    double share = 0;
    for (auto _ : state) {
        service.insertRun(runID, run);
        timespec cpuBegin{};
        // This clock counts the calling thread only: time spent by git, the agents or the writer
        // thread shows in the wall time but not here.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuBegin);
        const auto begin = std::chrono::steady_clock::now();
        service.tick(project, runID);
        // Leaves the loop on any phase other than running, so a run that stopped early ends it
        // too; the count of done blocks below tells the two apart.
        while (service.run(runID)->phase == RevozevRunPhase::running)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        timespec cpuEnd{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuEnd);
        // The nanosecond part may be negative and still add up: from 1.9 s to 3.1 s gives 2 - 0.8
        // = 1.2 s.
        const double own = double(cpuEnd.tv_sec - cpuBegin.tv_sec) + double(cpuEnd.tv_nsec - cpuBegin.tv_nsec) / 1e9;
        share = own / wall;
        state.SetIterationTime(wall);
        // SkipWithError marks the result as failed but does not leave the loop body, so the
        // cleanup below still runs.
        if (service.run(runID)->doneCount() != 20)
            state.SkipWithError("not every block merged");
        service.runsWritten().waitForFinished();
        // Back to the start: no block worktree or branch, the integration branch at its base.
        for (const RevozevBlockState &block : run.blocks) {
            const QString branch = RevozevService::blockBranch(bench.integration, block.id());
            // The worktree goes first, because git refuses to delete a branch that is checked out
            // in one. --force removes it even with uncommitted changes.
            bench.git({QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"),
                       Worktree::worktreePath(bench.repo, branch)});
            bench.git({QStringLiteral("branch"), QStringLiteral("-D"), branch});
        }
        bench.reset();
    }
    // A fraction, not a percentage: 0.3 s of thread time in a run of 12 s shows as 0.025.
    state.counters["ownShare"] = share;
}
BENCHMARK(BM_RunToFinalGate)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Has to outlive the benchmarks, which process events and wait on the service. Initialize then
    // takes the benchmark library's own flags out of the arguments.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
