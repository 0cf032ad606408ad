/*
 * Tracks how far a planning run has come and turns its stages into localisation keys. Control
 * moves through enter, which goes forward, and restart, which can go back to decomposition. Both
 * compare stages by integer value, so the enum's declaration order is the order of the run.
 */
#include "core/orchestrator/RevozevPlanProgress.h"

namespace kavrit {

namespace {

const char *stageName(RevozevPlanProgress::Stage stage)
{
    using Stage = RevozevPlanProgress::Stage;
    switch (stage) {
    case Stage::recon: return "recon";
    case Stage::design: return "design";
    case Stage::plan: return "plan";
    case Stage::decompose: return "decompose";
    case Stage::judge: return "judge";
    case Stage::zones: return "zones";
    case Stage::critique: return "critique";
    case Stage::routing: return "routing";
    }
    // Reached only by a value outside the enum, cast from an unchecked integer for example; the
    // key then ends at its dot.
    return "";
}

} // namespace

RevozevPlanProgress::RevozevPlanProgress(const QString &plannerLabel, const QDateTime &startedAt)
    : startedAt(startedAt), plannerLabel(plannerLabel)
{
}

void RevozevPlanProgress::enter(Stage next)
{
    // At plan (2), a late enter(design) (1) changes nothing, so lastAction survives.
    if (int(next) <= int(stage))
        return;
    stage = next;
    lastAction.clear();
}

void RevozevPlanProgress::restart(const QString &reason)
{
    // From zones (5) the stage falls back to decompose (3), which lets enter accept judge again.
    ++attempt;
    // A stage before decomposition is tried again where it stands: the stages after it have
    // not happened.
    if (int(stage) > int(Stage::decompose))
        stage = Stage::decompose;
    retryReason = reason;
}

const std::array<RevozevPlanProgress::Stage, 8> &RevozevPlanProgress::allStages()
{
    static const std::array<Stage, 8> stages{Stage::recon, Stage::design,   Stage::plan,     Stage::decompose,
                                             Stage::judge, Stage::zones,    Stage::critique, Stage::routing};
    return stages;
}

std::optional<RevozevPlanProgress::Stage> RevozevPlanProgress::stageFromRaw(int raw)
{
    // The array's size is the bound: 7 gives routing, 8 gives none.
    if (raw < 0 || raw >= int(allStages().size()))
        return std::nullopt;
    return Stage(raw);
}

bool RevozevPlanProgress::visible(Stage stage, bool ultra)
{
    return stage != Stage::judge || ultra;
}

QString RevozevPlanProgress::longKey(Stage stage)
{
    return QStringLiteral("revozev.planning.stage.") + QLatin1String(stageName(stage));
}

QString RevozevPlanProgress::shortKey(Stage stage)
{
    return QStringLiteral("revozev.planning.short.") + QLatin1String(stageName(stage));
}

} // namespace kavrit
