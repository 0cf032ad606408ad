/*
 * Checks the order in which saved sessions are planned for restoring, and how one saved session
 * becomes a launch. plan splits sessions into an immediate list and a deferred one, using the
 * selected project and a visibility predicate; prioritizing reorders an existing list of entries.
 * The planner tests use plain names as items, so an expected order can be read directly.
 * restoreLaunch is tested apart from the planner and settles kind, command, title and folder.
 */
#include "core/workspace/RestorableSession.h"
#include "core/workspace/RestorePlanner.h"

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

// Items are names; upper-case first letter means visible.
using Entries = std::vector<RestorePlanner::Entry<QString>>;

std::vector<QString> names(const Entries &entries)
{
    std::vector<QString> out;
    for (const auto &e : entries)
        out.push_back(e.item);
    return out;
}

// Expects a non-empty name, since at(0) needs a first character.
bool visible(const QString &item)
{
    return item.at(0).isUpper();
}

// The hash has no order of its own, so the order of projects in a plan can only come from the list
// passed to plan. The unlisted project has sessions but is left out of the lists on purpose.
class RestorePlannerTest : public ::testing::Test
{
protected:
    QUuid p = QUuid::createUuid(), q = QUuid::createUuid(), unlisted = QUuid::createUuid();
    QHash<QUuid, std::vector<QString>> sessions{
        {p, {"P1", "p2", "P3"}}, {q, {"q1", "Q2"}}, {unlisted, {"U1", "u2"}}};
};

} // namespace

TEST_F(RestorePlannerTest, Groups)
{
    // Without a selection nothing is immediate. Visible items of all listed projects come first,
    // then the hidden ones, and both groups follow the project list and the saved order within a
    // project.
    const auto none = RestorePlanner::plan<QString>({p, q}, sessions, std::nullopt, visible);
    EXPECT_TRUE(none.immediate.empty());
    EXPECT_EQ(names(none.deferred), (std::vector<QString>{"P1", "P3", "Q2", "p2", "q1"}));

    // With q selected, its visible item Q2 is immediate and its hidden q1 leads the deferred list,
    // ahead of even the visible items of p.
    const auto selected = RestorePlanner::plan<QString>({p, q}, sessions, q, visible);
    EXPECT_EQ(names(selected.immediate), (std::vector<QString>{"Q2"}));
    EXPECT_EQ(selected.immediate.front().projectID, q);
    EXPECT_EQ(names(selected.deferred), (std::vector<QString>{"q1", "P1", "P3", "p2"}));

    // A selected project that is not listed is dropped with every other unlisted one.
    const auto stray = RestorePlanner::plan<QString>({p}, sessions, unlisted, visible);
    EXPECT_TRUE(stray.immediate.empty());
    EXPECT_EQ(names(stray.deferred), (std::vector<QString>{"P1", "P3", "p2"}));

    // This project is listed and selected but has no sessions. It adds nothing, and q is still
    // planned as an unselected project.
    const QUuid missing = QUuid::createUuid();
    EXPECT_EQ(names(RestorePlanner::plan<QString>({missing, q}, sessions, missing, visible).deferred),
              (std::vector<QString>{"Q2", "q1"}));
    const auto empty = RestorePlanner::plan<QString>({p, q}, {}, p, visible);
    EXPECT_TRUE(empty.immediate.empty() && empty.deferred.empty());
}

TEST_F(RestorePlannerTest, PredicateAskedOncePerItemAndProjectsOnce)
{
    int asked = 0;
    const auto counted = [&](const QString &item) {
        ++asked;
        return visible(item);
    };
    // p is listed twice but counts once: three items of p and two of q make five predicate calls
    // and five entries. Items of the unlisted project are not asked about.
    const auto plan = RestorePlanner::plan<QString>({p, q, p}, sessions, p, counted);
    EXPECT_EQ(asked, 5);
    EXPECT_EQ(plan.immediate.size() + plan.deferred.size(), 5u);
}

TEST_F(RestorePlannerTest, Prioritizing)
{
    const Entries entries{{p, "a"}, {q, "b"}, {p, "c"}, {q, "d"}};
    // The entries of q move to the front and both groups keep their relative order, so b stays
    // before d and a before c.
    EXPECT_EQ(names(RestorePlanner::prioritizing(entries, q)), (std::vector<QString>{"b", "d", "a", "c"}));
    EXPECT_EQ(RestorePlanner::prioritizing(entries, unlisted), entries);
    const Entries onlyP{{p, "a"}, {p, "c"}};
    EXPECT_EQ(RestorePlanner::prioritizing(onlyP, p), onlyP);
}

TEST(RestoreLaunch, PresetsFoldersAndTitles)
{
    // The custom session carries a worktree folder and the agent does not, so only the custom rows
    // can show the choice between "/wt" and the project's "/p".
    const RestorableSession custom{std::nullopt, SessionKind::custom, "", "run-helper", {}, 13, {}, QUuid::createUuid(),
                                   QStringLiteral("/wt")};
    const RestorableSession agent{std::nullopt, SessionKind::codex, "mine", "codex resume 'x'", {}, 13, {}, {}, {}};
    // A custom session takes command and title from its preset while the preset exists. Without
    // one, the saved command runs under the service kind. The folder is chosen independently of
    // that: the saved worktree if it exists, otherwise the project folder.
    struct Case {
        const char *name;
        RestorableSession saved;
        std::optional<QString> presetCommand;
        bool folderExists;
        RestoreLaunch expected;
    } cases[] = {
        {"preset still there", custom, QStringLiteral("helper --fast"), true,
         {SessionKind::custom, QStringLiteral("helper --fast"), "Helper", "/wt"}},
        {"preset gone: its saved command as a service", custom, std::nullopt, true,
         {SessionKind::service, QStringLiteral("run-helper"), "", "/wt"}},
        {"folder gone: the project's", custom, std::nullopt, false,
         {SessionKind::service, QStringLiteral("run-helper"), "", "/p"}},
        {"an agent keeps its kind, command and title", agent, std::nullopt, false,
         {SessionKind::codex, QStringLiteral("codex resume 'x'"), "mine", "/p"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(restoreLaunch(c.saved, c.presetCommand, "Helper", "/p", c.folderExists), c.expected) << c.name;
}
