#include "app/chat/ChatEngine.h"
#include "app/chat/CodexEngine.h"
#include "tests/app/chat/ChatTestSupport.h"

#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUuid>

// The engines against the real agent CLIs, when they are installed. They start without a
// network: the handshake completes and a turn fails for want of one.
namespace kavrit::test {
namespace {

ChatLaunch realLaunch(const QString &command)
{
    const QString home = qEnvironmentVariable("HOME");
    return ChatLaunch::shellCommand(QStringLiteral("/bin/sh"), command, true, home,
                                    QProcessEnvironment::systemEnvironment().toStringList());
}

TEST(RealCli, ClaudeReportsItsSessionAndEndsAnOfflineTurn)
{
    // The test programs put the fake CLIs on PATH; only an installed one counts here.
    if (const QString cli = QStandardPaths::findExecutable(QStringLiteral("claude"));
        cli.isEmpty() || cli.startsWith(kavrit::test::FakeAgent::binDir()))
        GTEST_SKIP() << "claude is not installed";
    ChatEngine engine(QUuid::createUuid().toString(QUuid::WithoutBraces), false);
    Spy<const std::optional<QString> &, const QStringList &> ready(&engine, &ChatEngine::ready);
    Spy<bool, const std::optional<double> &> ended(&engine, &ChatEngine::turnEnded);
    Spy<int> exited(&engine, &ChatEngine::exited);
    engine.launch(realLaunch(*engine.launchCommand(std::nullopt)));
    ASSERT_TRUE(engine.send(QStringLiteral("Say hi")));
    ASSERT_TRUE(waitUntil([&] { return ended.size() > 0 || exited.size() > 0; }, 60000));
    ASSERT_EQ(exited.size(), 0);
    ASSERT_EQ(ready.size(), 1);
    EXPECT_TRUE(ready.at<1>(0).size() > 0);
    EXPECT_TRUE(ended.at<0>(0));
    engine.stop();
    ASSERT_TRUE(exited.wait(30000));
}

TEST(RealCli, CodexCompletesTheHandshakeAndOpensAThread)
{
    // The test programs put the fake CLIs on PATH; only an installed one counts here.
    if (const QString cli = QStandardPaths::findExecutable(QStringLiteral("codex"));
        cli.isEmpty() || cli.startsWith(kavrit::test::FakeAgent::binDir()))
        GTEST_SKIP() << "codex is not installed";
    CodexEngine engine;
    Spy<const QString &> thread(&engine, &CodexEngine::threadChanged);
    Spy<> started(&engine, &CodexEngine::turnStarted);
    Spy<const std::optional<QString> &> ended(&engine, &CodexEngine::turnEnded);
    Spy<int> exited(&engine, &CodexEngine::exited);
    engine.launch(realLaunch(CodexEngine::launchCommand(false, {})));
    ASSERT_TRUE(waitUntil([&] { return thread.size() > 0 || exited.size() > 0 || ended.size() > 0; }, 60000));
    ASSERT_EQ(thread.size(), 1) << "ended: " << ended.size() << " exited: " << exited.size();
    EXPECT_FALSE(thread.at<0>(0).isEmpty());

    // Offline the turn waits for the network; an interrupt ends it without a failure.
    ASSERT_TRUE(engine.send(QStringLiteral("Say hi")));
    ASSERT_TRUE(waitUntil([&] { return started.size() >= 2; }, 30000));
    engine.interrupt();
    ASSERT_TRUE(ended.wait(30000));
    EXPECT_EQ(ended.at<0>(0), std::nullopt);
    engine.stop();
    ASSERT_TRUE(exited.wait(30000));
}

} // namespace
} // namespace kavrit::test
