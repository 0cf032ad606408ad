#pragma once

#include "app/services/git/GitRunner.h"
#include "core/git/Worktree.h"
#include "core/shell/SessionModels.h"
#include "tests/support/GitRepo.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <optional>

namespace kavrit::test {

// A repository with a project around it and a folder for its worktrees, all in temporary
// folders that go with the fixture.
struct WorktreeRepo {
    GitRepo repo;
    QTemporaryDir trees;
    Project project;

    WorktreeRepo()
    {
        project.id = QUuid::createUuid();
        project.name = QStringLiteral("demo");
        project.path = repo.path();
    }

    QString treePath(const QString &leaf) const { return trees.filePath(leaf); }

    // Adds a worktree on a new branch from main; its folder.
    QString addWorktree(const QString &branch, const QString &leaf)
    {
        const QString path = treePath(leaf);
        bool ok = false;
        repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"), branch,
                  path, QStringLiteral("main")},
                 &ok);
        EXPECT_TRUE(ok);
        return path;
    }

    WorktreePlan plan(const QString &branch, const QString &leaf, const QStringList &files = {},
                      const QStringList &setup = {}) const
    {
        WorktreePlan p;
        p.branch = branch;
        p.path = treePath(leaf);
        p.baseBranch = QStringLiteral("main");
        p.filesToCopy = files;
        p.setupCommands = setup;
        return p;
    }
};

inline Git::Output gitIn(const QString &folder, const QStringList &args) { return Git::runSync(args, folder); }

// A project folder with a parent of its own, where its worktrees would go, so a test can
// take that place: "proj" in a temporary folder, a repository with one commit on "main"
// unless `repository` is false.
struct PlacedProject {
    QTemporaryDir parent;
    Project project;

    explicit PlacedProject(bool repository = true)
    {
        project.id = QUuid::createUuid();
        project.name = QStringLiteral("proj");
        project.path = parent.filePath(project.name);
        QDir().mkpath(project.path);
        if (!repository)
            return;
        for (const QStringList &args : {QStringList{QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"),
                                                    QStringLiteral("main")},
                                        QStringList{QStringLiteral("config"), QStringLiteral("user.name"),
                                                    QStringLiteral("Kavrit Test")},
                                        QStringList{QStringLiteral("config"), QStringLiteral("user.email"),
                                                    QStringLiteral("test@kavrit.invalid")},
                                        QStringList{QStringLiteral("commit"), QStringLiteral("-q"),
                                                    QStringLiteral("--allow-empty"), QStringLiteral("-m"),
                                                    QStringLiteral("initial")}})
            EXPECT_EQ(gitIn(project.path, args).status, 0) << args.join(u' ').toStdString();
    }
    // Where the worktrees go: a file takes its place, which stops root as well as anyone.
    QString worktreesPlace() const { return parent.filePath(Worktree::containerDirectoryName); }
    bool takePlace() const { return writeFile(worktreesPlace(), "not a folder\n"); }
    QStringList branches() const
    {
        return gitIn(project.path, {QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname:short)"),
                                    QStringLiteral("refs/heads")})
            .text.split(u'\n', Qt::SkipEmptyParts);
    }
};

inline void commitIn(const QString &folder, const QString &file, const QByteArray &content,
                     const QString &message = QStringLiteral("change"))
{
    ASSERT_TRUE(writeFile(QDir(folder).filePath(file), content));
    ASSERT_EQ(gitIn(folder, {QStringLiteral("add"), QStringLiteral("--"), file}).status, 0);
    ASSERT_EQ(gitIn(folder, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message}).status, 0);
}

inline bool isMerging(const QString &folder)
{
    return gitIn(folder, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                          QStringLiteral("MERGE_HEAD")})
               .status == 0;
}

// Git knows no one to commit as in the repository: no name or email set, and none it may guess.
inline void forgetIdentity(const QString &repository)
{
    gitIn(repository, {QStringLiteral("config"), QStringLiteral("--unset"), QStringLiteral("user.name")});
    gitIn(repository, {QStringLiteral("config"), QStringLiteral("--unset"), QStringLiteral("user.email")});
    gitIn(repository, {QStringLiteral("config"), QStringLiteral("user.useConfigOnly"), QStringLiteral("true")});
}

inline void setIdentity(const QString &repository)
{
    gitIn(repository, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Kavrit Test")});
    gitIn(repository, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("test@kavrit.invalid")});
}

// Waits for a future that continues on the GUI thread and returns its value.
template <typename T>
T await(QFuture<T> future)
{
    EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }));
    return future.result();
}

inline void await(QFuture<void> future) { EXPECT_TRUE(waitUntil([&] { return future.isFinished(); })); }

// A shell for setup commands that reads no profile: `<shell> -l -c <command>` runs the command
// with the test's own PATH.
inline QString plainShell(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("plain-shell"));
    writeFile(path, "#!/bin/sh\nexec /bin/sh -c \"$3\"\n");
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return path;
}

} // namespace kavrit::test
