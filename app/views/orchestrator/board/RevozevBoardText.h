#pragma once

#include "core/orchestrator/RevozevRunMetrics.h"
#include "core/orchestrator/RevozevRunState.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace kavrit {

// The run board's rules that draw nothing: texts, colours and which actions a phase offers.
namespace RevozevBoard {

// "42s", "3m07s", "1h05": the seconds between two dates, a negative span counting as 0.
QString elapsedText(const QDateTime &from, const QDateTime &to);
QString elapsedText(double seconds);
// The first sentence of a text when it is at least 24 characters long, else the whole text,
// line feeds as spaces and trimmed.
QString requestHeadline(const QString &text);

constexpr double defaultDetailWidth = 400;
// The detail column's width for a two-column width and the stored preference.
double detailWidth(double width, double preference);
// The preference a drag stores: from its base, by the whole translation since it began.
double draggedWidth(double width, double base, double translation);
// "revozev.detailWidth", shared by every run surface.
double storedDetailWidth();
void storeDetailWidth(double width);

// A cost in the interface language's locale; empty when there is none to show.
QString costText(double usd);
// Tokens in thousands, "0k" below a thousand.
QString tokensText(qint64 tokens);

// Planning gate, cancelled, failed, interrupted: the board may be edited.
bool editable(RevozevRunPhase phase);
// The run's agents are at work: running or merging. An interrupted run's blocks stay in the
// phase they were cut in, with nobody at work on them.
bool goesOn(RevozevRunPhase run);
// A block whose agent is at work or merging in a run that goes on: it shows its timer, latest
// action and Stop.
bool isLive(const RevozevBlockPhase &phase, RevozevRunPhase run);
bool onPipeline(const RevozevBlockPhase &phase, RevozevRunPhase run);
// Ids a re-plan adds end in "-r" and digits.
bool isReplanned(const QString &blockID);

// The phase glyph: symbol and tint.
QString glyphSymbol(const RevozevBlockPhase &phase);
QColor phaseTint(const RevozevBlockPhase &phase);
// The four segments of the pipeline track.
QList<QColor> trackColors(const RevozevBlockPhase &phase);
// The run-phase pill: its label key and tint. A final gate that not every block passed is not
// ready to merge.
QString pillKey(RevozevRunPhase phase, bool converged = true);
QColor pillTint(RevozevRunPhase phase, bool converged = true);
// The detail pane's phase line.
QString blockPhaseLabel(const RevozevBlockPhase &phase);

// A wave step's status text (localised) and the live board's strip status text and colour.
QString stepStatusText(const RevozevWaveStatus &status);
QString stripStatusText(const RevozevWaveStatus &status);
QColor stripStatusColor(const RevozevWaveStatus &status);

// The plan's waves, and last the run's blocks that no wave holds (a damaged runs file can
// leave a block in a cycle or waiting on an unknown id), so every block is listed.
QList<QList<RevozevBlock>> boardWaves(const RevozevRunState &run);
// The titles of done blocks whose review delivered no verdict.
QStringList unreviewedTitles(const RevozevRunState &run);
// The titles of failed or frozen blocks that a retry may bring back: those waiting for the user
// after a "No" among them, not those dropped or frozen behind one.
QStringList failedTitles(const RevozevRunState &run);
// The titles of done blocks that were not built or tested, the folder not being trusted.
QStringList untestedTitles(const RevozevRunState &run);
// What the final gate names, block titles in plan order: failed (or frozen behind a failure),
// waiting for the user after a "No" (or frozen behind one), dropped (or frozen behind one), merged
// without what the user declined, merged without a review verdict, merged unbuilt and untested,
// and not done at all (queued or at work: a run merged before they ended).
struct Outcome {
    QStringList failed;
    QStringList waiting;
    QStringList dropped;
    QStringList declined;
    QStringList unreviewed;
    QStringList untested;
    QStringList unfinished;
    // Every block passed build, tests and review and did all it was to do.
    bool clean() const;
};
Outcome outcome(const RevozevRunState &run);
// Its lines on the completion card and in the merge question, one sentence each.
QStringList outcomeLines(const Outcome &outcome);
// A block waiting for the user after a "No" offers its choices (merge what it did, retry, drop)
// while its run runs or waits at the final gate.
bool offersHoldChoices(const RevozevBlockState &state, RevozevRunPhase run);
// What the block left out while the folder was not trusted, one sentence each.
QStringList leftOutLines(const RevozevBlockState &state);
// Every block done and reviewed, nothing of it declined or dropped.
bool converged(const RevozevRunState &run);
// The run's phase in words, for a question that drops it: the final gate says how many blocks
// converged when not all did. Without the run's state, the phase's words alone.
QString standingText(RevozevRunPhase phase, const std::optional<RevozevRunState> &run);
// Merging asks first, and names every block that failed, went unreviewed or untested, and what each
// failed block leaves on the integration branch: the contract stubs in `integrationTree` (the
// integration worktree), which reach the base as they are.
QString mergeQuestion(const RevozevRunState &run, const QString &integrationTree = QString(),
                      const QString &checkout = QString());
// A failed block's contract paths that are files in the integration worktree and not in the
// user's checkout of the base (`checkout`): the stubs the contracts turn committed for it.
QStringList stubsLeft(const RevozevBlockState &state, const QString &integrationTree, const QString &checkout);
// "New run" drops a finished run's board and report, and a failed or stopped one can no longer
// come back: asked first, saying where its work stays.
QString newRunQuestion(const RevozevRunState &run, bool canRevive);

// What the header offers in a phase, in order. At the final gate the main action follows what
// converged: with failed blocks Retry comes first, with failed or unreviewed ones Abandon, and
// merging is no longer the main button.
enum class HeaderAction {
    plannerLabel, cancelPlanning, discard, launch, pause, stop, viewDiff, merge, newRun, resume,
    retryFailed, abandon, mergeAnyway
};
QList<HeaderAction> headerActions(RevozevRunPhase phase, bool canRevive, qint64 failed = 0, qint64 unreviewed = 0);

// The read-only detail pane's action bar.
struct DetailActions {
    bool retry = false;
    bool terminal = true;
    bool diff = false;
    bool stop = false;
    bool merge = false; // a block waiting after a "No": merge what it did
    bool drop = false;
    bool operator==(const DetailActions &) const = default;
};
// A failed block may start afresh while its run goes on or waits; a stopped or failed run is
// brought back whole (its branches kept), not one block at a time, and a merged one not at all.
bool retryable(const RevozevBlockPhase &phase, RevozevRunPhase run);
DetailActions detailActions(const RevozevBlockPhase &phase, RevozevRunPhase run = RevozevRunPhase::running);
// Those of the block, with the choices of one waiting after a "No" and the diff of its work.
DetailActions detailActions(const RevozevBlockState &state, RevozevRunPhase run);
// A wave's counters as the board shows them: nothing runs in a run that does not go on.
RevozevWaveStatus shownStatus(const RevozevRunState &run, const QList<RevozevBlock> &wave);

// A block tab's payload: the run id, "|", the block id; empty pieces are dropped.
struct TaskPayload {
    std::optional<QUuid> runID;
    QString blockID;
};
TaskPayload parseTaskPayload(const QString &payload);

// One figure of the run report.
struct ReportTile {
    QString value;
    QString label;  // localised
    QString help;   // localised; empty: the label
    bool operator==(const ReportTile &) const = default;
};
QList<ReportTile> reportTiles(const RevozevRunMetrics &metrics);
QString insightSymbol(RevozevRunMetrics::Insight insight);
QColor insightColor(RevozevRunMetrics::Insight insight);

// The run's end, else the latest end of its blocks' attempts under way (an interrupted run's
// stop); none while nothing ended.
std::optional<QDateTime> lastEnd(const RevozevRunState &run);
// The completion card's line of time, cost, tokens and fixes.
QString completionStats(const RevozevRunState &run, const QDateTime &now);

} // namespace RevozevBoard
} // namespace kavrit
