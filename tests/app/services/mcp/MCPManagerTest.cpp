#include "app/services/mcp/MCPManager.h"
#include "app/services/mcp/MCPMultiplexer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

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
    manager->setDefaultEnabled(false, server("claude:web"));
    manager->setDefaultEnabled(false, server("codex:docs"));
    manager->setDefaultEnabled(false, server("gemini:g1"));

    const QStringList claude = manager->userServersOnly(MCPCli::claude, env.path("stranger"), env.path("stranger"));
    ASSERT_EQ(claude.size(), 3);
    EXPECT_EQ(claude[0], "--strict-mcp-config");
    EXPECT_EQ(claude[1], "--mcp-config");
    const QJsonObject servers = QJsonDocument::fromJson(readFile(claude[2])).object()["mcpServers"].toObject();
    EXPECT_EQ(servers.keys(), QStringList{"fs"});
    EXPECT_EQ(servers["fs"].toObject()["command"], "fs-server");
    EXPECT_EQ(servers["fs"].toObject()["args"].toArray().size(), 2);
    // The user's folder-scoped server applies in its folder only.
    const QStringList inP = manager->userServersOnly(MCPCli::claude, "/p", "/p");
    EXPECT_EQ(QJsonDocument::fromJson(readFile(inP.value(2))).object()["mcpServers"].toObject().keys(),
              (QStringList{"fs", "local"}));

    EXPECT_EQ(manager->userServersOnly(MCPCli::codex, env.path("stranger"), std::nullopt),
              (QStringList{"-c", "mcp_servers.docs.enabled=false"}));
    EXPECT_EQ(manager->userServersOnly(MCPCli::gemini, env.path("stranger"), std::nullopt),
              (QStringList{"--allowed-mcp-server-names", "g2"}));

    // With every server off, Claude starts none at all.
    manager->setDefaultEnabled(false, server("claude:fs"));
    EXPECT_EQ(manager->userServersOnly(MCPCli::claude, env.path("stranger"), std::nullopt),
              QStringList{"--strict-mcp-config"});
    manager->setDefaultEnabled(false, server("gemini:g2"));
    EXPECT_EQ(manager->userServersOnly(MCPCli::gemini, env.path("stranger"), std::nullopt),
              (QStringList{"--allowed-mcp-server-names", "kavrit-none"}));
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
