#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <array>
#include <optional>

namespace kavrit {

// The archive record of one plan.
struct PlanRecord {
    enum class Outcome { pending, built, revised };

    QString id;
    QString title;
    QString fileName;      // the plan's markdown file in the archive folder
    QDateTime createdAt;
    Outcome outcome = Outcome::pending;
    bool edited = false;

    bool operator==(const PlanRecord &) const = default;
};

namespace PlanOutcomes {
const std::array<PlanRecord::Outcome, 3> &all();
QString toRaw(PlanRecord::Outcome outcome);
std::optional<PlanRecord::Outcome> fromRaw(const QString &raw);
} // namespace PlanOutcomes

// {"id", "title", "fileName", "createdAt", "outcome", "edited"}, all written and required;
// "createdAt" as seconds since 2001-01-01 UTC, as the plan index stores it.
QJsonObject toJson(const PlanRecord &record);
std::optional<PlanRecord> planRecordFromJson(const QJsonValue &json);

namespace PlanArchive {
// "<slug>-<short id>.plan.md": the title folded to lower-case letters and numbers joined by
// "-" (at most 48 characters, "plan" when nothing is left), then the first 8 characters of the
// id without hyphens, lower-cased.
QString fileName(const QString &title, const QString &id);
} // namespace PlanArchive

} // namespace kavrit
