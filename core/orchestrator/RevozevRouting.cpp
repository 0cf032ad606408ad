/*
 * Decides which CLI and model plans, does, retries or reviews a piece of work. Apart from fixed
 * preference orders it keeps no state: each decision follows from the configuration, available
 * CLIs, quotas and statistics passed in. A usable pin wins first; otherwise candidates are listed
 * by preference, and for work and review they are then reordered by quota. An empty result means
 * that there is nobody to assign, or for escalation that there is no better step to take.
 */
#include "core/orchestrator/RevozevRouting.h"

#include <algorithm>

namespace kavrit::RevozevRouting {

namespace {

const QStringList &tierOrder(RevozevTier tier)
{
    static const QStringList deep{QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("gemini")};
    static const QStringList standard{QStringLiteral("codex"), QStringLiteral("claude"), QStringLiteral("gemini")};
    static const QStringList quick{QStringLiteral("claude"), QStringLiteral("gemini"), QStringLiteral("codex")};
    switch (tier) {
    case RevozevTier::deep: return deep;
    case RevozevTier::standard: return standard;
    case RevozevTier::quick: return quick;
    }
    // Reached only by a value outside the enum, which is treated as standard work.
    return standard;
}

const QStringList &escalationOrder()
{
    // Matches the deep tier's order at present, but is a separate list: changing one leaves the
    // other as it was.
    static const QStringList order{QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("gemini")};
    return order;
}

const QStringList &reviewerOrder()
{
    // Gemini leads here, while the deep and standard orders put it last, which makes a reviewer
    // other than the author likely from the start.
    static const QStringList order{QStringLiteral("gemini"), QStringLiteral("claude"), QStringLiteral("codex")};
    return order;
}

// A lead of exactly 0.15 does not count, even where the rates' difference rounds above it.
constexpr double statisticsLead = 0.15 + 1e-9;

const WorkerCLI *findCLI(const QList<WorkerCLI> &available, const QString &id)
{
    const auto it = std::find_if(available.cbegin(), available.cend(), [&](const WorkerCLI &cli) { return cli.id == id; });
    // The pointer refers into the caller's list and is valid only while that list lives unchanged.
    return it == available.cend() ? nullptr : &*it;
}

QList<WorkerModel> modelList(const WorkerCLI &cli, const Models &models)
{
    const auto it = models.constFind(cli.id);
    // An empty entry counts as a missing one, so a CLI keeps its built-in models when a lookup
    // found none.
    return it != models.cend() && !it->isEmpty() ? *it : cli.models;
}

std::optional<WorkerModel> modelByID(const QList<WorkerModel> &list, const QString &id)
{
    const auto it = std::find_if(list.cbegin(), list.cend(), [&](const WorkerModel &m) { return m.id == id; });
    return it == list.cend() ? std::nullopt : std::optional<WorkerModel>(*it);
}

QList<WorkerAssignment> candidates(const QStringList &order, RevozevTier tier, const QList<WorkerCLI> &available,
                                   const Models &models)
{
    // Preferred ids come first, then unlisted CLIs in their given order. With the order claude,
    // codex, gemini and gemini, x, claude available, the result is claude, gemini, x.
    QList<const WorkerCLI *> picked;
    for (const QString &id : order) {
        if (const WorkerCLI *cli = findCLI(available, id))
            picked.append(cli);
    }
    for (const WorkerCLI &cli : available) {
        if (!order.contains(cli.id))
            picked.append(&cli);
    }
    QList<WorkerAssignment> out;
    for (const WorkerCLI *cli : picked) {
        const auto model = WorkerModels::best(modelList(*cli, models), tier);
        // A CLI without a fitting model stays a candidate, with no model named.
        out.append(WorkerAssignment{cli->id, model ? std::optional<QString>(model->id) : std::nullopt});
    }
    return out;
}

bool isLow(const Quota &quota, const QString &cli)
{
    const auto it = quota.constFind(cli);
    // Unknown quota is not low, and neither is a value exactly at the limit.
    return it != quota.cend() && *it < lowQuota;
}

void orderByQuota(QList<WorkerAssignment> &list, const RevozevConfig &config, const Quota &quota)
{
    if (!config.quotaAware)
        return;
    std::stable_sort(list.begin(), list.end(), [&](const WorkerAssignment &a, const WorkerAssignment &b) {
        // Unknown quota counts as half: 0.8, unknown, 0.3 is already in order. The stable sort
        // leaves equal quotas in order of preference.
        return quota.value(a.cli, 0.5) > quota.value(b.cli, 0.5);
    });
}

void demoteLow(QList<WorkerAssignment> &list, const Quota &quota)
{
    if (quota.isEmpty())
        return;
    // Applies even when quotaAware is off. Low CLIs move to the back but are not dropped, so one
    // can still be chosen when nothing else is left.
    std::stable_partition(list.begin(), list.end(), [&](const WorkerAssignment &a) { return !isLow(quota, a.cli); });
}

std::optional<WorkerAssignment> pinFor(const RevozevConfig &config, RevozevTier tier)
{
    const auto it = config.pinned.constFind(RevozevTiers::toRaw(tier));
    return it == config.pinned.cend() ? std::nullopt : std::optional<WorkerAssignment>(*it);
}

} // namespace

std::optional<WorkerAssignment> assignment(RevozevTier tier, const RevozevConfig &config,
                                           const QList<WorkerCLI> &available, const Quota &quotaRemaining,
                                           const RevozevStats &stats, const Models &models)
{
    // A pin to a CLI that is not available is passed over, and the normal choice follows. A usable
    // pin ignores quota and statistics.
    if (const auto pin = pinFor(config, tier); pin && findCLI(available, pin->cli))
        return pin;
    QList<WorkerAssignment> list = candidates(tierOrder(tier), tier, available, models);
    if (list.isEmpty())
        return std::nullopt;
    orderByQuota(list, config, quotaRemaining);
    demoteLow(list, quotaRemaining);
    const WorkerAssignment &first = list.first();
    const auto firstRate = stats.firstPassRate(first.cli, tier);
    // Fewer than three runs say too little, so the first choice stands; the loop below asks the
    // same of its rivals.
    if (!firstRate || firstRate->runs < 3)
        return first;
    // A clearly better record overtakes the first choice, low quota or not.
    std::optional<WorkerAssignment> best;
    double bestRate = 0;
    for (const WorkerAssignment &other : list) {
        if (other.cli == first.cli)
            continue;
        const auto rate = stats.firstPassRate(other.cli, tier);
        // Against a first choice at 0.60, a rival at 0.75 does not win, but one at 0.80 does.
        if (!rate || rate->runs <= 2 || rate->rate - firstRate->rate <= statisticsLead)
            continue;
        // The strict comparison leaves equal rates with the earlier candidate, thus with
        // preference and quota.
        if (!best || rate->rate > bestRate) {
            best = other;
            bestRate = rate->rate;
        }
    }
    return best ? best : first;
}

std::optional<WorkerAssignment> escalation(const WorkerAssignment &after, RevozevTier tier, const RevozevConfig &config,
                                           const QList<WorkerCLI> &available, const Quota &quotaRemaining,
                                           const Models &models)
{
    // A pin for the failed tier is final, even if its CLI is not available: there is no escalation
    // past it.
    if (pinFor(config, tier))
        return std::nullopt;
    if (const auto deep = pinFor(config, RevozevTier::deep)) {
        // A deep pin is the only allowed target, so there is no step left if its CLI is missing or
        // the failed assignment was already that pin.
        if (!findCLI(available, deep->cli) || *deep == after)
            return std::nullopt;
        return deep;
    }

    std::optional<WorkerAssignment> upgrade;
    if (const WorkerCLI *own = findCLI(available, after.cli)) {
        const QList<WorkerModel> list = modelList(*own, models);
        const auto current = after.model ? modelByID(list, *after.model) : std::nullopt;
        const bool alreadyDeep = current && current->tierHint == RevozevTier::deep;
        const auto best = WorkerModels::best(list, RevozevTier::deep);
        // An assignment without a model differs from any id, so it can be upgraded to a named deep
        // model.
        if (!alreadyDeep && best && best->tierHint == RevozevTier::deep && after.model != best->id)
            upgrade = WorkerAssignment{after.cli, best->id};
    }
    // With low quota the upgrade is held back as a fallback while other CLIs are tried.
    if (upgrade && !isLow(quotaRemaining, after.cli))
        return upgrade;

    QList<WorkerAssignment> others;
    for (const WorkerAssignment &candidate : candidates(escalationOrder(), RevozevTier::deep, available, models)) {
        if (candidate.cli == after.cli || !candidate.model)
            continue;
        const WorkerCLI *cli = findCLI(available, candidate.cli);
        const auto model = cli ? modelByID(modelList(*cli, models), *candidate.model) : std::nullopt;
        // The best model for deep work may itself not be a deep one, so its hint is checked again;
        // otherwise the step could lead sideways.
        if (model && model->tierHint == RevozevTier::deep)
            others.append(candidate);
    }
    if (others.isEmpty())
        return upgrade;
    for (const WorkerAssignment &candidate : others) {
        if (!isLow(quotaRemaining, candidate.cli))
            return candidate;
    }
    // All are low: the first in order of preference is taken, ahead of the held-back upgrade.
    return others.first();
}

std::optional<double> remaining(const WorkerAssignment &assignment, const Quota &cliQuota, const Quota &modelQuota)
{
    if (assignment.model) {
        const QString model = assignment.model->toLower();
        for (auto it = modelQuota.cbegin(); it != modelQuota.cend(); ++it) {
            // Keys match as parts of the lowercased model id, so they must be lower case: "pro"
            // matches "X-Pro-2". The first match in iteration order wins.
            if (model.contains(it.key()))
                return *it;
        }
    }
    const auto it = cliQuota.constFind(assignment.cli);
    return it == cliQuota.cend() ? std::nullopt : std::optional<double>(*it);
}

std::optional<WorkerAssignment> plannerAssignment(const RevozevConfig &config, const QList<WorkerCLI> &available,
                                                  const Quota &modelQuotaRemaining, const Models &models)
{
    if (config.plannerPinned && findCLI(available, config.plannerPinned->cli))
        return config.plannerPinned;
    QList<const WorkerCLI *> capable;
    for (const WorkerCLI &cli : available) {
        if (cli.plannerCapable)
            capable.append(&cli);
    }
    if (capable.isEmpty())
        return std::nullopt;
    // The first capable CLI is the default; a preference replaces it only if that CLI is capable
    // too.
    const WorkerCLI *chosen = capable.first();
    if (config.plannerPreferred) {
        const auto it = std::find_if(capable.cbegin(), capable.cend(),
                                     [&](const WorkerCLI *cli) { return cli->id == *config.plannerPreferred; });
        if (it != capable.cend())
            chosen = *it;
    }
    QList<WorkerModel> list = modelList(*chosen, models);
    std::stable_partition(list.begin(), list.end(), [](const WorkerModel &m) { return m.tierHint == RevozevTier::deep; });
    if (list.isEmpty())
        return std::nullopt;
    for (const WorkerModel &model : list) {
        const auto it = modelQuotaRemaining.constFind(model.id);
        // Quota here is looked up by exact model id. An unknown model counts as usable, while one
        // at exactly 0.05 is passed over.
        if (it == modelQuotaRemaining.cend() || *it > 0.05)
            return WorkerAssignment{chosen->id, model.id};
    }
    // Every model is nearly spent: planning still gets the first one, deep if there is any.
    return WorkerAssignment{chosen->id, list.first().id};
}

std::optional<WorkerAssignment> reviewer(const WorkerAssignment &author, const RevozevConfig &config,
                                         const QList<WorkerCLI> &available, const Quota &quotaRemaining,
                                         const Models &models)
{
    if (config.reviewerPinned && findCLI(available, config.reviewerPinned->cli))
        return config.reviewerPinned;
    QList<WorkerAssignment> list = candidates(reviewerOrder(), RevozevTier::standard, available, models);
    if (list.isEmpty())
        return std::nullopt;
    orderByQuota(list, config, quotaRemaining);
    demoteLow(list, quotaRemaining);
    for (const WorkerAssignment &candidate : list) {
        // Another CLI is preferred even when its quota is low, since low ones are merely moved to
        // the back.
        if (candidate.cli != author.cli)
            return candidate;
    }
    // Only the author's CLI: at least another of its models.
    if (const WorkerCLI *own = findCLI(available, author.cli)) {
        for (const WorkerModel &model : modelList(*own, models)) {
            // If the author's model is unknown, the first model listed is accepted, though it may
            // be the same one.
            if (!author.model || model.id != *author.model)
                return WorkerAssignment{author.cli, model.id};
        }
    }
    // Last resort: the author's CLI reviews its own work.
    return list.first();
}

} // namespace kavrit::RevozevRouting
