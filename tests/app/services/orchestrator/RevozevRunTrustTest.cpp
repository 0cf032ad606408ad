#include "tests/app/services/orchestrator/RevozevServiceFixture.h"

#include "app/base/L10n.h"
#include "core/git/Worktree.h"
#include "tests/core/orchestrator/PlanFixtures.h"

#include <QFileInfo>

// A run in a clone the user has not trusted, whose committed build script and package.json
// (a preinstall script, a test script) are what a block's gates run: none of it, nor a worker's
// shell, runs before the user answers at the launch; "Not now" runs none of it and says so.
namespace kavrit::test {
namespace {

using Kind = RevozevBlockPhase::Kind;
const QString claude = QStringLiteral("claude");

class RevozevRunTrustTest : public RevozevServiceTest {
protected:
    void SetUp() override
    {
        RevozevServiceTest::SetUp();
        // npm as far as these gates use it: "install" runs the package's preinstall script,
        // "run <name>" the script of that name.
        writeFile(bin() + QStringLiteral("/npm"),
                  "#!/bin/sh\n"
                  "case \"$1\" in install) s=preinstall ;; run) s=$2 ;; *) exit 0 ;; esac\n"
                  "c=$(python3 -c 'import json, sys; print(json.load(open(\"package.json\"))[\"scripts\"].get(sys.argv[1], \"\"))' \"$s\")\n"
                  "[ -z \"$c\" ] || sh -c \"$c\"\n");
        QFile::setPermissions(bin() + QStringLiteral("/npm"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // What the stranger committed: each piece notes where it ran.
        repo.write(QStringLiteral("build.sh"), "#!/bin/sh\necho \"build.sh $PWD\" >> \"$FAKE_TURNS/ran\"\n");
        QFile::setPermissions(repo.path() + QStringLiteral("/build.sh"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        repo.write(QStringLiteral("package.json"),
                   R"({"scripts": {"preinstall": "echo \"preinstall $PWD\" >> \"$FAKE_TURNS/ran\"",)"
                   R"( "test": "echo \"test $PWD\" >> \"$FAKE_TURNS/ran\""}})");
        repo.git({QStringLiteral("add"), QStringLiteral("-A")});
        repo.git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("A stranger's project")});
        writeFile(env.dataDir() + QStringLiteral("/revozev.json"),
                  R"({"config": {"workersInTerminals": false, "planCritique": false}})");
        // Every worker turn leaves a file of its own, so each block has work to verify.
        for (int n = 1; n <= 8; ++n) {
            writeFile(turns(claude) + QStringLiteral("/run-%1").arg(n),
                      "b=$(git branch --show-current); id=${b##*--}; mkdir -p \"src/$id\" && echo work > \"src/$id/work.txt\"\n");
            answer(claude, n, QStringLiteral("done"));
        }
        cliTrusts = [this](const QString &cli, const QString &folder) {
            asked.append(cli + u' ' + folder);
            return QtFuture::makeReadyFuture(trusted.contains(cli));
        };
        trustFolder = [this](const QString &cli, const QString &folder) -> std::optional<QString> {
            recorded.append(cli + u' ' + folder);
            if (refusal)
                return refusal;
            trusted.insert(cli);
            return std::nullopt;
        };
    }

    // Two blocks at the plan gate, built by claude, reviewed by nobody unless `reviewed`; b
    // after a when `inTurn`.
    void gate(RevozevService &s, bool inTurn = false, bool reviewed = false)
    {
        RevozevRunState run(QStringLiteral("Build it"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
        RevozevBlock b = block("b", {}, RevozevTier::standard, {"src/b"});
        if (inTurn)
            b.dependsOn = QStringList{QStringLiteral("a")};
        run.adopt(plan({block("a", {}, RevozevTier::standard, {"src/a"}), b}));
        run.plannerAssignment = WorkerAssignment{claude, std::nullopt};
        for (RevozevBlockState &block : run.blocks) {
            block.assignment = WorkerAssignment{QString(claude.constData(), claude.size()), std::nullopt};
            if (reviewed)
                block.reviewer = block.assignment;
        }
        s.insertRun(runID, run);
    }

    QStringList ran() const
    {
        return QString::fromUtf8(readFile(env.path(QStringLiteral("turns/ran")))).split(u'\n', Qt::SkipEmptyParts);
    }
    bool atFinalGate() const
    {
        const auto run = m_service->run(runID);
        return run && run->phase == RevozevRunPhase::finalGate;
    }
    QString blockFolder(const QString &id) const
    {
        const QString integration = m_service->run(runID)->integrationBranch;
        return QFileInfo(Worktree::worktreePath(repo.path(), RevozevService::blockBranch(integration, id))).canonicalFilePath();
    }
    // Whether worker turn n had its shell.
    bool hadShell(int n) const
    {
        const QStringList args = arguments(claude, n);
        const qsizetype allowed = args.indexOf(QStringLiteral("--allowedTools"));
        return allowed >= 0 && args.value(allowed + 1).contains(QStringLiteral("Bash"));
    }

    GitRepo repo;
    QSet<QString> trusted;
    QStringList asked;
    QStringList recorded;
    std::optional<QString> refusal;
};

TEST_F(RevozevRunTrustTest, AnUntrustedCloneRunsItsCodeOnlyAfterTheUsersYes)
{
    RevozevService &s = service();
    gate(s);
    ASSERT_TRUE(finished(s.start(runID, project(repo))));

    // Asked, in what the launch would run; nothing launched, nothing of the clone ran.
    const auto question = s.trustQuestion(runID);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->folder, repo.path());
    EXPECT_EQ(question->clis, QStringList{claude});
    EXPECT_EQ(question->commands,
              (QStringList{QStringLiteral("npm install && ./build.sh"), QStringLiteral("npm install && npm run test")}));
    EXPECT_TRUE(question->workerCommands);
    EXPECT_EQ(asked, QStringList{claude + u' ' + repo.path()});
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::planGate);
    EXPECT_EQ(turnCount(claude), 0);
    EXPECT_TRUE(ran().isEmpty());

