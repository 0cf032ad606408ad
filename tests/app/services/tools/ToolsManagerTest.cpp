#include "app/services/tools/ToolsManager.h"
#include "app/base/L10n.h"
#include "app/views/settings/ToolStatusRow.h"
#include "tests/support/ChildRole.h"
#include "tests/support/FakeTools.h"
#include "tests/support/Screenshots.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <csignal>
#include <semaphore>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kavrit;
using namespace kavrit::test;
using Where = FakeTools::Where;

namespace {

class ToolsManagerTest : public TempHomeTest {
protected:
    FakeTools fake{env};
};

struct Expected {
    ToolState state;
    std::optional<QString> path;   // none: no path known
    std::optional<AuthState> auth;
};

} // namespace

// The program the test kills while its start-up probe runs: a CLI whose "--version" starts a
// child that listens (it names its port, process and group in the file the argument names) and
// waits for it, as a slow CLI holds the probe. The child finds python on the test's own PATH.
KAVRIT_CHILD_ROLE(probeOfAKilledProgram)
{
    TempHome home;
    FakeTools fake(home);
    const QString claude = fake.login + QStringLiteral("/claude");
    writeFile(claude, "#!/bin/sh\nPATH='" + qgetenv("PATH") + "' '" KAVRIT_FIXTURES_DIR "/bin/listening/listener.py' child '"
                          + arguments.value(0).toUtf8() + "' &\nwait\n");
    QFile::setPermissions(claude, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ToolsManager tools(fake.options());
    tools.probeTools();
    QEventLoop().exec();
    return 0;
}

TEST_F(ToolsManagerTest, ProbeFindsEachCliAsTheUsersShellDoes)
{
    using Expectations = QHash<QString, Expected>;
    struct Case {
        const char *name;
        std::function<void(FakeTools &)> setUp;
        std::function<Expectations(const FakeTools &)> expected;
        bool npm;
    };
    const auto missing = Expected{ToolState::missing(), std::nullopt, AuthState::notConnected};
    const Case cases[] = {
        {"nothing installed", [](FakeTools &f) { f.setNpm(false); },
         [&](const FakeTools &) { return Expectations{{"claude", missing}, {"codex", missing}, {"gemini", missing}}; }, false},
        {"installed, not signed in", [](FakeTools &f) { f.cli("claude", "2.1.358 (Claude Code)"); },
         [&](const FakeTools &f) {
             return Expectations{
                 {"claude", {ToolState::installed("2.1.358 (Claude Code)"), f.login + "/claude", AuthState::notConnected}},
                 {"codex", missing},
                 {"gemini", missing}};
         },
         true},
        {"signed in, on the program's own PATH or through a key of the login environment",
         [](FakeTools &f) {
             f.cli("codex", "codex-cli 0.177.3", Where::own);
             f.signIn("codex");
             f.cli("gemini", "", Where::login);
             f.loginEnvironment = {"GEMINI_API_KEY=g"};
         },
         [&](const FakeTools &f) {
             return Expectations{{"claude", missing},
                                 {"codex", {ToolState::installed("codex-cli 0.177.3"), f.own + "/codex", AuthState::connected}},
                                 {"gemini", {ToolState::installed(), f.login + "/gemini", AuthState::connected}}};
         },
         true},
        {"PATH set only in .bashrc, which also prints lines of its own",
         [](FakeTools &f) {
             f.cli("claude", "2.0.1", Where::rcFile);
             f.signIn("claude");
         },
         [&](const FakeTools &f) {
             return Expectations{{"claude", {ToolState::installed("2.0.1"), f.home + "/rc-bin/claude", AuthState::connected}},
                                 {"codex", missing},
                                 {"gemini", missing}};
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        FakeTools f(home);
        c.setUp(f);
        ToolsManager tools(f.options());
        ASSERT_TRUE(FakeTools::probe(tools));
        const Expectations expected = c.expected(f);
        for (const AgentTool &tool : agentTools()) {
            SCOPED_TRACE(tool.id.toStdString());
            const Expected e = expected.value(tool.id);
            EXPECT_EQ(tools.states().value(tool.id), e.state);
            EXPECT_EQ(tools.binaryPaths().contains(tool.id) ? std::optional(tools.binaryPaths().value(tool.id)) : std::nullopt,
                      e.path);
            EXPECT_EQ(tools.authStates().value(tool.id), e.auth);
        }
        EXPECT_EQ(tools.npmAvailable(), c.npm);
    }
}

// What waits for a CLI's version goes on once, when the probe has read it, or when the probe
// ends without one; at once while no probe runs.
TEST_F(ToolsManagerTest, WhatWaitsForAVersionGoesOnOnceTheProbeTellsIt)
{
    fake.cli("codex", "codex-cli 0.154.0");
    fake.cli("gemini", "");
    ToolsManager tools(fake.options());
    int unprobed = 0;
    tools.whenVersionKnown(QStringLiteral("codex"), &tools, [&] { ++unprobed; });
    EXPECT_EQ(unprobed, 1);

    tools.probeTools();
    struct Heard {
        int calls = 0;
        std::optional<QString> version;
        bool probing = false;
    };
    QHash<QString, Heard> heard;
    for (const QString &id : {QStringLiteral("codex"), QStringLiteral("gemini")})
        tools.whenVersionKnown(id, &tools, [&, id] {
            Heard &h = heard[id];
            ++h.calls;
            h.version = tools.version(id);
            h.probing = tools.isProbing();
        });
    EXPECT_TRUE(heard.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 2 && !tools.isProbing(); }));
    EXPECT_EQ(heard.value("codex").calls, 1);
    EXPECT_EQ(heard.value("codex").version, QStringLiteral("codex-cli 0.154.0"));
    EXPECT_EQ(heard.value("gemini").calls, 1);
    EXPECT_EQ(heard.value("gemini").version, std::nullopt);
    EXPECT_FALSE(heard.value("gemini").probing) << "a CLI that printed no version is known only once the probe ends";
    // A later probe calls nothing more.
    ASSERT_TRUE(FakeTools::probe(tools));
    EXPECT_EQ(heard.value("codex").calls + heard.value("gemini").calls, 2);
}

// The sign-in check reads the CLIs' files off the GUI thread: a ~/.claude.json that takes long
// to read (a pipe whose writer waits here until the call has returned) does not hold it up,
// and the answer it holds (the key claude's own sign-in keeps) lands after.
TEST_F(ToolsManagerTest, TheSignInCheckReadsTheFilesOffTheGuiThread)
{
    const QString path = env.home() + QStringLiteral("/.claude.json");
    const QByteArray json = R"({"primaryApiKey":"sk-ant-kept","projects":{}})";
    const QString whole = env.path(QStringLiteral("claude.json"));
    ASSERT_TRUE(writeFile(whole, json));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    std::binary_semaphore returned(0);
    std::atomic<bool> written = false;
    std::thread writer([&] {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
        // Read on the GUI thread, the call would wait for this forever: the guard gives up.
        returned.try_acquire_for(std::chrono::seconds(10));
        written = true;
        ::rename(QFile::encodeName(whole).constData(), QFile::encodeName(path).constData());
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, json.constData(), size_t(json.size())), json.size());
            ::close(fd);
        }
    });
    ToolsManager tools(fake.options());
    tools.refreshAuthStates();
    const bool returnedUnread = !written;
    returned.release();
    EXPECT_TRUE(returnedUnread);
    EXPECT_EQ(tools.authStates().value(QStringLiteral("claude")), AuthState::checking);
    EXPECT_TRUE(waitUntil([&] { return tools.authStates().value(QStringLiteral("claude")) == AuthState::connected; }));
    writer.join();
}

