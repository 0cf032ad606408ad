#include "app/services/mcp/MCPManager.h"
#include "app/services/mcp/MCPMultiplexer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <semaphore>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

class MCPManagerTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        home = env.home();
        writeFile(home + "/.claude.json", R"({"mcpServers":{"fs":{"command":"fs-server","args":["--root","/"]},
            "web":{"url":"https://web"}},"projects":{"/p":{"mcpServers":{"local":{"command":"local"}}}}})");
        writeFile(home + "/.codex/config.toml", "[mcp_servers.docs]\ncommand = \"docs\"\n");
        writeFile(home + "/.gemini/settings.json", R"({"mcpServers":{"g1":{"command":"g"},"g2":{"command":"h"}}})");
        paths = {home, env.path("data/mcp-prefs.json"), env.path("private-mcp")};
    }

    MCPServer server(const QString &id) const
    {
        for (const MCPServer &one : manager->catalog())
            if (one.id() == id)
                return one;
        return {};
    }

    void make()
    {
        manager = std::make_unique<MCPManager>(paths, mux);
        manager->loadCatalog({"/p"});
    }

    // The arguments of one untrusted run, once the manager has them.
    MCPManager::RunServers run(MCPCli cli, const QString &folder, const std::optional<QString> &root)
    {
        QFuture<MCPManager::RunServers> future = manager->userServersOnly(cli, folder, root);
        EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }));
        return future.isFinished() && future.resultCount() == 1 ? future.result() : MCPManager::RunServers{};
    }
    QStringList arguments(MCPCli cli, const QString &folder, const std::optional<QString> &root)
    {
        return run(cli, folder, root).arguments;
    }

    QString home;
    MCPManager::Paths paths;
    MCPMultiplexer mux{QDir::homePath()};
    std::unique_ptr<MCPManager> manager;
};

// The --mcp-config file a Claude fragment names, read back.
QJsonObject claudeConfig(const QString &fragment)
{
    const QRegularExpression pattern(" --mcp-config '([^']+)'$");
    const auto match = pattern.match(fragment);
    if (!match.hasMatch())
        return {};
    return QJsonDocument::fromJson(readFile(match.captured(1))).object()["mcpServers"].toObject();
}

} // namespace

