/*
 * Checks against real folders on disk which build, test and run commands are detected, when a Node
 * install is put before a command, and the exact text of the project context. The context arrives
 * through a future, so those checks wait for it to finish before reading the result.
 */
#include "app/services/orchestrator/RevozevProject.h"

#include "tests/support/GitRepo.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDir>

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

TEST(RevozevProject, CommandsFromTheFolder)
{
    GitRepo repo(true);
    EXPECT_EQ(detectRevozevCommands(repo.path()), RevozevCommands{});
    repo.write("build.sh", "#!/bin/sh\n");
    repo.write("package.json", R"({"scripts":{"build":"tsc","test":"vitest","dev":"vite"}})");
    // build.sh wins over the "build" script in package.json; test and dev have no such file here
    // and fall back to npm.
    EXPECT_EQ(detectRevozevCommands(repo.path()), (RevozevCommands{"./build.sh", "npm run test", "npm run dev"}));

    repo.write("pnpm-lock.yaml", "");
    // The lock file is empty: its presence alone selects pnpm.
    EXPECT_EQ(withNodeInstall("make", repo.path()), "pnpm install && make");
    // An empty node_modules/.bin is enough to drop the install step.
    QDir().mkpath(repo.filePath("node_modules/.bin"));
    EXPECT_EQ(withNodeInstall("make", repo.path()), "make");
}

TEST(RevozevProject, ContextOfARealRepository)
{
    GitRepo repo(true);
    repo.write("CLAUDE.md", "Use tabs.\n");
    repo.write("AGENTS.md", "Be brief.");
    // Only main.cpp is committed, so the file count is 1, yet both uncommitted convention files
    // are still quoted.
    repo.commitFile("src/main.cpp", "int main() {}\n", "First commit");
    QFuture<QString> future = revozevProjectContext(repo.path(), "Keep zones small");
    ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }));
    const QString hash = repo.git({"log", "--format=%h", "-1"});
    // File text is kept untrimmed: the newline ending CLAUDE.md adds to the two separators, giving
    // three in a row.
    EXPECT_EQ(future.result(), "Repository: " + repo.path() + "\nFiles (1 total):\nsrc/main.cpp"
                                   "\n\nCLAUDE.md (project conventions):\nUse tabs.\n"
                                   "\n\nAGENTS.md (project conventions):\nBe brief."
                                   "\n\nRecent commits:\n" + hash + " First commit\n"
                                   "\n\nLessons from previous Revozev runs on this repository:\nKeep zones small");

    // Not a repository: no files, no commits, still a context.
    TempHome elsewhere;
    QDir().mkpath(elsewhere.path("plain"));
    // With no lessons passed, their heading is left out too.
    QFuture<QString> plain = revozevProjectContext(elsewhere.path("plain"), {});
    ASSERT_TRUE(waitUntil([&] { return plain.isFinished(); }));
    EXPECT_EQ(plain.result(), "Repository: " + elsewhere.path("plain") + "\nFiles (0 total):\n");
}

} // namespace
} // namespace kavrit::test