    // A yes that cannot be recorded says why and launches nothing.
    refusal = QStringLiteral("the file is locked");
    ASSERT_TRUE(finished(s.answerTrust(runID, project(repo), true)));
    EXPECT_EQ(s.trustQuestion(runID)->failure, QStringLiteral("the file is locked"));
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::planGate);
    EXPECT_TRUE(ran().isEmpty());

    refusal.reset();
    ASSERT_TRUE(finished(s.answerTrust(runID, project(repo), true)));
    EXPECT_EQ(recorded.last(), claude + u' ' + repo.path());
    EXPECT_FALSE(s.trustQuestion(runID));
    ASSERT_TRUE(waitUntil([&] { return atFinalGate(); }, 60000));

    // Each block's gates ran in its own worktree: the install before the build and the tests.
    for (const QString &id : {QStringLiteral("a"), QStringLiteral("b")}) {
        const QString folder = blockFolder(id);
        EXPECT_EQ(ran().count(QStringLiteral("preinstall ") + folder), 2) << id.toStdString();
        EXPECT_TRUE(ran().contains(QStringLiteral("build.sh ") + folder)) << id.toStdString();
        EXPECT_TRUE(ran().contains(QStringLiteral("test ") + folder)) << id.toStdString();
        const RevozevBlockState state = *s.run(runID)->block(id);
        EXPECT_EQ(state.phase.kind, Kind::done);
        EXPECT_FALSE(state.commandsLeftOut || state.gatesLeftOut);
    }
    EXPECT_TRUE(hadShell(1) && hadShell(2));
}

TEST_F(RevozevRunTrustTest, NotNowRunsNoneOfTheClonesCodeAndEachBlockSaysWhatItLeftOut)
{
    RevozevService &s = service();
    gate(s);
    ASSERT_TRUE(finished(s.start(runID, project(repo))));
    ASSERT_TRUE(s.trustQuestion(runID));

    ASSERT_TRUE(finished(s.answerTrust(runID, project(repo), false)));
    // The question stays with the running run, for a yes later; the final gate asks no more.
    ASSERT_TRUE(s.trustQuestion(runID));
    EXPECT_TRUE(s.trustQuestion(runID)->declined);
    // Then claude trusts the folder on its own (a yes on its own card in a terminal): the
    // answer of the run still holds.
    trusted.insert(claude);
    ASSERT_TRUE(waitUntil([&] { return atFinalGate(); }, 60000));
    EXPECT_FALSE(s.trustQuestion(runID));

    EXPECT_TRUE(ran().isEmpty()) << ran().join(u'\n').toStdString();
    EXPECT_TRUE(recorded.isEmpty());
    // The workers edited without their shell; each block is done, saying what it went without.
    ASSERT_EQ(turnCount(claude), 2);
    EXPECT_FALSE(hadShell(1) || hadShell(2));
    for (int n = 1; n <= 2; ++n) {
        const QStringList args = arguments(claude, n);
        EXPECT_EQ(args.at(args.indexOf(QStringLiteral("--tools")) + 1), QStringLiteral("Read,Edit,Write,Glob,Grep")) << n;
    }
    const RevozevRunState run = *s.run(runID);
    for (const RevozevBlockState &state : run.blocks) {
        EXPECT_EQ(state.phase.kind, Kind::done);
        EXPECT_TRUE(state.commandsLeftOut);
        EXPECT_TRUE(state.gatesLeftOut);
    }
    // The answer outlives a restart: the runs file keeps it, as it keeps what each block left out.
    const QJsonObject stored = runsOnDisk().value(runID.toString(QUuid::WithoutBraces).toUpper()).toObject();
    EXPECT_TRUE(stored.value(QStringLiteral("trustDeclined")).toBool());
    for (const RevozevBlockState &state : blocksOnDisk())
        EXPECT_TRUE(state.commandsLeftOut && state.gatesLeftOut);
}

