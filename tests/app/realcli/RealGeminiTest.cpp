#include "app/services/sessions/SessionController.h"
#include "tests/app/realcli/RealCliSupport.h"

#include <QDir>
#include <QFileInfo>

// A terminal session of the real `gemini` on a pseudo-terminal, offline.
namespace kavrit::test {
namespace {

QString screen(const SessionController &s)
{
    return s.screenLines(80).join(u'\n');
}

// In a new folder the CLI first asks whether to trust it. A prompt sent meanwhile waits rather
// than being typed into that question; once it is answered the prompt lands in the CLI's input
// box, and the session follows the chat file the CLI keeps under ~/.gemini/tmp/<project>/.
TEST(RealGemini, PromptWaitsForTheTrustQuestionThenReachesTheInputBox)
{
    KAVRIT_REQUIRE_AGENT_CLI("gemini");
    DeveloperKey developer("GEMINI_API_KEY");
    OfflineUser user;
    // Signed in with a key as far as the CLI can tell, so it goes on to its input box. The
    // key is in the CLI's own file, since the offline environment carries no key variables.
    ASSERT_TRUE(writeFile(user.home() + QStringLiteral("/.gemini/settings.json"),
                          R"({"security":{"auth":{"selectedType":"gemini-api-key"}}})"));
    ASSERT_TRUE(writeFile(user.home() + QStringLiteral("/.gemini/.env"), "GEMINI_API_KEY=offline-test-key\n"));
    // The session's child takes the program's environment: keep it offline too.
    for (const QString &entry : user.environment()) {
        const qsizetype eq = entry.indexOf(u'=');
        qputenv(entry.left(eq).toUtf8(), entry.mid(eq + 1).toUtf8());
    }

    SessionLaunch launch;
    launch.kind = SessionKind::gemini;
    launch.command = QStandardPaths::findExecutable(QStringLiteral("gemini"));
    launch.workingDirectory = user.project();
    launch.projectRoot = user.project();
    SessionController session(launch);
    session.terminalView()->resize(1500, 900);
    session.start();

    ASSERT_TRUE(waitUntil([&] { return screen(session).contains(QStringLiteral("Do you trust")); }, 90000))
        << screen(session).toStdString();
    session.submitPrompt(QStringLiteral("Say hi from the test"), std::nullopt);
    EXPECT_EQ(session.pendingPrompts(), QStringList{QStringLiteral("Say hi from the test")});
    // Not typed into the question: it still waits there. Nothing marks a prompt that is held
    // back, so several of the delivery's 0.2 s polls are let pass first.
    waitUntil([] { return false; }, 1500);
    EXPECT_FALSE(screen(session).contains(QStringLiteral("Say hi from the test")));
    EXPECT_TRUE(screen(session).contains(QStringLiteral("Do you trust")));

    session.sendInput(QStringLiteral("1"));
    ASSERT_TRUE(waitUntil([&] { return screen(session).contains(QStringLiteral("Say hi from the test")); }, 90000))
        << screen(session).toStdString();
    EXPECT_FALSE(session.failedPendingPrompts().contains(QStringLiteral("Say hi from the test")));

    // The session binds to the chat file of this project's folder. A file bound before the
    // restart is removed by the CLI, and the binding moves on to the one it writes next.
    const auto boundFile = [&] { return session.telemetry() ? session.telemetry()->boundURL : std::nullopt; };
    ASSERT_TRUE(waitUntil([&] { return boundFile() && QFileInfo::exists(*boundFile()); }, 60000))
        << boundFile().value_or(QString()).toStdString();
    const QString bound = *boundFile();
    EXPECT_TRUE(bound.startsWith(user.home() + QStringLiteral("/.gemini/tmp/project/"))) << bound.toStdString();
    session.terminate();
}

} // namespace
} // namespace kavrit::test