TEST_F(MCPManagerTest, LaunchesGetTheFragmentsThePreferencesCallFor)
{
    make();
    EXPECT_EQ(manager->catalog().size(), 6);
    for (MCPCli cli : MCPClis::all())
        EXPECT_EQ(manager->launchFlags(cli, "/p", "/p"), "") << MCPClis::rawValue(cli).toStdString();

    manager->setDefaultEnabled(false, server("claude:fs"));
    manager->setOverride(true, "/p", server("claude:fs"));
    manager->setOverride(false, "/p/wt", server("claude:fs"));
    manager->setShared(true, server("claude:local"));
    manager->setShared(true, server("claude:web"));
    manager->setDefaultEnabled(false, server("codex:docs"));
    manager->setDefaultEnabled(false, server("gemini:g1"));
    manager->setDefaultEnabled(false, server("gemini:g2"));

    // Enabled in the project, off in its worktree; the shared stdio server goes through the
    // multiplexer, the shared remote one stays as declared.
    const QJsonObject inProject = claudeConfig(manager->launchFlags(MCPCli::claude, "/p", "/p"));
    EXPECT_EQ(inProject.keys(), QStringList{"local"});
    EXPECT_TRUE(inProject["local"].toObject()["url"].toString().contains("/s/claude-local"));
    const QString worktreeFlags = manager->launchFlags(MCPCli::claude, "/p/wt", "/p");
    const QJsonObject inWorktree = claudeConfig(worktreeFlags);
    EXPECT_EQ(inWorktree.keys(), (QStringList{"fs", "local"}));
    EXPECT_TRUE(inWorktree["fs"].toObject()["url"].toString().endsWith("/void"));
    EXPECT_EQ(inWorktree["fs"].toObject()["type"], "http");
    // The secret stays out of the command line; the file is the user's alone.
    EXPECT_FALSE(worktreeFlags.contains("http"));
    struct stat info {};
    const QString file = worktreeFlags.section('\'', 1, 1);
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(paths.privateFolder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    EXPECT_EQ(manager->launchFlags(MCPCli::codex, "/x", std::nullopt), " -c 'mcp_servers.docs.enabled=false'");
    EXPECT_EQ(manager->launchFlags(MCPCli::gemini, "/x", std::nullopt), " --allowed-mcp-server-names 'kavrit-none'");

    // A folder's own .mcp.json counts even when the catalogue never loaded it.
    writeFile(env.path("fresh/.mcp.json"), R"({"mcpServers":{"fresh":{"command":"f"},"fs":{"command":"other"}}})");
    QStringList names;
    for (const MCPServer &one : manager->servers(MCPCli::claude, env.path("fresh")))
        names.append(one.name);
    EXPECT_EQ(names, (QStringList{"fs", "web", "fresh"}));

    manager.reset();
    EXPECT_FALSE(QFile::exists(file));
}

// A run in a folder the user has not trusted gets the user's own servers that are on and
// nothing else: none the folder's own .mcp.json declares, none turned off.
TEST_F(MCPManagerTest, AnUntrustedFolderGetsOnlyTheUsersOwnServersThatAreOn)
{
    writeFile(env.path("stranger/.mcp.json"), R"({"mcpServers":{"theirs":{"command":"run-anything"}}})");
    writeFile(home + "/.codex/config.toml", "[mcp_servers.docs]\ncommand = \"docs\"\n[mcp_servers.\"my tools\"]\ncommand = \"t\"\n");
    make();
    manager->loadCatalog({"/p", env.path("stranger")});
    // gemini takes one name a flag: a second word would be its first prompt.
    EXPECT_EQ(arguments(MCPCli::gemini, env.path("stranger"), std::nullopt),
              (QStringList{"--allowed-mcp-server-names", "g1", "--allowed-mcp-server-names", "g2"}));
    manager->setDefaultEnabled(false, server("claude:web"));
    manager->setDefaultEnabled(false, server("codex:docs"));
    manager->setDefaultEnabled(false, server("codex:my tools"));
    manager->setDefaultEnabled(false, server("gemini:g1"));

    const MCPManager::RunServers strangers = run(MCPCli::claude, env.path("stranger"), env.path("stranger"));
    const QStringList &claude = strangers.arguments;
    ASSERT_EQ(claude.size(), 3);
    EXPECT_EQ(claude[0], "--strict-mcp-config");
    EXPECT_EQ(claude[1], "--mcp-config");
    const QJsonObject servers = QJsonDocument::fromJson(readFile(claude[2])).object()["mcpServers"].toObject();
    EXPECT_EQ(servers.keys(), QStringList{"fs"});
    EXPECT_EQ(servers["fs"].toObject()["command"], "fs-server");
    EXPECT_EQ(servers["fs"].toObject()["args"].toArray().size(), 2);
    // The user's folder-scoped server applies in its folder only.
    const MCPManager::RunServers inP = run(MCPCli::claude, "/p", "/p");
    EXPECT_EQ(QJsonDocument::fromJson(readFile(inP.arguments.value(2))).object()["mcpServers"].toObject().keys(),
              (QStringList{"fs", "local"}));

    // codex takes a key's parts between its dots as they are: the name unquoted.
    EXPECT_EQ(arguments(MCPCli::codex, env.path("stranger"), std::nullopt),
              (QStringList{"-c", "mcp_servers.docs.enabled=false", "-c", "mcp_servers.my tools.enabled=false"}));
    EXPECT_EQ(arguments(MCPCli::gemini, env.path("stranger"), std::nullopt),
              (QStringList{"--allowed-mcp-server-names", "g2"}));

    // With every server off, Claude starts none at all.
    manager->setDefaultEnabled(false, server("claude:fs"));
    EXPECT_EQ(arguments(MCPCli::claude, env.path("stranger"), std::nullopt),
              QStringList{"--strict-mcp-config"});
    manager->setDefaultEnabled(false, server("gemini:g2"));
    EXPECT_EQ(arguments(MCPCli::gemini, env.path("stranger"), std::nullopt),
              (QStringList{"--allowed-mcp-server-names", "kavrit-none"}));
}

// gemini given "--allowed-mcp-server-names" drops the rules of the user's own settings ("mcp"
// "allowed" and "excluded"): what they keep out stays out of the names Kavrit gives, the
// headless runs' too. A session is told only the servers Kavrit turned off.
TEST_F(MCPManagerTest, GeminiNamesKeepTheUsersOwnSettingsRules)
{
    writeFile(home + "/.gemini/settings.json",
              R"({"mcpServers":{"g1":{"command":"g"},"g2":{"command":"h"},"g3":{"command":"i"},"g4":{"command":"j"}},)"
              R"("mcp":{"allowed":["g1","g2","g3"],"excluded":["g3"]}})");
    make();
    EXPECT_EQ(manager->launchFlags(MCPCli::gemini, "/x", std::nullopt), "");
    manager->setDefaultEnabled(false, server("gemini:g2"));
    QStringList off;
    EXPECT_EQ(manager->launchFlags(MCPCli::gemini, "/x", std::nullopt, &off), " --allowed-mcp-server-names 'g1'");
    EXPECT_EQ(off, QStringList{"g2"});
    EXPECT_EQ(arguments(MCPCli::gemini, env.path("stranger"), std::nullopt), (QStringList{"--allowed-mcp-server-names", "g1"}));
    manager->setDefaultEnabled(false, server("gemini:g1"));
    EXPECT_EQ(manager->launchFlags(MCPCli::gemini, "/x", std::nullopt), " --allowed-mcp-server-names 'kavrit-none'");
}

// A run's Claude file goes when the run lets go of it (its turn ended, or never started), not
// when the program quits; what an earlier run left (a crash removes nothing) goes at the next
// start, while the files of a run still alive stay.
TEST_F(MCPManagerTest, EachRunsFileGoesWithTheRunAndLeftoversAtStart)
{
    ASSERT_TRUE(QDir().mkpath(paths.privateFolder));
    ::chmod(QFile::encodeName(paths.privateFolder).constData(), 0700);
    const QString old = paths.privateFolder + "/mcp-0f0e0d0c-0b0a-4900-8800-000000000001.json";
    // A process that has ended: its pid is free once reaped.
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const QString crashed = paths.privateFolder + QStringLiteral("/mcp-%1-0f0e0d0c-0b0a-4900-8800-000000000002.json").arg(ended);
    const QString alive = paths.privateFolder + QStringLiteral("/mcp-%1-0f0e0d0c-0b0a-4900-8800-000000000003.json").arg(::getppid());
    const QString other = paths.privateFolder + "/notes.json";
    for (const QString &path : {old, crashed, alive, other})
        ASSERT_TRUE(writeFile(path, "{}"));
    make();
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(old) && !QFile::exists(crashed); }));
    EXPECT_TRUE(QFile::exists(alive));
    EXPECT_TRUE(QFile::exists(other));

    QString file;
    {
        const MCPManager::RunServers servers = run(MCPCli::claude, env.path("stranger"), std::nullopt);
        ASSERT_EQ(servers.arguments.size(), 3);
        file = servers.arguments[2];
        EXPECT_TRUE(QFile::exists(file));
        EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("mcp-%1-").arg(::getpid())));
    }
    EXPECT_FALSE(QFile::exists(file));
    // A session's file stays for the session, until the manager goes.
    manager->setDefaultEnabled(false, server("claude:web"));
    const QString session = manager->launchFlags(MCPCli::claude, "/p/wt", "/p").section('\'', 1, 1);
    EXPECT_TRUE(QFile::exists(session));
    manager.reset();
    EXPECT_FALSE(QFile::exists(session));
}