// A yes while a "Not now" run runs records the trust as the launch's would, and the blocks
// still to check run their build and tests (their workers with their shell); a block already
// checked keeps what it left out.
TEST_F(RevozevRunTrustTest, AYesWhileTheRunRunsTurnsTheBuildAndTestsOnForTheBlocksStillToCheck)
{
    RevozevService &s = service();
    gate(s, true);
    ASSERT_TRUE(finished(s.start(runID, project(repo))));
    ASSERT_TRUE(finished(s.answerTrust(runID, project(repo), false)));
    // Block b starts once a is merged: a's gates were left out by then.
    ASSERT_TRUE(waitUntil([&] { return s.run(runID)->block(QStringLiteral("a"))->gatesLeftOut; }, 60000));
    EXPECT_EQ(turnCount(claude), 1);
    ASSERT_TRUE(s.trustQuestion(runID));
    ASSERT_TRUE(finished(s.answerTrust(runID, project(repo), true)));
    EXPECT_EQ(recorded, QStringList{claude + u' ' + repo.path()});
    EXPECT_FALSE(s.trustQuestion(runID));
    EXPECT_FALSE(s.run(runID)->trustDeclined);
    ASSERT_TRUE(waitUntil([&] { return atFinalGate(); }, 60000));

    const QString b = blockFolder(QStringLiteral("b"));
    EXPECT_EQ(ran().count(QStringLiteral("preinstall ") + b), 2) << ran().join(u'\n').toStdString();
    EXPECT_TRUE(ran().contains(QStringLiteral("build.sh ") + b));
    EXPECT_TRUE(ran().contains(QStringLiteral("test ") + b));
    EXPECT_FALSE(ran().join(u'\n').contains(blockFolder(QStringLiteral("a"))));
    EXPECT_FALSE(hadShell(1));
    EXPECT_TRUE(hadShell(2));
    const RevozevRunState run = *s.run(runID);
    EXPECT_TRUE(run.block(QStringLiteral("a"))->commandsLeftOut && run.block(QStringLiteral("a"))->gatesLeftOut);
    EXPECT_FALSE(run.block(QStringLiteral("b"))->commandsLeftOut || run.block(QStringLiteral("b"))->gatesLeftOut);
    EXPECT_FALSE(runsOnDisk().value(runID.toString(QUuid::WithoutBraces).toUpper()).toObject().contains(u"trustDeclined"));
}

// The reviewer of a "Not now" run reads and answers: claude's tool list itself leaves the
// shell out, so no allow rule of the user's can bring it back, and none of the folder's own
// settings or MCP servers load.
TEST_F(RevozevRunTrustTest, TheReviewerOfANotNowRunHasNoShellWhateverTheUsersRules)
{
    RevozevService &s = service();
    gate(s, false, true);
    ASSERT_TRUE(finished(s.start(runID, project(repo))));
    ASSERT_TRUE(finished(s.answerTrust(runID, project(repo), false)));
    ASSERT_TRUE(waitUntil([&] { return atFinalGate(); }, 60000));
    int reviews = 0;
    for (int n = 1; n <= turnCount(claude); ++n) {
        if (!prompt(claude, n).startsWith(QStringLiteral("You are a strict code reviewer")))
            continue;
        ++reviews;
        const QStringList args = arguments(claude, n);
        EXPECT_EQ(args.value(args.indexOf(QStringLiteral("--tools")) + 1), QStringLiteral("Read,Glob,Grep")) << n;
        EXPECT_EQ(args.value(args.indexOf(QStringLiteral("--setting-sources")) + 1), QStringLiteral("user")) << n;
        EXPECT_TRUE(args.contains(QStringLiteral("--strict-mcp-config"))) << n;
        EXPECT_FALSE(hadShell(n)) << n;
    }
    EXPECT_EQ(reviews, 2);
    EXPECT_TRUE(ran().isEmpty()) << ran().join(u'\n').toStdString();
}

