/*
 * Builds small in-memory workspaces and checks how ProjectEdits changes them in place. Most tests
 * start from three(), pick projects by position to get their ids, apply an edit and read the state
 * back. Where an edit returns a bool, the tests pin when it is true, which is not quite the same
 * as the value having changed: setting the same custom colour twice is true both times. Ids that
 * are not in the state give false.
 */
#include "core/workspace/ProjectEdits.h"

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

// Every call makes a new id, so two projects are never equal by id even with the same name. The
// path is derived from the name.
Project project(const QString &name, qint64 colour = 0)
{
    return Project{QUuid::createUuid(), name, QStringLiteral("/work/") + name, colour, std::nullopt};
}

// The colour index equals the position. The colour test relies on this: project 1 already has
// colour 1, so choosing colour 1 changes nothing.
WorkspaceState three()
{
    WorkspaceState state;
    state.projects = {project("one", 0), project("two", 1), project("three", 2)};
    return state;
}

QStringList names(const WorkspaceState &state)
{
    QStringList out;
    for (const Project &p : state.projects)
        out.append(p.name);
    return out;
}

} // namespace

TEST(ProjectEdits, RenamingTrimsAndIgnoresBlankOrUnchangedNames)
{
    // The rows share this one state and run in order. The first row stores "api", which is why the
    // later rows expect "api" and why the third row is the unchanged name.
    WorkspaceState state = three();
    const QUuid id = state.projects.at(0).id;
    struct Case {
        QString name;
        bool changes;
        QString stored;
    } cases[] = {
        {QStringLiteral("  api \n"), true, QStringLiteral("api")},
        {QStringLiteral(" \t "), false, QStringLiteral("api")},
        {QStringLiteral("api"), false, QStringLiteral("api")},
        {QStringLiteral(""), false, QStringLiteral("api")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ProjectEdits::rename(state, id, c.name), c.changes) << c.name.toStdString();
        EXPECT_EQ(state.projects.at(0).name, c.stored);
    }
    // An id that matches no project is refused even though the new name is usable.
    EXPECT_FALSE(ProjectEdits::rename(state, QUuid::createUuid(), QStringLiteral("x")));
}

TEST(ProjectEdits, MovingLandsAfterATargetBelowAndBeforeOneAbove)
{
    // Dragging 0 onto 2 goes down the list, so "one" lands after "three". Dragging 2 onto 0 goes
    // up, so "three" lands before "one". Either way the dragged project ends at the target's old
    // index.
    struct Case {
        int dragged;
        int onto;
        bool changes;
        QStringList order;
    } cases[] = {
        {0, 2, true, {"two", "three", "one"}},
        {2, 0, true, {"three", "one", "two"}},
        {0, 1, true, {"two", "one", "three"}},
        {1, 1, false, {"one", "two", "three"}},
    };
    for (const Case &c : cases) {
        // A fresh state for each row keeps dragged and onto meaning positions in the original
        // order.
        WorkspaceState state = three();
        EXPECT_EQ(ProjectEdits::move(state, state.projects.at(c.dragged).id, state.projects.at(c.onto).id), c.changes);
        EXPECT_EQ(names(state), c.order) << c.dragged << " onto " << c.onto;
    }
    WorkspaceState state = three();
    EXPECT_FALSE(ProjectEdits::move(state, state.projects.at(0).id, QUuid::createUuid()));
}

TEST(ProjectEdits, PaletteColourDropsACustomOneAndCustomColoursAreAlwaysWritten)
{
    WorkspaceState state = three();
    const QUuid id = state.projects.at(1).id;
    // False needs both conditions: the index is already 1 and no custom colour is set. The same
    // call further down returns true because a custom colour is there to clear.
    EXPECT_FALSE(ProjectEdits::setColor(state, id, 1));
    EXPECT_TRUE(ProjectEdits::setCustomColor(state, id, QStringLiteral("#FF8800")));
    EXPECT_TRUE(ProjectEdits::setCustomColor(state, id, QStringLiteral("#FF8800")));
    // The colour it already has, chosen while a custom one is set, clears the custom one.
    EXPECT_TRUE(ProjectEdits::setColor(state, id, 1));
    EXPECT_EQ(state.projects.at(1).customColorHex, std::nullopt);
    EXPECT_TRUE(ProjectEdits::setColor(state, id, 7));
    EXPECT_EQ(state.projects.at(1).colorIndex, 7);
    // An unknown project gives false here too, so the rule that custom colours are always written
    // holds only for projects that exist.
    EXPECT_FALSE(ProjectEdits::setCustomColor(state, QUuid::createUuid(), std::nullopt));
}

TEST(ProjectEdits, CollapsingOneOrAll)
{
    WorkspaceState none;
    // With no projects the answer is false, although "every project is collapsed" would be true of
    // an empty list.
    EXPECT_FALSE(ProjectEdits::allCollapsed(none));

    WorkspaceState state = three();
    ProjectEdits::toggleCollapsed(state, state.projects.at(0).id);
    EXPECT_TRUE(state.collapsedProjects.contains(state.projects.at(0).id));
    EXPECT_FALSE(ProjectEdits::allCollapsed(state));
    ProjectEdits::setAllCollapsed(state, true);
    EXPECT_TRUE(ProjectEdits::allCollapsed(state));
    // Opening a single project again is enough to end the all-collapsed state.
    ProjectEdits::toggleCollapsed(state, state.projects.at(0).id);
    EXPECT_FALSE(ProjectEdits::allCollapsed(state));
    ProjectEdits::setAllCollapsed(state, false);
    EXPECT_TRUE(state.collapsedProjects.isEmpty());
}

TEST(ProjectEdits, RemovingTakesTheProjectsSurfacesAndLeavesTheRest)
{
    WorkspaceState state = three();
    const QUuid gone = state.projects.at(0).id;
    const QUuid kept = state.projects.at(1).id;
    SurfaceMeta tab;
    tab.id = QUuid::createUuid();
    SurfaceMeta other;
    other.id = QUuid::createUuid();
    // Metas and the active surface are keyed by project id, while trees and focused panes are
    // keyed by surface id. Removing a project therefore has to go through its metas to find which
    // trees and panes belong to it.
    state.surfaceMetas.insert(gone, {tab});
    state.surfaceMetas.insert(kept, {other});
    for (const QUuid &surface : {tab.id, other.id}) {
        state.surfaceTrees.insert(surface, PaneNode());
        state.focusedPanes.insert(surface, QUuid::createUuid());
    }
    state.activeSurfaceID.insert(gone, tab.id);
    state.activeSurfaceID.insert(kept, other.id);
    state.selectedProjectID = gone;
    state.collapsedProjects.insert(gone);

    const std::vector<SurfaceMeta> removed = ProjectEdits::remove(state, gone);
    // Stops the test here if the list is empty, because front() on an empty vector is undefined.
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed.front().id, tab.id);
    EXPECT_EQ(names(state), (QStringList{"two", "three"}));
    EXPECT_FALSE(state.surfaceMetas.contains(gone));
    EXPECT_FALSE(state.surfaceTrees.contains(tab.id));
    EXPECT_FALSE(state.focusedPanes.contains(tab.id));
    EXPECT_FALSE(state.activeSurfaceID.contains(gone));
    EXPECT_TRUE(state.surfaceTrees.contains(other.id));
    EXPECT_EQ(state.activeSurfaceID.value(kept), other.id);
    // Selection and folding are the caller's business.
    EXPECT_EQ(state.selectedProjectID, gone);
    EXPECT_TRUE(state.collapsedProjects.contains(gone));
}
