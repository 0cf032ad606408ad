/*
 * Tests the parts below the chat engines: starting and ending their child processes, the bounded
 * error tail, the environment list, the merging of live text and the trace lines. The process
 * tests use real shells that write a pid to a file; the test waits for that number, ends a process
 * further up and then watches the pid disappear. One of them needs a middle program that can be
 * killed outright, which is the child role defined first. Sleeps of 300 seconds stand in for
 * engines that would not end by themselves.
 */
#include "app/services/chat/ChatChild.h"
#include "app/services/chat/ChatTrace.h"
#include "tests/app/services/chat/ChatTestSupport.h"
#include "tests/support/ChildRole.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>

#include <csignal>

// A program that starts a chat engine's child the way the engines do, then waits to be killed.
KAVRIT_CHILD_ROLE(engineOfAKilledProgram)
{
    QProcess engine;
    // The shell writes its own pid and then becomes the sleep through exec, so the number in the
    // file stays that of the running engine.
    const kavrit::ChatLaunch launch = kavrit::ChatLaunch::shellCommand(
        QStringLiteral("/bin/sh"), QStringLiteral("echo $$ > '%1'; exec sleep 300").arg(arguments.value(0)), true,
        QDir::tempPath(), {QStringLiteral("PATH=/usr/bin:/bin")});
    kavrit::BoundedTail tail;
    if (!kavrit::ChatChild::start(engine, launch, &engine, tail, [] {}, [](int) {}))
        return 1;
    // Keeps the program and its QProcess alive until the kill; returning would end the engine in
    // the ordinary way and prove nothing.
    QEventLoop().exec();
    return 0;
}

namespace kavrit::test {
namespace {

TEST(BoundedTail, KeepsTheLastBytesAsOneLine)
{
    BoundedTail tail;
    QByteArray bytes;
    for (int i = 0; i < 5000; ++i)
        bytes.append(char('a' + i % 26));
    tail.append(bytes);
    EXPECT_EQ(tail.text(), QString::fromLatin1(bytes.right(4096)));
    tail.append("0123456789");
    // The limit is 4096 bytes: ten new ones push out the ten oldest, which leaves 4086 of the
    // earlier bytes plus the new ten.
    EXPECT_EQ(tail.text(), QString::fromLatin1(bytes.right(4086) + "0123456789"));

    BoundedTail lines;
    lines.append("");
    EXPECT_EQ(lines.text(), QString());
    lines.append("first\nsecond\n");
    // A line feed between lines becomes a space, the one at the end is dropped.
    EXPECT_EQ(lines.text(), QStringLiteral("first second"));
}

TEST(ChatEnvironment, LaterEntriesWinAndBadOnesAreSkipped)
{
    // An entry is split at its first equals sign, so "C=x=y" gives "x=y". "B" has none and is
    // skipped, whereas "=v" is kept under an empty name.
    const QHash<QString, QString> env = environmentFromList({"A=1", "B", "A=2", "C=x=y", "=v"});
    EXPECT_EQ(env, (QHash<QString, QString>{{"A", "2"}, {"C", "x=y"}, {"", "v"}}));
    const ChatLaunch login = ChatLaunch::shellCommand("/bin/bash", "exec codex app-server", false, "/p", {});
    // With false the shell runs as an interactive login shell; true, as in the last check, leaves
    // only -c.
    EXPECT_EQ(login.arguments, (QStringList{"-l", "-i", "-c", "exec codex app-server"}));
    EXPECT_EQ(ChatLaunch::shellCommand("/bin/zsh", "x", true, "/p", {}).arguments, (QStringList{"-c", "x"}));
}

// The kernel ends an engine with the program that started it, a killed one too.
TEST(ChatChild, AnEngineEndsWithAKilledProgram)
{
    TempHome home;
    const QString pidFile = home.path(QStringLiteral("engine.pid"));
    QProcess program;
    startChildRole(program, QStringLiteral("engineOfAKilledProgram"), {pidFile});
    // Waits for a number and not just for the file, because the shell creates the file before it
    // writes the pid.
    ASSERT_TRUE(waitUntil([&] { return readFile(pidFile).trimmed().toLongLong() > 0; }, 20000));
    const qint64 engine = readFile(pidFile).trimmed().toLongLong();
    ::kill(pid_t(program.processId()), SIGKILL);
    // SIGKILL gives the program no chance to clean up, so its own code cannot be what ends the
    // engine.
    ASSERT_TRUE(program.waitForFinished(10000));
    const auto gone = [engine] { return processEnded(engine); };
    EXPECT_TRUE(waitUntil(gone, 10000));
    // Ends a leftover engine after a failed check, so that it does not sleep on after the test.
    if (!gone())
        ::kill(pid_t(engine), SIGKILL);
}

// What the CLI started (an MCP server, a tool's command) ends with the engine, asked or killed.
TEST(ChatChild, WhatTheEngineStartedEndsWithIt)
{
    TempHome home;
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "released" : "terminated");
        // Two file names, so the second round cannot read the pid left by the first.
        const QString pidFile = home.path(kill ? QStringLiteral("killed.pid") : QStringLiteral("asked.pid"));
        QProcess engine;
        // The shell stays in wait while the sleep runs as its child, and $! is the sleep's pid.
        // Ending the shell alone would leave that process running.
        const ChatLaunch launch = ChatLaunch::shellCommand(
            QStringLiteral("/bin/sh"), QStringLiteral("sleep 300 & echo $! > '%1'; wait").arg(pidFile), true, QDir::tempPath(),
            {QStringLiteral("PATH=/usr/bin:/bin")});
        BoundedTail tail;
        ASSERT_TRUE(ChatChild::start(engine, launch, &engine, tail, [] {}, [](int) {}));
        ASSERT_TRUE(waitUntil([&] { return readFile(pidFile).trimmed().toLongLong() > 0; }, 20000));
        const pid_t started = pid_t(readFile(pidFile).trimmed().toLongLong());
        if (kill)
            ChatChild::release(engine, &engine);
        else
            ChatChild::terminate(engine);
        const auto gone = [started] { return processEnded(started); };
        EXPECT_TRUE(waitUntil(gone, 10000));
        if (!gone())
            ::kill(started, SIGKILL);
        engine.waitForFinished(5000);
    }
}

