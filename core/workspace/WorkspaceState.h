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

    bool operator==(const WorkspaceState &) const = default;
};

} // namespace kavrit
