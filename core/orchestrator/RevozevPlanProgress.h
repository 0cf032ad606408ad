#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <optional>

namespace kavrit {

// The live, unsaved record of one run's planning: what the planning pane shows while the
// planner works through its stages.
struct RevozevPlanProgress {
    enum class Stage { recon = 0, design, plan, decompose, judge, zones, critique, routing };

    Stage stage = Stage::recon;
    QDateTime startedAt;
    QString lastAction;  // the planner's latest action; cleared when a stage begins
    qint64 filesSeen = 0;
    qint64 attempt = 1;
    QString plannerLabel;
    std::optional<QString> criticLabel;
    std::optional<QString> retryReason;  // display text in the language of the restart
    // The planner's CLI waits on the model (no connection, an error it retries, a rate limit):
    // nothing is being read or written meanwhile.
    bool waitingOnModel = false;
    bool ultra = false;

    bool operator==(const RevozevPlanProgress &) const = default;

    RevozevPlanProgress() = default;
    RevozevPlanProgress(const QString &plannerLabel, const QDateTime &startedAt);

    // Forward only: the current or an earlier stage is ignored.
    void enter(Stage next);
    // A new attempt: from decomposition, or from the earlier stage it stands at; the action
    // and file count stay.
    void restart(const QString &reason);

    static const std::array<Stage, 8> &allStages();
    static std::optional<Stage> stageFromRaw(int raw);
    // The judge shows only when competing plans are judged.
    static bool visible(Stage stage, bool ultra);
    // The planning pane's localisation keys.
    static QString longKey(Stage stage);
    static QString shortKey(Stage stage);
};

} // namespace kavrit
