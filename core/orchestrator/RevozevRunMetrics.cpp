/*
 * Measures from a run's recorded attempts how long its blocks worked and how much of that happened
 * in parallel, then picks one insight for the report. The constructor does the counting and timing
 * in one pass over the blocks and one over the plan's waves; the other members compare or divide
 * those results, so a changed run needs a new object. Attempts become time spans that are used
 * twice, added up as agent time and merged as wall-clock time.
 */
#include "core/orchestrator/RevozevRunMetrics.h"

#include <QHash>

#include <algorithm>

namespace kavrit {

namespace {

// Built only by spans, which guarantees two set ends with `to` not before `from`.
struct Span {
    QDateTime from;
    QDateTime to;
};

// Every attempt of the block with an end at or after its start.
QList<Span> spans(const RevozevBlockState &state, const std::optional<QDateTime> &now)
{
    QList<Span> found;
    for (const RevozevAttempt &attempt : state.attempts)
        if (attempt.startedAt.isValid() && attempt.endedAt.isValid() && attempt.endedAt >= attempt.startedAt)
            found.append({attempt.startedAt, attempt.endedAt});
    // The current attempt is kept in the state itself, not in attempts. While it has no end it
    // runs up to `now`, and without a `now` it is left out.
    if (state.startedAt) {
        const std::optional<QDateTime> end = state.endedAt ? state.endedAt : now;
        if (end && *end >= *state.startedAt)
            found.append({*state.startedAt, *end});
    }
    return found;
}

double seconds(const Span &span)
{
    return double(span.from.msecsTo(span.to)) / 1000.0;
}

} // namespace

double RevozevRunMetrics::blockSeconds(const RevozevBlockState &state, const std::optional<QDateTime> &now)
{
    double sum = 0;
    for (const Span &span : spans(state, now))
        sum += seconds(span);
    return sum;
}

RevozevRunMetrics::RevozevRunMetrics(const RevozevRunState &run)
{
    QHash<QString, double> durations;
    QList<Span> all;
    for (const RevozevBlockState &state : run.blocks) {
        // What the user declined or dropped, and what waits on it, is not the graph's failure.
        const RevozevBlockState *cause = state.phase.kind == RevozevBlockPhase::Kind::skipped
            ? run.block(state.phase.text)
            : &state;
        // A skipped block is judged by its cause, whose id is in phase.text. A done block that
        // left something out counts as declined here and as done below.
        if ((cause && (cause->waitsForUser() || cause->isDropped()))
            || (state.phase.kind == RevozevBlockPhase::Kind::done && !state.declinedLeftOut().isEmpty()))
            ++declinedCount;
        else if (state.phase.isFailure())
            ++failedCount;
        if (state.phase.kind == RevozevBlockPhase::Kind::done) {
            ++doneCount;
            // A missing review result counts the same as one that was not delivered.
            if (!state.reviewDelivered.value_or(false))
                ++unreviewedCount;
            // Passed on its first attempt: no fix, no fresh start, no stronger model.
            if (state.fixCount == 0 && !state.retried && !state.escalated)
                ++firstPassCount;
        }
        if (state.reviewDelivered.value_or(false))
            ++reviewsDelivered;
        if (state.reviewRejected.value_or(false))
            ++reviewsRejected;
        fixTotal += state.fixCount;

        // No `now` is passed, so an attempt still open adds no time. A block without any span
        // stays out of measuredCount too.
        const QList<Span> own = spans(state, std::nullopt);
        if (own.isEmpty())
            continue;
        double sum = 0;
        for (const Span &span : own)
            sum += seconds(span);
        durations.insert(state.id(), sum);
        all.append(own);
    }
    // The union of the attempts' spans.
    std::sort(all.begin(), all.end(), [](const Span &a, const Span &b) { return a.from < b.from; });
    // Sweeps the spans in order of start, fusing those that overlap or touch. Spans 0 to 10, 5 to
    // 20 and 30 to 40 give 20 + 10 = 30 seconds of wall clock, against 35 of agent time.
    std::optional<Span> open;
    for (const Span &span : std::as_const(all)) {
        if (open && span.from <= open->to) {
            // The maximum matters when a span lies inside the open one: 5 to 10 must not shorten 0
            // to 20.
            open->to = std::max(open->to, span.to);
            continue;
        }
        if (open)
            wallClockSeconds += seconds(*open);
        open = span;
    }
    if (open)
        wallClockSeconds += seconds(*open);
    for (double duration : std::as_const(durations))
        agentSeconds += duration;
    measuredCount = durations.size();

    if (!run.plan)
        return;
    const auto waves = run.plan->waves();
    sequentialPlan = run.plan->blocks.size() >= 2
        && std::all_of(waves.cbegin(), waves.cend(), [](const RevozevPlan::Wave &wave) { return wave.size() == 1; });
    // Earliest finish of each block if only dependencies held it back. With A 10, B 20 after A and
    // C 5 after A, the finishes are 10, 30 and 15, so the critical path is 30. This relies on
    // waves placing dependencies before their dependents; unmeasured blocks count as 0.
    QHash<QString, double> finish;
    for (const RevozevPlan::Wave &wave : waves) {
        for (const RevozevBlock &block : wave) {
            double before = 0;
            for (const QString &dependency : block.dependsOn)
                before = std::max(before, finish.value(dependency, 0.0));
            const double end = before + durations.value(block.id, 0.0);
            finish.insert(block.id, end);
            criticalPathSeconds = std::max(criticalPathSeconds, end);
        }
    }
}

std::optional<double> RevozevRunMetrics::speedup() const
{
    if (measuredCount < 2 || wallClockSeconds <= 0)
        return std::nullopt;
    return agentSeconds / wallClockSeconds;
}

std::optional<double> RevozevRunMetrics::criticalPathShare() const
{
    if (criticalPathSeconds <= 0 || wallClockSeconds <= 0)
        return std::nullopt;
    // Capped because durations along a chain are simply added, and spans that overlap on the clock
    // could push the sum past the wall clock.
    return std::min(1.0, criticalPathSeconds / wallClockSeconds);
}

// The first match wins, so the order is the priority: problems with the outcome come before
// remarks on the plan's shape.
RevozevRunMetrics::Insight RevozevRunMetrics::insight() const
{
    // A graph whose blocks did not all pass build, tests and review has proven nothing yet.
    if (failedCount > 0 || unreviewedCount > 0)
        return Insight::unconverged;
    // Nor has one that left out what the user declined.
    if (declinedCount > 0)
        return Insight::declined;
    // Fewer than half passed at first try: one of four qualifies, two of four does not.
    if (doneCount >= 2 && doneCount > 2 * firstPassCount)
        return Insight::lowFirstPass;
    if (sequentialPlan && measuredCount >= 2)
        return Insight::sequential;
    // Blocks could have run side by side but hardly did: 110 seconds of agent time in 100 of wall
    // clock is 1.1, below the limit.
    if (!sequentialPlan && measuredCount >= 2 && wallClockSeconds > 0 && agentSeconds / wallClockSeconds < 1.25)
        return Insight::criticalPathBound;
    // With fewer than three delivered reviews, the lack of rejections is not reported.
    if (reviewsDelivered < 3)
        return Insight::healthy;
    if (reviewsRejected == 0)
        return Insight::reviewNeverBites;
    return Insight::healthy;
}

QString RevozevRunMetrics::key(Insight insight)
{
    switch (insight) {
    case Insight::unconverged: return QStringLiteral("revozev.report.insight.unconverged");
    case Insight::declined: return QStringLiteral("revozev.report.insight.declined");
    case Insight::lowFirstPass: return QStringLiteral("revozev.report.insight.firstPass");
    case Insight::sequential: return QStringLiteral("revozev.report.insight.sequential");
    case Insight::criticalPathBound: return QStringLiteral("revozev.report.insight.critical");
    case Insight::reviewNeverBites: return QStringLiteral("revozev.report.insight.reviews");
    case Insight::healthy: return QStringLiteral("revozev.report.insight.healthy");
    }
    return {};
}

} // namespace kavrit
