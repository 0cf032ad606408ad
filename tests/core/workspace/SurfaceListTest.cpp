/*
 * Checks the rules for a project's tabs: closing, moving, opening, replacing previews and stepping
 * between them, then how the tab bar sizes and titles them. The SurfaceList calls that change tabs
 * return a new list, some together with the tab that should be active, so the tests can use the
 * same starting list again and again. Tabs are compared by title where order matters and by id
 * where identity matters.
 */
#include "core/workspace/SurfaceList.h"

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

// The id is new on every call, so two tabs with the same title are still different tabs.
SurfaceMeta meta(const char *title, SurfaceKind kind = SurfaceKind::terminal, bool preview = false)
{
    SurfaceMeta m;
    m.id = QUuid::createUuid();
    m.kind = kind;
    m.title = QString::fromUtf8(title);
    m.isPreview = preview;
    return m;
}

std::vector<QString> titles(const std::vector<SurfaceMeta> &metas)
{
    std::vector<QString> out;
    for (const auto &m : metas)
        out.push_back(m.title);
    return out;
}

class SurfaceListTest : public ::testing::Test
{
protected:
    SurfaceMeta a = meta("A"), b = meta("B"), c = meta("C");
    // Must be declared after the three tabs, because members are initialised in that order and
    // this list copies them, ids included.
    std::vector<SurfaceMeta> abc{a, b, c};
};

} // namespace

TEST_F(SurfaceListTest, ClosingPicksNeighbour)
{
    struct Case {
        QUuid close;
        std::optional<QUuid> active;
        std::vector<QString> titles;
        std::optional<QUuid> expected;
    };
    // Only closing the active tab moves the selection. In the last two rows, no active tab stays
    // none, and an id that is not in the list changes nothing.
    const Case cases[] = {
        {b.id, b.id, {"A", "C"}, c.id},       // right-hand neighbour
        {c.id, c.id, {"A", "B"}, b.id},       // last tab: left-hand neighbour
        {a.id, c.id, {"B", "C"}, c.id},       // another tab was active
        {a.id, std::nullopt, {"B", "C"}, std::nullopt},
        {QUuid::createUuid(), b.id, {"A", "B", "C"}, b.id},
    };
    for (const Case &k : cases) {
        const auto selection = SurfaceList::closing(k.close, abc, k.active);
        EXPECT_EQ(titles(selection.metas), k.titles);
        EXPECT_EQ(selection.active, k.expected);
    }
    const auto last = SurfaceList::closing(a.id, {a}, a.id);
    EXPECT_TRUE(last.metas.empty());
    EXPECT_FALSE(last.active);
}

TEST_F(SurfaceListTest, Moving)
{
    // The dragged tab lands directly before the target in both directions, unlike
    // ProjectEdits::move. A onto C gives B, A, C. An unknown target means the end of the list,
    // while an unknown dragged tab or a tab dropped on itself leaves the list as it was.
    EXPECT_EQ(titles(SurfaceList::moving(a.id, c.id, abc)), (std::vector<QString>{"B", "A", "C"}));
    EXPECT_EQ(titles(SurfaceList::moving(c.id, a.id, abc)), (std::vector<QString>{"C", "A", "B"}));
    EXPECT_EQ(titles(SurfaceList::moving(a.id, QUuid::createUuid(), abc)), (std::vector<QString>{"B", "C", "A"}));
    EXPECT_EQ(SurfaceList::moving(b.id, b.id, abc), abc);
    EXPECT_EQ(SurfaceList::moving(QUuid::createUuid(), a.id, abc), abc);
}

TEST_F(SurfaceListTest, PreviewsReplaceInPlace)
{
    const SurfaceMeta oldPreview = meta("diff", SurfaceKind::diff, true);
    const std::vector<SurfaceMeta> list{a, oldPreview, c};

    const SurfaceMeta newPreview = meta("browser", SurfaceKind::browser, true);
    // The new preview takes the old one's position and becomes active.
    const auto replaced = SurfaceList::replacingPreview(newPreview, list);
    EXPECT_EQ(titles(replaced.metas), (std::vector<QString>{"A", "browser", "C"}));
    EXPECT_EQ(replaced.active, newPreview.id);

    const SurfaceMeta permanent = meta("chat", SurfaceKind::chat, false);
    // A permanent tab does not use up the preview's place: it goes to the end and the preview
    // stays open.
    const auto appended = SurfaceList::replacingPreview(permanent, list);
    EXPECT_EQ(titles(appended.metas), (std::vector<QString>{"A", "diff", "C", "chat"}));
    EXPECT_EQ(appended.active, permanent.id);
}

