#include "core/workspace/PaneEdits.h"

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

QUuid uuid(int n)
{
    return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

PaneNode leaf(int n, std::optional<int> content = std::nullopt)
{
    return PaneNode::leaf(uuid(n), content ? std::optional<QUuid>(uuid(*content)) : std::nullopt);
}

PaneNode split(int id, PaneAxis axis, std::vector<PaneNode> children)
{
    const std::vector<double> shares(children.size(), 1.0 / double(children.size()));
    return PaneNode::split(uuid(id), axis, std::move(children), shares);
}

int number(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).right(12).toInt();
}

// Leaf -> content, in tree order; 0 for an empty leaf.
std::vector<std::pair<int, int>> shown(const PaneNode &tree)
{
    std::vector<std::pair<int, int>> out;
    for (const QUuid &id : tree.leafIDs()) {
        const auto content = tree.contentID(id);
        out.emplace_back(number(id), content ? number(*content) : 0);
    }
    return out;
}

} // namespace

TEST(PaneEdits, PlacingSwapsWithTheLeafThatShowedTheContent)
{
    const PaneNode tree = split(10, PaneAxis::horizontal, {leaf(1, 101), leaf(2, 102), leaf(3)});
    struct Case {
        const char *name;
        int content;
        int leaf;
        std::optional<std::vector<std::pair<int, int>>> expected;
    } cases[] = {
        {"into an occupied leaf: the two swap", 101, 2, {{{1, 102}, {2, 101}, {3, 0}}}},
        {"into an empty leaf: the old leaf empties", 101, 3, {{{1, 0}, {2, 102}, {3, 101}}}},
        {"new content replaces the target's", 105, 1, {{{1, 105}, {2, 102}, {3, 0}}}},
        {"already there", 102, 2, std::nullopt},
        {"a leaf of another tree", 101, 9, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto placed = PaneEdits::placing(tree, uuid(c.content), uuid(c.leaf));
        ASSERT_EQ(placed.has_value(), c.expected.has_value()) << c.name;
        if (placed) {
            EXPECT_EQ(shown(*placed), *c.expected) << c.name;
        }
    }
}

TEST(PaneEdits, DroppingOnTheMiddleSwapsAndOnAnEdgeInsertsBesideAnOccupiedLeaf)
{
    const PaneNode tree = split(10, PaneAxis::horizontal, {leaf(1, 101), leaf(2, 102), leaf(3)});
    const QUuid fresh = uuid(50);

    // The middle of an occupied pane swaps the two sessions instead of dropping one.
    const auto middle = PaneEdits::dropping(tree, uuid(101), uuid(2), PaneDropZone::center, fresh);
    ASSERT_TRUE(middle);
    EXPECT_EQ(shown(middle->tree), (std::vector<std::pair<int, int>>{{1, 102}, {2, 101}, {3, 0}}));
    EXPECT_EQ(middle->focus, uuid(2));

    // An edge of an empty pane fills it: no new split, the old pane goes.
    const auto empty = PaneEdits::dropping(tree, uuid(101), uuid(3), PaneDropZone::bottom, fresh);
    ASSERT_TRUE(empty);
    EXPECT_EQ(shown(empty->tree), (std::vector<std::pair<int, int>>{{2, 102}, {3, 101}}));
    EXPECT_EQ(empty->focus, uuid(3));

    // The leading edge of an occupied pane puts a new pane before it.
    const auto leading = PaneEdits::dropping(tree, uuid(101), uuid(2), PaneDropZone::leading, fresh);
    ASSERT_TRUE(leading);
    EXPECT_EQ(shown(leading->tree), (std::vector<std::pair<int, int>>{{50, 101}, {2, 102}, {3, 0}}));
    EXPECT_EQ(leading->focus, fresh);

    // The bottom edge splits the pane across, the new pane after it.
    const auto bottom = PaneEdits::dropping(leaf(1, 101), uuid(102), uuid(1), PaneDropZone::bottom, fresh);
    ASSERT_TRUE(bottom);
    EXPECT_EQ(bottom->tree.axis(), PaneAxis::vertical);
    EXPECT_EQ(shown(bottom->tree), (std::vector<std::pair<int, int>>{{1, 101}, {50, 102}}));

    // Its own edge, or a leaf of another tree, changes nothing.
    EXPECT_FALSE(PaneEdits::dropping(tree, uuid(101), uuid(1), PaneDropZone::trailing, fresh));
    EXPECT_FALSE(PaneEdits::dropping(tree, uuid(101), uuid(9), PaneDropZone::top, fresh));
}

TEST(PaneEdits, NewContentSplitsTheFocusedLeafElseTheLargestThatFits)
{
    const PaneNode one = leaf(1, 101);
    // The area is not known yet (no window laid out): the focused pane is split side by side,
    // never replaced.
    const auto early = PaneEdits::splitForNewContent(one, uuid(1), QSizeF());
    ASSERT_TRUE(early);
    EXPECT_EQ(early->tree.axis(), PaneAxis::horizontal);
    EXPECT_EQ(early->tree.contentID(uuid(1)), uuid(101));
    EXPECT_FALSE(early->tree.contentID(early->leaf));

    // Too narrow to halve side by side: one above the other.
    const auto narrow = PaneEdits::splitForNewContent(one, uuid(1), QSizeF(700, 800));
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->tree.axis(), PaneAxis::vertical);

    // The focused leaf is too small: the larger other leaf of two equal ones in tree order.
    const PaneNode three = split(10, PaneAxis::horizontal,
                                 {leaf(1, 101), split(11, PaneAxis::vertical, {leaf(2, 102), leaf(3, 103)})});
    const auto other = PaneEdits::splitForNewContent(three, uuid(2), QSizeF(1000, 300));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->tree.leafIDs().size(), 4u);
    EXPECT_EQ(other->tree.leafIDs().at(1), other->leaf);   // beside leaf 1, the only one that fits

    EXPECT_FALSE(PaneEdits::splitForNewContent(one, uuid(1), QSizeF(500, 200)));
    EXPECT_FALSE(PaneEdits::splitForNewContent(one, uuid(9), QSizeF(1600, 900)));
}

