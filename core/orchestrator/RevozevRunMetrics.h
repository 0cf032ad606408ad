#pragma once

#include "core/orchestrator/RevozevRunState.h"

#include <QString>

#include <optional>

namespace kavrit {

// How well a run's graph served it, for the run report; computed on demand, never stored.
struct RevozevRunMetrics {
    enum class Insight { unconverged, lowFirstPass, sequential, criticalPathBound, reviewNeverBites, healthy };

    double wallClockSeconds = 0;  // earliest start to latest end of the measured blocks
    double agentSeconds = 0;      // sum of the measured blocks' durations
    qint64 measuredCount = 0;     // distinct block ids with a start and a later or equal end
    double criticalPathSeconds = 0;
    qint64 doneCount = 0;
    qint64 firstPassCount = 0;    // done on the first attempt: no fix, retry or escalation
    qint64 reviewsDelivered = 0;
    qint64 reviewsRejected = 0;
    qint64 fixTotal = 0;
    qint64 failedCount = 0;       // failed or frozen
    qint64 unreviewedCount = 0;   // done without a delivered review verdict
    bool sequentialPlan = false;  // two or more blocks, every wave of one

    bool operator==(const RevozevRunMetrics &) const = default;

    RevozevRunMetrics() = default;
    explicit RevozevRunMetrics(const RevozevRunState &run);

    // Cumulated agent work over the run window, with at least two measured blocks.
    std::optional<double> speedup() const;
    // The critical chain's share of the run window, at most 1.
    std::optional<double> criticalPathShare() const;
    Insight insight() const;
    // The report's localisation key for an insight.
    static QString key(Insight insight);
};

} // namespace kavrit
