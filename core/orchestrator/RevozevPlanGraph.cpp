/*
 * Works out what a plan's dependency graph and file zones allow: which blocks can run together,
 * which chain weighs most and which blocks would touch the same paths. waves() is the base for
 * criticalPath and overloadedWave, while descendants and zoneConflicts walk a reverse index from a
 * block to its dependents. The methods compute afresh on each call and leave the plan unchanged.
 * They look blocks up by id and so expect ids to be unique, which RevozevPlan::parse checks before
 * it calls waves().
 */
#include "core/orchestrator/RevozevPlan.h"

#include "core/orchestrator/RevozevZones.h"

#include <QHash>

#include <algorithm>
#include <utility>
#include <vector>

namespace kavrit {

namespace {

// A block's weight on the critical chain: deep 3, standard 2, quick 1.
int weight(RevozevTier tier)
{
    switch (tier) {
    case RevozevTier::deep: return 3;
    case RevozevTier::standard: return 2;
    case RevozevTier::quick: return 1;
    }
    return 0;
}

// For each id, the positions of the blocks whose dependsOn names it, in plan order.
QHash<QString, QList<qsizetype>> dependentsIndex(const QList<RevozevBlock> &blocks)
{
    QHash<QString, QList<qsizetype>> index;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        for (const QString &dependency : blocks.at(i).dependsOn) {
            QList<qsizetype> &list = index[dependency];
            // Positions arrive in rising order, so comparing with the last entry is enough to drop
            // repeats: dependsOn ["a", "a"] adds the block once.
            if (list.isEmpty() || list.constLast() != i)
                list.append(i);
        }
    }
    return index;
}

// Walks the index with an explicit stack. The starting id is not put in the result, so it appears
// there only if a cycle leads back to it.
QSet<QString> descendantsWith(const QList<RevozevBlock> &blocks, const QHash<QString, QList<qsizetype>> &index,
                              const QString &id)
{
    QSet<QString> result;
    QList<QString> stack{id};
    while (!stack.isEmpty()) {
        const QString current = stack.takeLast();
        const auto it = index.constFind(current);
        if (it == index.cend())
            continue;
        for (qsizetype position : *it) {
            const QString &dependent = blocks.at(position).id;
            // Pushing an id only on its first visit makes the walk end on a cycle and visits a
            // shared dependent once.
            if (!result.contains(dependent)) {
                result.insert(dependent);
                stack.append(dependent);
            }
        }
    }
    return result;
}

} // namespace

// Repeats rounds over the blocks still waiting. If b and c depend on a, and d on both, the waves
// are [a], [b, c], [d]. Within a wave the blocks keep plan order.
QList<RevozevPlan::Wave> RevozevPlan::waves() const
{
    QList<Wave> result;
    QSet<QString> finished;
    QList<qsizetype> remaining;
    remaining.reserve(blocks.size());
    for (qsizetype i = 0; i < blocks.size(); ++i)
        remaining.append(i);
    while (!remaining.isEmpty()) {
        Wave wave;
        for (qsizetype position : remaining) {
            const RevozevBlock &block = blocks.at(position);
            const bool ready = std::all_of(block.dependsOn.cbegin(), block.dependsOn.cend(),
                                           [&](const QString &id) { return finished.contains(id); });
            if (ready)
                wave.append(block);
        }
        // A round that frees nothing means the rest wait on a cycle or an unknown id. Stopping
        // here prevents an endless loop, and parse finds a cycle by the blocks left out.
        if (wave.isEmpty())
            break;
        // The whole round is decided before any of its ids counts as finished.
        for (const RevozevBlock &block : wave)
            finished.insert(block.id);
        remaining.removeIf([&](qsizetype position) { return finished.contains(blocks.at(position).id); });
        result.append(std::move(wave));
    }
    return result;
}

QSet<QString> RevozevPlan::descendants(const QString &id) const
{
    return descendantsWith(blocks, dependentsIndex(blocks), id);
}