TEST(PaneEdits, RemovingTheLastLeafLeavesAFreshEmptyOne)
{
    const PaneNode last = PaneEdits::removingLeaf(leaf(1, 101), uuid(1));
    EXPECT_TRUE(last.isLeaf());
    EXPECT_NE(last.id(), uuid(1));
    EXPECT_FALSE(last.sessionID());

    const PaneNode tree = split(10, PaneAxis::horizontal, {leaf(1), leaf(2, 102), leaf(3)});
    EXPECT_EQ(shown(PaneEdits::removingLeaf(tree, uuid(2))), (std::vector<std::pair<int, int>>{{1, 0}, {3, 0}}));
    EXPECT_EQ(shown(PaneEdits::withoutEmptyLeaves(tree)), (std::vector<std::pair<int, int>>{{2, 102}}));
    EXPECT_EQ(shown(PaneEdits::withoutEmptyLeaves(split(10, PaneAxis::horizontal, {leaf(1), leaf(2)}))).size(), 1u);
}

TEST(PaneEdits, ALayoutIsFilledInLeafOrderWhileLeavesAreLeft)
{
    const PaneNode layout = split(10, PaneAxis::horizontal, {leaf(1, 101), leaf(2), leaf(3)});
    const PaneNode filled = PaneEdits::filledLayout(layout, {uuid(201), uuid(202), uuid(201), uuid(203), uuid(204)});
    EXPECT_EQ(filled.contentIDs(), (std::vector<QUuid>{uuid(201), uuid(202), uuid(203)}));
    // Same shape and shares, new ids.
    EXPECT_EQ(filled.fractions(), layout.fractions());
    EXPECT_NE(filled.id(), layout.id());
    EXPECT_EQ(PaneEdits::filledLayout(layout, {}).contentIDs(), std::vector<QUuid>{});
}
