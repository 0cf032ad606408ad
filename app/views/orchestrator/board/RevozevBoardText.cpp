/*
 * Turns a run's state into what the board shows: durations, captions, colours, symbol names, the
 * actions on offer, questions and report tiles. The functions are free-standing and take the run,
 * block or phase as read-only arguments. At the centre is outcome(), which files each block's
 * title under how it ended; the title lists, converged(), outcomeLines() and mergeQuestion() all
 * build on it, so a change there reaches them together. Texts and colours come back as plain
 * values in the current language and theme, so a view has to ask again after either changes. Apart
 * from those, only stubsLeft() looks at the disk, and the stored detail width lives in QSettings.
 */
#include "app/views/orchestrator/board/RevozevBoardText.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "core/cost/AgentCost.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace kavrit::RevozevBoard {
namespace {

using Kind = RevozevBlockPhase::Kind;

// Counts what a reader sees as characters, not UTF-16 units: an emoji built from several code
// points counts once. The finder starts at position 0, so each boundary it reaches closes one
// character, and an empty text gives 0.
qsizetype characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

const QString detailWidthKey = QStringLiteral("revozev.detailWidth");

} // namespace

// Fractions are cut, not rounded, and zero, negative, NaN or infinite input reads "0s". The larger
// the time, the coarser the text: 59.9 gives "59s", 125 gives "2m05s", and 3725 gives "1h02", with
// the seconds dropped. The second figure is padded to two digits.
QString elapsedText(double seconds)
{
    const qint64 s = seconds > 0 && std::isfinite(seconds) ? qint64(std::floor(seconds)) : 0;
    if (s <= 59)
        return QStringLiteral("%1s").arg(s);
    if (s <= 3599)
        return QStringLiteral("%1m%2s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1h%2").arg(s / 3600).arg((s % 3600) / 60, 2, 10, QLatin1Char('0'));
}

// Either time being invalid gives "0s", and so does an end before its start, because the negative
// span is floored in the other overload.
QString elapsedText(const QDateTime &from, const QDateTime &to)
{
    if (!from.isValid() || !to.isValid())
        return elapsedText(0.0);
    return elapsedText(double(from.msecsTo(to)) / 1000.0);
}

// Gives the first sentence when it has at least 24 characters, otherwise the whole text on one
// line. "Fix it. Then add tests" has a first sentence of only 7 characters, too little to tell
// requests apart, so all of it is kept.
QString requestHeadline(const QString &text)
{
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    flat = flat.trimmed();
    if (flat.isEmpty())
        return flat;
    static const QRegularExpression end(QStringLiteral("[.!?]"));
    const qsizetype at = flat.indexOf(end);
    if (at < 0)
        return flat;
    // The closing mark stays in the sentence and counts towards the 24.
    const QString sentence = flat.left(at + 1);
    return characterCount(sentence) >= 24 ? sentence : flat;
}

// The preference is raised to at least 320, then capped by what the board can spare: its width
// less 380, but never a cap under 360. With a preference of 500, a board 1000 wide gives 500,
// while one 700 wide gives 360, since 700 - 380 = 320 is lifted to 360.
double detailWidth(double width, double preference)
{
    return std::min(std::max(width - 380, 360.0), std::max(preference, 320.0));
}

// The translation is subtracted, so a positive one narrows the detail and a negative one widens
// it. On a board 1000 wide with a base of 500, +60 gives 440, while -200 asks for 700 and is held
// at 620.
double draggedWidth(double width, double base, double translation)
{
    return detailWidth(width, base - translation);
}

// A missing entry, one that doesn't read as a number, or a non-finite one falls back to the
// default. The value is not fitted to any board here; detailWidth() does that, so the stored
// preference can outlast a spell in a small window.
double storedDetailWidth()
{
    bool ok = false;
    const double value = QSettings().value(detailWidthKey).toDouble(&ok);
    return ok && std::isfinite(value) ? value : defaultDetailWidth;
}

void storeDetailWidth(double width)
{
    QSettings().setValue(detailWidthKey, width);
}

