/*
 * Checks the pure decisions around branches, remotes, pull requests and merges: plain values go
 * in, and a name, a list, a state or a plan comes out, without running git or gh. Many cases set
 * several conditions at once, because what they pin down is which condition wins. Tables hold one
 * input per row and print it on failure where a message is attached. No test depends on another.
 */
#include "core/git/BranchFilter.h"
#include "core/git/GhModel.h"
#include "core/git/Merge.h"
#include "core/git/WorkspaceIntegration.h"

#include "tests/core/git/StringList.h"

#include <gtest/gtest.h>

using namespace kavrit;

using test::strings;

TEST(BranchFilter, FoldsTheQueryAndKeepsTheCurrentBranchFirst)
{
    const QStringList branches = strings({"fix-login", "main", "feature/Éclair"});
    const auto main = std::optional<QString>(QStringLiteral("main"));
    // "main" does not match "ecl" but is still listed first. The query matches "Éclair" because
    // case and accents are folded on both sides.
    EXPECT_EQ(BranchFilter::filter(branches, QStringLiteral("ecl"), main), strings({"main", "feature/Éclair"}));
    EXPECT_EQ(BranchFilter::filter(branches, QStringLiteral("LOGIN"), main), strings({"main", "fix-login"}));
    // An empty query matches everything: the current branch leads and the others follow in sorted
    // order, not in input order.
    EXPECT_EQ(BranchFilter::filter(branches, QString(), main), strings({"main", "feature/Éclair", "fix-login"}));
    // Full-width letters fold to their ordinary forms, so this query finds "fix-login" as well.
    EXPECT_EQ(BranchFilter::filter(branches, QStringLiteral("ＬＯＧＩＮ"), std::nullopt), strings({"fix-login"}));
    EXPECT_EQ(BranchFilter::filter(branches, QStringLiteral("zzz"), std::nullopt), QStringList());
    // The current branch is kept only if it is in the list; "absent" is not, so nothing is added.
    EXPECT_EQ(BranchFilter::filter(branches, QStringLiteral("qq"), QStringLiteral("absent")), QStringList());
    // Names that differ only in case need a fixed order between them, and the capital comes first.
    EXPECT_EQ(BranchFilter::filter(strings({"beta", "alpha", "Alpha"}), QString(), std::nullopt),
              strings({"Alpha", "alpha", "beta"}));
}

TEST(ChangeCount, SumsReadableLines)
{
    // Two files are counted: "a.txt" with 10 and 2, and "logo.png", whose dashes add no lines. The
    // row with "x" and the row without a path are skipped whole, so their numbers do not reach the
    // sums.
    EXPECT_EQ(ChangeCount::total(QStringLiteral("10\t2\ta.txt\n-\t-\tlogo.png\nx\t1\tb.txt\n1\t2\n\n")),
              (DiffStat{2, 10, 2}));
    EXPECT_EQ(ChangeCount::total(QStringLiteral("3\t0\t{old => new}.txt\n")), (DiffStat{1, 3, 0}));
    EXPECT_EQ(ChangeCount::total(QString()), (DiffStat{0, 0, 0}));
    EXPECT_EQ((DiffStat{1, 2, 3} + DiffStat{4, 5, 6}), (DiffStat{5, 7, 9}));
}