// Computes for each block the weight of the heaviest chain ending in it, then walks back from the
// largest. With a deep, b quick, and c standard depending on both, the finishes are 3, 1 and 3 + 2
// = 5, and the path is a, c. Going wave by wave ensures that a block's dependencies have their
// finish before it is reached.
QList<RevozevBlock> RevozevPlan::criticalPath() const
{
    QHash<QString, int> finish;
    QHash<QString, QString> predecessor;
    for (const Wave &wave : waves()) {
        for (const RevozevBlock &block : wave) {
            std::optional<QString> best;
            int bestFinish = 0;
            for (const QString &dependency : block.dependsOn) {
                const auto it = finish.constFind(dependency);
                // The strict comparison keeps the dependency listed first when two are equally
                // heavy.
                if (it != finish.cend() && (!best || *it > bestFinish)) {
                    best = dependency;
                    bestFinish = *it;
                }
            }
            finish.insert(block.id, weight(block.tier) + bestFinish);
            if (best)
                predecessor.insert(block.id, *best);
            else
                predecessor.remove(block.id);
        }
    }
    std::optional<QString> last;
    int lastFinish = 0;
    // Searches in plan order rather than in hash order, so a tie for the heaviest end goes to the
    // earlier block and the result is repeatable.
    for (const RevozevBlock &block : blocks) {
        const auto it = finish.constFind(block.id);
        if (it != finish.cend() && (!last || *it > lastFinish)) {
            last = block.id;
            lastFinish = *it;
        }
    }
    if (!last)
        return {};
    QStringList chain{*last};
    QSet<QString> seen{*last};
    // Follows the chosen dependencies back to a block that has none, prepending to get running
    // order. The seen test guarantees an end even if the links formed a loop.
    for (auto it = predecessor.constFind(*last); it != predecessor.cend() && !seen.contains(*it);
         it = predecessor.constFind(*it)) {
        chain.prepend(*it);
        seen.insert(*it);
    }
    QList<RevozevBlock> result;
    for (const QString &id : chain) {
        const auto block = std::find_if(blocks.cbegin(), blocks.cend(), [&](const RevozevBlock &b) { return b.id == id; });
        if (block != blocks.cend())
            result.append(*block);
    }
    return result;
}

// A wave of exactly limit blocks passes: with a limit of 4, the first wave of 5 or more is
// returned.
std::optional<RevozevPlan::Wave> RevozevPlan::overloadedWave(qint64 limit) const
{
    if (limit < 1)
        return std::nullopt;
    for (Wave &wave : waves()) {
        if (wave.size() > limit)
            return std::move(wave);
    }
    return std::nullopt;
}

QStringList RevozevPlan::contractViolations() const
{
    QStringList result;
    for (const RevozevBlock &block : blocks) {
        for (const QString &contract : block.contracts) {
            // A block without zones has every contract of its own reported, since there is nothing
            // to match. A contract outside the zones of two blocks is listed twice.
            const bool inZone = std::any_of(block.files.cbegin(), block.files.cend(),
                                            [&](const QString &zone) { return contract.startsWith(zone); });
            if (!inZone)
                result.append(contract);
        }
    }
    return result;
}

QList<RevozevZoneConflict> RevozevPlan::zoneConflicts() const
{
    // A zone holds a path exactly when it is the path or the path cut before one of its "/".
    // So each block's zones are looked up, at every such cut, among the zones of all blocks,
    // instead of comparing every pair of blocks zone by zone.
    QHash<QString, QList<qsizetype>> owners;
    // Kept by block position so that the second pass reuses the normalised zones. That pass needs
    // owners complete, because a holder may come later in the plan.
    std::vector<QStringList> zones;
    zones.reserve(size_t(blocks.size()));
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        zones.push_back(RevozevZones::normalised(blocks.at(i).files));
        for (const QString &zone : zones.back()) {
            QList<qsizetype> &list = owners[zone];
            if (list.isEmpty() || list.constLast() != i)
                list.append(i);
        }
    }
    QSet<std::pair<qsizetype, qsizetype>> overlapping;
    for (qsizetype j = 0; j < blocks.size(); ++j) {
        for (const QString &zone : zones[size_t(j)]) {
            auto note = [&](const QString &holder) {
                const auto it = owners.constFind(holder);
                if (it == owners.cend())
                    return;
                for (qsizetype i : *it) {
                    // Smaller position first, so an overlap noticed from either side is stored as
                    // one pair.
                    if (i != j)
                        overlapping.insert({std::min(i, j), std::max(i, j)});
                }
            };
            note(zone);
            // For src/ui/a.cpp the cuts are src and src/ui. A block owning src is therefore found,
            // while one owning sr is not.
            for (qsizetype cut = zone.indexOf(u'/'); cut >= 0; cut = zone.indexOf(u'/', cut + 1))
                note(zone.left(cut));
        }
    }
    QList<std::pair<qsizetype, qsizetype>> pairs(overlapping.cbegin(), overlapping.cend());
    // Set order is arbitrary; sorting by position puts the conflicts in plan order.
    std::sort(pairs.begin(), pairs.end());

    const auto index = dependentsIndex(blocks);
    // Descendant sets are filled on first use, as few blocks may appear in pairs. The vector is
    // not resized afterwards, so the returned references stay valid.
    std::vector<std::optional<QSet<QString>>> below(size_t(blocks.size()));
    auto descendantsAt = [&](qsizetype position) -> const QSet<QString> & {
        auto &slot = below[size_t(position)];
        if (!slot)
            slot = descendantsWith(blocks, index, blocks.at(position).id);
        return *slot;
    };
    QList<RevozevZoneConflict> result;
    for (const auto &[i, j] : pairs) {
        // Plan order says nothing about who depends on whom, so the test that follows looks in
        // both directions.
        const QString &first = blocks.at(i).id;
        const QString &second = blocks.at(j).id;
        // A block and its descendant never run at the same time.
        if (descendantsAt(i).contains(second) || descendantsAt(j).contains(first))
            continue;
        result.append({first, second});
    }
    return result;
}

} // namespace kavrit
