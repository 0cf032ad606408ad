#include "app/services/orchestrator/RevozevPipeline.h"

#include "tests/core/orchestrator/WorkerEventPrint.h"
#include "tests/support/ChildRole.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>

// A program that starts a worker and is then killed: the worker writes its pid and waits.
KAVRIT_CHILD_ROLE(workerOfAKilledProgram)
{
    kavrit::RevozevPipeline::WorkerRun run;
    run.argv = {QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("echo $$ > '%1'; exec sleep 300").arg(arguments.value(0))};
    run.cli = QStringLiteral("claude");
    run.cwd = QDir::tempPath();
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString &key : own.keys())
        run.env.insert(key, own.value(key));
    kavrit::RevozevPipeline::runWorker(run).waitForFinished();
    return 0;
}

namespace kavrit::test {
namespace {

using namespace std::chrono_literals;
using RevozevPipeline::ProcessResult;
using E = WorkerEvent;

class RevozevPipelineTest : public TempHomeTest {
protected:
    // A fake CLI: a shell script in the temporary home, started through /usr/bin/env by path.
    QString script(const QString &name, const QByteArray &body)
    {
        const QString path = env.path(QStringLiteral("bin/") + name);
        EXPECT_TRUE(writeFile(path, "#!/bin/sh\n" + body));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    RevozevPipeline::WorkerRun run(const QString &program, const QString &cli = QStringLiteral("claude"))
    {
        RevozevPipeline::WorkerRun r;
        r.argv = {program};
        r.cli = cli;
        r.cwd = env.root();
        QDir().mkpath(r.cwd);
        const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
        for (const QString &key : own.keys())
            r.env.insert(key, own.value(key));
        r.registerProcess = [this](const std::shared_ptr<WorkerProcess> &process) {
            std::lock_guard guard(lock);
            registered.push_back(process);
        };
        r.onEvent = [this](const WorkerEvent &event) {
            std::lock_guard guard(lock);
            events.push_back(event);
        };
        return r;
    }

    static ProcessResult finish(QFuture<ProcessResult> future)
    {
        EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }));
        return future.isFinished() ? future.result() : ProcessResult{-1, {}};
    }

    std::vector<E> seen()
    {
        std::lock_guard guard(lock);
        return events;
    }

    // Whether the process whose id a fake CLI wrote into `file` still runs: a zombie waiting
    // for whoever adopted it does not. A killed process may take a moment to get there.
    bool alive(const QString &file)
    {
        const QByteArray pid = readFile(file).trimmed();
        EXPECT_GT(pid.toLongLong(), 0) << file.toStdString();
        const auto running = [&] {
            const QByteArray stat = readFile(QStringLiteral("/proc/") + QString::fromLatin1(pid) + QStringLiteral("/stat"));
            const qsizetype close = stat.lastIndexOf(')');
            return close > 0 && close + 2 < stat.size() && stat.at(close + 2) != 'Z' && stat.at(close + 2) != 'X';
        };
        return !waitUntil([&] { return !running(); }, 5000);
    }

    std::mutex lock;
    std::vector<E> events;
    std::vector<std::shared_ptr<WorkerProcess>> registered;
};

TEST_F(RevozevPipelineTest, ChildThatCannotStartOrIsNotFound)
{
    RevozevPipeline::WorkerRun nowhere = run(QStringLiteral("true"));
    nowhere.cwd = env.path(QStringLiteral("gone"));
    const auto outcome = nowhere.outcome;
    const ProcessResult refused = finish(RevozevPipeline::runWorker(nowhere));
    EXPECT_EQ(refused.status, 127);
    EXPECT_FALSE(refused.outputTail.isEmpty());
    EXPECT_TRUE(registered.empty());
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(outcome->success(), std::nullopt);
    EXPECT_EQ(outcome->finalText(), QString());

    // Started, but env finds no such command.
    const ProcessResult missing = finish(RevozevPipeline::runWorker(run(QStringLiteral("kavrit-no-such-cli"))));
    EXPECT_EQ(missing.status, 127);
    EXPECT_TRUE(missing.outputTail.contains(QStringLiteral("kavrit-no-such-cli"))) << missing.outputTail.toStdString();
    EXPECT_EQ(registered.size(), 1u);
    EXPECT_TRUE(seen().empty());

    // An unknown CLI has an empty vector: nothing is run, not even env on its own.
    RevozevPipeline::WorkerRun empty = run(QString());
    empty.argv.clear();
    EXPECT_EQ(finish(RevozevPipeline::runWorker(empty)).status, 127);
}