TEST(GitRemote, FolderNameOfAddresses)
{
    struct Case {
        const char *address;
        std::optional<QString> name;
    };
    const auto repo = std::optional<QString>(QStringLiteral("repo"));
    // Outer spaces, a query, a fragment, a trailing slash and a lowercase ".git" are removed
    // before the last path part is taken. ".GIT" stays, since the suffix is matched by case. A
    // result that could not serve as a plain folder name, such as "..", one with a backslash or an
    // empty one, gives nullopt.
    const Case cases[] = {
        {"https://github.com/owner/repo.git", repo},
        {"https://github.com/owner/repo/", repo},
        {"https://github.com/owner/repo.git/", repo},
        {"owner/repo.git#readme", repo},
        {"git@github.com:owner/repo.git", repo},
        {"  https://host/owner/repo?tab=1  ", repo},
        {"ssh://git@host:2222/owner/repo", repo},
        {"https://example.com/", QStringLiteral("example.com")},
        {"https://host/owner/Repo.GIT", QStringLiteral("Repo.GIT")},
        {"   ", std::nullopt},
        {"/", std::nullopt},
        {"https://host/owner/..", std::nullopt},
        {"https://host/owner/a\\b", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GitRemote::folderName(QString::fromUtf8(c.address)), c.name) << c.address;
}

TEST(Gh, ReadsPullRequestJson)
{
    const auto pr = Gh::pullRequest(QStringLiteral(R"({"number":42,"title":"Fix","url":"https://x/42"})"));
    ASSERT_TRUE(pr);
    // The JSON has no "state", and the result is then open.
    EXPECT_EQ(*pr, (GhPullRequest{42, QStringLiteral("Fix"), QStringLiteral("https://x/42"), GhPullRequestState::open}));
    struct Case {
        const char *json;
        std::optional<GhPullRequestState> state;
    };
    // State words are read in any case. The draft flag matters only for an open request, so a
    // closed draft stays closed, and it must be a real boolean: the string "true" is ignored. The
    // number must be a whole JSON number, so "1" in quotes and 1.5 reject the entire object.
    const Case cases[] = {
        {R"({"number":1,"title":"t","url":"u","state":"merged"})", GhPullRequestState::merged},
        {R"({"number":1,"title":"t","url":"u","state":"CLOSED","isDraft":true})", GhPullRequestState::closed},
        {R"({"number":1,"title":"t","url":"u","state":"OPEN","isDraft":true})", GhPullRequestState::draft},
        {R"({"number":1,"title":"t","url":"u","state":"OPEN","isDraft":"true"})", GhPullRequestState::open},
        {R"({})", std::nullopt},
        {R"([1])", std::nullopt},
        {R"({"number":"1","title":"t","url":"u"})", std::nullopt},
        {R"({"number":1.5,"title":"t","url":"u"})", std::nullopt},
        {R"(no pull requests found)", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto read = Gh::pullRequest(QString::fromUtf8(c.json));
        EXPECT_EQ(read.has_value(), c.state.has_value()) << c.json;
        // Both sides are tested before being dereferenced; a mismatch has already been reported by
        // the line above.
        if (read && c.state) {
            EXPECT_EQ(read->state, *c.state) << c.json;
        }
    }
}

TEST(Gh, CreateArgumentsToolStateAndRepair)
{
    EXPECT_EQ(Gh::createArguments(QString(), QString()), strings({"pr", "create", "--web"}));
    // Each option and its value form one list element, so quotes and line breaks need no escaping,
    // and a body that starts with "-" cannot be taken for an option. Empty values leave their
    // option out.
    EXPECT_EQ(Gh::createArguments(QStringLiteral("It's \"done\""), QStringLiteral("- a\n- b")),
              strings({"pr", "create", "--web", "--title=It's \"done\"", "--body=- a\n- b"}));
    // 127 is the shell's status for a command it cannot find, so no output is needed. The output
    // is searched too, regardless of case, and it outweighs even a status of 0.
    EXPECT_EQ(Gh::tool(127, QString()), GhTool::missing);
    EXPECT_EQ(Gh::tool(0, QStringLiteral("zsh: Command Not Found: gh")), GhTool::missing);
    EXPECT_EQ(Gh::tool(1, QStringLiteral("No such file or directory")), GhTool::missing);
    EXPECT_EQ(Gh::tool(1, QStringLiteral("You are not logged into any GitHub hosts")), GhTool::notAuthenticated);
    EXPECT_EQ(Gh::tool(0, QString()), GhTool::ready);
    EXPECT_EQ(Gh::repair(MergeReadiness::BlockReason::uncommittedChanges), MergeRepair::reviewChanges);
    EXPECT_EQ(Gh::repair(MergeReadiness::BlockReason::baseHasDiverged), MergeRepair::none);
}

TEST(Merge, ReadinessOutcomeAndTexts)
{
    using R = MergeReadiness::BlockReason;
    const auto b = std::optional<QString>(QStringLiteral("kavrit/fix-login"));
    // The checks run in a fixed order: no branch, then uncommitted changes, then no commits ahead,
    // then a base that has moved on. With 0 ahead and 4 behind, the answer is therefore noCommits
    // and not baseHasDiverged. The ready value carries the number of commits ahead.
    EXPECT_EQ(Merge::readiness(true, 2, 0, std::nullopt), MergeReadiness::blocked(R::detachedHead));
    EXPECT_EQ(Merge::readiness(true, 2, 0, b), MergeReadiness::blocked(R::uncommittedChanges));
    EXPECT_EQ(Merge::readiness(false, 0, 4, b), MergeReadiness::blocked(R::noCommits));
    EXPECT_EQ(Merge::readiness(false, 2, 1, b), MergeReadiness::blocked(R::baseHasDiverged));
    EXPECT_EQ(Merge::readiness(false, 2, 0, b), MergeReadiness::ready(2));

    // The first flag decides alone when false, and the second when true. Only a merge that started
    // and failed looks at the third, which tells a stuck conflict from one rolled back.
    EXPECT_EQ(Merge::outcome(false, true, true), MergeOutcome::notStarted);
    EXPECT_EQ(Merge::outcome(true, true, true), MergeOutcome::merged);
    EXPECT_EQ(Merge::outcome(true, false, true), MergeOutcome::conflictStuck);
    EXPECT_EQ(Merge::outcome(true, false, false), MergeOutcome::conflictRolledBack);

    // A single commit lends its own subject as the title. With several, the title comes from the
    // branch name: "kavrit/fix-login" loses its prefix and its hyphen becomes a space.
    EXPECT_EQ(Merge::prTitle(strings({"a", "b"}), *b), QStringLiteral("fix login"));
    EXPECT_EQ(Merge::prTitle(strings({"Add login form"}), *b), QStringLiteral("Add login form"));
    EXPECT_EQ(Merge::prBody(strings({"a", "b"}), QStringLiteral("Login")), QStringLiteral("Login\n\n- a\n- b"));
    EXPECT_EQ(Merge::prBody(strings({"a", "b"}), std::nullopt), QStringLiteral("- a\n- b"));
    // With no commits the heading keeps one newline after it, and with no heading either the body
    // is empty.
    EXPECT_EQ(Merge::prBody({}, QStringLiteral("Login")), QStringLiteral("Login\n"));
    EXPECT_EQ(Merge::prBody({}, QString()), QString());
}

// What was in the way of a refused merge, read from the folder, not from git's words.
TEST(Merge, RefusalNamesTheFilesInTheWay)
{
    using Kind = MergeRefusal::Kind;
    // These are the paths the branch touches; a local file counts as in the way only if it is
    // among them. When changed and untracked files both collide, only the changed ones are
    // reported, as the second row shows.
    const QStringList branch = strings({"notes.txt", "src/a.c", "README.md"});
    struct Case {
        int status;
        QStringList conflicted, changedHere, untrackedHere;
        MergeRefusal expected;
    };
    const Case cases[] = {
        // Conflicts come first: the merge got that far.
        {1, strings({"src/a.c"}), strings({"README.md"}), {}, {Kind::conflicts, strings({"src/a.c"})}},
        // Only local changes the branch touches are in the way, in the folder's order.
        {2, {}, strings({"other.txt", "README.md", "src/a.c"}), strings({"notes.txt"}),
         {Kind::localChanges, strings({"README.md", "src/a.c"})}},
        {2, {}, strings({"other.txt"}), strings({"scratch.txt", "notes.txt"}), {Kind::untrackedFiles, strings({"notes.txt"})}},
        {2, {}, strings({"other.txt"}), strings({"scratch.txt"}), {Kind::other, {}}},
        // A fatal error (no identity, say) is not blamed on the files that happen to be there.
        {128, {}, strings({"README.md"}), strings({"notes.txt"}), {Kind::other, {}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Merge::refusal(c.status, c.conflicted, c.changedHere, c.untrackedHere, branch), c.expected);
}

TEST(WorkspaceIntegration, PlanAndCommitSubject)
{
    using namespace WorkspaceIntegration;
    const auto b = std::optional<QString>(QStringLiteral("kavrit/fix-login-form"));
    // Obstacles are tested in order: a detached head hides a conflicted worktree, which in turn
    // hides a merge under way in the base.
    EXPECT_EQ(plan(std::nullopt, true, 1, 0, true, true), Plan::blocked(Obstacle::detachedHead));
    EXPECT_EQ(plan(b, false, 1, 0, true, true), Plan::blocked(Obstacle::worktreeConflicted));
    EXPECT_EQ(plan(b, false, 1, 0, true, false), Plan::blocked(Obstacle::baseIsMerging));
    // Uncommitted work is enough even with 0 commits ahead, because the commit step creates one.
    // Being 2 behind adds the catch-up step, which has to come before the merge.
    EXPECT_EQ(plan(b, true, 0, 2, false, false), Plan::run({Step::commit, Step::catchUpWithBase, Step::merge}));
    EXPECT_EQ(plan(b, false, 3, 0, false, false), Plan::run({Step::merge}));
    // A clean branch with nothing ahead has nothing to bring in, however far behind it is.
    EXPECT_EQ(plan(b, false, 0, 5, false, false), Plan::blocked(Obstacle::nothingToIntegrate));
    EXPECT_EQ(plan(b, false, 1, 1, false, false), Plan::run({Step::catchUpWithBase, Step::merge}));

    EXPECT_EQ(commitSubject(QStringLiteral("   "), *b), QStringLiteral("fix login form"));
    EXPECT_EQ(commitSubject(QStringLiteral("  Login form  "), *b), QStringLiteral("Login form"));
    // The third value does not make a loss by itself: 3 there still counts as empty, while 1 in
    // the second place does not.
    EXPECT_TRUE((Loss{0, 0, 3, {}}).isEmpty());
    EXPECT_FALSE((Loss{0, 1, std::nullopt, {}}).isEmpty());
}