TEST_F(SurfaceListTest, OpeningFiles)
{
    const auto first = SurfaceList::opening("/src/a.cpp", "a.cpp", abc, false);
    // back() below needs a tab, and the count shows that the file was added. With no preview in
    // the list to replace, the new tab goes to the end.
    ASSERT_EQ(first.metas.size(), 4u);
    const SurfaceMeta &opened = first.metas.back();
    EXPECT_EQ(first.active, opened.id);
    EXPECT_EQ(opened.kind, SurfaceKind::file);
    EXPECT_EQ(opened.payload, QStringLiteral("/src/a.cpp"));
    EXPECT_TRUE(opened.isPreview);
    EXPECT_TRUE(opened.isAutoTitle);
    EXPECT_FALSE(opened.worktreePath || opened.chatNotes);

    // The path is already open, so its tab is activated and the new title is ignored.
    const auto again = SurfaceList::opening("/src/a.cpp", "other", first.metas, false);
    EXPECT_EQ(again.metas, first.metas);
    EXPECT_EQ(again.active, opened.id);

    // Pinning an open preview turns that same tab into a permanent one. No tab is added, and it
    // keeps its first title.
    const auto pinned = SurfaceList::opening("/src/a.cpp", "other", first.metas, true);
    ASSERT_EQ(pinned.metas.size(), 4u);
    EXPECT_FALSE(pinned.metas.back().isPreview);
    EXPECT_EQ(pinned.metas.back().title, QStringLiteral("a.cpp"));

    // A second unpinned file takes the first one's preview tab; a pinned one is appended.
    const auto second = SurfaceList::opening("/src/b.cpp", "b.cpp", first.metas, false);
    EXPECT_EQ(titles(second.metas), (std::vector<QString>{"A", "B", "C", "b.cpp"}));
    const auto third = SurfaceList::opening("/src/c.cpp", "c.cpp", first.metas, true);
    EXPECT_EQ(titles(third.metas), (std::vector<QString>{"A", "B", "C", "a.cpp", "c.cpp"}));
    // Paths are compared as text.
    EXPECT_EQ(SurfaceList::opening("/src/./a.cpp", "x", first.metas, true).metas.size(), 5u);
}

TEST_F(SurfaceListTest, TabNumbersAndNeighbours)
{
    // Tab numbers start at 1, so 0 is out of range and 3 is the last tab of three.
    EXPECT_EQ(SurfaceList::at(1, abc), a.id);
    EXPECT_EQ(SurfaceList::at(3, abc), c.id);
    for (int index : {0, -1, 4})
        EXPECT_FALSE(SurfaceList::at(index, abc)) << index;

    EXPECT_EQ(SurfaceList::neighbour(c.id, abc, 1), a.id);
    // Stepping wraps at both ends. Index 0 - 1 is -1, and % in C++ would leave it negative, so it
    // has to be brought back to 2.
    EXPECT_EQ(SurfaceList::neighbour(a.id, abc, -1), c.id);
    EXPECT_EQ(SurfaceList::neighbour(b.id, abc, 0), b.id);
    // Steps longer than the list wrap as well: 1 - 7 = -6, a multiple of 3, which is index 0.
    EXPECT_EQ(SurfaceList::neighbour(b.id, abc, -7), a.id);
    EXPECT_EQ(SurfaceList::neighbour(a.id, {a}, 5), a.id);
    EXPECT_FALSE(SurfaceList::neighbour(QUuid::createUuid(), abc, 1));
    EXPECT_FALSE(SurfaceList::neighbour(a.id, {}, 1));
}

TEST(SurfaceTabs, WidthsAndVisibleCount)
{
    // Widths stay between 96 and 220, even when 96 is more than the bar can hold.
    EXPECT_EQ(SurfaceTabs::width(1, 1000), 220);
    EXPECT_EQ(SurfaceTabs::width(3, 200), 96);
    EXPECT_EQ(SurfaceTabs::width(0, 500), 220);
    // 406 / 4 would be 101.5. The result of 100 leaves 2 between neighbours: (406 - 3 * 2) / 4.
    EXPECT_EQ(SurfaceTabs::width(4, 406), 100);

    EXPECT_EQ(SurfaceTabs::visibleCount(5, 500), 5);
    // Five tabs at the minimum width need 5 * 96 + 4 * 2 = 488 and fit, while six need 586. At
    // least one tab is visible however narrow the bar is, unless there are no tabs.
    EXPECT_EQ(SurfaceTabs::visibleCount(10, 500), 5);
    EXPECT_EQ(SurfaceTabs::visibleCount(10, 20), 1);
    EXPECT_EQ(SurfaceTabs::visibleCount(3, -50), 1);
    EXPECT_EQ(SurfaceTabs::visibleCount(0, 500), 0);

    std::vector<SurfaceMeta> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back(meta(QByteArray::number(i).constData()));
    // The overflow is the tail after the five visible tabs, in order. At 5000 all ten fit and
    // nothing is left over.
    EXPECT_EQ(titles(SurfaceTabs::overflow(ten, 500)), (std::vector<QString>{"5", "6", "7", "8", "9"}));
    EXPECT_TRUE(SurfaceTabs::overflow(ten, 5000).empty());
    EXPECT_TRUE(SurfaceTabs::overflow({}, 10).empty());
}

TEST(SurfaceTabs, DisplayTitle)
{
    struct Case {
        QString given;
        std::optional<QString> payload;
        QString expected;
    };
    // The trimmed title comes first, then the last part of the payload's path, then the fallback.
    // A trailing slash is skipped, so "/home/me/src/" gives "src", while "///" has no part to
    // show. The payload is trimmed too.
    const Case cases[] = {
        {"  word \n", std::nullopt, "word"},
        {"", QString("/home/me/src/main.cpp"), "main.cpp"},
        {" \t", QString("/home/me/src/"), "src"},
        {"", std::nullopt, "Fallback"},
        {"", QString(""), "Fallback"},
        {"", QString("///"), "Fallback"},
        {"", QString(" notes.md \n"), "notes.md"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SurfaceTabs::title(c.given, c.payload, "Fallback"), c.expected) << c.given.toStdString();
}
