#pragma once

#include "app/services/chat/ChatPlan.h"
#include "core/shell/SessionModels.h"
#include "core/workspace/RestorableSession.h"
#include "core/workspace/PlanRecord.h"
#include "core/workspace/SurfaceKind.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavrit {

// The tab the trailing panel shows.
enum class ShellPanelTab { files, changes, review };

namespace ShellPanelTabs {
QString toRaw(ShellPanelTab tab);                         // "files", "changes", "review"
std::optional<ShellPanelTab> fromRaw(const QString &raw);  // exact
} // namespace ShellPanelTabs

// The pane reserved for the next session shown in a project.
struct PendingPane {
    QUuid project;
    QUuid leaf;
    bool operator==(const PendingPane &) const = default;
};

// A tab close waiting for the user's confirmation.
struct SurfaceCloseRequest {
    QUuid surfaceID;
    QUuid projectID;
    QString title;
    SurfaceKind kind = SurfaceKind::terminal;
    std::optional<QString> worktreePath;
    std::optional<QString> worktreeBranch;

    bool operator==(const SurfaceCloseRequest &) const = default;
};

// An orchestrator run whose planner a quit stops. What it drafts is not kept: a first planning
// gives its brief back to plan again, a revision the plan it started from.
struct QuitPlanningRun {
    QString title;    // what the user asked of it, else its tab's title
    QString project;  // the project's name
    bool revises = false;
    bool operator==(const QuitPlanningRun &) const = default;
};

// A plan an agent proposed, kept for the run, with its archive record.
struct ChatPlanDraft {
    ChatPlan plan;
    std::optional<QString> edited;   // the user's text once they changed it
    QUuid sessionID;
    QUuid projectID;
    PlanRecord record;

    // The edited text when there is one, else the plan's markdown.
    const QString &currentText() const { return edited ? *edited : plan.markdown; }

    bool operator==(const ChatPlanDraft &) const = default;
};

} // namespace kavrit
