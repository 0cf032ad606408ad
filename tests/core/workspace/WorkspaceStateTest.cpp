#include "core/workspace/WorkspaceState.h"

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

SurfaceMeta meta(SurfaceKind kind, const QString &title = QString())
{
    SurfaceMeta m;
    m.id = QUuid::createUuid();
    m.kind = kind;
    m.title = title;
    m.isAutoTitle = true;
    return m;
}

// One project with a workspace tab whose two panes show a chat surface and a session, a
// browser tab and a diff tab.
struct Fixture {
    QUuid project = QUuid::createUuid();
    SurfaceMeta host = meta(SurfaceKind::terminal, "Workspace");
    SurfaceMeta chat = meta(SurfaceKind::chat);
    SurfaceMeta browser = meta(SurfaceKind::browser);
    SurfaceMeta diff = meta(SurfaceKind::diff, "d");
    QUuid session = QUuid::createUuid();
    QUuid left = QUuid::createUuid();
    QUuid right = QUuid::createUuid();
    WorkspaceState state;

    Fixture()
    {
        state.surfaceMetas.insert(project, {host, chat, browser, diff});
        state.surfaceTrees.insert(host.id, PaneNode::split(QUuid::createUuid(), PaneAxis::horizontal,
                                                           {PaneNode::leaf(left, chat.id), PaneNode::leaf(right, session)},
                                                           {0.5, 0.5}));
    }
};

std::vector<QUuid> ids(const std::vector<SurfaceMeta> &metas)
{
    std::vector<QUuid> out;
    for (const SurfaceMeta &m : metas)
        out.push_back(m.id);
    return out;
}

} // namespace

TEST(WorkspaceState, PaneShownSurfacesAreNotTabs)
{
    Fixture f;
    EXPECT_EQ(ids(f.state.tabs(f.project)), (std::vector<QUuid>{f.host.id, f.browser.id, f.diff.id}));
    EXPECT_EQ(f.state.embeddedIDs(f.project), (QSet<QUuid>{f.chat.id, f.session}));
    EXPECT_TRUE(f.state.embeddedSurface(f.chat.id, f.project));
    EXPECT_FALSE(f.state.embeddedSurface(f.browser.id, f.project));   // a tab
    EXPECT_FALSE(f.state.embeddedSurface(f.session, f.project));      // a session, not a surface
    // An unknown project has nothing; a surface without a tree reads as one empty leaf.
    EXPECT_TRUE(f.state.tabs(QUuid::createUuid()).empty());
    EXPECT_TRUE(f.state.tree(f.diff.id).isLeaf());
    EXPECT_FALSE(f.state.tree(f.diff.id).sessionID());
}

TEST(WorkspaceState, ActiveSurfaceTreeAndFocusFallBack)
{
    Fixture f;
    // No entry, or one naming a surface that has gone: the first surface.
    EXPECT_EQ(f.state.activeSurface(f.project)->id, f.host.id);
    f.state.activeSurfaceID.insert(f.project, QUuid::createUuid());
    EXPECT_EQ(f.state.activeSurface(f.project)->id, f.host.id);
    EXPECT_EQ(f.state.focusedLeaf(f.project), f.left);
    EXPECT_TRUE(f.state.setFocusedLeaf(f.right, f.project));
    EXPECT_EQ(f.state.focusedLeaf(f.project), f.right);
    // A focus entry that names no leaf of the tree falls back to the first leaf.
    f.state.focusedPanes.insert(f.host.id, QUuid::createUuid());
    EXPECT_EQ(f.state.focusedLeaf(f.project), f.left);

    // Another tab in front: the terminal surface is still found, the active tree is the tab's.
    f.state.activeSurfaceID.insert(f.project, f.diff.id);
    EXPECT_EQ(f.state.terminalSurface(f.project)->id, f.host.id);
    EXPECT_EQ(f.state.terminalTree(f.project).leafIDs(), (std::vector<QUuid>{f.left, f.right}));
    EXPECT_TRUE(f.state.activeTree(f.project).isLeaf());
    const PaneNode two = PaneNode::twoRows();
    EXPECT_TRUE(f.state.setActiveTree(two, f.project));
    EXPECT_EQ(f.state.surfaceTrees.value(f.diff.id), two);

    WorkspaceState empty;
    EXPECT_FALSE(empty.activeSurface(f.project));
    EXPECT_FALSE(empty.setActiveTree(two, f.project));
    EXPECT_FALSE(empty.setFocusedLeaf(f.left, f.project));
    EXPECT_TRUE(empty.focusedLeaf(f.project).has_value());   // the fresh tree's one leaf
}

