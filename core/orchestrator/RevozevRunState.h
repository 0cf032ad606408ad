#pragma once

#include "core/orchestrator/RevozevConfig.h"
#include "core/orchestrator/RevozevPlan.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <array>
#include <optional>

namespace kavrit {

enum class RevozevRunPhase { planning, planGate, running, finalGate, merging, done, failed, cancelled, interrupted };

namespace RevozevRunPhases {
const std::array<RevozevRunPhase, 9> &all();
QString toRaw(RevozevRunPhase phase);                         // the case name
std::optional<RevozevRunPhase> fromRaw(const QString &raw);   // exact, case-sensitive
// Not yet finished: planning up to merging.
bool isOpen(RevozevRunPhase phase);
// The run holds work that closing its tab drops or stops (a brief being planned, a plan at its
// gate, blocks not merged yet, a run to resume), so the close asks first.
bool asksBeforeClose(RevozevRunPhase phase);
// A failed block may start afresh: its run goes on, waits at the final gate, or goes on when
// resumed. Once the final merge began nothing would take the block's work in.
bool retriesBlocks(RevozevRunPhase phase);
// Planning gate, cancelled, failed, interrupted: blocks may be edited and reassigned.
bool isNotBuilding(RevozevRunPhase phase);
} // namespace RevozevRunPhases

// Where one block stands. Three cases carry a payload: the fix attempt, the failure message
// and the id of the failed block that froze a skipped one.
struct RevozevBlockPhase {
    enum class Kind { pending, ready, working, verifying, fixing, reviewing, awaitingMerge, merging, done, failed, skipped };

    Kind kind = Kind::pending;
    qint64 attempt = 0;  // fixing
    QString text;        // failed: the message; skipped: blockedBy

    static RevozevBlockPhase of(Kind kind) { return {kind, 0, {}}; }
    static RevozevBlockPhase fixing(qint64 attempt) { return {Kind::fixing, attempt, {}}; }
    static RevozevBlockPhase failed(const QString &message) { return {Kind::failed, 0, message}; }
    static RevozevBlockPhase skipped(const QString &blockedBy) { return {Kind::skipped, 0, blockedBy}; }

    // Same case, and the same payload where the case has one.
    bool operator==(const RevozevBlockPhase &other) const;

    // A worker process or a check runs for the block; awaiting a merge and merging do not.
    bool isInFlight() const;
    bool isTerminal() const;  // done, failed, skipped
    bool isFailure() const;   // failed, skipped
    // The block's share of done work.
    double completion() const;
    // Step on a task card's track: 0 coding, 1 checks and fixes, 2 review, 3 merge, 4 merged;
    // -1 off the track.
    int pipelineStep() const;
    QString name() const;
};

// Counters of one wave for the run board; never stored.
struct RevozevWaveStatus {
    qint64 total = 0;
    qint64 done = 0;
    qint64 failed = 0;   // failed or skipped
    qint64 running = 0;  // in flight or merging

    bool operator==(const RevozevWaveStatus &) const = default;
    bool isComplete() const { return total > 0 && done + failed == total; }
    bool isRunning() const { return running > 0; }
};

// The texts planning produced, kept for the plan gate and the planning context view.
struct RevozevPlanningArtifacts {
    QString recon;
    QString decisions;
    QString planProse;

    bool operator==(const RevozevPlanningArtifacts &) const = default;
};

// An attempt of a block that ended before the one under way: cut by an interruption, or
// failed or stopped before a fresh start.
struct RevozevAttempt {
    QDateTime startedAt;
    QDateTime endedAt;

    bool operator==(const RevozevAttempt &) const = default;
};

// The run-time state of one plan block; its identity is its block's id.
struct RevozevBlockState {
    static constexpr qsizetype transcriptLimit = 200;

