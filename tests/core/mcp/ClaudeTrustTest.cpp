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
        EXPECT_EQ(ClaudeTrust::covers(accepted, place, c.listed), c.trusted) << c.folder << " listed " << c.listed;
    }
    // Asked about itself, never about the checkout its ".git" names.
    EXPECT_EQ(ClaudeTrust::recordFolder(ClaudeTrust::place(t + "/par/archive"), false), t + "/par/archive");
    EXPECT_TRUE(ClaudeTrust::covers({"/"}, ClaudeTrust::place(t + "/work/plain/sub"), false));
    EXPECT_FALSE(ClaudeTrust::covers({"/"}, ClaudeTrust::place(t + "/work/clone"), false));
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

} // namespace
} // namespace kavrit::test
