#include "core/sessions/AgentSettingsFiles.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace kavrit::sessions;
using kavrit::test::writeFile;

namespace {

class AgentSettingsFilesTest : public kavrit::test::TempHomeTest {
protected:
    QString home() const { return env.home(); }
    kavrit::CliFolders::Folders folders() const { return kavrit::CliFolders::resolve({}, home()); }
    QString project() const { return env.path(QStringLiteral("project")); }
    void user(const QByteArray &json) { ASSERT_TRUE(writeFile(home() + QStringLiteral("/.claude/settings.json"), json)); }
    void shared(const QByteArray &json) { ASSERT_TRUE(writeFile(project() + QStringLiteral("/.claude/settings.json"), json)); }
    void local(const QByteArray &json) { ASSERT_TRUE(writeFile(project() + QStringLiteral("/.claude/settings.local.json"), json)); }
    void codex(const QByteArray &toml) { ASSERT_TRUE(writeFile(home() + QStringLiteral("/.codex/config.toml"), toml)); }
};

} // namespace

TEST_F(AgentSettingsFilesTest, ClaudeStatusLine)
{
    EXPECT_FALSE(AgentSettingsFiles::userHasClaudeStatusLine(folders()));
    user(R"({"statusLine": null})");
    EXPECT_TRUE(AgentSettingsFiles::userHasClaudeStatusLine(folders()));
    user(R"({"model": "opus"})");
    EXPECT_FALSE(AgentSettingsFiles::userHasClaudeStatusLine(folders()));
    user(R"([{"statusLine": 1}])");
    EXPECT_FALSE(AgentSettingsFiles::userHasClaudeStatusLine(folders()));
}

TEST_F(AgentSettingsFilesTest, ClaudePermissionModeAndSettingsByPrecedence)
{
    EXPECT_EQ(AgentSettingsFiles::claudeDefaultPermissionMode(folders(), project()), std::nullopt);
    user(R"({"permissions": {"defaultMode": "acceptEdits"}, "model": "sonnet", "effortLevel": "low"})");
    EXPECT_EQ(AgentSettingsFiles::claudeDefaultPermissionMode(folders(), project()), QStringLiteral("acceptEdits"));

    shared("{ not json");
    local(R"({"permissions": {"defaultMode": 3}, "model": 7})");
    EXPECT_EQ(AgentSettingsFiles::claudeDefaultPermissionMode(folders(), project()), QStringLiteral("acceptEdits"));
    EXPECT_EQ(AgentSettingsFiles::claudeSetting(QStringLiteral("model"), folders(), project()), QStringLiteral("sonnet"));

    shared(R"({"model": "haiku"})");
    local(R"({"permissions": {"defaultMode": "plan"}})");
    EXPECT_EQ(AgentSettingsFiles::claudeDefaultPermissionMode(folders(), project()), QStringLiteral("plan"));
    EXPECT_EQ(AgentSettingsFiles::claudeSetting(QStringLiteral("model"), folders(), project()), QStringLiteral("haiku"));
    EXPECT_EQ(AgentSettingsFiles::claudeSetting(QStringLiteral("effort"), folders(), project()), std::nullopt);
}

// The mode the pinned claude starts in, interactive and in print mode: a project's bypass, or a
// mode claude does not know, leaves the next file to say; the user's own bypass counts. Without
// the project (a folder claude does not trust) only the user's file is read.
TEST_F(AgentSettingsFilesTest, ClaudeModeAsClaudeTakesIt)
{
    const auto mode = [](const char *value) {
        return value ? QByteArray(R"({"permissions": {"defaultMode": ")") + value + "\"}}" : QByteArray("{}");
    };
    const struct {
        const char *local;
        const char *shared;
        const char *user;
        std::optional<QString> mode;
    } cases[] = {
        {"bypassPermissions", nullptr, nullptr, std::nullopt},
        {nullptr, "bypassPermissions", "acceptEdits", QStringLiteral("acceptEdits")},
        {"plan", "bypassPermissions", "acceptEdits", QStringLiteral("plan")},
        {nullptr, "bogus", "acceptEdits", QStringLiteral("acceptEdits")},
        {nullptr, nullptr, "bypassPermissions", QStringLiteral("bypassPermissions")},
    };
    for (const auto &c : cases) {
        local(mode(c.local));
        shared(mode(c.shared));
        user(mode(c.user));
        EXPECT_EQ(AgentSettingsFiles::claudeDefaultPermissionMode(folders(), project()), c.mode)
            << (c.local ? c.local : "-") << " " << (c.shared ? c.shared : "-") << " " << (c.user ? c.user : "-");
    }
    local(R"({"permissions": {"defaultMode": "plan"}, "model": "haiku"})");
    EXPECT_EQ(AgentSettingsFiles::claudeDefaultPermissionMode(folders(), QString()), QStringLiteral("bypassPermissions"));
    EXPECT_EQ(AgentSettingsFiles::claudeSetting(QStringLiteral("model"), folders(), QString()), std::nullopt);
}

