/*
 * Covers the pane tree as a value: editing calls return a new tree, and the source stays usable
 * for comparison afterwards. Trees are built with fixed numbered ids, because equality takes in
 * ids as well as shape, contents and shares. The tests go from removing, splitting and inserting
 * leaves, through content lookup and share updates, to presets, template copies and the JSON form.
 * Edits aimed at an unknown id return a tree instead of failing, and the JSON decoder returns
 * nothing for input it refuses.
 */
#include "core/workspace/PaneNode.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

// Writes n in decimal, padded with zeros to the last twelve digits, so uuid(10) ends in
// 000000000010. Equal numbers give equal ids, which lets a test rebuild an expected node and match
// the ids spelled out in the JSON literals.
QUuid uuid(int n)
{
    return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

PaneNode leaf(int n, std::optional<int> content = std::nullopt)
{
    return PaneNode::leaf(uuid(n), content ? std::optional<QUuid>(uuid(*content)) : std::nullopt);
}

// Shares are handed over unchanged, so a test can start from ones that do not add up to 1, such as
// {1, 3}.
PaneNode columns(int id, std::vector<PaneNode> children, std::vector<double> fractions)
{
    return PaneNode::split(uuid(id), PaneAxis::horizontal, std::move(children), std::move(fractions));
}

// Text that does not parse yields an empty object, which is refused just like {}. A typo in a
// literal therefore looks like a refusal, so keep the failing samples valid JSON.
std::optional<PaneNode> decode(const char *json)
{
    return paneNodeFromJson(QJsonDocument::fromJson(json).object());
}

} // namespace

TEST(PaneNode, RemovingCollapsesAndRenormalises)
{
    // Removing the only leaf leaves no tree at all, hence an empty optional; callers that need a
    // pane must supply a new one.
    EXPECT_FALSE(leaf(1).removing(uuid(1)));

    const PaneNode two = columns(10, {leaf(1), leaf(2, 100)}, {0.5, 0.5});
    EXPECT_EQ(two.removing(uuid(1)), leaf(2, 100));   // the leaf itself, not a split of one

    const PaneNode three = columns(10, {leaf(1), leaf(2), leaf(3)}, {0.5, 0.25, 0.25});
    // The remaining shares 0.25 and 0.25 are divided by their sum 0.5, giving 0.5 each. The split
    // keeps its id because two children are still left.
    const auto less = three.removing(uuid(1));
    ASSERT_TRUE(less);
    EXPECT_EQ(less->id(), uuid(10));
    EXPECT_EQ(less->fractions(), (std::vector<double>{0.5, 0.5}));

    // Shares that sum to nothing are divided by the floor, not by zero.
    const auto zeros = columns(10, {leaf(1), leaf(2), leaf(3)}, {1, 0, 0}).removing(uuid(1));
    ASSERT_TRUE(zeros);
    EXPECT_EQ(zeros->fractions(), (std::vector<double>{0, 0}));

    // An unknown id keeps shape and ids but renormalises every split.
    const auto same = columns(10, {leaf(1), leaf(2)}, {1, 3}).removing(uuid(99));
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, columns(10, {leaf(1), leaf(2)}, {0.25, 0.75}));
}

TEST(PaneNode, RemovingFromNestedSplitDoesNotMergeAxes)
{
    const PaneNode inner = columns(11, {leaf(2), leaf(3)}, {0.5, 0.5});
    const PaneNode outer = PaneNode::split(uuid(10), PaneAxis::horizontal,
                                           {leaf(1), PaneNode::split(uuid(12), PaneAxis::vertical, {inner, leaf(4)}, {0.5, 0.5})},
                                           {0.5, 0.5});
    // Without leaf 4 the vertical split 12 has one child, so that child replaces it. A horizontal
    // split now sits directly inside a horizontal one, and the outer split still has two children
    // rather than three.
    const auto result = outer.removing(uuid(4));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->children().size(), 2u);
    EXPECT_EQ(result->children()[1], inner);   // took the place of its parent, kept its own id
}

