/*
 * Changes the blocks of a run after its plan was adopted: one block can be swapped for one or two
 * others while the run is going, and titles and prompts can be edited while nothing is building.
 * Each block exists twice, in plan->blocks and inside its RevozevBlockState, and both operations
 * leave the two copies equal. The swap makes its checks before its first write, so a false return
 * leaves the run as it was.
 */
#include "core/orchestrator/RevozevRunState.h"

#include <QRegularExpression>

namespace kavrit {

using Kind = RevozevBlockPhase::Kind;

namespace {

// A block that is itself the result of a replan is never replaced again.
bool isReplanned(const QString &id)
{
    // Anchored at the end: "api-r2" counts as replanned, "api-r2-x" does not.
    static const QRegularExpression suffix(QStringLiteral("-r[0-9]+$"));
    return suffix.match(id).hasMatch();
}

} // namespace

bool RevozevRunState::replace(const QString &id, const QList<RevozevBlock> &replacements)
{
    if (phase != RevozevRunPhase::running || isReplanned(id))
        return false;
    const qsizetype oldIndex = std::find_if(blocks.cbegin(), blocks.cend(), [&](const RevozevBlockState &s) {
                                   return s.id() == id;
                               }) - blocks.cbegin();
    if (oldIndex == blocks.size())
        return false;
    // A reference into blocks, which ends with the removal below, so the old files and
    // dependencies have to be read before that.
    const RevozevBlockState &old = blocks.at(oldIndex);
    if (old.phase.kind == Kind::failed || old.phase.kind == Kind::skipped || old.phase.kind == Kind::done)
        return false;
    if (replacements.isEmpty() || replacements.size() > 2 || !plan)
        return false;
    QSet<QString> taken;
    for (const RevozevBlock &fresh : replacements) {
        // Replanned ids name branches and folders as planned ones do.
        if (!isValidRevozevBlockID(fresh.id) || taken.contains(fresh.id))
            return false;
        // The block being replaced is left out of the comparison, so a replacement may take over
        // its id.
        const bool clash = std::any_of(blocks.cbegin(), blocks.cend(), [&](const RevozevBlockState &s) {
            return s.id() != id && s.id() == fresh.id;
        });
        if (clash)
            return false;
        for (const QString &file : fresh.files) {
            // A prefix match: with "src/net/" among the old files, "src/net/tcp.cpp" passes, while
            // one "src/ui/a.cpp" refuses the whole replacement.
            const bool inside = std::any_of(old.block.files.cbegin(), old.block.files.cend(),
                                            [&](const QString &zone) { return file.startsWith(zone); });
            if (!inside)
                return false;
        }
        taken.insert(fresh.id);
    }
    const qsizetype planIndex = std::find_if(plan->blocks.cbegin(), plan->blocks.cend(), [&](const RevozevBlock &b) {
                                    return b.id == id;
                                }) - plan->blocks.cbegin();
    if (planIndex == plan->blocks.size())
        return false;

    QList<RevozevBlock> fresh = replacements;
    // Dependencies that came with the replacements are overwritten. If B waited on A and becomes
    // B1 and B2, then B1 waits on A, B2 on B1, and whatever waited on B now waits on B2.
    fresh[0].dependsOn = old.block.dependsOn;
    if (fresh.size() == 2)
        fresh[1].dependsOn = QStringList{fresh[0].id};
    const QString last = fresh.constLast().id;

    plan->blocks.remove(planIndex);
    for (qsizetype i = 0; i < fresh.size(); ++i)
        plan->blocks.insert(planIndex + i, fresh.at(i));
    for (RevozevBlock &planned : plan->blocks) {
        for (QString &dependency : planned.dependsOn) {
            if (dependency == id)
                dependency = last;
        }
    }

    blocks.remove(oldIndex);
    for (qsizetype i = 0; i < fresh.size(); ++i)
        blocks.insert(oldIndex + i, RevozevBlockState(fresh.at(i)));
    // The redirected dependencies were written to the plan only. promoteReady reads the copy in
    // each state, so it has to be refreshed first.
    for (RevozevBlockState &state : blocks) {
        const auto planned = std::find_if(plan->blocks.cbegin(), plan->blocks.cend(),
                                          [&](const RevozevBlock &b) { return b.id == state.id(); });
        if (planned != plan->blocks.cend())
            state.block = *planned;
    }
    replannedBlocks.insert(id);
    promoteReady();
    return true;
}

// An absent value leaves its field alone. A title that is blank after trimming is ignored, whereas
// a prompt is stored as given, even when empty.
void RevozevRunState::edit(const QString &id, const std::optional<QString> &title, const std::optional<QString> &prompt)
{
    if (!RevozevRunPhases::isNotBuilding(phase))
        return;
    RevozevBlockState *state = block(id);
    if (!state)
        return;
    if (title) {
        const QString trimmed = title->trimmed();
        if (!trimmed.isEmpty())
            state->block.title = trimmed;
    }
    if (prompt)
        state->block.prompt = *prompt;
    if (plan) {
        for (RevozevBlock &planned : plan->blocks) {
            if (planned.id == id) {
                planned = state->block;
                break;
            }
        }
    }
}

// While the run is building, only a block whose phase counts as a failure may change hands;
// otherwise any known block may.
bool RevozevRunState::canReassign(const QString &id) const
{
    const RevozevBlockState *state = block(id);
    if (!state)
        return false;
    return RevozevRunPhases::isNotBuilding(phase) || state->phase.isFailure();
}

} // namespace kavrit
