#pragma once

#include "core/shell/SessionModels.h"
#include "core/workspace/PaneNode.h"
#include "core/workspace/PaneTemplate.h"
#include "core/workspace/SurfaceMeta.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavrit {

// The saved part of the workspace: projects, their surfaces (tabs) with pane trees and
// focus, layout templates and counters. A plain value; the store holds one.
//
// A surface whose id a leaf of a terminal or orchestrator surface shows is embedded in that
// pane; every other surface is a tab. Queries never store anything: a surface without a tree
// reads as a fresh one-leaf tree.
struct WorkspaceState {
    QList<Project> projects;
    QHash<QUuid, std::vector<SurfaceMeta>> surfaceMetas;   // project id -> its surfaces in order
    QHash<QUuid, PaneNode> surfaceTrees;                   // surface id -> its pane tree
    QHash<QUuid, QUuid> activeSurfaceID;                   // project id -> surface id
    QHash<QUuid, QUuid> focusedPanes;                      // surface id -> leaf id
    std::vector<PaneTemplate> templates;
    QSet<QUuid> collapsedProjects;
    std::optional<QUuid> selectedProjectID;
    QMap<QString, qint64> usageCounts;                     // session kind raw value -> starts
    QMap<QString, QStringList> knownSlashCommands;         // session kind raw value -> commands

    // The project of that id, else none.
    std::optional<Project> project(const QUuid &projectID) const;

    // ---- surfaces and trees --------------------------------------------------------------
    const SurfaceMeta *surface(const QUuid &surfaceID, const QUuid &projectID) const;
    SurfaceMeta *surface(const QUuid &surfaceID, const QUuid &projectID);
    PaneNode tree(const QUuid &surfaceID) const;   // a fresh one-leaf tree when none is stored
    // The contents of every host surface's tree (surfaces and sessions alike).
    QSet<QUuid> embeddedIDs(const QUuid &projectID) const;
    std::vector<SurfaceMeta> tabs(const QUuid &projectID) const;
    // A pane-embeddable surface that a host's pane shows.
    std::optional<SurfaceMeta> embeddedSurface(const QUuid &surfaceID, const QUuid &projectID) const;
    // The surface named by activeSurfaceID, else the project's first surface.
    std::optional<SurfaceMeta> activeSurface(const QUuid &projectID) const;
    PaneNode activeTree(const QUuid &projectID) const;
    // The active surface when it is a terminal, else the first terminal surface working in
    // the active surface's checkout (its worktree or the project folder), else the first.
    std::optional<SurfaceMeta> terminalSurface(const QUuid &projectID) const;
    PaneNode terminalTree(const QUuid &projectID) const;
    // The focused leaf of the active surface while it is a leaf of the active tree, else the
    // tree's first leaf.
    std::optional<QUuid> focusedLeaf(const QUuid &projectID) const;

    // ---- edits (each returns whether it changed anything) ----------------------------------
    bool setActiveTree(const PaneNode &tree, const QUuid &projectID);
    // Stored unchecked: readers validate against the tree they read.
    bool setFocusedLeaf(const std::optional<QUuid> &leaf, const QUuid &projectID);
    // A title the user typed: spaces and tabs trimmed (a typed line break stays), pinned, no
    // longer automatic. A blank title changes nothing.
    bool renameSurface(const QUuid &surfaceID, const QString &text, const QUuid &projectID);
    // Only while the title is automatic; trimmed.
    bool setAutoTitle(const QUuid &surfaceID, const QString &title, const QUuid &projectID);
    bool setPayload(const std::optional<QString> &payload, const QUuid &surfaceID, const QUuid &projectID);
    // A tab dropped on another moves in front of it (to the end when that one is gone).
    bool moveSurface(const QUuid &surfaceID, const QUuid &beforeID, const QUuid &projectID);
    // Forgets the tree and focus of every surface of `before` that `after` no longer lists.
    void forgetDropped(const std::vector<SurfaceMeta> &before, const std::vector<SurfaceMeta> &after);
    // Appends a surface with a fresh one-leaf tree.
    void appendSurface(const QUuid &projectID, const SurfaceMeta &meta);
    // When the project has no terminal surface: `fresh` goes in front of the tabs with a
    // one-leaf tree, made active only when nothing was.
    bool addTerminalSurface(const QUuid &projectID, const SurfaceMeta &fresh);
    // The terminal surface made active; `fresh` in front of the tabs when there is none, and
    // after them, working in the active surface's worktree, when only other checkouts have one.
    SurfaceMeta ensureTerminalSurface(const QUuid &projectID, const SurfaceMeta &fresh, bool *changed);
    // Every surface working in exactly this worktree path works in the project folder again.
    bool clearWorktree(const QString &path);

    bool operator==(const WorkspaceState &) const = default;
};

} // namespace kavrit