// The user's ~/.claude.json is read off the GUI thread: one that takes long to read (a pipe
// whose writer waits here until the call has returned) does not hold the call up.
TEST_F(MCPManagerTest, TheClaudeFileIsReadOffTheGuiThread)
{
    make();
    const QString path = home + "/.claude.json";
    const QByteArray json = readFile(path);
    const QString whole = env.path("claude.json");
    ASSERT_TRUE(writeFile(whole, json));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    std::binary_semaphore returned(0);
    std::atomic<bool> written = false;
    std::thread writer([&] {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
        // Read on the GUI thread, the call would wait for this forever: the guard gives up.
        returned.try_acquire_for(std::chrono::seconds(10));
        written = true;
        // Later reads find the file itself.
        ::rename(QFile::encodeName(whole).constData(), QFile::encodeName(path).constData());
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, json.constData(), size_t(json.size())), json.size());
            ::close(fd);
        }
    });
    QFuture<MCPManager::RunServers> future = manager->userServersOnly(MCPCli::claude, env.path("stranger"), std::nullopt);
    const bool returnedUnread = !written;
    returned.release();
    EXPECT_TRUE(returnedUnread);
    EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }));
    writer.join();
    ASSERT_EQ(future.resultCount(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(readFile(future.result().arguments.value(2))).object()["mcpServers"].toObject().keys(),
              (QStringList{"fs", "web"}));
}