// Empty means there is no cost to show, and completionStats() relies on that to drop the part. The
// negated test also catches NaN, which usd <= 0 would let through.
QString costText(double usd)
{
    if (!(usd > 0))
        return {};
    return AgentCost::format(usd, AppLanguages::locale(L10n::shared().language()));
}

// Whole thousands, cut and not rounded: 1999 gives "1k" and 999 gives "0k". Negative counts are
// treated as 0.
QString tokensText(qint64 tokens)
{
    return QString::number(std::max<qint64>(tokens, 0) / 1000) + QLatin1Char('k');
}

bool editable(RevozevRunPhase phase)
{
    return RevozevRunPhases::isNotBuilding(phase);
}

// The shared test for a run that is moving. isLive(), the stop action and shownStatus() all depend
// on it, so adding a phase here changes all three.
bool goesOn(RevozevRunPhase run)
{
    return run == RevozevRunPhase::running || run == RevozevRunPhase::merging;
}

// Needs both halves: a block can still hold a working phase while its run is no longer running or
// merging, and then it must not look active.
bool isLive(const RevozevBlockPhase &phase, RevozevRunPhase run)
{
    return (phase.isInFlight() || phase.kind == Kind::merging) && goesOn(run);
}

// Unlike the live phases, awaitingMerge and done count whatever the run is doing.
bool onPipeline(const RevozevBlockPhase &phase, RevozevRunPhase run)
{
    return isLive(phase, run) || phase.kind == Kind::awaitingMerge || phase.kind == Kind::done;
}

// The suffix must close the ID and carry at least one digit: "api-r2" matches, "api-r" and
// "api-r2b" don't.
bool isReplanned(const QString &blockID)
{
    static const QRegularExpression pattern(QStringLiteral("-r[0-9]+$"));
    return pattern.match(blockID).hasMatch();
}

QString glyphSymbol(const RevozevBlockPhase &phase)
{
    switch (phase.kind) {
    case Kind::pending: return QStringLiteral("clock");
    case Kind::ready: return QStringLiteral("arrow.right");
    case Kind::working: return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case Kind::verifying: return QStringLiteral("checkmark.shield");
    case Kind::fixing: return QStringLiteral("wrench.adjustable");
    case Kind::reviewing: return QStringLiteral("eye");
    case Kind::awaitingMerge:
    case Kind::merging: return QStringLiteral("arrow.triangle.merge");
    case Kind::done: return QStringLiteral("checkmark");
    case Kind::failed: return QStringLiteral("exclamationmark");
    case Kind::skipped: return QStringLiteral("minus");
    }
    // The switch has no default, so a compiler that warns about unhandled enum values can point
    // out a new kind. This return only serves a value outside the cases.
    return QStringLiteral("clock");
}

QColor phaseTint(const RevozevBlockPhase &phase)
{
    switch (phase.kind) {
    case Kind::working:
    case Kind::verifying:
    case Kind::fixing:
    case Kind::reviewing: return ThemePalette::blue();
    case Kind::awaitingMerge:
    case Kind::merging: return ThemePalette::accent();
    case Kind::done: return ThemePalette::green();
    case Kind::failed: return ThemePalette::red();
    // Covers pending, ready and skipped: nothing is under way or settled by the block's own work.
    default: return ThemePalette::textSecondary();
    }
}

// Always returns four colours. Step 2 gives green, green, blue, dim; a negative step leaves all
// four dim.
QList<QColor> trackColors(const RevozevBlockPhase &phase)
{
    const QColor dim = ThemePalette::white(0.12);
    QList<QColor> colors(4, dim);
    // Failure is settled before the step is read: only the first segment turns red, and no green
    // is shown for stages passed earlier.
    if (phase.kind == Kind::failed) {
        colors[0] = ThemePalette::withOpacity(ThemePalette::red(), 0.6);
        return colors;
    }
    const int current = phase.pipelineStep();
    if (current < 0)
        return colors;
    for (int i = 0; i < 4; ++i) {
        if (i < current)
            colors[i] = ThemePalette::withOpacity(ThemePalette::green(), 0.75);
        else if (i == current)
            colors[i] = ThemePalette::blue();
    }
    return colors;
}

