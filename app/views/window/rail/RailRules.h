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

// Where a row's status word goes, its title `room` pixels wide at most. The title comes first,
// whole: the word stands beside it only when both fit. Else a chat row, for which the word is
// all it says of what its agent does, shows it on a line under the title; other rows leave the
// state to their dot, colour and tip.
constexpr int kRailWordGap = 4;
enum class RailWordPlace { beside, below, none };
RailWordPlace railWordPlace(int titleWidth, int wordWidth, int room, bool chat);
// The height of a rail row of one line, and of a chat row with its word under the title.
constexpr int kRailRowHeight = 26;
constexpr int kRailTwoLineRowHeight = 40;

// Drag payloads as plain text: "project:<UUID>", "surface:<UUID>" (upper-case canonical form).
QString projectDragPayload(const QUuid &id);
QString surfaceDragPayload(const QUuid &id);
std::optional<QUuid> projectFromDragPayload(const QString &text);
std::optional<QUuid> surfaceFromDragPayload(const QString &text);

} // namespace kavrit