TEST_F(ToolsManagerTest, StartUpFilesCannotHoldAProbe)
{
    fake.cli("claude", "2.1.0");

    // Input is /dev/null: a start-up file that reads it goes on at once.
    fake.environment.insert("FAKE_SHELL_MODE", "stdin");
    ToolsManager reading(fake.options());
    ASSERT_TRUE(FakeTools::probe(reading));
    EXPECT_EQ(reading.states().value("claude"), ToolState::installed("2.1.0"));

    // One that waits for an answer that never comes is stopped after the time limit, and
    // no tool is left "checking": each reads as timed out, not missing, and none is offered
    // for install (it may well be there).
    const QString fifo = env.path("never-answered");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    fake.environment.insert("FAKE_SHELL_MODE", "wait");
    fake.environment.insert("FAKE_SHELL_FIFO", fifo);
    ToolsManager::Options options = fake.options();
    options.probeTimeoutMs = 300;
    ToolsManager waiting(options);
    ASSERT_TRUE(FakeTools::probe(waiting, 10000));
    for (const AgentTool &tool : agentTools())
        EXPECT_EQ(waiting.states().value(tool.id), ToolState::timedOut());
    EXPECT_EQ(waiting.npmAvailable(), false);
    ToolStatusRow row(waiting, nullptr, *agentTool("claude"), false);
    EXPECT_TRUE(row.installButton()->isHidden());
    EXPECT_EQ(row.subtitle(), L10n::shared().text("onboarding.probeTimedOut"));
    row.resize(560, 56);
    row.grab().save(screenshotPath(QStringLiteral("tool-row-timed-out.png")));

    // One CLI probed again times out the same way.
    ToolsManager single(options);
    single.probeTool(*agentTool("codex"));
    ASSERT_TRUE(waitUntil([&] { return single.states().contains("codex"); }, 10000));
    EXPECT_EQ(single.states().value("codex"), ToolState::timedOut());
}