// converged matters at the final gate alone; pillTint() makes the same exception, so caption and
// colour must change together. The other keys are built from the phase's raw name, so renaming a
// raw value also means renaming its translation key.
QString pillKey(RevozevRunPhase phase, bool converged)
{
    if (phase == RevozevRunPhase::finalGate && !converged)
        return QStringLiteral("revozev.pill.finalGateUnconverged");
    return QStringLiteral("revozev.pill.") + RevozevRunPhases::toRaw(phase);
}

QColor pillTint(RevozevRunPhase phase, bool converged)
{
    if (phase == RevozevRunPhase::finalGate && !converged)
        return ThemePalette::amber();
    switch (phase) {
    case RevozevRunPhase::planning:
    case RevozevRunPhase::planGate: return ThemePalette::accent();
    case RevozevRunPhase::running:
    case RevozevRunPhase::merging: return ThemePalette::blue();
    case RevozevRunPhase::finalGate:
    case RevozevRunPhase::done: return ThemePalette::green();
    case RevozevRunPhase::failed: return ThemePalette::red();
    case RevozevRunPhase::cancelled:
    case RevozevRunPhase::interrupted: return ThemePalette::amber();
    }
    return ThemePalette::accent();
}

// Only fixing carries a number, its attempt. Failed and skipped borrow texts from other key
// groups, with skipped reading as waiting; the rest need a "revozev.block." key for their name.
QString blockPhaseLabel(const RevozevBlockPhase &phase)
{
    switch (phase.kind) {
    case Kind::fixing: return L10n::format(L("revozev.block.fixing"), {phase.attempt});
    case Kind::failed: return L("revozev.phase.failed");
    case Kind::skipped: return L("revozev.step.status.waiting");
    default: return L10n::shared().text(QStringLiteral("revozev.block.") + phase.name());
    }
}

// The order of tests decides the text: one failure outranks everything, so a wave with 2 of 4 done
// and 1 failed reads as partial, 2 of 4, even while another block is running.
QString stepStatusText(const RevozevWaveStatus &s)
{
    const auto partial = [&] { return L10n::format(L("revozev.step.status.partial"), {s.done, s.total}); };
    if (s.failed >= 1)
        return partial();
    if (s.isComplete())
        return L("revozev.step.status.done");
    if (s.isRunning())
        return L("revozev.step.status.running");
    if (s.done >= 1)
        return partial();
    return L("revozev.step.status.waiting");
}

// Differs from stepStatusText() in when a failure shows: here it turns the text to partial only
// once the wave is complete, so a wave that is running with a failure still reads as running.
QString stripStatusText(const RevozevWaveStatus &s)
{
    const auto partial = [&] { return L10n::format(L("revozev.step.status.partial"), {s.done, s.total}); };
    if (s.isComplete())
        return s.failed >= 1 ? partial() : L("revozev.step.status.done");
    if (s.isRunning())
        return L("revozev.step.status.running");
    if (s.done >= 1)
        return partial();
    return L("revozev.step.status.waiting");
}

// Failure comes first here, unlike in stripStatusText(), so a wave can read as running and already
// be amber.
QColor stripStatusColor(const RevozevWaveStatus &s)
{
    if (s.failed >= 1)
        return ThemePalette::amber();
    if (s.isComplete())
        return ThemePalette::green();
    if (s.isRunning())
        return ThemePalette::blue();
    return ThemePalette::textSecondary();
}

// The plan's waves, followed by one extra wave of the blocks the run holds but the plan doesn't,
// in run order. Without a plan, all blocks land in that single wave; with no blocks and no plan
// the list is empty.
QList<QList<RevozevBlock>> boardWaves(const RevozevRunState &run)
{
    QList<QList<RevozevBlock>> waves = run.plan ? run.plan->waves() : QList<QList<RevozevBlock>>{};
    QSet<QString> placed;
    for (const QList<RevozevBlock> &wave : std::as_const(waves))
        for (const RevozevBlock &block : wave)
            placed.insert(block.id);
    QList<RevozevBlock> rest;
    for (const RevozevBlockState &state : run.blocks)
        if (!placed.contains(state.id())) {
            // Marking the ID as placed also keeps a repeated block out of the extra wave.
            placed.insert(state.id());
            rest.append(state.block);
        }
    if (!rest.isEmpty())
        waves.append(rest);
    return waves;
}

