#pragma once

#include "core/orchestrator/RevozevPlan.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace kavrit {

// How reliably each worker CLI handles each tier, across all runs and repositories.
struct RevozevStats {
    struct Sample {
        qint64 runs = 0;
        qint64 firstPass = 0;  // did not fail and needed no fix cycle
        qint64 failures = 0;
        double costUSD = 0;
        double seconds = 0;

        bool operator==(const Sample &) const = default;
    };
    struct Rate {
        double rate = 0;
        qint64 runs = 0;

        bool operator==(const Rate &) const = default;
    };

    QMap<QString, Sample> samples;  // keyed "cli|tier", as in claude|deep

    bool operator==(const RevozevStats &) const = default;

    static QString key(const QString &cli, RevozevTier tier);
    // A failure counts as no first pass, whatever `firstPass` says.
    void record(const QString &cli, RevozevTier tier, bool firstPass, bool failed, double costUSD, double seconds);
    // None without a sample of at least one run.
    std::optional<Rate> firstPassRate(const QString &cli, RevozevTier tier) const;
};

QJsonObject toJson(const RevozevStats &stats);
// Every key is required; `error` names what failed.
std::optional<RevozevStats> revozevStatsFromJson(const QJsonObject &object, QString *error = nullptr);

} // namespace kavrit
