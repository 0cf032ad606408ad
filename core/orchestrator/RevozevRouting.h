#pragma once

#include "core/orchestrator/RevozevConfig.h"
#include "core/orchestrator/RevozevStats.h"
#include "core/orchestrator/WorkerCLI.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The one place that chooses the agent CLI and model for building, escalating, planning and
// reviewing. Pins win when their CLI is present; otherwise a preference order per tier, with
// agents nearly out of quota moved to the back and a clearly better first-pass record allowed
// to overtake. An absent result means nobody can do the work (for escalation: no change).
namespace kavrit::RevozevRouting {

// Remaining quota fractions, 0 to 1: by CLI id, or by lower-cased model name. A missing entry
// is unknown quota, which never blocks work.
using Quota = QMap<QString, double>;
// The model catalogue the agent configuration reports, by CLI id.
using Models = QMap<QString, QList<WorkerModel>>;

inline constexpr double lowQuota = 0.1;

// The builder of a block of `tier`.
std::optional<WorkerAssignment> assignment(RevozevTier tier, const RevozevConfig &config,
                                           const QList<WorkerCLI> &available, const Quota &quotaRemaining,
                                           const RevozevStats &stats, const Models &models);
// The stronger worker that takes over a block after a failed attempt by `after`.
std::optional<WorkerAssignment> escalation(const WorkerAssignment &after, RevozevTier tier, const RevozevConfig &config,
                                           const QList<WorkerCLI> &available, const Quota &quotaRemaining,
                                           const Models &models);
// The quota that applies to an assignment: its model's when a key of `modelQuota` occurs in
// the lower-cased model id, else its CLI's.
std::optional<double> remaining(const WorkerAssignment &assignment, const Quota &cliQuota, const Quota &modelQuota);
std::optional<WorkerAssignment> plannerAssignment(const RevozevConfig &config, const QList<WorkerCLI> &available,
                                                  const Quota &modelQuotaRemaining, const Models &models);
// Unless pinned, another CLI than the author's whenever one is available.
std::optional<WorkerAssignment> reviewer(const WorkerAssignment &author, const RevozevConfig &config,
                                         const QList<WorkerCLI> &available, const Quota &quotaRemaining,
                                         const Models &models);

} // namespace kavrit::RevozevRouting