QStringList unreviewedTitles(const RevozevRunState &run)
{
    return outcome(run).unreviewed;
}

// Joins the failed and waiting titles in the run's block order; dropped ones stay out. Matching is
// by title, since the outcome lists hold no IDs.
QStringList failedTitles(const RevozevRunState &run)
{
    const Outcome o = outcome(run);
    QStringList titles;
    // In plan order, as the two lists hold them.
    for (const RevozevBlockState &state : run.blocks)
        if (o.failed.contains(state.block.title) || o.waiting.contains(state.block.title))
            titles.append(state.block.title);
    return titles;
}

QStringList untestedTitles(const RevozevRunState &run)
{
    return outcome(run).untested;
}

// Stricter than converged(): untested titles count against it too.
bool Outcome::clean() const
{
    return failed.isEmpty() && waiting.isEmpty() && dropped.isEmpty() && declined.isEmpty() && unreviewed.isEmpty()
        && untested.isEmpty() && unfinished.isEmpty();
}

// A failed or skipped block goes into exactly one list. A done block may go into none, or into up
// to three at once: declined, unreviewed and untested. Whatever has neither failed nor finished is
// unfinished.
Outcome outcome(const RevozevRunState &run)
{
    Outcome o;
    for (const RevozevBlockState &state : run.blocks) {
        const QString &title = state.block.title;
        if (state.phase.isFailure()) {
            // A frozen block goes with the block that froze it.
            const RevozevBlockState *cause = state.phase.kind == Kind::skipped ? run.block(state.phase.text) : &state;
            // The lookup of a skipped block's cause, by the ID in its phase text, may find
            // nothing. The null checks then let the block fall through to failed, so its title is
            // not lost.
            if (cause && cause->waitsForUser())
                o.waiting.append(title);
            else if (cause && cause->isDropped())
                o.dropped.append(title);
            else
                o.failed.append(title);
        } else if (state.phase.kind == Kind::done) {
            if (!state.declinedLeftOut().isEmpty())
                o.declined.append(title);
            // A review whose delivery was never recorded counts as not delivered.
            if (!state.reviewDelivered.value_or(false))
                o.unreviewed.append(title);
            if (state.gatesLeftOut)
                o.untested.append(title);
        } else {
            o.unfinished.append(title);
        }
    }
    return o;
}

// One line for each list that has titles, always in this order; empty lists add nothing, so an
// outcome without titles gives no lines.
QStringList outcomeLines(const Outcome &o)
{
    QStringList lines;
    const auto add = [&](const QStringList &titles, const char *key) {
        if (!titles.isEmpty())
            lines.append(L10n::format(L(key), {titles.join(QStringLiteral(", "))}));
    };
    add(o.failed, "revozev.complete.failedList");
    add(o.waiting, "revozev.complete.waitingList");
    add(o.dropped, "revozev.complete.droppedList");
    add(o.declined, "revozev.complete.declinedList");
    add(o.unreviewed, "revozev.complete.unreviewedList");
    add(o.untested, "revozev.complete.untestedList");
    add(o.unfinished, "revozev.complete.unfinishedList");
    return lines;
}

bool offersHoldChoices(const RevozevBlockState &state, RevozevRunPhase run)
{
    return state.waitsForUser() && (run == RevozevRunPhase::running || run == RevozevRunPhase::finalGate);
}

QStringList leftOutLines(const RevozevBlockState &state)
{
    QStringList lines;
    if (state.commandsLeftOut)
        lines.append(L("revozev.block.commandsLeftOut"));
    if (state.gatesLeftOut)
        lines.append(L("revozev.block.gatesLeftOut"));
    return lines;
}

// Leaves untested out on purpose of the test: a run whose only remark is left-out gates still
// counts as converged, though Outcome::clean() is false for it.
bool converged(const RevozevRunState &run)
{
    const Outcome o = outcome(run);
    return o.failed.isEmpty() && o.waiting.isEmpty() && o.dropped.isEmpty() && o.declined.isEmpty()
        && o.unreviewed.isEmpty() && o.unfinished.isEmpty();
}

