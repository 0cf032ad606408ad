#pragma once

#include "core/shell/SessionModels.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavrit {

// The state of one pane in the rail; the raw value orders the pane rows.
enum class RailPaneState { attention = 0, completed = 1, working = 2, neutral = 3 };

int toRaw(RailPaneState state);
std::optional<RailPaneState> railPaneStateFromRaw(int raw);
// No session in the pane reads as neutral.
RailPaneState railPaneState(const std::optional<SessionStatus> &status);
// failed 4, waiting 3, working 2, idle and done 1, ready 0.
int statusUrgency(const SessionStatus &status);
// The first status of the highest urgency, in pane order; none when no pane holds a session.
std::optional<SessionStatus> mostUrgentStatus(const std::vector<std::optional<SessionStatus>> &statuses);

struct RailPaneItem {
    QUuid id;
    int originalIndex = 0;
    RailPaneState state = RailPaneState::neutral;
    bool operator==(const RailPaneItem &) const = default;
};

// Attention first, then completed, working, neutral; ties keep their tree order.
std::vector<RailPaneItem> sortedPaneItems(std::vector<RailPaneItem> items);

// Whether a row's status word is drawn beside its title in `room` pixels. The title comes first:
// the word gives way when the title would no longer fit whole, since the row's dot, colour and
// tip tell the state too; a row that needs the user keeps its word while the title keeps half.
constexpr int kRailWordGap = 4;
bool railShowsStatusWord(int titleWidth, int wordWidth, int room, RailPaneState state);

// Drag payloads as plain text: "project:<UUID>", "surface:<UUID>" (upper-case canonical form).
QString projectDragPayload(const QUuid &id);
QString surfaceDragPayload(const QUuid &id);
std::optional<QUuid> projectFromDragPayload(const QString &text);
std::optional<QUuid> surfaceFromDragPayload(const QString &text);

} // namespace kavrit
