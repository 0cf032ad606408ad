#include "core/mcp/ClaudeTrust.h"
#include "tests/support/GitRepo.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

// The pinned claude's own file after it was told to trust one folder, as it writes it.
const QByteArray kWritten = R"json({
  "hasCompletedOnboarding": true,
  "zzz": {
    "keep": 1
  },
  "machineID": "6e73",
  "projects": {
    "/work/plain/sub": {
      "allowedTools": [],
      "mcpServers": {},
      "hasTrustDialogAccepted": true,
      "hasClaudeMdExternalIncludesApproved": false
    },
    "/work/repo": {
      "allowedTools": ["Bash(ls:*)"],
      "hasTrustDialogAccepted": false,
      "lastCost": 0.25
    },
    "/work/seen": {
      "lastCost": 0
    }
  },
  "userID": "47be"
})json";

// The edit changes exactly the bytes it must, and what it adds is laid out as the file is.
TEST(ClaudeTrust, AcceptingAFolderChangesOnlyItsEntry)
{
    struct Case {
        const char *name;
        QByteArray state;
        QString record;
        QByteArray expected;
    };
    QByteArray flipped = kWritten;
    flipped.replace(R"("hasTrustDialogAccepted": false)", R"("hasTrustDialogAccepted": true)");
    QByteArray seen = kWritten;
    seen.replace("      \"lastCost\": 0\n", "      \"lastCost\": 0,\n      \"hasTrustDialogAccepted\": true\n");
    QByteArray added = kWritten;
    added.replace("    \"/work/seen\": {\n      \"lastCost\": 0\n    }\n",
                  "    \"/work/seen\": {\n      \"lastCost\": 0\n    },\n"
                  "    \"/work/n\\\"ew\\\\ü\": {\n      \"hasTrustDialogAccepted\": true\n    }\n");
    const Case cases[] = {
        {"false made true", kWritten, "/work/repo", flipped},
        {"an entry without the answer", kWritten, "/work/seen", seen},
        {"a new entry, its name quoted", kWritten, QString::fromUtf8("/work/n\"ew\\ü"), added},
        {"accepted already", kWritten, "/work/plain/sub/", kWritten},
        {"no projects yet", "{\n\t\"a\": 1\n}\n", "/x",
         "{\n\t\"a\": 1,\n\t\"projects\": {\n\t\t\"/x\": {\n\t\t\t\"hasTrustDialogAccepted\": true\n\t\t}\n\t}\n}\n"},
        {"on one line", R"({"a":[1,{"b":"}"}],"projects":{}})", "/x",
         R"({"a":[1,{"b":"}"}],"projects":{"/x":{"hasTrustDialogAccepted":true}}})"},
        {"empty projects", "{\n  \"projects\": {}\n}", "/x",
         "{\n  \"projects\": {\n    \"/x\": {\n      \"hasTrustDialogAccepted\": true\n    }\n  }\n}"},
        {"empty object", "{}", "/x", "{\n  \"projects\": {\n    \"/x\": {\n      \"hasTrustDialogAccepted\": true\n    }\n  }\n}"},
        {"no file", "", "/x", "{\n  \"projects\": {\n    \"/x\": {\n      \"hasTrustDialogAccepted\": true\n    }\n  }\n}\n"},
        // The reader keeps the last of two names: that one is the one edited.
        {"a name twice", R"({"projects":{"/x":{"hasTrustDialogAccepted":false}},"projects":{"/y":{}}})", "/y",
         R"({"projects":{"/x":{"hasTrustDialogAccepted":false}},"projects":{"/y":{"hasTrustDialogAccepted":true}}})"},
    };
    for (const Case &c : cases) {
        const auto edited = ClaudeTrust::withAccepted(c.state, c.record);
        ASSERT_TRUE(edited) << c.name;
        EXPECT_EQ(*edited, c.expected) << c.name << "\n" << edited->toStdString();
        const auto accepted = ClaudeTrust::acceptedFolders(*edited);
        ASSERT_TRUE(accepted) << c.name;
        EXPECT_TRUE(accepted->contains(QDir::cleanPath(c.record))) << c.name;
    }
    // Every other key and project reads back as it was.
    const QJsonObject before = QJsonDocument::fromJson(kWritten).object();
    const QJsonObject after = QJsonDocument::fromJson(*ClaudeTrust::withAccepted(kWritten, "/new")).object();
    QJsonObject projects = after.value("projects").toObject();
    EXPECT_EQ(projects.take("/new"), QJsonObject({{"hasTrustDialogAccepted", true}}));
    EXPECT_EQ(projects, before.value("projects").toObject());
    QJsonObject others = after;
    others.remove("projects");
    QJsonObject othersBefore = before;
    othersBefore.remove("projects");
    EXPECT_EQ(others, othersBefore);
    EXPECT_EQ(after.size(), before.size());
}