// The prompt arrives on standard input; a character split across two writes and a last
// result line without its line feed are read whole; results add up.
TEST_F(RevozevPipelineTest, StreamsEventsAndFoldsTheOutcome)
{
    const QString cli = script(QStringLiteral("claude"), R"(cat > prompt.txt
echo '{"type":"system","subtype":"init","session_id":"S1"}'
echo 'not json'
printf '{"type":"assistant","message":{"content":[{"type":"text","text":"caf\303'
sleep 0.3
printf '\251"}]}}\n'
echo '{"type":"result","result":"first","total_cost_usd":0.5,"usage":{"input_tokens":4}}'
echo 'partial' >&2
printf '{"type":"result","result":"","total_cost_usd":0.25,"usage":{"output_tokens":6}}'
)");
    RevozevPipeline::WorkerRun r = run(cli);
    r.prompt = QStringLiteral("Build the parser \u2713");
    const auto outcome = r.outcome;
    const ProcessResult result = finish(RevozevPipeline::runWorker(r));
    EXPECT_EQ(result, (ProcessResult{0, QStringLiteral("partial\n")}));
    EXPECT_EQ(QString::fromUtf8(readFile(env.path(QStringLiteral("prompt.txt")))), r.prompt);
    EXPECT_EQ(seen(), (std::vector<E>{E::started("S1"), E::textEvent(QStringLiteral("caf\u00e9")),
                                      E::finished(true, 0.5, 4, QStringLiteral("first")),
                                      E::finished(true, 0.25, 6, QString())}));
    EXPECT_EQ(outcome->costUSD(), 0.75);
    EXPECT_EQ(outcome->tokens(), 10);
    EXPECT_EQ(outcome->success(), true);
    EXPECT_EQ(outcome->finalText(), QStringLiteral("first"));
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_GT(registered[0]->pid(), 0);
}

TEST_F(RevozevPipelineTest, ErrorTailKeepsTheLastCharactersAndTheStatus)
{
    // A prompt larger than a pipe holds, which the child never reads: no hang, no SIGPIPE.
    const QString cli = script(QStringLiteral("noisy"), R"(head -c 10000 /dev/zero | tr '\0' x >&2
echo END >&2
echo '{"type":"message","role":"assistant","content":"only text"}'
exit 3
)");
    RevozevPipeline::WorkerRun r = run(cli, QStringLiteral("gemini"));
    r.prompt = QString(300000, u'p');
    const auto outcome = r.outcome;
    const ProcessResult result = finish(RevozevPipeline::runWorker(r));
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.outputTail.size(), RevozevPipeline::tailCharacters);
    EXPECT_TRUE(result.outputTail.endsWith(QStringLiteral("xxxEND\n")));
    EXPECT_EQ(outcome->finalText(), QStringLiteral("only text"));
    EXPECT_EQ(outcome->success(), std::nullopt);
}

// A silent worker is stopped by the watchdog with everything it started, even a child that
// shrugs off SIGTERM.
TEST_F(RevozevPipelineTest, WatchdogEndsASilentWorkerWithItsGroup)
{
    const QString cli = script(QStringLiteral("silent"), R"(trap '' TERM
sleep 60 &
echo $! > grandchild.pid
echo '{"type":"system","subtype":"init","session_id":"S2"}'
while :; do sleep 1; done
)");
    RevozevPipeline::WorkerRun r = run(cli);
    r.stallLimit = 200ms;
    r.watchdogTick = 50ms;
    const ProcessResult result = finish(RevozevPipeline::runWorker(r));
    EXPECT_EQ(result.status, SIGKILL);
    EXPECT_EQ(seen(), (std::vector<E>{E::started("S2")}));
    EXPECT_FALSE(alive(env.path(QStringLiteral("grandchild.pid"))));
}

TEST_F(RevozevPipelineTest, StoppingEndsTheWholeGroup)
{
    const QString cli = script(QStringLiteral("busy"), R"(sleep 60 &
echo $! > grandchild.pid
echo '{"type":"system","subtype":"init","session_id":"S3"}'
while :; do echo '{"type":"stream_event"}'; sleep 0.05; done
)");
    RevozevPipeline::WorkerRun r = run(cli);
    QFuture<ProcessResult> future = RevozevPipeline::runWorker(r);
    ASSERT_TRUE(waitUntil([&] { return !seen().empty(); }));
    ASSERT_EQ(registered.size(), 1u);
    registered[0]->stop();
    EXPECT_EQ(finish(future).status, SIGTERM);
    EXPECT_TRUE(registered[0]->stopRequested());
    EXPECT_FALSE(alive(env.path(QStringLiteral("grandchild.pid"))));
}