TEST_F(ToolsManagerTest, InstallUpdatesAnOutdatedCliWithALiveLog)
{
    fake.cli("claude", "0.9.0", Where::npmPrefix);
    fake.environment.insert("FAKE_NPM_VERSION", "2.1.358 (Claude Code)");
    ToolsManager tools(fake.options());
    ASSERT_TRUE(FakeTools::probe(tools));
    ASSERT_EQ(tools.states().value("claude"), ToolState::installed("0.9.0"));

    const auto paths = record(&tools, &ToolsManager::binaryPathsChanged);
    QStringList logs;
    QObject::connect(&tools, &ToolsManager::installLogChanged, [&](const QString &log) { logs.append(log); });
    const AgentTool &claude = *agentTool("claude");
    tools.install(claude);
    tools.install(claude);  // ignored while installing
    EXPECT_EQ(tools.states().value("claude"), ToolState::installing());
    EXPECT_EQ(tools.installLog(), "$ npm install -g @anthropic-ai/claude-code\n");
    ASSERT_TRUE(waitUntil([&] { return tools.states().value("claude") == ToolState::installed("2.1.358 (Claude Code)"); }, 15000));

    EXPECT_EQ(tools.installLog(), "$ npm install -g @anthropic-ai/claude-code\nadded 1 package in 1s\n\n✓ Installed\n");
    EXPECT_GE(logs.size(), 3);  // the header, npm's output, the outcome
    EXPECT_EQ(fake.npmCallsText(), "prefix -g\ninstall -g @anthropic-ai/claude-code\n");
    // The path is the same, yet handed on again so the models are scanned anew.
    ASSERT_EQ(paths->size(), 1u);
    EXPECT_EQ(std::get<0>(paths->front()).value("claude"), fake.npmPrefix + "/bin/claude");
}

