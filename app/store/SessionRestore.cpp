/*
 * Brings back the sessions of the last run one at a time. beginIfPending waits for the login
 * environment and the first frame, begin turns the pending records into an ordered queue, and step
 * hands out one entry per timer shot through restoreDue. take can pull a session out early, from
 * the queue or from the records still pending, and stop ends the hand-out.
 */
#include "app/store/SessionRestore.h"

#include "app/base/FeatureUsage.h"
#include "app/base/FirstFrame.h"
#include "app/base/LoginEnv.h"
#include "app/base/StoredBool.h"

#include <QSettings>
#include <QTimer>

#include <algorithm>

namespace kavrit {

SessionRestore::SessionRestore(const WorkspaceState &workspace, QObject *parent)
    : QObject(parent), m_workspace(workspace)
{
}

bool SessionRestore::enabled()
{
    return switchSetting(QStringLiteral("restore.enabled"), true);
}

void SessionRestore::beginIfPending()
{
    // A call with nothing pending does not set the flag, so a later call can still begin.
    if (m_begun || m_pending.isEmpty())
        return;
    // Set before the wait, or a second call during it would begin the restore twice.
    m_begun = true;
    // Restored sessions should start with the login environment when the shell answers soon.
    // Their panes are in the window's first frame; the sessions start after it.
    LoginEnv::waitUntilCaptured(loginWaitSeconds, this, [this] {
        FirstFrame::after(this, [this] {
            // Taken over only now, so take can still remove records while the wait lasts; the
            // clear that follows makes the moved-from map surely empty.
            const Map records = std::move(m_pending);
            m_pending.clear();
            begin(records);
        });
    });
}

std::vector<SessionRestore::Entry> SessionRestore::plan(const Map &records) const
{
    std::vector<QUuid> order;
    for (const Project &p : m_workspace.projects)
        order.push_back(p.id);
    auto planned = RestorePlanner::plan(order, records, m_workspace.selectedProjectID,
                                        [](const RestorableSession &s) { return s.visibleSlot.has_value(); });
    std::vector<Entry> entries = std::move(planned.immediate);
    // Immediate entries go ahead of the deferred ones, and step serves the queue from the front.
    entries.insert(entries.end(), planned.deferred.begin(), planned.deferred.end());
    return entries;
}

bool SessionRestore::awaits(const QUuid &projectID,
                            const std::function<bool(const RestorableSession &)> &inSlot) const
{
    if (m_stopped)
        return false;
    // Queued entries need no look at the setting, since begin fills the queue only when restoring
    // is enabled.
    if (std::any_of(m_queue.cbegin(), m_queue.cend(),
                    [&](const Entry &e) { return e.projectID == projectID && inSlot(e.item); }))
        return true;
    const auto it = m_pending.constFind(projectID);
    if (it == m_pending.cend() || !std::any_of(it->cbegin(), it->cend(), inSlot))
        return false;
    // Read once: every pane of the first frame asks.
    if (!m_enabledAtStart)
        m_enabledAtStart = enabled();
    return *m_enabledAtStart;
}

void SessionRestore::begin(const Map &records)
{
    if (!enabled()) {
        emit awaitingEnded();
        return;
    }
    m_queue = plan(records);
    startDrain();
    recordFeatureUse(QStringLiteral("session_restore"));
}

void SessionRestore::prioritise(const QUuid &projectID)
{
    m_queue = RestorePlanner::prioritizing(m_queue, projectID);
}

// The entry is removed as it is handed over, so the drain will not restore the same session again.
std::optional<SessionRestore::Entry> SessionRestore::take(const QUuid &sessionID)
{
    if (m_stopped || !enabled())
        return std::nullopt;
    const auto queued = std::find_if(m_queue.begin(), m_queue.end(),
                                     [&](const Entry &e) { return e.item.sessionID == sessionID; });
    if (queued != m_queue.end()) {
        Entry entry = *queued;
        m_queue.erase(queued);
        return entry;
    }
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        auto &records = it.value();
        const auto found = std::find_if(records.begin(), records.end(),
                                        [&](const RestorableSession &r) { return r.sessionID == sessionID; });
        if (found == records.end())
            continue;
        Entry entry{it.key(), *found};
        records.erase(found);
        // A project without records is dropped, as beginIfPending takes an empty map to mean
        // nothing is pending.
        if (records.empty())
            m_pending.erase(it);
        return entry;
    }
    return std::nullopt;
}

void SessionRestore::startDrain()
{
    // One drain at a time: a second timer chain would halve the pauses between sessions.
    if (m_drainRunning || m_queue.empty() || m_stopped)
        return;
    m_drainRunning = true;
    // The timer's context is this object: no step runs once the store (its parent) is gone.
    QTimer::singleShot(0, this, &SessionRestore::step);
}

void SessionRestore::stop()
{
    // The queue stays as it is; a step already scheduled sees the flag and ends without
    // awaitingEnded.
    m_stopped = true;
}

void SessionRestore::step()
{
    if (m_queue.empty() || m_stopped) {
        m_drainRunning = false;
        if (!m_stopped)
            emit awaitingEnded();
        return;
    }
    const Entry entry = m_queue.front();
    // Copied and removed before the signal, so a slot that calls take or prioritise works on a
    // queue without this entry.
    m_queue.erase(m_queue.begin());
    emit restoreDue(entry);
    const bool visibleInSelected = entry.item.visibleSlot && m_workspace.selectedProjectID == entry.projectID;
    QTimer::singleShot(visibleInSelected ? pauseVisibleMs : pauseMs, this, &SessionRestore::step);
}

} // namespace kavrit
