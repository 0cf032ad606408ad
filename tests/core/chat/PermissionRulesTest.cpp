#include "core/chat/ChatPermissionRules.h"
#include "core/chat/CodexSandboxRules.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kavrit;
namespace R = ChatPermissionRules;

namespace {

std::string joined(const QStringList &rules)
{
    return rules.join(QStringLiteral(", ")).toStdString();
}

} // namespace

// What each mode asks for, against a folder's pre-approvals and the user's own: Manual and Plan
// every command and edit, Semi-auto every command, each of them what the folder alone
// pre-approves besides; a tool the user pre-approves some calls of is asked only where the
// folder pre-approves it. claude's own "auto" and "dontAsk" only lose the folder's
// pre-approvals, bypass asks nothing.
TEST(ChatPermissionRules, EachModeAsksWhatItsChipSays)
{
    const QStringList folder{QStringLiteral("Bash(*)"), QStringLiteral("Write"), QStringLiteral("Edit(src/**)"),
                             QStringLiteral("WebFetch"), QStringLiteral("mcp__db__query")};
    const QStringList own{QStringLiteral("Bash(npm test:*)"), QStringLiteral("mcp__db__query")};
    struct Case {
        const char *mode;
        QStringList user;
        const char *ask;
        const char *preApproved;
    } cases[] = {
        {"default", {}, "Bash, Edit, Write, NotebookEdit, WebFetch, mcp__db__query", ""},
        {"manual", {}, "Bash, Edit, Write, NotebookEdit, WebFetch, mcp__db__query", ""},
        {"plan", {}, "Bash, Edit, Write, NotebookEdit, WebFetch, mcp__db__query", ""},
        {"acceptEdits", {}, "Bash, WebFetch, mcp__db__query", ""},
        {"auto", {}, "Bash(*), Write, Edit(src/**), WebFetch, mcp__db__query", ""},
        {"dontAsk", {}, "Bash(*), Write, Edit(src/**), WebFetch, mcp__db__query", ""},
        {"bypassPermissions", {}, "", ""},
        {"default", own, "Edit, Write, NotebookEdit, Bash(*), WebFetch", "Bash(npm test:*), mcp__db__query"},
        {"acceptEdits", own, "Bash(*), WebFetch", "Bash(npm test:*), mcp__db__query"},
        {"bypassPermissions", own, "", ""},
        // An Edit rule of the user's covers every file tool, as claude reads it; in Semi-auto
        // every edit goes through anyway.
        {"default", {QStringLiteral("Edit(docs/**)")}, "Bash, Write, Edit(src/**), WebFetch, mcp__db__query", "Edit(docs/**)"},
        {"acceptEdits", {QStringLiteral("Edit(docs/**)")}, "Bash, WebFetch, mcp__db__query", ""},
    };
    for (const Case &c : cases) {
        const QString mode = QString::fromLatin1(c.mode);
        const R::Sources sources{c.user, folder};
        EXPECT_EQ(joined(R::askRules(mode, sources)), c.ask) << c.mode << " / " << joined(c.user);
        EXPECT_EQ(joined(R::userPreApprovals(mode, sources)), c.preApproved) << c.mode << " / " << joined(c.user);
    }
    // A folder that pre-approves nothing still has Manual ask for every command and edit.
    EXPECT_EQ(joined(R::askRules(QStringLiteral("default"), {})), "Bash, Edit, Write, NotebookEdit");
}

TEST(ChatPermissionRules, AllowRulesOfASettingsFileAndTheObjectClaudeTakes)
{
    EXPECT_EQ(joined(R::allowRules(R"j({"permissions":{"allow":["Bash(git:*)", " Write ", 3, ""],"ask":["Read"]}})j")),
              "Bash(git:*), Write");
    for (const char *text : {"", "[]", "not json", R"({"permissions":[]})", R"({"permissions":{"allow":"Bash"}})"})
        EXPECT_TRUE(R::allowRules(text).isEmpty()) << text;
    EXPECT_EQ(R::toolOf(QStringLiteral("Bash(npm test:*)")), QStringLiteral("Bash"));
    EXPECT_EQ(R::toolOf(QStringLiteral("mcp__db")), QStringLiteral("mcp__db"));
    EXPECT_EQ(QJsonDocument(R::settings({QStringLiteral("Bash")})).toJson(QJsonDocument::Compact),
              R"({"permissions":{"ask":["Bash"]}})");
    // No rule given clears the ones given before.
    EXPECT_EQ(QJsonDocument(R::settings({})).toJson(QJsonDocument::Compact), R"({"permissions":{"ask":[]}})");
}

// codex's writable roots as its config.toml gives them, in its table or its dotted key, on one
// line or several, with comments; those of another table, a profile's, are not the user's.
TEST(CodexSandboxRules, WritableRootsOfTheUsersConfig)
{
    namespace C = CodexSandboxRules;
    struct Case {
        const char *config;
        const char *roots;
    } cases[] = {
        {"[sandbox_workspace_write]\nwritable_roots = [\"/srv/a\", '/srv/b']\n", "/srv/a, /srv/b"},
        {"model = \"x\"\n[sandbox_workspace_write]\nnetwork_access = true\nwritable_roots = [\n  \"/srv/a\", # ours\n  \"/srv/#b\",\n]\n",
         "/srv/a, /srv/#b"},
        {"sandbox_workspace_write.writable_roots = [\"/srv/top\"]\n[other]\nwritable_roots = [\"/no\"]\n", "/srv/top"},
        {"[profiles.work.sandbox_workspace_write]\nwritable_roots = [\"/no\"]\n", ""},
        {"# writable_roots = [\"/no\"]\n", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(joined(C::writableRoots(QString::fromUtf8(c.config))), c.roots) << c.config;
    EXPECT_EQ(QJsonDocument(C::pinnedRoots({QStringLiteral("/srv/a")})).toJson(QJsonDocument::Compact),
              R"({"sandbox_workspace_write.writable_roots":["/srv/a"]})");
}
