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

// As the pinned claude decides: a folder is trusted when it, or the checkout its answer is
// recorded at, or any folder above either was accepted; false entries below count for nothing.
TEST(ClaudeTrust, WhatTheRecordCovers)
{
    const QSet<QString> accepted = *ClaudeTrust::acceptedFolders(kWritten);
    EXPECT_EQ(accepted, QSet<QString>{"/work/plain/sub"});
    struct Case {
        const char *folder;
        const char *record;
        bool trusted;
    };
    const Case cases[] = {
        {"/work/plain/sub", "/work/plain/sub", true},
        {"/work/plain/sub/deeper/", "/work/plain/sub/deeper", true},
        {"/work/plain", "/work/plain", false},
        {"/work/plain/subway", "/work/plain/subway", false},
        {"/work/repo/src", "/work/repo", false},
        // A linked worktree of an accepted checkout, and a worktree accepted by its own path.
        {"/elsewhere/wt", "/work/plain/sub", true},
        {"/work/plain/sub/wt", "/work/repo", true},
        {"/", "/", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ClaudeTrust::covers(accepted, c.folder, c.record), c.trusted) << c.folder;
    EXPECT_TRUE(ClaudeTrust::covers({"/"}, "/any/folder", "/any"));
}

// The answer is recorded at the top of the checkout, and at the main checkout's top for a
// linked worktree; a folder outside git is its own record.
TEST(ClaudeTrust, RecordFolderOfCheckoutsAndWorktrees)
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

    EXPECT_EQ(ClaudeTrust::recordFolder(repo.path()), repo.path());
    EXPECT_EQ(ClaudeTrust::recordFolder(repo.filePath("src/deep")), repo.path());
    EXPECT_EQ(ClaudeTrust::recordFolder(worktree), repo.path());
    EXPECT_EQ(ClaudeTrust::recordFolder(worktree + "/inner/"), repo.path());
    EXPECT_EQ(ClaudeTrust::recordFolder(elsewhere.path() + "/plain/sub"), elsewhere.path() + "/plain/sub");
    // A ".git" file that names no worktree of a repository: that folder is the checkout.
    QDir().mkpath(elsewhere.path() + "/odd");
    QFile odd(elsewhere.path() + "/odd/.git");
    ASSERT_TRUE(odd.open(QIODevice::WriteOnly));
    odd.write("gitdir: ../nowhere\n");
    odd.close();
    EXPECT_EQ(ClaudeTrust::recordFolder(elsewhere.path() + "/odd"), elsewhere.path() + "/odd");
}

} // namespace
} // namespace kavrit::test