    RevozevBlock block;
    RevozevBlockPhase phase;
    std::optional<WorkerAssignment> assignment;
    std::optional<WorkerAssignment> reviewer;
    double costUSD = 0;
    qint64 tokens = 0;
    QString lastAction;
    // What the user turned down on the board (a command, an edit), in the CLI's words, in order.
    QStringList declined;
    // How many of `declined` came before the block's last fresh start: that attempt was told of
    // them and did its task without them, so its work is whole.
    qint64 declinesRetried = 0;
    QStringList touchedFiles;
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> endedAt;
    QStringList transcript;  // newest last, at most transcriptLimit lines
    std::optional<QString> sessionID;
    qint64 fixCount = 0;
    std::optional<bool> reviewDelivered;
    std::optional<bool> reviewRejected;
    // Why the review gave no verdict, in the reviewer CLI's words where it said any.
    std::optional<QString> reviewNote;
    // Left out because the user did not trust the folder: its agent's commands (it worked
    // without them), its build and tests.
    bool commandsLeftOut = false;
    bool gatesLeftOut = false;
    bool escalated = false;
    bool retried = false;  // started afresh after a failure or a stop at least once
    // A block whose worker the user told "No" in its attempt stops where the turn ended, failed
    // saying so, and waits: nothing of its work is committed, checked or merged until the user
    // merges what it did, retries it or drops it. Dropped, its work stays out of the run.
    enum class Hold { none, waiting, dropped };
    Hold hold = Hold::none;
    // In a Careful run, the files of its worktree that let its CLI act unasked which the user
    // had not let the run's workers use (`RevozevRunState::unaskedAllowed`): the block waits,
    // failed saying so, until the user retries it with that CLI or gives it another.
    QStringList unaskedAsked;
    QList<RevozevAttempt> attempts;  // the earlier attempts, oldest first; startedAt is the current one's

    RevozevBlockState() = default;
    explicit RevozevBlockState(RevozevBlock block) : block(std::move(block)) {}
    bool operator==(const RevozevBlockState &) const = default;

    const QString &id() const { return block.id; }
    bool waitsForUser() const { return hold == Hold::waiting && phase.kind == RevozevBlockPhase::Kind::failed; }
    bool isDropped() const { return hold == Hold::dropped && phase.kind == RevozevBlockPhase::Kind::failed; }
    // What the user declined in the attempt whose work the block keeps: its work went without it.
    QStringList declinedLeftOut() const { return declined.mid(std::min<qsizetype>(declined.size(), declinesRetried)); }
    // Done, with a review's verdict, nothing the user declined left out.
    bool converged() const
    {
        return phase.kind == RevozevBlockPhase::Kind::done && reviewDelivered.value_or(false) && declinedLeftOut().isEmpty();
    }
    // Appends one line, dropping the oldest beyond the limit.
    void record(const QString &line);
    // The last line recorded, grown (a message the CLI streams in pieces): it takes that
    // line's place, or is recorded when another line came since.
    void recordGrown(const QString &line);
    // Ends the attempt under way: kept among the earlier ones when it has an end at or after
    // its start (one cut short without an end cannot be measured), and the block has no start
    // or end until the next begins.
    void closeAttempt();
};

// One orchestrated run. The service keeps each run under the id of the surface that owns it;
// the run's own id tells one run of a surface from the next (what a run learnt, such as the
// user's answers to its workers' questions, is that run's alone). Every operation changes this
// copy only; one given an unknown block id does nothing.
struct RevozevRunState {
    QUuid id; // new for each run; null in a file an older version wrote
    RevozevRunPhase phase = RevozevRunPhase::planning;
    QString request;
    std::optional<RevozevPlan> plan;
    QList<RevozevBlockState> blocks;  // plan order
    QString integrationBranch;        // empty until the service makes it
    QString baseBranch;
    QDateTime startedAt;
    std::optional<QDateTime> endedAt;
    std::optional<RevozevPlanningArtifacts> artifacts;
    std::optional<QString> plannerSessionID;
    std::optional<WorkerAssignment> plannerAssignment;
    QSet<QString> replannedBlocks;
    bool pauseAfterFlight = false;  // nothing new launches; the run pauses once quiet
    // The user answered "Not now" to trusting the folder at launch: what would run the
    // folder's code runs only once its CLI trusts the folder.
    bool trustDeclined = false;
    // Why the plan's critique did not run, in the critic CLI's words where it said any.
    std::optional<QString> critiqueNote;
    // Why two competing plans were not judged (the first was kept), in the judge's words.
    std::optional<QString> judgeNote;
    // What the repository's own files let the run's CLIs do unasked that the user let them: what
    // the plan gate named at the launch, and what a block's Retry took.
    QStringList unaskedAllowed;