TEST(PaneNode, SplittingAddsSiblingOrNests)
{
    const PaneNode two = columns(10, {leaf(1), leaf(2)}, {0.5, 0.5});

    // Along the parent's own axis the new leaf becomes a sibling right after the target, and the
    // two halve the target's share: 0.5 turns into 0.25 and 0.25. The other pane keeps its 0.5.
    const PaneNode sameAxis = two.splitting(uuid(1), PaneAxis::horizontal);
    EXPECT_EQ(sameAxis.id(), uuid(10));
    ASSERT_EQ(sameAxis.children().size(), 3u);
    EXPECT_EQ(sameAxis.children()[0], leaf(1));
    EXPECT_TRUE(sameAxis.children()[1].isLeaf());
    EXPECT_FALSE(sameAxis.children()[1].sessionID());
    EXPECT_EQ(sameAxis.fractions(), (std::vector<double>{0.25, 0.25, 0.5}));

    // Across the parent's axis the target is wrapped in a new split that takes over its place and
    // share. The leaf keeps its id, so the wrapper needs a fresh one.
    const PaneNode otherAxis = two.splitting(uuid(2), PaneAxis::vertical);
    ASSERT_EQ(otherAxis.children().size(), 2u);
    const PaneNode &nested = otherAxis.children()[1];
    ASSERT_TRUE(nested.isSplit());
    EXPECT_EQ(nested.axis(), PaneAxis::vertical);
    EXPECT_EQ(nested.fractions(), (std::vector<double>{0.5, 0.5}));
    EXPECT_EQ(nested.children()[0], leaf(2));
    EXPECT_NE(nested.id(), uuid(2));

    // Splitting a lone leaf makes a split of two halves; an unknown leaf changes nothing.
    const PaneNode grown = leaf(1, 100).splitting(uuid(1), PaneAxis::vertical);
    ASSERT_TRUE(grown.isSplit());
    EXPECT_EQ(grown.children()[0], leaf(1, 100));
    EXPECT_EQ(two.splitting(uuid(99), PaneAxis::horizontal), two);
}

TEST(PaneNode, InsertingBeforeOrAfter)
{
    const PaneNode two = columns(10, {leaf(1), leaf(2)}, {0.5, 0.5});
    // The arguments are the content, the id for the new leaf, the target leaf, the axis, and
    // whether to go before the target. Unlike splitting, the caller picks the new id and so knows
    // which leaf to look for afterwards.
    const PaneNode before = two.inserting(uuid(100), uuid(3), uuid(2), PaneAxis::horizontal, true);
    ASSERT_EQ(before.children().size(), 3u);
    EXPECT_EQ(before.children()[1], leaf(3, 100));
    EXPECT_EQ(before.fractions(), (std::vector<double>{0.5, 0.25, 0.25}));

    const PaneNode after = two.inserting(uuid(100), uuid(3), uuid(1), PaneAxis::horizontal, false);
    EXPECT_EQ(after.children()[1], leaf(3, 100));
    EXPECT_EQ(after.fractions(), (std::vector<double>{0.25, 0.25, 0.5}));

    const PaneNode nestedBefore = leaf(1, 7).inserting(uuid(100), uuid(3), uuid(1), PaneAxis::vertical, true);
    ASSERT_TRUE(nestedBefore.isSplit());
    EXPECT_EQ(nestedBefore.children()[0], leaf(3, 100));
    EXPECT_EQ(nestedBefore.children()[1], leaf(1, 7));
}