TEST(WorkspaceState, TitlesPayloadsAndOrder)
{
    Fixture f;
    struct Rename {
        QString typed;
        bool changes;
        QString title;
    } renames[] = {
        {QStringLiteral("  Notes\t"), true, QStringLiteral("Notes")},
        {QStringLiteral("two\nlines "), true, QStringLiteral("two\nlines")},
        {QStringLiteral(" \t "), false, QStringLiteral("two\nlines")},
    };
    for (const Rename &r : renames) {
        EXPECT_EQ(f.state.renameSurface(f.diff.id, r.typed, f.project), r.changes);
        EXPECT_EQ(f.state.surface(f.diff.id, f.project)->title, r.title);
    }
    EXPECT_FALSE(f.state.surface(f.diff.id, f.project)->isAutoTitle);
    // A named tab keeps its name; an automatic one follows.
    EXPECT_FALSE(f.state.setAutoTitle(f.diff.id, "auto", f.project));
    EXPECT_TRUE(f.state.setAutoTitle(f.browser.id, " Page ", f.project));
    EXPECT_EQ(f.state.surface(f.browser.id, f.project)->title, "Page");
    EXPECT_FALSE(f.state.setAutoTitle(f.browser.id, "Page", f.project));

    EXPECT_TRUE(f.state.setPayload(QStringLiteral("https://a.test"), f.browser.id, f.project));
    EXPECT_FALSE(f.state.setPayload(QStringLiteral("https://a.test"), f.browser.id, f.project));
    EXPECT_FALSE(f.state.setPayload(std::nullopt, QUuid::createUuid(), f.project));

    EXPECT_TRUE(f.state.moveSurface(f.diff.id, f.host.id, f.project));
    EXPECT_EQ(f.state.surfaceMetas.value(f.project).front().id, f.diff.id);
    EXPECT_FALSE(f.state.moveSurface(f.diff.id, f.host.id, f.project));

    const std::vector<SurfaceMeta> before = f.state.surfaceMetas.value(f.project);
    f.state.focusedPanes.insert(f.host.id, f.left);
    f.state.forgetDropped(before, {f.diff});
    EXPECT_FALSE(f.state.surfaceTrees.contains(f.host.id));
    EXPECT_FALSE(f.state.focusedPanes.contains(f.host.id));
}

TEST(WorkspaceState, TerminalSurfaceIsAddedInFrontOnlyWhenMissing)
{
    Fixture f;
    bool changed = true;
    f.state.activeSurfaceID.insert(f.project, f.diff.id);
    EXPECT_FALSE(f.state.addTerminalSurface(f.project, meta(SurfaceKind::terminal)));
    EXPECT_EQ(f.state.ensureTerminalSurface(f.project, meta(SurfaceKind::terminal), &changed).id, f.host.id);
    EXPECT_TRUE(changed);   // it came to the front
    EXPECT_EQ(f.state.ensureTerminalSurface(f.project, meta(SurfaceKind::terminal), &changed).id, f.host.id);
    EXPECT_FALSE(changed);
    EXPECT_EQ(f.state.surfaceMetas.value(f.project).size(), 4u);

    // A project with only a diff tab: the new terminal goes in front, the diff stays active.
    WorkspaceState state;
    const QUuid project = QUuid::createUuid();
    const SurfaceMeta diff = meta(SurfaceKind::diff);
    state.appendSurface(project, diff);
    EXPECT_TRUE(state.surfaceTrees.contains(diff.id));
    state.activeSurfaceID.insert(project, diff.id);
    const SurfaceMeta terminal = meta(SurfaceKind::terminal);
    EXPECT_TRUE(state.addTerminalSurface(project, terminal));
    EXPECT_EQ(ids(state.surfaceMetas.value(project)), (std::vector<QUuid>{terminal.id, diff.id}));
    EXPECT_EQ(state.activeSurface(project)->id, diff.id);
    EXPECT_TRUE(state.surfaceTrees.contains(terminal.id));
    // An empty project's first terminal is its active surface.
    const QUuid bare = QUuid::createUuid();
    EXPECT_TRUE(state.addTerminalSurface(bare, meta(SurfaceKind::terminal)));
    EXPECT_TRUE(state.activeSurfaceID.contains(bare));
}

