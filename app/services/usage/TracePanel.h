#pragma once

#include "core/transcripts/ToolTrace.h"

#include <QColor>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace kavrit {

// What one session did with its tools, built once from its tool events (oldest first).
struct TracePanel {
    static constexpr int topToolCount = 5;
    static constexpr int maxFiles = 12;
    static constexpr int maxAlerts = 6;
    static constexpr int maxTimeline = 200;

    TracePanel() = default;
    // `relativeTo` is the folder file paths are shown against; none keeps them as read.
    // `awaiting`: the calls (by id) that wait for the user's answer; `live`: the session's turn
    // still runs, so a call without its result runs (else it was stopped).
    TracePanel(const std::vector<ToolEvent> &events, const std::optional<QString> &relativeTo,
               const QSet<QString> &awaiting = {}, bool live = true);

    TraceSummary summary;
    std::vector<FileTouch> files;     // at most the first 12
    std::vector<ToolEvent> alerts;    // at most the first 6 sensitive calls
    int alertCount = 0;               // every sensitive call
    QSet<QString> alertIDs;           // ids of every sensitive call, shown or not
    std::vector<ToolEvent> timeline;  // the 200 most recent calls, newest first
    int totalEvents = 0;
    QSet<QString> awaiting;           // calls waiting for the user's answer
    bool live = true;
};

// One summary badge: `key` is its identity within a panel, `text` already localised.
struct TraceBadgeSpec {
    QString key;
    QString icon;
    QColor tint;
    QString text;

    bool operator==(const TraceBadgeSpec &) const = default;
};

// The symbol and tint of a category, shared by badges, alert rows and timeline rows.
QString traceCategoryIcon(ToolCategory category);
QColor traceCategoryTint(ToolCategory category);
// "trace.category.<raw>" in the interface language.
QString traceCategoryLabel(ToolCategory category);

// "250 ms", "42 s", "2 min 5 s"; empty for a negative, infinite or undefined duration.
QString traceDurationText(double seconds);

// The summary badges: one per category with calls, in declaration order, then failures,
// denied calls, refused calls, calls waiting for the user, stopped calls, running calls,
// sub-agents and distinct files, each only when it counts 1 or more.
std::vector<TraceBadgeSpec> traceBadges(const TraceSummary &summary);

} // namespace kavrit