// The count appears only at the final gate, with a run given that hasn't converged. Any other
// case, a missing run included, uses the phase's plain text.
QString standingText(RevozevRunPhase phase, const std::optional<RevozevRunState> &run)
{
    if (phase == RevozevRunPhase::finalGate && run && !converged(*run)) {
        // The figure comes from each block's own converged(), not from the outcome lists that
        // chose this text.
        const qint64 converging = std::count_if(run->blocks.cbegin(), run->blocks.cend(),
                                                [](const RevozevBlockState &state) { return state.converged(); });
        return L10n::format(L("revozev.phase.finalGateUnconverged"), {converging, run->blocks.size()});
    }
    return L10n::shared().text(QStringLiteral("revozev.phase.") + RevozevRunPhases::toRaw(phase));
}

// Lists the failed block's contract paths that exist as files in the integration tree but not in
// the checkout. The answer reflects the disk at the moment of the call.
QStringList stubsLeft(const RevozevBlockState &state, const QString &integrationTree, const QString &checkout)
{
    QStringList found;
    // An empty path must stop here, because QDir would take it as the current directory and the
    // search would run there.
    if (integrationTree.isEmpty() || !state.phase.isFailure())
        return found;
    const QDir tree(integrationTree);
    const QDir base(checkout);
    for (const QString &path : state.block.contracts) {
        // The plan's own words: only a path inside the worktree is looked at.
        const QString clean = QDir::cleanPath(path);
        // Cleaning comes first so that hidden climbs show: "a/../../x" becomes "../x" and is
        // skipped, while "src/../inc/a.h" becomes "inc/a.h" and is kept.
        if (clean.isEmpty() || QDir::isAbsolutePath(clean) || clean == QStringLiteral("..")
            || clean.startsWith(QStringLiteral("../")))
            continue;
        // A file the base has already is the block's to change, not a stub the run added.
        if (QFileInfo(tree.filePath(clean)).isFile() && (checkout.isEmpty() || !QFileInfo::exists(base.filePath(clean))))
            found.append(clean);
    }
    return found;
}

// Builds paragraphs in a fixed order: the question, the failed titles, the stubs those blocks
// leave, then the other outcomes. The stubs follow the failed titles because they explain what
// merging would carry along.
QString mergeQuestion(const RevozevRunState &run, const QString &integrationTree, const QString &checkout)
{
    QStringList parts{L10n::format(L("revozev.final.mergeConfirm"), {run.baseBranch})};
    Outcome rest = outcome(run);
    // The values are matched by position, so failed must stay the first field of Outcome, and a
    // reordering would put these titles under another caption.
    parts += outcomeLines(Outcome{rest.failed, {}, {}, {}, {}, {}, {}});
    // The contracts turn committed each block's stubs before any worker began: a failed block's
    // stubs stay on the integration branch, and merging takes them to the base as they are.
    for (const RevozevBlockState &state : run.blocks)
        if (const QStringList stubs = stubsLeft(state, integrationTree, checkout); !stubs.isEmpty())
            parts.append(L10n::format(L("revozev.final.stubsLeft"),
                                      {state.block.title, run.baseBranch, stubs.join(QStringLiteral(", "))}));
    // Already listed above; clearing it keeps the second pass from repeating the failed line.
    rest.failed.clear();
    parts += outcomeLines(rest);
    return parts.join(QStringLiteral("\n\n"));
}

// At most one branch sentence is added: the merged one for a done run, otherwise the kept one if
// there is an integration branch to name.
QString newRunQuestion(const RevozevRunState &run, bool canRevive)
{
    QStringList parts{L("revozev.epilogue.newConfirm")};
    if (run.phase == RevozevRunPhase::done)
        parts.append(L10n::format(L("revozev.epilogue.newMerged"), {run.baseBranch}));
    else if (!run.integrationBranch.isEmpty())
        parts.append(L10n::format(L("revozev.epilogue.newKept"), {run.integrationBranch}));
    if (canRevive)
        parts.append(L("revozev.epilogue.newNoResume"));
    return parts.join(QStringLiteral("\n\n"));
}

