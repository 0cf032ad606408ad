#include "core/mcp/MCPInjection.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

// What /bin/sh makes of `words`, one argument per line.
QStringList shellWords(const QString &words)
{
    QProcess sh;
    sh.start("/bin/sh", {"-c", "for a in" + words + "; do printf '%s\\n' \"$a\"; done"});
    sh.waitForFinished();
    return QString::fromUtf8(sh.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(MCPInjection, FragmentsSurviveTheShellWordForWord)
{
    EXPECT_EQ(MCPInjection::claudeFragment(""), "");
    EXPECT_EQ(shellWords(MCPInjection::claudeFragment("/run/it's/mcp.json")),
              (QStringList{"--mcp-config", "/run/it's/mcp.json"}));

    // codex takes each part of a key between its dots as the name, quotes and all: a name
    // with a dot, an "=" or blanks at an end goes in a table, first, which the keys add to.
    EXPECT_EQ(MCPInjection::codexFragment({}), "");
    EXPECT_EQ(shellWords(MCPInjection::codexFragment({"b", "a.b", "it's \"x\"", " pad", "b"})),
              (QStringList{"-c", "mcp_servers={\" pad\"={enabled=false},\"a.b\"={enabled=false}}", "-c",
                           "mcp_servers.b.enabled=false", "-c", "mcp_servers.it's \"x\".enabled=false"}));
    EXPECT_EQ(MCPInjection::tomlKey("ünï"), "\"ünï\"");

    // gemini takes one name a flag, the next word being its prompt.
    EXPECT_EQ(MCPInjection::geminiFragment({}, {}), "");
    EXPECT_EQ(MCPInjection::geminiFragment({"a"}, {}), "");
    EXPECT_EQ(shellWords(MCPInjection::geminiFragment({"z", "a", "off", "a"}, {"off"})),
              (QStringList{"--allowed-mcp-server-names", "a", "--allowed-mcp-server-names", "z"}));
    EXPECT_EQ(shellWords(MCPInjection::geminiFragment({"off"}, {"off"})),
              (QStringList{"--allowed-mcp-server-names", "kavrit-none"}));
}

TEST(MCPInjection, ClaudeConfigKeepsTheLaterOfEqualNames)
{
    EXPECT_TRUE(MCPInjection::claudeConfigJSON({}).isEmpty());
    const QByteArray json = MCPInjection::claudeConfigJSON({{"b", "u1"}, {"a'q", "u2"}, {"b", "u3"}});
    EXPECT_EQ(json, R"({"mcpServers":{"a'q":{"type":"http","url":"u2"},"b":{"type":"http","url":"u3"}}})");
}

TEST(MCPVoidEndpoint, AnswersTheHandshakeAndNothingElse)
{
    struct Case {
        QByteArray request;
        QByteArray expected;   // empty: no reply
    };
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize"})",
         R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-06-18","serverInfo":{"name":"kavrit-off","version":"1"}}})"},
        {R"({"id":"a","method":"initialize","params":{"protocolVersion":"2024-11-05"}})",
         R"({"id":"a","jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"kavrit-off","version":"1"}}})"},
        {R"({"id":2,"method":"tools/list"})", R"({"id":2,"jsonrpc":"2.0","result":{"tools":[]}})"},
        {R"({"method":"notifications/initialized"})", ""},
        {R"({"id":3,"method":"tools/call"})", R"({"error":{"code":-32601,"message":"method not found"},"id":3,"jsonrpc":"2.0"})"},
        {R"({"id":null,"method":"tools/call"})", ""},
        {R"([1])", R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MCPVoidEndpoint::reply(c.request), c.expected) << c.request.toStdString();
}