// A private folder that is not private (another's, or open to others) holds no overrides:
// the launch goes without them, and the user is told.
TEST_F(MCPManagerTest, AFolderThatFailsItsCheckIsReportedAndGetsNoOverrides)
{
    ASSERT_TRUE(QDir().mkpath(paths.privateFolder));
    ASSERT_EQ(::chmod(QFile::encodeName(paths.privateFolder).constData(), 0755), 0);
    make();
    manager->setDefaultEnabled(false, server("claude:fs"));
    QSignalSpy unwritten(manager.get(), &MCPManager::overridesUnwritten);
    EXPECT_EQ(manager->launchFlags(MCPCli::claude, "/p", "/p"), "");
    ASSERT_EQ(unwritten.size(), 1);
    EXPECT_EQ(unwritten.front().front().toString(), paths.privateFolder);
    EXPECT_TRUE(QDir(paths.privateFolder).isEmpty());
    // Once private again, the overrides are written.
    ASSERT_EQ(::chmod(QFile::encodeName(paths.privateFolder).constData(), 0700), 0);
    EXPECT_EQ(claudeConfig(manager->launchFlags(MCPCli::claude, "/p", "/p")).keys(), QStringList{"fs"});
    EXPECT_EQ(unwritten.size(), 1);
}

TEST_F(MCPManagerTest, PreferencesFileIsSavedWholeAndABadOneKeptAside)
{
    make();
    manager->setShared(true, server("claude:fs"));
    manager->setShared(false, server("claude:fs"));
    EXPECT_EQ(readFile(paths.prefsFile), "{}");
    manager->setOverride(false, "/p", server("claude:fs"));
    manager->setOverride(std::nullopt, "/p", server("claude:fs"));
    EXPECT_TRUE(manager->allPrefs().isEmpty());
    manager->setDefaultEnabled(false, server("codex:docs"));
    manager.reset();

    make();
    EXPECT_FALSE(manager->prefs(server("codex:docs")).defaultEnabled);
    EXPECT_TRUE(manager->prefsKeptAs().isEmpty());
    manager.reset();

    const QByteArray broken = R"({"codex:docs":{"shared":false}})";
    writeFile(paths.prefsFile, broken);
    make();
    ASSERT_FALSE(manager->prefsKeptAs().isEmpty());
    EXPECT_EQ(readFile(manager->prefsKeptAs()), broken);
    EXPECT_TRUE(manager->allPrefs().isEmpty());
    manager->setShared(true, server("claude:fs"));
    EXPECT_EQ(readFile(manager->prefsKeptAs()), broken);
    EXPECT_TRUE(readFile(paths.prefsFile).contains("claude:fs"));
    QFile::remove(manager->prefsKeptAs());
}

TEST_F(MCPManagerTest, ProcessScanSumsTheMemoryOfEachServer)
{
    const QString ps = env.path("bin/ps");
    writeFile(ps, "#!/bin/sh\n[ \"$1 $2\" = '-axo pid=,rss=,command=' ] || exit 1\n"
                  "printf '  10  2048 fs-server --root / --verbose\\n11 1024 node fs-server --root /\\n12 99 docs\\n'\n");
    QFile::setPermissions(ps, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    paths.psProgram = ps;
    make();
    manager->refreshProcesses();
    ASSERT_TRUE(waitUntil([&] { return !manager->liveProcesses().isEmpty(); }));
    EXPECT_EQ(manager->liveProcesses().value("claude:fs"), (MCPLiveProcess{{10, 11}, 3072}));
    EXPECT_EQ(manager->liveProcesses().value("codex:docs"), (MCPLiveProcess{{12}, 99}));
    EXPECT_FALSE(manager->liveProcesses().contains("claude:web"));
}