// What a pane shows from a tab that is no workspace works in that tab's checkout: the host is a
// workspace tab of the same worktree (or of the project folder), made when there is none.
TEST(WorkspaceState, TheHostWorksInTheActiveTabsCheckout)
{
    Fixture f;
    SurfaceMeta topic = meta(SurfaceKind::terminal, "topic");
    topic.worktreePath = QStringLiteral("/wt/topic");
    topic.worktreeBranch = QStringLiteral("topic");
    SurfaceMeta topicChat = f.browser;
    topicChat.id = QUuid::createUuid();
    topicChat.kind = SurfaceKind::chat;
    topicChat.worktreePath = topic.worktreePath;
    topicChat.worktreeBranch = topic.worktreeBranch;
    SurfaceMeta other = topicChat;
    other.id = QUuid::createUuid();
    other.worktreePath = QStringLiteral("/wt/other");
    other.worktreeBranch = QStringLiteral("other");
    for (const SurfaceMeta &m : {topic, topicChat, other})
        f.state.appendSurface(f.project, m);

    bool changed = false;
    f.state.activeSurfaceID.insert(f.project, topicChat.id);
    EXPECT_EQ(f.state.terminalSurface(f.project)->id, topic.id);
    EXPECT_EQ(f.state.ensureTerminalSurface(f.project, meta(SurfaceKind::terminal), &changed).id, topic.id);
    f.state.activeSurfaceID.insert(f.project, f.diff.id);   // on the project folder
    EXPECT_EQ(f.state.terminalSurface(f.project)->id, f.host.id);

    // A worktree without a workspace tab gets one, after the tabs, working in it.
    f.state.activeSurfaceID.insert(f.project, other.id);
    EXPECT_EQ(f.state.terminalSurface(f.project)->id, f.host.id);
    const SurfaceMeta made = f.state.ensureTerminalSurface(f.project, meta(SurfaceKind::terminal, "Workspace"), &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(made.worktreePath, other.worktreePath);
    EXPECT_EQ(made.worktreeBranch, other.worktreeBranch);
    EXPECT_EQ(f.state.surfaceMetas.value(f.project).back().id, made.id);
    EXPECT_EQ(f.state.activeSurface(f.project)->id, made.id);
    EXPECT_EQ(f.state.ensureTerminalSurface(f.project, meta(SurfaceKind::terminal), &changed).id, made.id);
    EXPECT_FALSE(changed);
}

TEST(WorkspaceState, ClearingAWorktreeMatchesItsPathExactly)
{
    Fixture f;
    for (SurfaceMeta &m : f.state.surfaceMetas[f.project]) {
        m.worktreePath = m.id == f.diff.id ? QStringLiteral("/wt/") : QStringLiteral("/wt");
        m.worktreeBranch = QStringLiteral("topic");
    }
    EXPECT_TRUE(f.state.clearWorktree("/wt"));
    EXPECT_FALSE(f.state.clearWorktree("/wt"));
    for (const SurfaceMeta &m : f.state.surfaceMetas.value(f.project)) {
        EXPECT_EQ(m.worktreePath.has_value(), m.id == f.diff.id);
        EXPECT_EQ(m.worktreeBranch.has_value(), m.id == f.diff.id);
    }
}
