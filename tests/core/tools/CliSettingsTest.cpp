#include "core/tools/CliSettings.h"

#include <gtest/gtest.h>

using namespace kavrit;

// The user's own values a pinned codex sandbox keeps: the base table's, in either TOML form,
// comments and other tables left out, anything but a plain value none.
TEST(CliSettings, CodexSandboxKeepsTheUsersOwnValues)
{
    const struct {
        const char *config;
        std::optional<QString> network;
        std::optional<QString> reviewer;
    } cases[] = {
        {"", std::nullopt, std::nullopt},
        {"approvals_reviewer = \"auto_review\" # mine\n[sandbox_workspace_write]\nnetwork_access = true\n", "true",
         "\"auto_review\""},
        {"sandbox_workspace_write.network_access = false\napprovals_reviewer = 'user'\n", "false", "\"user\""},
        // Another table's keys, a profile's, a commented line and a value that is not a plain one.
        {"[profiles.wide]\napprovals_reviewer = \"auto_review\"\n[profiles.wide.sandbox_workspace_write]\n"
         "network_access = true\n",
         std::nullopt, std::nullopt},
        {"# network_access = true\n[sandbox_workspace_write]\n# network_access = true\nwritable_roots = [\"/x\"]\n",
         std::nullopt, std::nullopt},
        {"approvals_reviewer = \"user\\\"; rm\"\n[sandbox_workspace_write]\nnetwork_access = \"yes\"\n", std::nullopt,
         std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.config);
        const CodexSettings::Sandbox found = CodexSettings::sandbox(QString::fromUtf8(c.config));
        EXPECT_EQ(found.networkAccess, c.network);
        EXPECT_EQ(found.approvalsReviewer, c.reviewer);
    }
}

// gemini's policy paths as it merges them (a union, in the order of the files), its comments
// and variables as it reads them; files missing or not JSON give nothing.
TEST(CliSettings, GeminiPolicyPathsAreTheUnionOfTheSettingsGiven)
{
    const auto variable = [](const QString &name) { return name == QLatin1String("POL") ? QStringLiteral("/srv/pol") : QString(); };
    const GeminiSettings::PolicyPaths paths = GeminiSettings::policyPaths(
        {std::nullopt,
         QByteArray("{\n  // the admin's\n  \"adminPolicyPaths\": [\"/etc/a.toml\"], /* and */ \"policyPaths\": [\"~/p\"]\n}"),
         QByteArray("{\"adminPolicyPaths\": [\"/etc/a.toml\", \"${POL}/b\", \"\"], \"policyPaths\": [\"$POL\", \"~\"]}"),
         QByteArray("not json")},
        QStringLiteral("/home/u"), variable);
    EXPECT_EQ(paths.admin, (QStringList{"/etc/a.toml", "/srv/pol/b"}));
    EXPECT_EQ(paths.policies, (QStringList{"/home/u/p", "/srv/pol", "/home/u"}));
    // A "//" inside a string stays.
    EXPECT_EQ(GeminiSettings::withoutComments("{\"u\": \"http://x\" // c\n}"), QByteArray("{\"u\": \"http://x\" \n}"));
}

TEST(CliSettings, GeminiFolderSettingsNameTheFoldersTheyAdd)
{
    EXPECT_EQ(GeminiSettings::includeDirectories("{\"context\": {\"includeDirectories\": [\"/srv/x\", \"../y\", 3]}}"),
              (QStringList{"/srv/x", "../y"}));
    EXPECT_TRUE(GeminiSettings::includeDirectories("{\"context\": {}}").isEmpty());
    EXPECT_TRUE(GeminiSettings::includeDirectories("").isEmpty());
}