// A file that does not read as the CLI's state is never written: no edit comes back.
TEST(ClaudeTrust, AStateThatIsNotTheCliObjectIsNotEdited)
{
    for (const char *state : {"{\"projects\": {\"/x\": {}", "[1]", "not json", "{\"projects\": []}",
                              "{\"projects\": {\"/x\": true}}", "{\"a\": 1} trailing"}) {
        EXPECT_EQ(ClaudeTrust::withAccepted(state, "/x"), std::nullopt) << state;
    }
    EXPECT_EQ(ClaudeTrust::acceptedFolders("[1]"), std::nullopt);
    EXPECT_EQ(ClaudeTrust::acceptedFolders("{"), std::nullopt);
    EXPECT_EQ(ClaudeTrust::acceptedFolders(""), QSet<QString>());
}

void put(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// As the pinned claude decides, each case seen with it in the same layout: a folder trusted
// above covers plain folders below it, never a folder holding a ".git" (of any kind) nor
// anything in one; inside a checkout, a folder from the start up to its top counts; a worktree
// is covered by its main checkout only when git lists it; names match as written.
TEST(ClaudeTrust, WhatTheRecordCovers)
{
    QTemporaryDir root;
    const QString t = QFileInfo(root.path()).canonicalFilePath();
    for (const char *folder : {"/work/plain/sub", "/work/clone/src", "/work/emptygit/.git", "/repo/src/deep",
                               "/repo/vendor/lib/.git", "/own/src/deep", "/par/.git", "/elsewhere/other"})
        QDir().mkpath(t + folder);
    put(t + "/work/clone/.git/HEAD", "ref: refs/heads/main\n");
    put(t + "/work/garbage/.git", "hello\n");
    put(t + "/repo/.git/HEAD", "ref: refs/heads/main\n");
    put(t + "/own/.git/HEAD", "ref: refs/heads/main\n");
    put(t + "/repo/mod/.git", "gitdir: ../.git/modules/mod\n");
    // An unpacked archive whose ".git" claims a worktree of the trusted repository, and one
    // claiming the untrusted checkout it lies in.
    put(t + "/work/archive/.git", "gitdir: fakegit\n");
    put(t + "/work/archive/fakegit/commondir", (t + "/repo/.git\n").toUtf8());
    put(t + "/par/archive/.git", "gitdir: fakegit\n");
    put(t + "/par/archive/fakegit/commondir", "../../.git\n");
    // A linked worktree of the trusted repository, as git lays one out.
    put(t + "/elsewhere/wt/.git", ("gitdir: " + t + "/repo/.git/worktrees/wt\n").toUtf8());
    put(t + "/repo/.git/worktrees/wt/commondir", "../..\n");
    put(t + "/repo/.git/worktrees/wt/gitdir", (t + "/elsewhere/wt/.git\n").toUtf8());
    QDir().mkpath(t + "/elsewhere/wt/inner");
    QFile::link(t + "/work/plain", t + "/plainlink");

    const QSet<QString> accepted{t + "/work", t + "/repo", t + "/own/src", t + "/elsewhere/other/", t + "/gone"};
    struct Case {
        const char *folder;
        bool listed; // what git says of the worktree it claims
        bool trusted;
    };
    const Case cases[] = {
        {"/work/plain/sub", false, true},
        {"/plainlink", false, true},
        {"/work", false, true},
        {"/work/clone", false, false},
        {"/work/clone/src", false, false},
        {"/work/garbage", false, false},
        {"/work/emptygit", false, false},
        {"/work/archive", false, false},
        {"/par/archive", false, false},
        {"/repo/src/deep", false, true},
        {"/repo/vendor/lib", false, false},
        {"/repo/mod", false, false},
        {"/own", false, false},
        {"/own/src/deep", false, true},
        {"/elsewhere/wt/inner", false, false},
        {"/elsewhere/wt/inner", true, true},
        {"/elsewhere/other", false, false},
        {"/gone", false, false},
        {"/work/gone", false, false},
    };
    for (const Case &c : cases) {
        const ClaudeTrust::Place place = ClaudeTrust::place(t + c.folder);
        EXPECT_EQ(ClaudeTrust::covers(accepted, place, c.listed, false), c.trusted) << c.folder << " listed " << c.listed;
    }
    // Asked about itself, never about the checkout its ".git" names.
    EXPECT_EQ(ClaudeTrust::recordFolder(ClaudeTrust::place(t + "/par/archive"), false), t + "/par/archive");
    EXPECT_TRUE(ClaudeTrust::covers({"/"}, ClaudeTrust::place(t + "/work/plain/sub"), false, false));
    EXPECT_FALSE(ClaudeTrust::covers({"/"}, ClaudeTrust::place(t + "/work/clone"), false, false));
    EXPECT_TRUE(ClaudeTrust::acceptedFolders(R"({"projects": {"/x/": {"hasTrustDialogAccepted": true}}})")->contains("/x/"));
}

// Where the answer is kept: the checkout's top, the main checkout only for a worktree git
// lists, the folder itself outside git; a ".git" file's claim is read, never taken.
TEST(ClaudeTrust, PlacesOfCheckoutsAndWorktrees)
{
    GitRepo repo;
    repo.write("src/deep/file.txt", "x");
    QTemporaryDir elsewhere;
    const QString worktree = elsewhere.path() + QStringLiteral("/wt");
    bool ok = false;
    repo.git({"worktree", "add", "-q", "-b", "side", worktree}, &ok);
    ASSERT_TRUE(ok);
    QDir().mkpath(worktree + "/inner");
    QDir().mkpath(elsewhere.path() + "/plain/sub");
    put(elsewhere.path() + "/forged/.git", "gitdir: fakegit\n");
    put(elsewhere.path() + "/forged/fakegit/commondir", (repo.path() + "/.git\n").toUtf8());

    const ClaudeTrust::Place deep = ClaudeTrust::place(repo.filePath("src/deep"));
    EXPECT_EQ(deep.top, repo.path());
    EXPECT_TRUE(deep.claimedMain.isEmpty());
    EXPECT_EQ(ClaudeTrust::recordFolder(deep, false), repo.path());
    const ClaudeTrust::Place inner = ClaudeTrust::place(worktree + "/inner/");
    EXPECT_EQ(inner.folder, worktree + "/inner");
    EXPECT_EQ(inner.top, worktree);
    EXPECT_EQ(inner.claimedMain, repo.path());
    EXPECT_EQ(inner.commonDir, repo.path() + "/.git");
    EXPECT_EQ(ClaudeTrust::recordFolder(inner, true), repo.path());
    EXPECT_EQ(ClaudeTrust::recordFolder(inner, false), worktree);
    const ClaudeTrust::Place forged = ClaudeTrust::place(elsewhere.path() + "/forged");
    EXPECT_EQ(forged.claimedMain, repo.path());
    EXPECT_NE(forged.claim, inner.claim);
    EXPECT_EQ(ClaudeTrust::recordFolder(forged, false), elsewhere.path() + "/forged");
    const ClaudeTrust::Place plain = ClaudeTrust::place(elsewhere.path() + "/plain/sub");
    EXPECT_TRUE(plain.top.isEmpty());
    EXPECT_EQ(ClaudeTrust::recordFolder(plain, false), elsewhere.path() + "/plain/sub");
    const ClaudeTrust::Place gone = ClaudeTrust::place(elsewhere.path() + "/gone/");
    EXPECT_FALSE(gone.there);
    EXPECT_EQ(gone.folder, elsewhere.path() + "/gone");
}

// Each case seen with the pinned claude started under a trusted parent: it asks again only where
// the folder's own ".claude/settings.json" allows tools or adds folders, or a remote server of a
// ".mcp.json" at or above it takes its headers from a command that nothing turns off.
TEST(ClaudeTrust, WhatOfAFoldersOwnSettingsPreApproves)
{
    const QByteArray headers = R"({"mcpServers":{"h":{"type":"http","url":"http://x/mcp","headersHelper":"echo {}"}}})";
    struct Case {
        const char *name;
        QByteArray settings;
        QList<QByteArray> mcp;
        QSet<QString> disabled;
        bool preApproves;
    };
    const Case cases[] = {
        {"allow rules", R"j({"permissions":{"allow":["Bash(ls:*)"]}})j", {}, {}, true},
        {"added folders", R"j({"permissions":{"additionalDirectories":["/tmp"]}})j", {}, {}, true},
        {"an empty allow list", R"j({"permissions":{"allow":[]}})j", {}, {}, false},
        {"no added folder", R"j({"permissions":{"additionalDirectories":[]}})j", {}, {}, false},
        {"deny and ask rules", R"j({"permissions":{"deny":["Bash"],"ask":["Read"],"defaultMode":"acceptEdits"}})j", {}, {}, false},
        {"hooks, a helper and servers turned on",
         R"j({"hooks":{"Stop":[]},"apiKeyHelper":"echo k","otelHeadersHelper":"echo h","enableAllProjectMcpServers":true})j", {}, {},
         false},
        {"no settings", "", {}, {}, false},
        {"settings that do not parse", R"j({"permissions":{"allow":["Read"])j", {}, {}, false},
        {"a header command", "", {headers}, {}, true},
        {"one above", "", {"", "", headers}, {}, true},
        {"turned off", "", {headers}, {"h"}, false},
        {"sse and ws too", "", {R"j({"mcpServers":{"s":{"type":"sse","url":"u","headersHelper":"a"},"w":{"type":"ws","url":"u","headersHelper":"a"}}})j"}, {"s"}, true},
        {"a local server's", "", {R"j({"mcpServers":{"l":{"command":"true","headersHelper":"echo {}"}}})j"}, {}, false},
        {"one claude skips", "", {R"j({"mcpServers":{"n":{"url":"http://x","headersHelper":"echo {}"}}})j"}, {}, false},
        {"an empty one", "", {R"j({"mcpServers":{"e":{"type":"http","url":"u","headersHelper":""}}})j"}, {}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ClaudeTrust::preApproves(c.settings, ClaudeTrust::projectServers(c.mcp), c.disabled), c.preApproves) << c.name;
}

// Such a folder is covered by its record's own entry alone, as the pinned claude decides: a plain
// folder by its own, a checkout's folder by its top's, a listed worktree by its main checkout's;
// never by a folder above the record, nor by an entry between the top and the folder.
TEST(ClaudeTrust, AFolderThatPreApprovesIsCoveredByItsRecordsOwnEntryAlone)
{
    QTemporaryDir root;
    const QString t = QFileInfo(root.path()).canonicalFilePath();
    for (const char *folder : {"/code/plain/deep", "/own/src/deep", "/elsewhere/wt"})
        QDir().mkpath(t + folder);
    put(t + "/own/.git/HEAD", "ref: refs/heads/main\n");
    put(t + "/elsewhere/wt/.git", ("gitdir: " + t + "/own/.git/worktrees/wt\n").toUtf8());
    put(t + "/own/.git/worktrees/wt/commondir", "../..\n");
    struct Case {
        const char *folder;
        QSet<QString> accepted;
        bool listed;
        bool covered;
        bool ownEntry;
    };
    const Case cases[] = {
        {"/code/plain", {"/code"}, false, false, false},
        {"/code/plain/deep", {"/code/plain"}, false, false, false},
        {"/code/plain", {"/code", "/code/plain"}, false, true, true},
        {"/own/src/deep", {"/own"}, false, true, true},
        {"/own/src", {"/own/src"}, false, false, false},
        {"/elsewhere/wt", {"/own"}, true, true, true},
        {"/elsewhere/wt", {"/own"}, false, false, false},
    };
    for (const Case &c : cases) {
        QSet<QString> accepted;
        for (const QString &folder : c.accepted)
            accepted.insert(t + folder);
        const ClaudeTrust::Place place = ClaudeTrust::place(t + c.folder);
        EXPECT_EQ(ClaudeTrust::covers(accepted, place, c.listed, true), c.covered) << c.folder;
        EXPECT_EQ(ClaudeTrust::ownEntry(accepted, place, c.listed), c.ownEntry) << c.folder;
    }
}

// The servers of the ".mcp.json" files from the folder up, as claude takes them, and where each
// stands: a file that turns it off wins, then one that turns it (or all) on; else claude asks.
TEST(ClaudeTrust, WhereAProjectsServersStand)
{
    const ClaudeTrust::ProjectServers servers = ClaudeTrust::projectServers(
        {R"j({"mcpServers":{"b":{"command":"x"},"a":{"type":"stdio","command":"y"},"skipped":{"args":[]}}})j", "not json",
         R"j({"mcpServers":{"a":{"type":"http","url":"u","headersHelper":"h"},"c":{"type":"sse","url":"u"},"d":{"type":"grpc","url":"u"}}})j"});
    EXPECT_EQ(servers.names, (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(servers.headerCommands.isEmpty()) << "the nearest declaration of a name counts";

    ClaudeTrust::ServerChoices choices = ClaudeTrust::serverChoices(R"j({"enabledMcpjsonServers":["a","c",1],"disabledMcpjsonServers":["c"]})j");
    EXPECT_EQ(choices.enabled, (QSet<QString>{"a", "c"}));
    EXPECT_EQ(ClaudeTrust::standing("a", choices), ClaudeTrust::ServerStanding::on);
    EXPECT_EQ(ClaudeTrust::standing("b", choices), ClaudeTrust::ServerStanding::asked);
    EXPECT_EQ(ClaudeTrust::standing("c", choices), ClaudeTrust::ServerStanding::off);
    choices += ClaudeTrust::serverChoices(R"j({"enableAllProjectMcpServers":true})j");
    EXPECT_EQ(ClaudeTrust::standing("b", choices), ClaudeTrust::ServerStanding::on);
    EXPECT_EQ(ClaudeTrust::standing("c", choices), ClaudeTrust::ServerStanding::off);
    EXPECT_EQ(ClaudeTrust::serverChoices("[1]"), ClaudeTrust::ServerChoices{});

    // The state's entries say it too, the last "projects" counting.
    const auto read = ClaudeTrust::projects(
        R"j({"projects":{"/x":{"enabledMcpjsonServers":["a"]}},"projects":{"/y":{"hasTrustDialogAccepted":true,"disabledMcpjsonServers":["b"],"enableAllProjectMcpServers":true},"/z":{"allowedTools":[]}}})j");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->accepted, QSet<QString>{"/y"});
    EXPECT_EQ(read->choices.keys(), QList<QString>{"/y"});
    EXPECT_EQ(read->choices.value("/y"), (ClaudeTrust::ServerChoices{{}, {"b"}, true}));
}

// The answer as claude writes it into the folder's local settings (each written by the pinned
// claude: "use" and "use all" add to the enabled list, "use all" sets the switch, "without" adds
// to the disabled one), and into a file that has more, every other byte as it was.
TEST(ClaudeTrust, AServerAnswerIsWrittenAsClaudeWritesIt)
{
    using A = ClaudeTrust::ServerAnswer;
    struct Case {
        const char *name;
        QByteArray settings;
        QStringList names;
        A answer;
        QByteArray expected;
    };
    const QByteArray own = "{\n  \"permissions\": {\n    \"allow\": []\n  },\n  \"enabledMcpjsonServers\": [\n    \"a\"\n  ],\n"
                           "  \"enableAllProjectMcpServers\": false\n}\n";
    const Case cases[] = {
        {"use, no file", "", {"x"}, A::use, "{\n  \"enabledMcpjsonServers\": [\n    \"x\"\n  ]\n}\n"},
        {"use all, no file", "", {"x"}, A::useAll,
         "{\n  \"enabledMcpjsonServers\": [\n    \"x\"\n  ],\n  \"enableAllProjectMcpServers\": true\n}\n"},
        {"without, two", "{}\n", {"x", "y"}, A::without, "{\n  \"disabledMcpjsonServers\": [\n    \"x\",\n    \"y\"\n  ]\n}\n"},
        {"added to a list", own, {"b"}, A::use,
         "{\n  \"permissions\": {\n    \"allow\": []\n  },\n  \"enabledMcpjsonServers\": [\n    \"a\",\n    \"b\"\n  ],\n"
         "  \"enableAllProjectMcpServers\": false\n}\n"},
        {"all switched on", own, {"a"}, A::useAll,
         "{\n  \"permissions\": {\n    \"allow\": []\n  },\n  \"enabledMcpjsonServers\": [\n    \"a\"\n  ],\n"
         "  \"enableAllProjectMcpServers\": true\n}\n"},
        {"one line", R"j({"disabledMcpjsonServers":[],"env":{"A":"1"}})j", {"q\""}, A::without,
         R"j({"disabledMcpjsonServers":["q\""],"env":{"A":"1"}})j"},
        {"a new list on one line", R"j({"env":{}})j", {"x"}, A::use, R"j({"env":{},"enabledMcpjsonServers":["x"]})j"},
    };
    for (const Case &c : cases) {
        const auto edited = ClaudeTrust::withServerAnswer(c.settings, c.names, c.answer);
        ASSERT_TRUE(edited) << c.name;
        EXPECT_EQ(*edited, c.expected) << c.name << "\n" << edited->toStdString();
    }
    for (const char *refused : {"[1]", "{\"enabledMcpjsonServers\": \"x\"}", "{\"a\": 1", "{\"a\": 1} x"})
        EXPECT_EQ(ClaudeTrust::withServerAnswer(refused, {"x"}, A::use), std::nullopt) << refused;
}

// The user's yes to claude's bypass warning, kept as its terminal keeps it: one member set,
// every other byte of the user's settings as it was.
TEST(ClaudeTrust, BypassAcceptedIsOneMemberOfTheUsersSettings)
{
    const struct {
        const char *name;
        QByteArray settings;
        QByteArray expected;
    } cases[] = {
        {"no file", "", "{\n  \"skipDangerousModePermissionPrompt\": true\n}\n"},
        {"the mode it warns of", "{\n    \"permissions\": {\n        \"defaultMode\": \"bypassPermissions\"\n    }\n}\n",
         "{\n    \"permissions\": {\n        \"defaultMode\": \"bypassPermissions\"\n    },\n"
         "    \"skipDangerousModePermissionPrompt\": true\n}\n"},
        {"said no before", R"({"skipDangerousModePermissionPrompt":false,"model":"opus"})",
         R"({"skipDangerousModePermissionPrompt":true,"model":"opus"})"},
    };
    for (const auto &c : cases) {
        const auto edited = ClaudeTrust::withBypassAccepted(c.settings);
        ASSERT_TRUE(edited) << c.name;
        EXPECT_EQ(*edited, c.expected) << c.name << "\n" << edited->toStdString();
    }
    for (const char *refused : {"[1]", "{\"a\": 1", "{\"a\": 1} x"})
        EXPECT_EQ(ClaudeTrust::withBypassAccepted(refused), std::nullopt) << refused;
}

} // namespace
} // namespace kavrit::test