TEST(PaneNode, ContentQueriesAndAssignment)
{
    // Content 100 is shown twice on purpose: listing contents keeps duplicates, while looking up
    // the leaf for a content returns the first in tree order.
    const PaneNode tree = columns(10, {leaf(1, 100), leaf(2), leaf(3, 100)}, {0.2, 0.3, 0.5});
    EXPECT_EQ(tree.leafIDs(), (std::vector<QUuid>{uuid(1), uuid(2), uuid(3)}));
    EXPECT_EQ(tree.contentIDs(), (std::vector<QUuid>{uuid(100), uuid(100)}));
    EXPECT_EQ(tree.leafID(uuid(100)), uuid(1));
    EXPECT_EQ(tree.firstEmptyLeafID(), uuid(2));
    EXPECT_EQ(tree.contentID(uuid(3)), uuid(100));
    // An empty leaf and an unknown leaf both answer with nothing, so this call alone cannot tell
    // them apart.
    EXPECT_FALSE(tree.contentID(uuid(2)));
    EXPECT_FALSE(tree.contentID(uuid(99)));

    // Clearing empties both leaves that show 100 but keeps the panes and their shares.
    const PaneNode cleared = tree.clearing(uuid(100));
    EXPECT_TRUE(cleared.contentIDs().empty());
    EXPECT_EQ(cleared.leafIDs(), tree.leafIDs());
    EXPECT_EQ(cleared.fractions(), tree.fractions());

    // Assigning is a plain write to one leaf. A caller that wants a content shown only once has to
    // empty the old leaf itself.
    const PaneNode assigned = tree.assigningContent(uuid(100), uuid(2));
    EXPECT_EQ(assigned.contentIDs().size(), 3u);   // the other leaves keep it
    EXPECT_EQ(tree.assigningContent(uuid(5), uuid(99)), tree);
    EXPECT_EQ(tree.assigning(std::nullopt, uuid(1)).contentID(uuid(1)), std::nullopt);
}

TEST(PaneNode, UpdatingFractionsNeedsMatchingCount)
{
    const PaneNode tree = columns(10, {leaf(1), columns(11, {leaf(2), leaf(3)}, {0.5, 0.5})}, {0.5, 0.5});
    // The new shares sum to 1.3 and are not rescaled, in contrast to removing, which renormalises.
    // Only the split with the given id changes; a list of the wrong length is ignored.
    const PaneNode updated = tree.updatingFractions(uuid(11), {0.9, 0.4});
    EXPECT_EQ(updated.children()[1].fractions(), (std::vector<double>{0.9, 0.4}));   // stored as given
    EXPECT_EQ(updated.fractions(), tree.fractions());
    EXPECT_EQ(tree.updatingFractions(uuid(11), {1.0}), tree);
    EXPECT_EQ(tree.updatingFractions(uuid(99), {0.1, 0.9}), tree);
}

TEST(PaneNode, PresetsAndFirstEmptyLeaf)
{
    const PaneNode grid = PaneNode::grid();
    const auto leaves = grid.leafIDs();
    ASSERT_EQ(leaves.size(), 4u);
    EXPECT_EQ(grid.axis(), PaneAxis::vertical);
    EXPECT_EQ(grid.children()[0].axis(), PaneAxis::horizontal);
    EXPECT_EQ(grid.firstEmptyLeafID(), leaves[0]);
    // Filling the first leaf moves the answer on to the next one in tree order.
    EXPECT_EQ(grid.assigningContent(uuid(1), leaves[0]).firstEmptyLeafID(), leaves[1]);

    EXPECT_NE(PaneNode::grid(), PaneNode::grid());   // fresh ids every read
    EXPECT_TRUE(PaneNode::single().isLeaf());
    EXPECT_EQ(PaneNode::twoRows().axis(), PaneAxis::vertical);
    const PaneNode onePlusTwo = PaneNode::onePlusTwo();
    EXPECT_TRUE(onePlusTwo.children()[0].isLeaf());
    EXPECT_EQ(onePlusTwo.children()[1].axis(), PaneAxis::vertical);
}

TEST(PaneNode, TemplateCopies)
{
    const PaneNode tree = columns(10, {leaf(1, 100), leaf(2, 200)}, {0.3, 0.7});
    // The list names the contents that survive the copy: 200 stays and 100 is dropped. Without a
    // list every leaf comes out empty.
    const PaneNode copy = tree.templateCopy({uuid(200)});
    EXPECT_NE(copy.id(), tree.id());
    EXPECT_EQ(copy.fractions(), tree.fractions());
    ASSERT_EQ(copy.children().size(), 2u);
    EXPECT_NE(copy.children()[0].id(), uuid(1));
    EXPECT_FALSE(copy.children()[0].sessionID());
    EXPECT_EQ(copy.children()[1].sessionID(), uuid(200));
    EXPECT_TRUE(tree.templateCopy().contentIDs().empty());
}

