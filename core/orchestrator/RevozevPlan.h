#pragma once

#include "core/orchestrator/RevozevTier.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace kavrit {

// One work block of a plan: a self-contained task for one worker agent.
struct RevozevBlock {
    QString id;
    QString title;
    QString prompt;
    RevozevTier tier = RevozevTier::standard;
    QStringList files;      // the file zone: path prefixes relative to the repository root
    QStringList dependsOn;  // ids of blocks that must be merged first
    QStringList contracts;  // interface stubs committed before any worker starts

    bool operator==(const RevozevBlock &) const = default;
};

// Two blocks that may run side by side with overlapping zones; `a` comes first in plan order.
struct RevozevZoneConflict {
    QString a;
    QString b;

    bool operator==(const RevozevZoneConflict &) const = default;
};

// Why a planner's answer was refused.
struct RevozevPlanParseError {
    enum class Kind { malformed, duplicateID, unknownDependency, cycle, noJSON, empty };

    Kind kind = Kind::noJSON;
    // malformed: the reader's description; duplicateID: the id; unknownDependency: the block.
    QString text;
    QString dependency;  // unknownDependency: the id it names
    QStringList ids;     // cycle: every block no wave holds, in plan order

    bool operator==(const RevozevPlanParseError &) const = default;

    // One line for the prompt that asks the planner again, as in
    // unknownDependency(block: "b2", dependency: "b9") or cycle(["a", "b"]).
    QString describe() const;
};

struct RevozevPlan {
    using ParseError = RevozevPlanParseError;
    using Wave = QList<RevozevBlock>;

    QString feature;
    QString summary;
    QList<RevozevBlock> blocks;  // plan order breaks every tie of the analyses below

    bool operator==(const RevozevPlan &) const = default;

    // The first balanced JSON object of an agent's free-text answer; every reader of an
    // agent's JSON answer starts here.
    static std::optional<QString> extractJSON(const QString &text);
    // A checked plan, or the first reason to refuse it.
    static std::variant<RevozevPlan, ParseError> parse(const QString &answer);

    // Dependency levels: blocks of one wave may run side by side. Blocks whose dependencies
    // never all finish are in none.
    QList<Wave> waves() const;
    // Every block that depends on `id`, directly or transitively.
    QSet<QString> descendants(const QString &id) const;
    // The heaviest dependency chain, first block first.
    QList<RevozevBlock> criticalPath() const;
    // The first wave wider than `limit`; none for a limit below 1.
    std::optional<Wave> overloadedWave(qint64 limit) const;
    // Contract paths that begin with none of their own block's zones (plain prefix).
    QStringList contractViolations() const;
    // Pairs of blocks that may run together and whose zones overlap.
    QList<RevozevZoneConflict> zoneConflicts() const;
};

// Ids become branch and folder names: 1 to 40 ASCII letters, digits, "_" or "-".
bool isValidRevozevBlockID(const QString &id);

QJsonObject toJson(const RevozevBlock &block);
QJsonObject toJson(const RevozevPlan &plan);
// None on a missing key, a wrong type or an unknown tier; `error` names what failed.
std::optional<RevozevBlock> revozevBlockFromJson(const QJsonObject &object, QString *error = nullptr);
std::optional<RevozevPlan> revozevPlanFromJson(const QJsonObject &object, QString *error = nullptr);

} // namespace kavrit
