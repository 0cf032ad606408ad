#pragma once

#include "core/orchestrator/WorkerCLI.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace kavrit {

// Which agent CLI, and which of its models, does a piece of work.
struct WorkerAssignment {
    QString cli;
    std::optional<QString> model; // none: the CLI's own default

    bool operator==(const WorkerAssignment &) const = default;
};

QJsonObject toJson(const WorkerAssignment &assignment);
// "cli" is required; a missing or null "model" is none.
std::optional<WorkerAssignment> workerAssignmentFromJson(const QJsonObject &object);

// The user's orchestrator settings. Stored as given: readers cope with pins naming a CLI that
// is not installed, and no range is enforced here.
struct RevozevConfig {
    QMap<QString, WorkerAssignment> pinned; // keyed by tier name
    std::optional<WorkerAssignment> reviewerPinned;
    std::optional<QString> plannerPreferred; // a CLI id
    std::optional<WorkerAssignment> plannerPinned;
    bool quotaAware = false;
    qint64 maxConcurrent = 4;
    qint64 maxRetries = 2;
    WorkerCLI::Autonomy autonomy = WorkerCLI::Autonomy::autonomous;
    qint64 stallSeconds = 600;
    bool planCritique = true;
    bool ultraPlanning = false;
    bool workersInTerminals = true;

    bool operator==(const RevozevConfig &) const = default;
};

QJsonObject toJson(const RevozevConfig &config);
// Starts from the defaults and takes each key present; a missing or null key keeps its
// default, a key of the wrong type fails the whole read, unknown keys are ignored.
std::optional<RevozevConfig> revozevConfigFromJson(const QJsonObject &object);

} // namespace kavrit