TEST(PaneNode, JsonRoundTripAndForm)
{
    const PaneNode tree = columns(10, {leaf(1, 100), leaf(2)}, {0.5, 0.5});
    const QJsonObject json = toJson(tree);
    const QJsonObject split = json.value(u"split").toObject();
    EXPECT_EQ(split.value(u"id").toString(), QStringLiteral("00000000-0000-0000-0000-000000000010"));
    EXPECT_EQ(split.value(u"axis").toString(), QStringLiteral("horizontal"));
    const QJsonObject empty = split.value(u"children").toArray().at(1).toObject().value(u"leaf").toObject();
    // An empty leaf omits the key altogether instead of writing null, though decoding accepts
    // both.
    EXPECT_FALSE(empty.contains(u"sessionID"));
    EXPECT_EQ(paneNodeFromJson(json), tree);

    const PaneNode preset = PaneNode::onePlusTwo();
    // The numbered ids hold digits only and would hide a change of letter case, so the upper-case
    // check needs random ids.
    const PaneNode random = preset.assigningContent(QUuid::createUuid(), preset.leafIDs().back());
    EXPECT_EQ(paneNodeFromJson(toJson(random)), random);
    const QString text = toJson(random).value(u"split").toObject().value(u"id").toString();
    EXPECT_EQ(text, text.toUpper());
}

TEST(PaneNode, DecodingRules)
{
    // When both keys are present the leaf wins, and the broken split beside it does not make
    // decoding fail.
    const char *leafAndSplit = R"({"leaf": {"id": "00000000-0000-0000-0000-000000000001"},
                                   "split": {"id": "bogus"}})";
    EXPECT_EQ(decode(leafAndSplit), leaf(1));
    EXPECT_EQ(decode(R"({"leaf": {"id": "00000000-0000-0000-0000-000000000001", "sessionID": null}})"), leaf(1));

    // Missing or miscounted fractions become equal shares.
    for (const char *json : {
             R"({"split": {"id": "00000000-0000-0000-0000-000000000010", "axis": "vertical", "children": [
                 {"leaf": {"id": "00000000-0000-0000-0000-000000000001"}},
                 {"leaf": {"id": "00000000-0000-0000-0000-000000000002"}},
                 {"leaf": {"id": "00000000-0000-0000-0000-000000000003"}}], "fractions": [0.5, 0.5]}})",
             R"({"split": {"id": "00000000-0000-0000-0000-000000000010", "axis": "vertical", "children": [
                 {"leaf": {"id": "00000000-0000-0000-0000-000000000001"}},
                 {"leaf": {"id": "00000000-0000-0000-0000-000000000002"}},
                 {"leaf": {"id": "00000000-0000-0000-0000-000000000003"}}]}})"}) {
        const auto node = decode(json);
        ASSERT_TRUE(node) << json;
        EXPECT_EQ(node->fractions(), std::vector<double>(3, 1.0 / 3)) << json;
    }
    // A split without children is accepted and gets no shares, so a caller cannot count on a
    // decoded split having a child.
    const auto bare = decode(R"({"split": {"id": "00000000-0000-0000-0000-000000000010", "axis": "vertical", "children": []}})");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->fractions().empty());

    // A wrong count of fractions is repaired, but a wrong type is refused. The same strictness
    // holds for a sessionID that is neither text nor null, for an id in braces, which QUuid itself
    // would parse, and for one bad child, which rejects the whole tree.
    const char *failures[] = {
        R"({})",
        R"({"other": {}})",
        R"({"leaf": {}})",
        R"({"leaf": {"id": "not-a-uuid"}})",
        R"({"leaf": {"id": "{00000000-0000-0000-0000-000000000001}"}})",
        R"({"leaf": {"id": "00000000-0000-0000-0000-000000000001", "sessionID": 5}})",
        R"({"split": {"id": "00000000-0000-0000-0000-000000000010", "axis": "diagonal", "children": []}})",
        R"({"split": {"id": "00000000-0000-0000-0000-000000000010", "children": []}})",
        R"({"split": {"id": "00000000-0000-0000-0000-000000000010", "axis": "vertical"}})",
        R"({"split": {"id": "00000000-0000-0000-0000-000000000010", "axis": "vertical", "children": [{}]}})",
        R"({"split": {"id": "00000000-0000-0000-0000-000000000010", "axis": "vertical", "children": [], "fractions": ["x"]}})",
    };
    for (const char *json : failures)
        EXPECT_FALSE(decode(json)) << json;
}
