#include "core/mcp/MCPCatalog.h"
#include "core/mcp/MCPPrefs.h"

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

QStringList names(const QList<MCPServer> &servers)
{
    QStringList result;
    for (const MCPServer &server : servers)
        result.append(server.name);
    return result;
}

} // namespace

TEST(MCPCatalog, JsonEntriesBecomeServersByTheirMembers)
{
    const QByteArray json = R"({
      "mcpServers": {
        "web": {"url": "https://a", "command": "x"},
        "numUrl": {"url": 5, "command": "run", "args": ["a", 2]},
        "gem": {"httpUrl": "https://g"},
        "events": {"url": "https://s", "type": "sse"},
        "EVENTS": {"url": "https://s", "type": "SSE"},
        "fs": {"command": "npx", "args": ["-y", "fs"], "env": {"TOKEN": "t", "N": 3}, "cwd": "sub"},
        "single": {"command": "run", "args": "one"},
        "broken": {"args": []},
        "notObject": 4
      },
      "projects": {
        "/p/two": {"mcpServers": {"z": {"command": "z"}, "a": {"command": "a"}}},
        "/p/skip": 3
      }
    })";
    const QList<MCPServer> servers = MCPCatalogParser::claude(json);
    EXPECT_EQ(names(servers), (QStringList{"EVENTS", "events", "fs", "gem", "numUrl", "single", "web", "a", "z"}));
    const auto find = [&](const QString &name) {
        for (const MCPServer &server : servers)
            if (server.name == name)
                return server;
        return MCPServer{};
    };
    EXPECT_EQ(find("web").transport.kind, MCPServer::TransportKind::http);
    EXPECT_EQ(find("numUrl").transport.kind, MCPServer::TransportKind::stdio);
    EXPECT_TRUE(find("numUrl").transport.args.isEmpty());
    EXPECT_EQ(find("gem").url(), QString("https://g"));
    EXPECT_EQ(find("events").transport.kind, MCPServer::TransportKind::sse);
    EXPECT_EQ(find("EVENTS").transport.kind, MCPServer::TransportKind::http);
    EXPECT_TRUE(find("single").transport.args.isEmpty());
    const MCPServer fs = find("fs");
    EXPECT_EQ(fs.commandLine(), QString("npx -y fs"));
    EXPECT_EQ(fs.env, (QMap<QString, QString>{{"TOKEN", "t"}}));
    EXPECT_EQ(fs.cwd, QString("sub"));
    EXPECT_EQ(fs.id(), "claude:fs");
    EXPECT_EQ(servers.last().scope.projectPath, QString("/p/two"));
    EXPECT_TRUE(MCPCatalogParser::claude("[1]").isEmpty());
    EXPECT_TRUE(MCPCatalogParser::gemini("not json").isEmpty());
    EXPECT_EQ(MCPCatalogParser::claudeProject(R"({"mcpServers":{"k":{"command":"k"}}})", "/q").first().scope.projectPath,
              QString("/q"));
}

TEST(MCPCatalog, CodexTomlTablesKeysAndEnvironment)
{
    const QString toml = QStringLiteral(
        "model = \"x\"\n"
        "[mcp_servers.docs]\n"
        "command = \"npx\"\n"
        "args = [\"-y\", 'docs', 3]\n"
        "cwd = \"/srv\"\n"
        "[mcp_servers.docs.env]\n"
        "API_KEY = \"k1\"\n"
        "\"QUOTED\" = 'v'\n"
        "[mcp_servers.\"a.b\"]\n"
        "url = \"https://ab\"\n"
        "command = \"ignored\"\n"
        "[mcp_servers.off]\n"
        "command = \"off\"\n"
        "enabled = false\n"
        "[mcp_servers.keep]\n"
        "command = \"keep\"\n"
        "enabled = \"false\"\n"
        "env = { A = \"1\", B = '2' }\n"
        "[mcp_servers.x.y]\n"
        "command = \"never\"\n"
        "[mcp_servers.commented]\n"
        "command = \"c\" # note\n"
        "[mcp_servers.twice]\n"
        "command = \"one\"\n"
        "[mcp_servers.twice]\n"
        "command = \"two\"\n"
        "\t# comment\r\n");
    const QList<MCPServer> servers = MCPCatalogParser::codex(toml);
    EXPECT_EQ(names(servers), (QStringList{"a.b", "docs", "keep", "twice", "twice"}));
    EXPECT_EQ(servers[0].transport.kind, MCPServer::TransportKind::http);
    EXPECT_EQ(servers[1].transport.args, (QStringList{"-y", "docs"}));
    EXPECT_EQ(servers[1].env, (QMap<QString, QString>{{"API_KEY", "k1"}, {"QUOTED", "v"}}));
    EXPECT_EQ(servers[1].cwd, QString("/srv"));
    EXPECT_EQ(servers[2].env, (QMap<QString, QString>{{"A", "1"}, {"B", "2"}}));
    EXPECT_EQ(servers[3].transport.command, "one");
    EXPECT_EQ(servers[4].transport.command, "two");
    for (const MCPServer &server : servers) {
        EXPECT_EQ(server.cli, MCPCli::codex);
        EXPECT_TRUE(server.scope.isUser());
    }
    EXPECT_TRUE(MCPCatalogParser::codex("").isEmpty());
    EXPECT_TRUE(MCPCatalogParser::codex("[other]\ncommand = \"x\"\n").isEmpty());
    EXPECT_EQ(MCPCatalogParser::tomlTableName("[mcp_servers.'q']"), QString("'q'"));
    EXPECT_EQ(MCPCatalogParser::tomlStringArray("["), QStringList{});
}

