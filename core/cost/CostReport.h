#pragma once

#include "core/cost/AgentCost.h"
#include "core/cost/CostIndex.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>
#include <vector>

// The weekly figures of the cost page, summed from the cost index at catalogue prices.
namespace kavrit {

// One row of a breakdown by model, project or session; its identity is `key`.
struct CostSlice {
    QString key;                    // model name, folder path or transcript path
    QString label;
    TokenUsage usage;
    std::optional<QString> detail;  // sessions: the folder name
    double cost = 0;                // USD; 0 for a model without a price
    bool priced = false;            // models: whether a price was found; others: true
    std::optional<QString> kind;    // sessions: "claude", "codex" or "gemini"

    bool operator==(const CostSlice &) const = default;
};

struct CostReport {
    CostBreakdown week;
    CostBreakdown previousWeek;
    std::vector<CostSlice> projects;
    std::vector<CostSlice> models;
    std::vector<CostSlice> sessions;   // at most `sessionLimit`, most recently written first
    std::optional<double> projectedMonthly;
    QStringList unpricedModels;

    bool operator==(const CostReport &) const = default;
};

namespace CostReports {

inline constexpr qsizetype sessionLimit = 50;

// Monday 00:00 of the ISO week holding `now` in `zone`, moved by `offset` weeks.
QDateTime weekStart(const QDateTime &now, const QTimeZone &zone, int offset = 0);

// This week's and last week's figures. Transcripts whose folder holds "/." (a hidden
// folder) count nowhere; each distinct model is priced once.
CostReport publish(const CostIndex::Index &index, const PriceTable &pricing, const QDateTime &now,
                   const QTimeZone &zone);

// Models and projects: dearer first, then more tokens, then by key.
bool slicePrecedes(const CostSlice &a, const CostSlice &b);

// What one transcript's buckets cost, of any day; whether any bucket had a price.
std::pair<double, bool> usageCost(const CostIndex::FileUsage &usage, const PriceTable &pricing);

} // namespace CostReports
} // namespace kavrit