// A grandchild keeping the output pipe open cannot hold the run past its worker's exit.
TEST_F(RevozevPipelineTest, GrandchildHoldingThePipeDoesNotHangTheRun)
{
    const QString cli = script(QStringLiteral("leaves"), R"(sleep 60 &
echo $! > grandchild.pid
echo '{"type":"turn.completed","usage":{"input_tokens":1,"output_tokens":2}}'
exit 0
)");
    const ProcessResult result = finish(RevozevPipeline::runWorker(run(cli, QStringLiteral("codex"))));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(seen(), (std::vector<E>{E::finished(true, std::nullopt, 3, QString())}));
    EXPECT_FALSE(alive(env.path(QStringLiteral("grandchild.pid"))));
}

// A headless turn ends whole: the MCP server its CLI started on pipes of its own, and what
// that server started (a listener, a daemon in a session of its own that ignores SIGTERM), are
// gone when the turn's result is there.
TEST_F(RevozevPipelineTest, WhatATurnStartedEndsWithTheTurn)
{
    const QString report = env.path(QStringLiteral("mcp.report"));
    RevozevPipeline::WorkerRun r = run(QStringLiteral(KAVRIT_FIXTURES_DIR "/bin/lifetime/claude"));
    r.argv << QStringLiteral("-p");
    r.env.insert(QStringLiteral("LIFETIME_MCP_LOG"), report);
    const ProcessResult result = finish(RevozevPipeline::runWorker(r));
    EXPECT_EQ(result.status, 0) << result.outputTail.toStdString();
    const QList<ReportedProcess> started = reportedProcesses(report);
    ASSERT_EQ(started.size(), 3) << readFile(report).constData();
    for (const ReportedProcess &process : started) {
        SCOPED_TRACE(process.who.toStdString());
        EXPECT_TRUE(processEnded(process.pid));
        EXPECT_TRUE(process.port == 0 || portFree(process.port));
        if (!processEnded(process.pid))
            ::kill(pid_t(process.pid), SIGKILL);
    }
}

TEST_F(RevozevPipelineTest, ShellCommands)
{
    const QMap<QString, QString> environment = RevozevPipeline::workerEnvironment();
    EXPECT_EQ(environment.value(QStringLiteral("NO_COLOR")), QStringLiteral("1"));
    EXPECT_EQ(environment.value(QStringLiteral("GIT_TERMINAL_PROMPT")), QStringLiteral("0"));

    const ProcessResult both = finish(
        RevozevPipeline::runShell(QStringLiteral("echo out; echo err >&2; read x || exit 4"), env.root(), environment));
    EXPECT_EQ(both, (ProcessResult{4, QStringLiteral("out\n\nerr\n")}));

    const ProcessResult slow = finish(RevozevPipeline::runShell(
        QStringLiteral("echo begun; sleep 60 & wait"), env.root(), environment, 200ms));
    EXPECT_EQ(slow.status, SIGTERM);
    EXPECT_TRUE(slow.outputTail.startsWith(QStringLiteral("begun\n"))) << slow.outputTail.toStdString();

    EXPECT_EQ(finish(RevozevPipeline::runShell(QStringLiteral("true"), env.path(QStringLiteral("gone")), environment))
                  .status,
              127);
}

TEST(RevozevPipeline, StallIsStrictlyLongerThanTheLimit)
{
    EXPECT_FALSE(RevozevPipeline::stalled(600s, 600s));
    EXPECT_TRUE(RevozevPipeline::stalled(600001ms, 600s));
    EXPECT_FALSE(RevozevPipeline::stalled(0ms, 0ms));
}

// The kernel ends a worker with the program that started it, a killed one too.
TEST_F(RevozevPipelineTest, AWorkerDiesWithTheProgram)
{
    const QString pidFile = env.path(QStringLiteral("worker.pid"));
    QProcess program;
    startChildRole(program, QStringLiteral("workerOfAKilledProgram"), {pidFile});
    ASSERT_TRUE(waitUntil([&] { return readFile(pidFile).trimmed().toLongLong() > 0; }, 20000));
    const qint64 worker = readFile(pidFile).trimmed().toLongLong();
    ::kill(pid_t(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(10000));
    const auto gone = [worker] { return processEnded(worker); };
    EXPECT_TRUE(waitUntil(gone, 10000));
    if (!gone())
        ::kill(pid_t(worker), SIGKILL);
}

} // namespace
} // namespace kavrit::test
