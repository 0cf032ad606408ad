/*
 * Checks the step between the older layout, one pane tree per project, and tabs that each hold a
 * tree. migrate wraps every project's tree in a terminal tab, legacyLayouts goes back by choosing
 * one tab's tree per project, and focusedPane carries the focus from one tree to another by
 * position. In all of these a focus or active id that does not fit is dropped or replaced, never
 * passed on.
 */
#include "core/workspace/SurfaceMigration.h"

#include <gtest/gtest.h>

using namespace kavrit;

TEST(SurfaceMigration, MigrateMakesOneTerminalTabPerProject)
{
    EXPECT_TRUE(SurfaceMigration::migrate({}, {}, "Terminal").isEmpty());

    const QUuid p = QUuid::createUuid();
    const QUuid q = QUuid::createUuid();
    const PaneNode pTree = PaneNode::twoColumns();
    const PaneNode qTree = PaneNode::single();
    // p has a real leaf as its focus, while the focus of q is a random id that its tree does not
    // contain.
    const SurfaceMigration::FocusedPanes focused{{p, pTree.leafIDs()[1]}, {q, QUuid::createUuid()}};
    const auto migrated = SurfaceMigration::migrate({{p, pTree}, {q, qTree}}, focused, "Terminal");

    ASSERT_EQ(migrated.size(), 2);
    ASSERT_EQ(migrated.value(p).size(), 1u);
    ASSERT_EQ(migrated.value(q).size(), 1u);
    const SavedSurface ps = migrated.value(p).front();
    const SavedSurface qs = migrated.value(q).front();
    EXPECT_EQ(ps.node, pTree);
    EXPECT_EQ(ps.focusedPane, pTree.leafIDs()[1]);
    EXPECT_FALSE(qs.focusedPane);   // not a leaf of its tree
    // Tabs get ids of their own, different from each other and from the first pane.
    EXPECT_NE(ps.meta.id, qs.meta.id);
    EXPECT_NE(ps.meta.id, pTree.leafIDs()[0]);

    const QJsonObject json = toJson(ps.meta);
    EXPECT_EQ(json.value(u"kind").toString(), QStringLiteral("terminal"));
    EXPECT_EQ(json.value(u"title").toString(), QStringLiteral("Terminal"));
    // Compared as a QJsonValue because toBool() would also give false for a missing key.
    EXPECT_EQ(json.value(u"isPreview"), QJsonValue(false));
    EXPECT_EQ(json.value(u"isAutoTitle"), QJsonValue(true));
    EXPECT_EQ(json.size(), 5);   // id, kind, title and the two flags only

    // A split's id is no focus either.
    const auto splitFocus = SurfaceMigration::migrate({{p, pTree}}, {{p, pTree.id()}}, "T");
    EXPECT_FALSE(splitFocus.value(p).front().focusedPane);
}

TEST(SurfaceMigration, LegacyLayoutsPreferActiveSurface)
{
    const QUuid p = QUuid::createUuid(), q = QUuid::createUuid(), r = QUuid::createUuid(), s = QUuid::createUuid();
    // Every tab gets a new id. The two made below differ in their trees, a single pane and a grid,
    // so the checks can tell which one was chosen.
    const auto surface = [](const PaneNode &node) {
        SurfaceMeta meta;
        meta.id = QUuid::createUuid();
        meta.title = "T";
        return SavedSurface{meta, node, std::nullopt};
    };
    const SavedSurface first = surface(PaneNode::single());
    const SavedSurface second = surface(PaneNode::grid());
    const SurfaceMigration::SavedSurfaces saved{
        {p, {first, second}}, {q, {first, second}}, {r, {}}, {s, {first, second}}};
    const SurfaceMigration::ActiveSurfaces active{{p, second.meta.id}, {s, QUuid::createUuid()}};

    const auto layouts = SurfaceMigration::legacyLayouts(saved, active);
    // Four projects go in and three come out, because r has no tabs and so no tree to give.
    EXPECT_EQ(layouts.size(), 3);
    EXPECT_EQ(layouts.value(p), second.node);
    EXPECT_EQ(layouts.value(q), first.node);   // no active id
    EXPECT_EQ(layouts.value(s), first.node);   // stale active id
    EXPECT_FALSE(layouts.contains(r));
}

TEST(SurfaceMigration, FocusedPaneFollowsPosition)
{
    const PaneNode three = PaneNode::onePlusTwo();
    const PaneNode one = PaneNode::single();
    const auto leaves = three.leafIDs();
    // The first leaf maps to the first leaf, which in a single pane is the root itself. The second
    // has no counterpart there, so there is no focus.
    EXPECT_EQ(SurfaceMigration::focusedPane(leaves[0], three, one), one.id());
    EXPECT_FALSE(SurfaceMigration::focusedPane(leaves[1], three, one));
    EXPECT_FALSE(SurfaceMigration::focusedPane(std::nullopt, three, one));
    // A split is not a leaf, so it gives no focus even when both trees are the same.
    EXPECT_FALSE(SurfaceMigration::focusedPane(three.id(), three, three));

    const PaneNode copy = three.templateCopy();
    // The copy has the same shape, so the third leaf finds the third leaf.
    EXPECT_EQ(SurfaceMigration::focusedPane(leaves[2], three, copy), copy.leafIDs()[2]);
}