// claude's own record of the user's yes to its bypass warning, where the pinned claude reads it
// before its terminal warns: the user's settings, or the older key of its state file. Another
// value, another file, or a clone's own local settings (which claude would take) is no yes.
TEST_F(AgentSettingsFilesTest, ClaudeBypassAcceptedOnlyOnTheUsersRecord)
{
    const QString state = home() + QStringLiteral("/.claude.json");
    const struct {
        const char *user;
        const char *state;
        const char *local;
        bool accepted;
    } cases[] = {
        {R"({"skipDangerousModePermissionPrompt": true})", nullptr, nullptr, true},
        {nullptr, R"({"bypassPermissionsModeAccepted": true})", nullptr, true},
        {R"({"skipDangerousModePermissionPrompt": "true"})", nullptr, nullptr, false},
        {R"({"skipDangerousModePermissionPrompt": false})", R"({"skipDangerousModePermissionPrompt": true})", nullptr, false},
        {nullptr, nullptr, R"({"skipDangerousModePermissionPrompt": true})", false},
    };
    for (const auto &c : cases) {
        user(c.user ? c.user : "{}");
        ASSERT_TRUE(writeFile(state, c.state ? c.state : "{}"));
        local(c.local ? c.local : "{}");
        EXPECT_EQ(AgentSettingsFiles::claudeBypassAccepted(folders()), c.accepted)
            << (c.user ? c.user : "-") << " " << (c.state ? c.state : "-") << " " << (c.local ? c.local : "-");
    }
}

TEST_F(AgentSettingsFilesTest, CodexConfigReadsTopLevelKeysOnly)
{
    EXPECT_EQ(AgentSettingsFiles::codexConfigValue(QStringLiteral("model"), folders()), std::nullopt);
    codex("# sandbox_mode = \"danger-full-access\"\n"
          "model = \"gpt-5-codex\" # the default\n"
          "sandbox_mode=workspace-write\r\n"
          "approval = 'on # request'\n"
          "\n"
          "[profiles.wild]\n"
          "sandbox_mode = \"danger-full-access\"\n"
          "model_reasoning_effort = \"high\"\n");
    EXPECT_EQ(AgentSettingsFiles::codexConfigValue(QStringLiteral("model"), folders()), QStringLiteral("gpt-5-codex"));
    EXPECT_EQ(AgentSettingsFiles::codexConfigValue(QStringLiteral("sandbox_mode"), folders()), QStringLiteral("workspace-write"));
    EXPECT_EQ(AgentSettingsFiles::codexConfigValue(QStringLiteral("approval"), folders()), QStringLiteral("on # request"));
    EXPECT_EQ(AgentSettingsFiles::codexConfigValue(QStringLiteral("model_reasoning_effort"), folders()), std::nullopt);

    codex("[profiles.x]\nsandbox_mode = \"danger-full-access\"\n");
    EXPECT_EQ(AgentSettingsFiles::codexConfigValue(QStringLiteral("sandbox_mode"), folders()), std::nullopt);
    codex("sandbox_mode = \"read-only\"\n");
    EXPECT_EQ(AgentSettingsFiles::codexConfigValue(QStringLiteral("sandbox_mode"), folders()), QStringLiteral("read-only"));
}

TEST(AgentSettingsFiles, AutoResumeSwitch)
{
    EXPECT_TRUE(AgentSettingsFiles::autoResumeEnabled(QVariant()));
    EXPECT_FALSE(AgentSettingsFiles::autoResumeEnabled(QVariant(false)));
    EXPECT_FALSE(AgentSettingsFiles::autoResumeEnabled(QVariant(QStringLiteral("false"))));
    EXPECT_TRUE(AgentSettingsFiles::autoResumeEnabled(QVariant(QStringLiteral("no"))));
    EXPECT_TRUE(AgentSettingsFiles::autoResumeEnabled(QVariant(true)));
}
