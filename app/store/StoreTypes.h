#pragma once

#include "app/chat/ChatPlan.h"
#include "core/shell/SessionModels.h"
#include "core/chat/ChatHistorySegment.h"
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

// One session that was running when the workspace was saved: enough to start it again.
struct RestorableSession {
    std::optional<QUuid> sessionID;
    SessionKind kind = SessionKind::shell;
    QString title;
    std::optional<QString> command;
    std::optional<qint64> tintIndex;
    double fontSize = 13;
    std::optional<qint64> visibleSlot;
    std::optional<QUuid> customAgentID;
    std::optional<QString> workingDirectory;

    bool operator==(const RestorableSession &) const = default;
};

// "kind", "title" and "fontSize" required; the others only when present. Strict: an unknown
// kind or a value of the wrong type fails the entry.
QJsonObject toJson(const RestorableSession &session);
std::optional<RestorableSession> restorableSessionFromJson(const QJsonValue &json);

// A chat surface's history with one more segment for a transcript (provider = the kind's raw
// value, at = now), keeping the newest 12; none when the history lists that transcript already.
std::optional<std::vector<ChatHistorySegment>>
addingHistorySegment(const std::optional<std::vector<ChatHistorySegment>> &history, const QString &transcriptPath,
                     SessionKind kind);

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
