#include "core/orchestrator/RevozevRunState.h"

#include <QJsonValue>

namespace kavrit {

namespace RevozevRunPhases {

const std::array<RevozevRunPhase, 9> &all()
{
    static const std::array<RevozevRunPhase, 9> phases{
        RevozevRunPhase::planning, RevozevRunPhase::planGate, RevozevRunPhase::running,
        RevozevRunPhase::finalGate, RevozevRunPhase::merging, RevozevRunPhase::done,
        RevozevRunPhase::failed,   RevozevRunPhase::cancelled, RevozevRunPhase::interrupted};
    return phases;
}

QString toRaw(RevozevRunPhase phase)
{
    switch (phase) {
    case RevozevRunPhase::planning: return QStringLiteral("planning");
    case RevozevRunPhase::planGate: return QStringLiteral("planGate");
    case RevozevRunPhase::running: return QStringLiteral("running");
    case RevozevRunPhase::finalGate: return QStringLiteral("finalGate");
    case RevozevRunPhase::merging: return QStringLiteral("merging");
    case RevozevRunPhase::done: return QStringLiteral("done");
    case RevozevRunPhase::failed: return QStringLiteral("failed");
    case RevozevRunPhase::cancelled: return QStringLiteral("cancelled");
    case RevozevRunPhase::interrupted: return QStringLiteral("interrupted");
    }
    return {};
}

std::optional<RevozevRunPhase> fromRaw(const QString &raw)
{
    for (RevozevRunPhase phase : all()) {
        if (toRaw(phase) == raw)
            return phase;
    }
    return std::nullopt;
}

bool isOpen(RevozevRunPhase phase)
{
    switch (phase) {
    case RevozevRunPhase::planning:
    case RevozevRunPhase::planGate:
    case RevozevRunPhase::running:
    case RevozevRunPhase::finalGate:
    case RevozevRunPhase::merging:
        return true;
    default:
        return false;
    }
}

bool asksBeforeClose(RevozevRunPhase phase)
{
    return phase == RevozevRunPhase::planning || phase == RevozevRunPhase::running
        || phase == RevozevRunPhase::merging;
}

} // namespace RevozevRunPhases

QJsonObject toJson(const RevozevRunState &run)
{
    return QJsonObject{{QStringLiteral("id"), run.id.toString(QUuid::WithoutBraces).toUpper()},
                       {QStringLiteral("phase"), RevozevRunPhases::toRaw(run.phase)}};
}

std::optional<RevozevRunState> revozevRunStateFromJson(const QJsonObject &object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue phase = object.value(QStringLiteral("phase"));
    if (!id.isString() || !phase.isString())
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(id.toString());
    const auto parsed = RevozevRunPhases::fromRaw(phase.toString());
    if (uuid.isNull() || !parsed)
        return std::nullopt;
    return RevozevRunState{uuid, *parsed};
}

} // namespace kavrit
