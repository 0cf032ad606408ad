#pragma once

#include "core/orchestrator/RevozevRunState.h"

#include <QString>

#include <optional>

namespace kavrit {

// How well a run's graph served it, for the run report; computed on demand, never stored.
struct RevozevRunMetrics {
    enum class Insight { unconverged, declined, lowFirstPass, sequential, criticalPathBound, reviewNeverBites, healthy };

    // The time some measured attempt was under way: an interruption, or a wait at the final gate
    // before a retry, is no time of the run's.
    double wallClockSeconds = 0;
    double agentSeconds = 0;      // sum of the measured blocks' durations, each the sum of its attempts
    qint64 measuredCount = 0;     // distinct block ids with an attempt that has a start and a later or equal end
    double criticalPathSeconds = 0;
    qint64 doneCount = 0;
    qint64 firstPassCount = 0;    // done on the first attempt: no fix, retry or escalation
    qint64 reviewsDelivered = 0;
    qint64 reviewsRejected = 0;
    qint64 fixTotal = 0;
    qint64 failedCount = 0;       // failed or frozen, but for what counts as declined
    // Waiting for the user after a "No", dropped, frozen behind either, or done without what the
    // user declined.
    qint64 declinedCount = 0;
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
    // The seconds a block was worked on: its earlier attempts and the one under way, to its end,
    // else to `now` (without one, an attempt not ended counts nothing).
    static double blockSeconds(const RevozevBlockState &state, const std::optional<QDateTime> &now = std::nullopt);
};

} // namespace kavrit