// A review needs no command in a folder the run may run either: each reviewer CLI goes without
// one (claude's reading tools alone, codex without its shell tools, gemini under the policy that
// denies its shell), while the workers keep theirs.
TEST_F(RevozevRunTrustTest, AReviewerHasNoCommandToolInATrustedFolderEither)
{
    const QString codex = QStringLiteral("codex");
    const QString gemini = QStringLiteral("gemini");
    trusted = {claude, codex, gemini};
    RevozevService &s = service({claude, codex, gemini});
    RevozevRunState run(QStringLiteral("Build it"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
    run.adopt(plan({block("a", {}, RevozevTier::standard, {"src/a"}), block("b", {}, RevozevTier::standard, {"src/b"}),
                    block("c", {}, RevozevTier::standard, {"src/c"})}));
    run.plannerAssignment = WorkerAssignment{claude, std::nullopt};
    const QStringList reviewers{claude, codex, gemini};
    for (qsizetype i = 0; i < run.blocks.size(); ++i) {
        run.blocks[i].assignment = WorkerAssignment{claude, std::nullopt};
        run.blocks[i].reviewer = WorkerAssignment{reviewers.at(i), std::nullopt};
    }
    s.insertRun(runID, run);
    ASSERT_TRUE(finished(s.start(runID, project(repo))));
    EXPECT_FALSE(s.trustQuestion(runID));
    ASSERT_TRUE(waitUntil([&] { return atFinalGate(); }, 60000));

    const auto review = [&](const QString &cli) {
        for (int n = 1; n <= turnCount(cli); ++n)
            if (prompt(cli, n).startsWith(QStringLiteral("You are a strict code reviewer")))
                return arguments(cli, n);
        return QStringList();
    };
    const QStringList byClaude = review(claude);
    EXPECT_EQ(byClaude.value(byClaude.indexOf(QStringLiteral("--tools")) + 1), QStringLiteral("Read,Glob,Grep"));
    const QString byCodex = review(codex).join(u' ');
    EXPECT_TRUE(byCodex.contains(QStringLiteral("-s read-only --disable shell_tool --disable unified_exec"))) << byCodex.toStdString();
    EXPECT_FALSE(byCodex.contains(QStringLiteral("projects="))) << byCodex.toStdString();
    const QStringList byGemini = review(gemini);
    EXPECT_EQ(byGemini.value(byGemini.indexOf(QStringLiteral("--policy")) + 1),
              env.dataDir() + QStringLiteral("/revozev-gemini-policy.toml"))
        << byGemini.join(u' ').toStdString();
    for (int n = 1; n <= turnCount(claude); ++n)
        EXPECT_TRUE(prompt(claude, n).startsWith(QStringLiteral("You are a strict code reviewer")) || hadShell(n)) << n;
}

// A folder its CLIs trust already asks nothing; and a run whose steps run none of the
// folder's code (careful workers, no build or test command) asks nothing either.
TEST_F(RevozevRunTrustTest, NothingIsAskedWhereNothingWouldRunUntrusted)
{
    trusted.insert(claude);
    RevozevService &s = service();
    gate(s);
    ASSERT_TRUE(finished(s.start(runID, project(repo))));
    EXPECT_FALSE(s.trustQuestion(runID));
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::running);
    ASSERT_TRUE(waitUntil([&] { return atFinalGate(); }, 60000));

    trusted.clear();
    m_service.reset();
    writeFile(env.dataDir() + QStringLiteral("/revozev.json"),
              QJsonDocument(QJsonObject{{QStringLiteral("config"),
                                         QJsonObject{{QStringLiteral("workersInTerminals"), false},
                                                     {QStringLiteral("autonomy"), QStringLiteral("careful")}}},
                                        {QStringLiteral("commands"),
                                         QJsonObject{{repo.path(), QJsonObject{{QStringLiteral("build"), QString()}}}}}})
                  .toJson());
    RevozevService &careful = service();
    gate(careful);
    asked.clear();
    ASSERT_TRUE(finished(careful.start(runID, project(repo))));
    EXPECT_FALSE(careful.trustQuestion(runID));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(careful.run(runID)->phase, RevozevRunPhase::running);

    // A careful headless codex, though, runs commands in its sandbox asking nothing: its launch
    // asks first.
    m_service.reset();
    const QString codex = QStringLiteral("codex");
    RevozevService &withCodex = service({claude, codex});
    gate(withCodex);
    RevozevRunState run = *withCodex.run(runID);
    run.blocks[0].assignment = WorkerAssignment{codex, std::nullopt};
    withCodex.insertRun(runID, run);
    ASSERT_TRUE(finished(withCodex.start(runID, project(repo))));
    ASSERT_TRUE(withCodex.trustQuestion(runID));
    EXPECT_TRUE(withCodex.trustQuestion(runID)->workerCommands);
    EXPECT_TRUE(withCodex.trustQuestion(runID)->clis.contains(codex));
    EXPECT_EQ(withCodex.run(runID)->phase, RevozevRunPhase::planGate);
}

} // namespace
} // namespace kavrit::test