TEST(LiveText, DeltasWithinAFrameArriveAsOneUpdate)
{
    LiveText live;
    int updates = 0;
    QString answer, second;
    QObject::connect(&live, &LiveText::due, [&] {
        ++updates;
        live.take(&answer, &second);
    });
    // The four calls come without a turn of the event loop between them, so they fall into one
    // update.
    live.appendAnswer("Hel");
    live.appendAnswer("lo");
    live.appendSecond(QString(3000, u'a'));
    live.appendSecond(QString(2000, u'b'));
    ASSERT_TRUE(waitUntil([&] { return updates > 0; }));
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(answer, QStringLiteral("Hello"));
    // The reasoning keeps its last 4000 characters.
    EXPECT_EQ(second, QString(2000, u'a') + QString(2000, u'b'));
    // take() has handed over everything by now and says so with false; reset() below drops text
    // that was not yet taken.
    EXPECT_FALSE(live.take(&answer, &second));
    live.appendAnswer("x");
    live.reset();
    EXPECT_FALSE(live.isPending());
}

TEST(ChatTrace, SessionLineFields)
{
    ChatTraceSession s{QUuid("{abcdef12-3456-7890-abcd-ef1234567890}"), "codex", QStringLiteral("/x/rollout-1.jsonl"), 3,
                       "failed(1)", true, 2};
    // The id is cut to its first eight digits in capitals and the file to its name without the
    // folder; a missing file reads "nil".
    EXPECT_EQ(chatTraceSessionLine(s, "send", "extra"),
              QStringLiteral("[ABCDEF12] send kind=codex bound=rollout-1.jsonl rev=3 status=failed(1) queued=true "
                             "pending=2 extra"));
    s.boundFile.reset();
    EXPECT_TRUE(chatTraceSessionLine(s, "e", "").contains(QStringLiteral(" bound=nil ")));
}

// The first trace call settles whether there is a log, so a file created between the two calls
// stays empty.
TEST(ChatTrace, LogCreatedLaterInTheRunStaysOff)
{
    chatTrace("first");   // decides for the run: no log yet
    const QString log = enableChatLog();
    chatTrace("second");
    EXPECT_TRUE(readFile(log).isEmpty());
}

} // namespace
} // namespace kavrit::test