    RevozevRunState() = default;
    RevozevRunState(const QString &request, const QString &baseBranch, const QDateTime &startedAt);
    bool operator==(const RevozevRunState &) const = default;

    // The first block state with the id.
    RevozevBlockState *block(const QString &id);
    const RevozevBlockState *block(const QString &id) const;

    // Installs a plan with fresh pending block states and waits at the plan gate.
    void adopt(const RevozevPlan &plan);
    // Pending blocks whose dependencies are all done become ready; those behind a dropped
    // block are frozen by it, since nothing brings its work.
    void promoteReady();
    // Ready blocks to start now, within the fleet size and the remaining quota (0 to 1).
    QStringList launchable(qint64 maxConcurrent, std::optional<double> quotaRemaining) const;
    void begin(const QString &id);
    void advance(const QString &id, const RevozevBlockPhase &phase);
    // Fails the block and freezes every descendant that is not yet terminal.
    void fail(const QString &id, const QString &message);
    // Fails the block as waiting for the user after a "No" (`RevozevBlockState::Hold`).
    void holdForUser(const QString &id, const QString &message);
    // The user's answer to a waiting block: its work goes on to its checks, review and merge
    // (the block verifying again from `now`, what waits on it pending, the run running again),
    // or is dropped with `message`, what waits on it staying frozen. False for a block that
    // does not wait.
    bool takeHeld(const QString &id, const QDateTime &now);
    bool drop(const QString &id, const QString &message);
    // A stopped run: every block not yet ended fails with the message, those waiting on it
    // frozen; the ones that had begun end now.
    void endUnfinished(const QString &message, const QDateTime &now);
    void merged(const QString &id, const QDateTime &now);
    // Stamps the end once; phases stay as they are.
    void close(const QDateTime &now);
    // The program stops under a running run: the attempts of the blocks at work or waiting to
    // merge end now, so the time the program was away is nobody's work.
    void haltAttempts(const QDateTime &now);
    // An interrupted run goes back to running at `now`: its in-flight blocks queued again, and
    // those waiting to merge waiting again from now, each in an attempt of its own.
    void prepareResume(const QDateTime &now);
    // Failed blocks become ready and skipped ones pending, in any phase of the run; a dropped
    // block stays dropped.
    void reviveFailures();

    // Replaces a block that keeps failing by one or two replanned blocks. False, with nothing
    // changed, when the replacement is refused.
    bool replace(const QString &id, const QList<RevozevBlock> &replacements);
    // New title (trimmed, ignored when empty) and prompt while the run is not building.
    void edit(const QString &id, const std::optional<QString> &title, const std::optional<QString> &prompt);
    bool canReassign(const QString &id) const;

    qint64 runningCount() const;
    std::optional<QString> nextAwaitingMerge() const;  // none while a block merges
    bool isQuiescent() const;
    bool isSettled() const;
    qint64 doneCount() const;
    qint64 failedCount() const;  // skipped blocks not counted
    double totalCostUSD() const;
    qint64 totalTokens() const;
    double progress() const;
    RevozevWaveStatus status(const QList<RevozevBlock> &wave) const;
};

QJsonObject toJson(const RevozevBlockPhase &phase);
QJsonObject toJson(const RevozevPlanningArtifacts &artifacts);
QJsonObject toJson(const RevozevBlockState &state);
QJsonObject toJson(const RevozevRunState &run);
// Each names what failed in `error`; the caller decides what becomes of the file.
std::optional<RevozevBlockPhase> revozevBlockPhaseFromJson(const QJsonObject &object, QString *error = nullptr);
std::optional<RevozevPlanningArtifacts> revozevPlanningArtifactsFromJson(const QJsonObject &object,
                                                                         QString *error = nullptr);
std::optional<RevozevBlockState> revozevBlockStateFromJson(const QJsonObject &object, QString *error = nullptr);
std::optional<RevozevRunState> revozevRunStateFromJson(const QJsonObject &object, QString *error = nullptr);

} // namespace kavrit
