#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>

namespace kavrit {

// Where an orchestrator run stands. The order is the run's own progression.
enum class RevozevRunPhase { planning, planGate, running, finalGate, merging, done, failed, cancelled, interrupted };

namespace RevozevRunPhases {
const std::array<RevozevRunPhase, 9> &all();
QString toRaw(RevozevRunPhase phase);                         // the case name
std::optional<RevozevRunPhase> fromRaw(const QString &raw);   // exact, case-sensitive
// Not yet finished: planning up to merging.
bool isOpen(RevozevRunPhase phase);
// Agents are at work, so closing the run's tab asks first (the gates wait for the user).
bool asksBeforeClose(RevozevRunPhase phase);
} // namespace RevozevRunPhases

// One orchestrator run; keyed by the id of the surface it belongs to.
struct RevozevRunState {
    QUuid id;
    RevozevRunPhase phase = RevozevRunPhase::planning;

    bool operator==(const RevozevRunState &) const = default;
};

QJsonObject toJson(const RevozevRunState &run);
std::optional<RevozevRunState> revozevRunStateFromJson(const QJsonObject &object);

} // namespace kavrit
