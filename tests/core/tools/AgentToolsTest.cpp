#include "core/tools/AgentTools.h"

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

const QString claude = QStringLiteral("claude");
const QString codex = QStringLiteral("codex");
const QString gemini = QStringLiteral("gemini");

AgentToolStates probed(std::initializer_list<const char *> lines)
{
    AgentToolStates tools;
    ToolProbe::begin(tools);
    for (const char *line : lines)
        ToolProbe::applyLine(tools, QString::fromUtf8(line));
    return tools;
}

} // namespace

TEST(AgentToolsTest, AFreshStateKnowsNoAgentAndPassesTheOtherKinds)
{
    const AgentToolStates fresh;
    for (SessionKind kind : {SessionKind::claude, SessionKind::codex, SessionKind::gemini}) {
        EXPECT_FALSE(fresh.isInstalled(kind));
        EXPECT_FALSE(fresh.isConnected(kind));
    }
    for (SessionKind kind : {SessionKind::shell, SessionKind::service, SessionKind::custom}) {
        EXPECT_TRUE(fresh.isInstalled(kind));
        EXPECT_TRUE(fresh.isConnected(kind));
    }
    EXPECT_FALSE(fresh.settled());
}

TEST(AgentToolsTest, ProbeLinesMoveTheStates)
{
    struct Case {
        const char *line;
        std::optional<ToolState> claudeState;   // none: no entry change from checking
        std::optional<QString> claudePath;
        std::optional<bool> npm;
    };
    const QString none;
    const Case cases[] = {
        {"ZQ::claude::present::/usr/bin/claude", ToolState::installed(), QStringLiteral("/usr/bin/claude"), std::nullopt},
        {"ZQ::claude::present", ToolState::installed(), std::nullopt, std::nullopt},
        {"ZQ::claude::present::", ToolState::installed(), std::nullopt, std::nullopt},
        {"ZQ::claude::version::  0.9.0 \t", ToolState::installed(QStringLiteral("0.9.0")), std::nullopt, std::nullopt},
        {"ZQ::claude::version::", ToolState::installed(), std::nullopt, std::nullopt},
        {"ZQ::claude::version::a::b", ToolState::installed(QStringLiteral("a::b")), std::nullopt, std::nullopt},
        {"ZQ::claude::missing", ToolState::missing(), std::nullopt, std::nullopt},
        // Lines a start-up file prints, and lines of no row.
        {"zq::claude::missing", ToolState::checking(), std::nullopt, std::nullopt},
        {" ZQ::claude::missing", ToolState::checking(), std::nullopt, std::nullopt},
        {"ZQ::node::present::/x", ToolState::checking(), std::nullopt, std::nullopt},
        {"ZQ::claude::gone", ToolState::checking(), std::nullopt, std::nullopt},
        {"ZQ::claude", ToolState::checking(), std::nullopt, std::nullopt},
        {"ZQ::npm::present", ToolState::checking(), std::nullopt, true},
        {"ZQ::npm::missing", ToolState::checking(), std::nullopt, false},
        {"ZQ::npm::whatever::/usr/bin/npm", ToolState::checking(), std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const AgentToolStates tools = probed({c.line});
        EXPECT_EQ(tools.states.value(claude), c.claudeState);
        EXPECT_EQ(tools.binaryPaths.contains(claude) ? std::optional(tools.binaryPaths.value(claude)) : std::nullopt,
                  c.claudePath);
        EXPECT_EQ(tools.npmAvailable, c.npm);
    }
}

TEST(AgentToolsTest, PresenceKeepsAKnownVersionAndPathsArePublishedOnlyWhenTheyChange)
{
    AgentToolStates tools = probed({"ZQ::codex::version::1.2.3"});
    ToolProbe::Changes changes = ToolProbe::applyLine(tools, QStringLiteral("ZQ::codex::present::/opt/codex"));
    EXPECT_EQ(tools.states.value(codex), ToolState::installed(QStringLiteral("1.2.3")));
    EXPECT_FALSE(changes.states);
    EXPECT_TRUE(changes.paths);
    changes = ToolProbe::applyLine(tools, QStringLiteral("ZQ::codex::present::/opt/codex"));
    EXPECT_FALSE(changes.any());

    // Missing keeps the last known path.
    ToolProbe::applyLine(tools, QStringLiteral("ZQ::codex::missing"));
    EXPECT_EQ(tools.states.value(codex), ToolState::missing());
    EXPECT_EQ(tools.binaryPaths.value(codex), QStringLiteral("/opt/codex"));
}

TEST(AgentToolsTest, TheEndOfAProbeSettlesWhatNoLineAnswered)
{
    // Codex was installed before this probe; the probe says nothing of it or of npm.
    AgentToolStates tools;
    tools.states.insert(codex, ToolState::installed(QStringLiteral("1.0")));
    ToolProbe::begin(tools);
    EXPECT_EQ(tools.states.value(claude), ToolState::checking());
    ToolProbe::applyLine(tools, QStringLiteral("ZQ::claude::present::/bin/claude"));
    ToolProbe::finish(tools);
    EXPECT_EQ(tools.states.value(claude), ToolState::installed());
    EXPECT_EQ(tools.states.value(codex), ToolState::installed(QStringLiteral("1.0")));
    EXPECT_EQ(tools.states.value(gemini), ToolState::missing());
    EXPECT_EQ(tools.npmAvailable, false);

    // A shell that never started: npm is false even when a probe had found it before.
    AgentToolStates failed;
    failed.npmAvailable = true;
    ToolProbe::begin(failed);
    EXPECT_EQ(failed.npmAvailable, std::nullopt);
    ToolProbe::launchFailed(failed);
    EXPECT_EQ(failed.states.value(claude), ToolState::missing());
    EXPECT_EQ(failed.npmAvailable, false);
}

TEST(AgentToolsTest, LinesAndCharactersSplitAcrossChunksArriveWhole)
{
    ToolProbe::LineBuffer buffer;
    EXPECT_TRUE(buffer.push("ZQ::cla").isEmpty());
    EXPECT_EQ(buffer.push("ude::missing\nZQ::co"), QStringList{QStringLiteral("ZQ::claude::missing")});
    EXPECT_EQ(buffer.push("dex::missing\n\n"), (QStringList{QStringLiteral("ZQ::codex::missing"), QString()}));
    // "✓" is three bytes; a read may end after the first.
    EXPECT_TRUE(buffer.push("ZQ::gemini::version::1.0 \xE2").isEmpty());
    EXPECT_EQ(buffer.push("\x9C\x93\n"), QStringList{QStringLiteral("ZQ::gemini::version::1.0 ✓")});
}

TEST(AgentToolsTest, ScriptNamesEveryCliThenNpm)
{
    const QString script = ToolProbe::script(QStringLiteral("PATH=x; "));
    EXPECT_TRUE(script.startsWith(QStringLiteral("PATH=x; \nfor b in claude codex gemini npm; do\n")));
    EXPECT_EQ(script.count(QStringLiteral("claude codex gemini npm")), 2);
    EXPECT_TRUE(script.endsWith(QStringLiteral("\nwait")));
}

TEST(AgentToolsTest, SignInIsTheFirstTestThatSucceeds)
{
    struct Case {
        const char *name;
        QStringList files;
        QHash<QString, QString> own;
        QStringList login;
        QHash<QString, AuthState> expected;
    };
    using A = AuthState;
    const Case cases[] = {
        {"nothing", {}, {}, {}, {{claude, A::notConnected}, {codex, A::notConnected}, {gemini, A::notConnected}}},
        {"credential files",
         {QStringLiteral("/h/.claude/.credentials.json"), QStringLiteral("/h/.codex/auth.json"),
          QStringLiteral("/h/.gemini/google_accounts.json")},
         {}, {}, {{claude, A::connected}, {codex, A::connected}, {gemini, A::connected}}},
        {"empty keys count as none",
         {}, {{QStringLiteral("ANTHROPIC_API_KEY"), QString()}}, {QStringLiteral("ANTHROPIC_API_KEY=")},
         {{claude, A::notConnected}, {codex, A::notConnected}, {gemini, A::notConnected}}},
        {"keys in either environment",
         {}, {{QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk")}}, {QStringLiteral("GOOGLE_API_KEY=g")},
         {{claude, A::notConnected}, {codex, A::connected}, {gemini, A::connected}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto exists = [&](const QString &path) { return c.files.contains(path); };
        const auto own = [&](const QString &name) { return c.own.value(name); };
        EXPECT_EQ(ToolAuth::detect(QStringLiteral("/h"), exists, own, c.login), c.expected);
    }
}

TEST(AgentToolsTest, TheInstallLogKeepsItsTailPastTheCap)
{
    const AgentTool &codexTool = *agentTool(codex);
    QString log = InstallLog::header(codexTool);
    EXPECT_EQ(log, QStringLiteral("$ npm install -g @openai/codex\n"));
    InstallLog::append(log, QString(15000, u'a'));
    EXPECT_EQ(log.size(), 31 + 15000);
    InstallLog::append(log, QString(10000, u'b'));
    EXPECT_EQ(log, QString(InstallLog::keptCharacters, u'b'));
    InstallLog::append(log, QStringLiteral("\n✓ Installed\n"));
    EXPECT_TRUE(log.endsWith(QStringLiteral("b\n✓ Installed\n")));
}