// The final gate has three forms, tested in order: any failure offers a retry, unreviewed work
// alone offers no retry but still words the merge as "anyway", and neither gives the plain merge.
// With 2 failed and 1 unreviewed, the first form wins. canRevive matters only for failed and
// cancelled runs; an interrupted one offers resume regardless.
QList<HeaderAction> headerActions(RevozevRunPhase phase, bool canRevive, qint64 failed, qint64 unreviewed)
{
    using A = HeaderAction;
    if (phase == RevozevRunPhase::finalGate && failed > 0)
        return {A::retryFailed, A::abandon, A::viewDiff, A::mergeAnyway};
    if (phase == RevozevRunPhase::finalGate && unreviewed > 0)
        return {A::abandon, A::viewDiff, A::mergeAnyway};
    switch (phase) {
    case RevozevRunPhase::planning: return {A::plannerLabel, A::cancelPlanning};
    case RevozevRunPhase::planGate: return {A::discard, A::launch};
    case RevozevRunPhase::running:
    case RevozevRunPhase::merging: return {A::pause, A::stop};
    case RevozevRunPhase::finalGate: return {A::viewDiff, A::merge};
    case RevozevRunPhase::done: return {A::newRun};
    case RevozevRunPhase::failed:
    case RevozevRunPhase::cancelled: return canRevive ? QList<A>{A::newRun, A::resume} : QList<A>{A::newRun};
    case RevozevRunPhase::interrupted: return {A::resume};
    }
    return {};
}

bool retryable(const RevozevBlockPhase &phase, RevozevRunPhase run)
{
    return phase.kind == Kind::failed && RevozevRunPhases::retriesBlocks(run);
}

// Works from the phases alone. The diff stays available when the run stands still, but stop needs
// a run that goes on. Phases not named here offer nothing.
DetailActions detailActions(const RevozevBlockPhase &phase, RevozevRunPhase run)
{
    DetailActions actions;
    switch (phase.kind) {
    case Kind::working:
    case Kind::verifying:
    case Kind::fixing:
    case Kind::reviewing:
        actions.diff = true;
        actions.stop = goesOn(run);
        break;
    case Kind::done: actions.diff = true; break;
    case Kind::failed: actions.retry = retryable(phase, run); break;
    default: break;
    }
    return actions;
}

// Starts from the phase's actions and only adds to them, so a retry already granted stays beside
// merge and drop.
DetailActions detailActions(const RevozevBlockState &state, RevozevRunPhase run)
{
    DetailActions actions = detailActions(state.phase, run);
    // What it did stays in its worktree for the user to look at before choosing.
    if (offersHoldChoices(state, run))
        actions.merge = actions.drop = actions.diff = true;
    return actions;
}

// Clears the running count in a copy when the run stands still, since blocks may keep their
// working phase then; the run's own state is untouched.
RevozevWaveStatus shownStatus(const RevozevRunState &run, const QList<RevozevBlock> &wave)
{
    RevozevWaveStatus status = run.status(wave);
    if (!goesOn(run.phase))
        status.running = 0;
    return status;
}

