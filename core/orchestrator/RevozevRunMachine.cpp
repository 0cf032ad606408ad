/*
 * Moves the blocks of a run through their phases and answers how far the run has come. Adopting a
 * plan creates one state per planned block; a block turns ready when its dependencies are done, is
 * launched, and frees its dependents once merged. A failure marks the unfinished descendants as
 * skipped and records the failed block's id in them, which later lets a held block release just
 * its own. Dependents move on only through promoteReady, so an operation that completes or reopens
 * blocks has to end with it.
 */
#include "core/orchestrator/RevozevRunState.h"

#include "core/orchestrator/Dispatch.h"

#include <algorithm>

namespace kavrit {

using Kind = RevozevBlockPhase::Kind;

// The pointer leads into blocks and must not be kept across an insertion, a removal or a new
// adopt. Unknown ids give nullptr.
RevozevBlockState *RevozevRunState::block(const QString &id)
{
    for (RevozevBlockState &state : blocks) {
        if (state.id() == id)
            return &state;
    }
    return nullptr;
}

const RevozevBlockState *RevozevRunState::block(const QString &id) const
{
    return const_cast<RevozevRunState *>(this)->block(id);
}

// Starts from nothing: earlier states are discarded with their progress. Blocks without
// dependencies are already ready at the plan gate.
void RevozevRunState::adopt(const RevozevPlan &adopted)
{
    plan = adopted;
    blocks.clear();
    blocks.reserve(adopted.blocks.size());
    for (const RevozevBlock &planned : adopted.blocks)
        blocks.append(RevozevBlockState(planned));
    phase = RevozevRunPhase::planGate;
    promoteReady();
}

// Only pending blocks are changed, so repeated calls do no harm. Those below a dropped block are
// skipped first: a dropped dependency never counts as done, so they would otherwise stay pending
// and keep isSettled false.
void RevozevRunState::promoteReady()
{
    QSet<QString> done;
    QSet<QString> dropped;
    for (const RevozevBlockState &state : blocks) {
        if (state.phase.kind == Kind::done)
            done.insert(state.id());
        else if (state.isDropped())
            dropped.insert(state.id());
    }
    // A retry or a revival may have freed a block that also waits on a dropped one.
    for (const QString &id : std::as_const(dropped))
        if (plan)
            for (const QString &descendant : plan->descendants(id))
                if (RevozevBlockState *state = block(descendant); state && state->phase.kind == Kind::pending)
                    state->phase = RevozevBlockPhase::skipped(id);
    for (RevozevBlockState &state : blocks) {
        if (state.phase.kind != Kind::pending)
            continue;
        const QStringList &dependsOn = state.block.dependsOn;
        // An empty dependency list satisfies this at once, which is how the first blocks of a plan
        // get started.
        if (std::all_of(dependsOn.cbegin(), dependsOn.cend(), [&](const QString &id) { return done.contains(id); }))
            state.phase = RevozevBlockPhase::of(Kind::ready);
    }
}

// Changes no phase; begin does that for each id. When slots are short, the order of blocks decides
// who goes first.
QStringList RevozevRunState::launchable(qint64 maxConcurrent, std::optional<double> quotaRemaining) const
{
    QStringList ready;
    for (const RevozevBlockState &state : blocks) {
        if (state.phase.kind == Kind::ready)
            ready.append(state.id());
    }
    // The same limits as any other list of queued work.
    return ready.mid(0, Dispatch::launchable(ready.size(), runningCount(), maxConcurrent, quotaRemaining));
}

void RevozevRunState::begin(const QString &id)
{
    RevozevBlockState *state = block(id);
    if (state && state->phase.kind == Kind::ready)
        state->phase = RevozevBlockPhase::of(Kind::working);
}

// Sets the phase without checking the transition and without promoting dependents, unlike merged.
void RevozevRunState::advance(const QString &id, const RevozevBlockPhase &next)
{
    if (RevozevBlockState *state = block(id))
        state->phase = next;
}

// The cause is passed down unchanged: in a chain A, B, C, a failure of A leaves both B and C
// skipped because of A. Descendants already in a terminal phase keep it.
void RevozevRunState::fail(const QString &id, const QString &message)
{
    RevozevBlockState *failed = block(id);
    if (!failed)
        return;
    failed->phase = RevozevBlockPhase::failed(message);
    failed->hold = RevozevBlockState::Hold::none;
    if (!plan)
        return;
    const QString failedID = failed->id();
    for (const QString &descendant : plan->descendants(failedID)) {
        RevozevBlockState *state = block(descendant);
        if (state && !state->phase.isTerminal())
            state->phase = RevozevBlockPhase::skipped(failedID);
    }
}

void RevozevRunState::holdForUser(const QString &id, const QString &message)
{
    fail(id, message);
    // Has to follow fail, which clears the hold.
    if (RevozevBlockState *held = block(id))
        held->hold = RevozevBlockState::Hold::waiting;
}

// Resumes a held block at verification instead of building it again. Only descendants skipped
// because of this very block return to pending; those stopped by another failure stay skipped.
bool RevozevRunState::takeHeld(const QString &id, const QDateTime &now)
{
    RevozevBlockState *held = block(id);
    if (!held || !held->waitsForUser())
        return false;
    held->hold = RevozevBlockState::Hold::none;
    held->phase = RevozevBlockPhase::of(Kind::verifying);
    // The wait for the user is nobody's time: the work goes on in an attempt of its own.
    held->closeAttempt();
    held->startedAt = now;
    if (plan)
        for (const QString &descendant : plan->descendants(id))
            if (RevozevBlockState *state = block(descendant); state && state->phase == RevozevBlockPhase::skipped(id))
                state->phase = RevozevBlockPhase::of(Kind::pending);
    // The run had already reached its end, so it is reopened. Clearing the end time matters
    // because close never overwrites one.
    if (phase == RevozevRunPhase::finalGate) {
        phase = RevozevRunPhase::running;
        endedAt.reset();
    }
    promoteReady();
    return true;
}

// The block stays failed, and the dropped hold keeps reviveFailures from retrying it. Descendants
// keep the skipped mark they got when it was held.
bool RevozevRunState::drop(const QString &id, const QString &message)
{
    RevozevBlockState *held = block(id);
    if (!held || !held->waitsForUser())
        return false;
    held->phase = RevozevBlockPhase::failed(message);
    held->hold = RevozevBlockState::Hold::dropped;
    return true;
}

void RevozevRunState::endUnfinished(const QString &message, const QDateTime &now)
{
    // Ends are stamped before any block fails, since a terminal phase would exclude it here. An
    // end earlier than the start belongs to a previous attempt: started 10:00 and ended 09:40
    // means still open.
    for (RevozevBlockState &state : blocks)
        if (state.startedAt && !state.phase.isTerminal() && (!state.endedAt || *state.endedAt < *state.startedAt))
            state.endedAt = now;
    // Those under way or free to go first, so what waits on them reads as frozen by them.
    for (const bool waiting : {false, true})
        for (qsizetype i = 0; i < blocks.size(); ++i)
            if (!blocks[i].phase.isTerminal() && (waiting || blocks[i].phase.kind != Kind::pending))
                fail(blocks[i].id(), message);
}

// Dependents wait for this step; a block that is merely awaiting its merge does not free them.
void RevozevRunState::merged(const QString &id, const QDateTime &now)
{
    RevozevBlockState *state = block(id);
    if (!state)
        return;
    state->phase = RevozevBlockPhase::of(Kind::done);
    state->endedAt = now;
    promoteReady();
}

// The first end time stands, however often this is called, until a resume or a taken block clears
// it.
void RevozevRunState::close(const QDateTime &now)
{
    if (!endedAt)
        endedAt = now;
}

// Stamps the time but leaves the phases alone, because prepareResume needs them to tell
// interrupted work from a pending merge.
void RevozevRunState::haltAttempts(const QDateTime &now)
{
    for (RevozevBlockState &state : blocks) {
        const bool underWay = state.phase.isInFlight() || state.phase.kind == Kind::awaitingMerge
            || state.phase.kind == Kind::merging;
        if (underWay && state.startedAt && (!state.endedAt || *state.endedAt < *state.startedAt))
            state.endedAt = now;
    }
}

void RevozevRunState::prepareResume(const QDateTime &now)
{
    if (phase != RevozevRunPhase::interrupted)
        return;
    endedAt.reset();
    for (RevozevBlockState &state : blocks) {
        if (state.phase.isInFlight()) {
            state.closeAttempt();
            state.phase = RevozevBlockPhase::of(Kind::ready);
        } else if (state.phase.kind == Kind::merging || state.phase.kind == Kind::awaitingMerge) {
            // Its work is done; the wait for the merge goes on from the resume.
            const bool started = state.startedAt.has_value();
            // Whether the block had started is read before this call, so the answer does not
            // depend on what closing does to startedAt.
            state.closeAttempt();
            if (started)
                state.startedAt = now;
            // A block left in merging would make nextAwaitingMerge return nothing and stall every
            // further merge, so an interrupted merge queues again.
            state.phase = RevozevBlockPhase::of(Kind::awaitingMerge);
        }
    }
    phase = RevozevRunPhase::running;
    promoteReady();
}

// Gives failed blocks, held ones included, a fresh start, while dropped ones stay failed. Every
// skipped block first returns to pending; the closing promoteReady skips it again if it sits below
// a dropped block.
void RevozevRunState::reviveFailures()
{
    for (RevozevBlockState &state : blocks) {
        if (state.phase.kind == Kind::skipped) {
            state.phase = RevozevBlockPhase::of(Kind::pending);
        } else if (state.phase.kind == Kind::failed && !state.isDropped()) {
            state.hold = RevozevBlockState::Hold::none;
            state.phase = RevozevBlockPhase::of(Kind::ready);
            state.retried = true;
            // Its next attempt is told what was declined so far, and does its task without it.
            state.declinesRetried = state.declined.size();
            state.closeAttempt();
            // Fix count and review results belong to the attempt just closed, so the new one
            // starts without them.
            state.fixCount = 0;
            state.reviewDelivered.reset();
            state.reviewRejected.reset();
            state.commandsLeftOut = false;
            state.gatesLeftOut = false;
        }
    }
    promoteReady();
}

qint64 RevozevRunState::runningCount() const
{
    return std::count_if(blocks.cbegin(), blocks.cend(), [](const RevozevBlockState &s) { return s.phase.isInFlight(); });
}

// The scan goes on after the first candidate, because a block further down may already be merging,
// and then nothing may be returned.
std::optional<QString> RevozevRunState::nextAwaitingMerge() const
{
    // One merge at a time.
    std::optional<QString> next;
    for (const RevozevBlockState &state : blocks) {
        if (state.phase.kind == Kind::merging)
            return std::nullopt;
        if (!next && state.phase.kind == Kind::awaitingMerge)
            next = state.id();
    }
    return next;
}

// Nothing is being worked on or merged, though ready or pending blocks may remain; isSettled is
// the stricter test that every block is terminal. Both hold for an empty run.
bool RevozevRunState::isQuiescent() const
{
    return std::none_of(blocks.cbegin(), blocks.cend(), [](const RevozevBlockState &s) {
        return s.phase.isInFlight() || s.phase.kind == Kind::awaitingMerge || s.phase.kind == Kind::merging;
    });
}

bool RevozevRunState::isSettled() const
{
    return std::all_of(blocks.cbegin(), blocks.cend(), [](const RevozevBlockState &s) { return s.phase.isTerminal(); });
}

qint64 RevozevRunState::doneCount() const
{
    return std::count_if(blocks.cbegin(), blocks.cend(), [](const RevozevBlockState &s) { return s.phase.kind == Kind::done; });
}

qint64 RevozevRunState::failedCount() const
{
    return std::count_if(blocks.cbegin(), blocks.cend(),
                         [](const RevozevBlockState &s) { return s.phase.kind == Kind::failed; });
}

double RevozevRunState::totalCostUSD() const
{
    double sum = 0;
    for (const RevozevBlockState &state : blocks)
        sum += state.costUSD;
    return sum;
}

qint64 RevozevRunState::totalTokens() const
{
    qint64 sum = 0;
    for (const RevozevBlockState &state : blocks)
        sum += state.tokens;
    return sum;
}

// The plain mean over blocks, whatever their size: with two of four blocks at 1 and two at 0 it
// gives 0.5.
double RevozevRunState::progress() const
{
    if (blocks.isEmpty())
        return 0;
    double sum = 0;
    for (const RevozevBlockState &state : blocks)
        sum += state.phase.completion();
    return sum / double(blocks.size());
}

// The three counts need not add up to the total: a pending block raises only the total. Ids the
// run does not know are left out altogether.
RevozevWaveStatus RevozevRunState::status(const QList<RevozevBlock> &wave) const
{
    RevozevWaveStatus status;
    for (const RevozevBlock &planned : wave) {
        const RevozevBlockState *state = block(planned.id);
        if (!state)
            continue;
        ++status.total;
        if (state->phase.kind == Kind::done)
            ++status.done;
        else if (state->phase.isFailure())
            ++status.failed;
        else if (state->phase.isInFlight() || state->phase.kind == Kind::merging)
            ++status.running;
    }
    return status;
}

} // namespace kavrit