TEST_F(ToolsManagerTest, FailedInstallsSayWhyAndNeverAskForSudo)
{
    struct Case {
        const char *name;
        std::function<void(FakeTools &, ToolsManager::Options &)> setUp;
        QStringList logHas;
        bool npmInstallRuns;
        bool asRootToo = true;
    };
    const Case cases[] = {
        {"npm refuses its root-owned prefix",
         [](FakeTools &f, ToolsManager::Options &o) {
             f.environment.insert("FAKE_NPM_DENY", "1");
             o.environment = f.environment;
         },
         {"npm ERR! code EACCES", "✗ Failed (code 243)", "npm config set prefix ~/.local"},
         true},
        {"a prefix this user cannot write is found before npm runs",
         [](FakeTools &f, ToolsManager::Options &) {
             QFile::setPermissions(f.npmPrefix + "/bin", QFile::ReadOwner | QFile::ExeOwner);
         },
         {"npm installs global packages into", "cannot write to", "npm config set prefix ~/.local"},
         false,
         false},
        {"the shell cannot start", [](FakeTools &, ToolsManager::Options &o) { o.shell = "/nonexistent/shell"; }, {"Error: "},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Root writes anywhere; for root, npm's own refusal is the case that counts.
        if (!c.asRootToo && ::geteuid() == 0)
            continue;
        TempHome home;
        FakeTools f(home);
        ToolsManager::Options options = f.options();
        c.setUp(f, options);
        ToolsManager tools(options);
        tools.install(*agentTool("codex"));
        ASSERT_TRUE(waitUntil([&] { return tools.states().value("codex") == ToolState::missing(); }, 15000));
        for (const QString &text : c.logHas)
            EXPECT_TRUE(tools.installLog().contains(text)) << tools.installLog().toStdString();
        EXPECT_FALSE(tools.installLog().contains("sudo npm"));
        EXPECT_EQ(f.npmCallsText().contains("install -g"), c.npmInstallRuns);
        QFile::setPermissions(f.npmPrefix + "/bin", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// The probe ends with the program, a crash included, and so does what its CLIs started: it runs
// in a group of its own that its guard ends when the program dies.
TEST_F(ToolsManagerTest, TheProbeEndsWholeWithAKilledProgram)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    const QString log = env.path(QStringLiteral("listener.log"));
    QProcess program;
    startChildRole(program, QStringLiteral("probeOfAKilledProgram"), {log});
    ASSERT_TRUE(waitUntil([&] { return readFile(log).trimmed().split(' ').size() == 4; })) << readFile(log).constData();
    const QList<QByteArray> child = readFile(log).trimmed().split(' ');
    const int port = child[1].toInt();
    const qint64 pid = child[2].toLongLong();
    const qint64 group = child[3].toLongLong();
    EXPECT_FALSE(portFree(port));
    ::kill(pid_t(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_TRUE(waitUntil([&] { return groupEnded(group) && portFree(port); }, 10000));
    if (!processEnded(pid))
        ::kill(pid_t(pid), SIGKILL);
}

// A login or logout done in a terminal, written as the CLIs write their files (the folder made,
// a temporary file renamed over the old one, or the file removed), is noticed without anyone
// asking for a check again.
TEST_F(ToolsManagerTest, ALoginOrLogoutInATerminalIsNoticedByItself)
{
    const QString home = env.home();
    // Written to a temporary name beside it, then renamed into place.
    const auto replace = [](const QString &path, const QByteArray &content) {
        const QString temporary = path + QStringLiteral(".tmp-4711");
        return writeFile(temporary, content) && ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0;
    };
    ToolsManager tools(fake.options());
    tools.refreshAuthStates();
    const auto state = [&](const char *id) { return tools.authStates().value(QString::fromLatin1(id)); };
    ASSERT_TRUE(waitUntil([&] {
        return state("claude") == AuthState::notConnected && state("codex") == AuthState::notConnected
            && state("gemini") == AuthState::notConnected;
    }));

    struct Step {
        const char *what;
        std::function<bool()> act;
        const char *tool;
        AuthState after;
    };
    const Step steps[] = {
        {"codex login --with-api-key", [&] { return replace(home + "/.codex/auth.json", R"({"auth_mode":"apikey","OPENAI_API_KEY":"sk-test"})"); },
         "codex", AuthState::connected},
        {"claude /login", [&] {
             return replace(home + "/.claude/.credentials.json",
                            R"({"claudeAiOauth":{"accessToken":"t","refreshToken":"r","scopes":["user:inference"]}})");
         }, "claude", AuthState::connected},
        {"gemini's sign-in", [&] {
             return replace(home + "/.gemini/oauth_creds.json", R"({"refresh_token":"r"})")
                 && replace(home + "/.gemini/settings.json", R"({"security":{"auth":{"selectedType":"oauth-personal"}}})");
         }, "gemini", AuthState::connected},
        {"codex logout", [&] { return QFile::remove(home + "/.codex/auth.json"); }, "codex", AuthState::notConnected},
        // Written over in place, as an editor saves it.
        {"claude's credentials emptied", [&] { return writeFile(home + "/.claude/.credentials.json", "{}"); }, "claude",
         AuthState::notConnected},
        {"codex login again", [&] { return replace(home + "/.codex/auth.json", R"({"auth_mode":"apikey","OPENAI_API_KEY":"sk-2"})"); },
         "codex", AuthState::connected},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.act());
        EXPECT_TRUE(waitUntil([&] { return state(step.tool) == step.after; }));
    }
    EXPECT_EQ(state("gemini"), AuthState::connected);
}
