/*
 * Keeps runs and composer drafts in two hashes keyed by id. Changes to the runs are followed by
 * runsChanged, so a listener that re-reads the service sees the new state, while drafts change
 * silently.
 */
#include "app/orchestrator/RevozevService.h"

namespace kavrit {

std::optional<RevozevRunState> RevozevService::run(const QUuid &surfaceID) const
{
    // constFind neither detaches the shared hash nor adds an entry for an unknown id.
    const auto it = m_runs.constFind(surfaceID);
    if (it == m_runs.constEnd())
        return std::nullopt;
    return *it;
}

void RevozevService::insertRun(const QUuid &surfaceID, const RevozevRunState &run)
{
    // A run already stored under this id is replaced.
    m_runs.insert(surfaceID, run);
    Q_EMIT runsChanged();
}

void RevozevService::remove(const Project &, const QUuid &runID)
{
    auto it = m_runs.find(runID);
    if (it == m_runs.end())
        return;
    // Abandon first so anything watching sees the run end before it disappears.
    if (RevozevRunPhases::isOpen(it->phase)) {
        it->phase = RevozevRunPhase::cancelled;
        // Directly connected slots run inside this emit and may alter the hash, so the removal
        // below looks the id up again instead of using the iterator.
        Q_EMIT runsChanged();
    }
    m_runs.remove(runID);
    Q_EMIT runsChanged();
}

void RevozevService::setDraft(const QString &text, const QUuid &surfaceID)
{
    if (text.isEmpty())
        m_drafts.remove(surfaceID);
    else
        m_drafts.insert(surfaceID, text);
}

} // namespace kavrit