// Expects "runID|blockID"; further pieces are ignored. Empty pieces are skipped, so in "|x" the x
// is read as the run ID. The two fields are filled independently: a malformed run ID stays unset
// while the block ID is still taken.
TaskPayload parseTaskPayload(const QString &payload)
{
    const QStringList pieces = payload.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    TaskPayload parsed;
    if (pieces.isEmpty())
        return parsed;
    const QUuid id = QUuid::fromString(pieces.first());
    // Only the canonical 8-4-4-4-12 form names a run.
    static const QRegularExpression canonical(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    // Both tests are needed: QUuid also parses forms such as one in braces, which the pattern
    // turns away, and the null check drops an ID that stands for none.
    if (!id.isNull() && canonical.match(pieces.first()).hasMatch())
        parsed.runID = id;
    if (pieces.size() >= 2)
        parsed.blockID = pieces.at(1);
    return parsed;
}

// Each tile appears only when its figures mean something, so the list may be empty. The speedup
// needs at least two measured blocks, a positive wall-clock time and a value to show.
QList<ReportTile> reportTiles(const RevozevRunMetrics &m)
{
    QList<ReportTile> tiles;
    if (const auto speedup = m.speedup(); m.measuredCount >= 2 && m.wallClockSeconds > 0 && speedup)
        tiles.append({QStringLiteral("\u00d7%1").arg(*speedup, 0, 'f', 1), L("revozev.report.speedup"),
                      L("revozev.report.speedupHelp")});
    if (m.criticalPathSeconds > 0) {
        QString value = elapsedText(m.criticalPathSeconds);
        if (m.wallClockSeconds > 0) {
            // Capped at 100%, as the path can measure longer than the wall clock. With a path of
            // 90 s in a run of 120 s, the tile reads "1m30s · 75%".
            const double share = std::min(m.criticalPathSeconds / m.wallClockSeconds, 1.0) * 100.0;
            value += QStringLiteral(" \u00b7 %1%").arg(qint64(std::round(share)));
        }
        tiles.append({value, L("revozev.report.critical"), L("revozev.report.criticalHelp")});
    }
    if (m.doneCount >= 1)
        tiles.append({QStringLiteral("%1/%2").arg(m.firstPassCount).arg(m.doneCount), L("revozev.report.firstPass"),
                      L("revozev.report.firstPassHelp")});
    if (m.reviewsDelivered >= 1)
        tiles.append({QStringLiteral("%1/%2").arg(m.reviewsRejected).arg(m.reviewsDelivered), L("revozev.report.reviews"),
                      L("revozev.report.reviewsHelp")});
    if (m.fixTotal >= 1)
        tiles.append({QString::number(m.fixTotal), L("revozev.detail.metric.fixes"), QString()});
    return tiles;
}

QString insightSymbol(RevozevRunMetrics::Insight insight)
{
    using I = RevozevRunMetrics::Insight;
    switch (insight) {
    case I::unconverged: return QStringLiteral("exclamationmark.triangle");
    case I::declined: return QStringLiteral("hand.raised");
    case I::lowFirstPass: return QStringLiteral("wrench.adjustable");
    case I::sequential: return QStringLiteral("arrow.down.to.line");
    case I::criticalPathBound: return QStringLiteral("point.3.connected.trianglepath.dotted");
    case I::reviewNeverBites: return QStringLiteral("eye");
    case I::healthy: return QStringLiteral("checkmark.seal");
    }
    return QStringLiteral("checkmark.seal");
}

QColor insightColor(RevozevRunMetrics::Insight insight)
{
    return insight == RevozevRunMetrics::Insight::healthy ? ThemePalette::green() : ThemePalette::amber();
}

// The run's own end wins even if a block ended later. Without it, the latest block end is used,
// and with neither the result is empty.
std::optional<QDateTime> lastEnd(const RevozevRunState &run)
{
    std::optional<QDateTime> end = run.endedAt;
    if (!end)
        for (const RevozevBlockState &state : run.blocks)
            if (state.endedAt && (!end || *state.endedAt > *end))
                end = state.endedAt;
    return end;
}

// The duration runs to the last known end, and now is used only when nothing has ended, so a
// finished run's time stops growing. Cost and tokens are left out when there are none, but the fix
// count is always shown, even at 0.
QString completionStats(const RevozevRunState &run, const QDateTime &now)
{
    QStringList parts{elapsedText(run.startedAt, lastEnd(run).value_or(now))};
    if (const QString cost = costText(run.totalCostUSD()); !cost.isEmpty())
        parts.append(cost);
    if (const qint64 tokens = run.totalTokens(); tokens >= 1)
        parts.append(L10n::format(L("cost.models.tokens"), {tokensText(tokens)}));
    qint64 fixes = 0;
    for (const RevozevBlockState &state : run.blocks)
        fixes += state.fixCount;
    parts.append(L10n::plural(QStringLiteral("revozev.complete.fixes"), fixes));
    return parts.join(QStringLiteral("  \u00b7  "));
}

} // namespace kavrit::RevozevBoard