TEST(MCPCatalog, ChildKeyTellsApartWhatWouldRunDifferently)
{
    const QString home = "/home/u";
    const MCPServer a = makeStdioServer(MCPCli::claude, "fs", "fs", {}, {QString("/p/a")});
    MCPServer b = a;
    b.scope.projectPath = "/p/b";
    MCPServer envChanged = a;
    envChanged.env.insert("K", "v");
    MCPServer argsChanged = a;
    argsChanged.transport.args = {"--x"};
    EXPECT_EQ(a.childKey(home), MCPServer(a).childKey(home));
    for (const MCPServer &other : {b, envChanged, argsChanged})
        EXPECT_NE(a.childKey(home), other.childKey(home));
    EXPECT_EQ(a.workingFolder(home), "/p/a");
    MCPServer relative = a;
    relative.cwd = "tools";
    EXPECT_EQ(relative.workingFolder(home), "/p/a/tools");
    EXPECT_EQ(makeStdioServer(MCPCli::codex, "x", "x", {}).workingFolder(home), home);
}

TEST(MCPRules, EnablingScopeAndProcessMatching)
{
    MCPServerPrefs prefs;
    prefs.defaultEnabled = false;
    prefs.overrides = {{"/p", true}, {"/p/wt-off", false}};
    struct Case { QString path; std::optional<QString> root; bool enabled; };
    for (const Case &c : {Case{"/p", "/p", true}, Case{"/wt", "/p", true}, Case{"/p/wt-off", "/p", false},
                          Case{"/elsewhere", std::nullopt, false}, Case{"/p/sub", "/q", false}})
        EXPECT_EQ(MCPRules::isEnabled(prefs, c.path, c.root), c.enabled) << c.path.toStdString();

    const MCPServer project = makeStdioServer(MCPCli::claude, "x", "x", {}, {QString("/a/b")});
    EXPECT_TRUE(MCPRules::applies(project, "/a/b"));
    EXPECT_TRUE(MCPRules::applies(project, "/a/b/c"));
    EXPECT_FALSE(MCPRules::applies(project, "/a/bc"));

    const MCPServer fs = makeStdioServer(MCPCli::claude, "fs", "node", {"fs.js"});
    const MCPServer both = makeStdioServer(MCPCli::codex, "n", "node", {});
    const QString ps = "  101  2048 node fs.js --root /\n"
                       "102 1024 /usr/bin/wrapper fs.js\n"
                       "bad 1 node fs.js\n"
                       "103 x node\n"
                       "104 10\n";
    const auto table = MCPRules::matchProcesses(ps, {fs, both});
    EXPECT_EQ(table.value("claude:fs"), (MCPLiveProcess{{101}, 2048}));
    EXPECT_EQ(table.value("codex:n"), (MCPLiveProcess{{101}, 2048}));
}

TEST(MCPPrefsFile, RoundTripsAndRejectsAnyBadEntry)
{
    MCPPrefsMap prefs;
    prefs.insert("claude:fs", MCPServerPrefs{true, false, {{"/p", true}}});
    const QByteArray bytes = MCPPrefsFile::encode(prefs);
    EXPECT_EQ(bytes, R"({"claude:fs":{"defaultEnabled":false,"overrides":{"/p":true},"shared":true}})");
    EXPECT_EQ(MCPPrefsFile::decode(bytes), prefs);
    EXPECT_FALSE(MCPPrefsFile::decode(R"({"a":{"defaultEnabled":true,"overrides":{}}})"));
    EXPECT_FALSE(MCPPrefsFile::decode(R"({"a":{"defaultEnabled":true,"overrides":{"/p":1},"shared":false}})"));
    EXPECT_FALSE(MCPPrefsFile::decode("[]"));
}
