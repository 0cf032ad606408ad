#pragma once

#include "core/workspace/RestorableSession.h"
#include "core/workspace/RestorePlanner.h"
#include "core/workspace/WorkspaceState.h"

#include <QHash>
#include <QObject>
#include <QUuid>

#include <functional>

#include <optional>
#include <vector>

namespace kavrit {

// Brings the sessions of the last run back, one at a time: the records read from
// "state.json" wait until the main window first shows, then (after the login environment,
// at most 2 s) the visible ones of the selected project come first, then the rest, with a
// pause after each. Reads the project order and selection from the store's workspace value.
class SessionRestore : public QObject {
    Q_OBJECT
public:
    using Entry = RestorePlanner::Entry<RestorableSession>;
    using Map = QHash<QUuid, std::vector<RestorableSession>>;

    static constexpr int pauseVisibleMs = 250;
    static constexpr int pauseMs = 1200;
    static constexpr double loginWaitSeconds = 2.0;

    explicit SessionRestore(const WorkspaceState &workspace, QObject *parent = nullptr);

    // The user setting "restore.enabled" (on unless it holds false).
    static bool enabled();

    // The records loaded at start-up that wait for the window.
    const Map &pending() const { return m_pending; }
    void setPending(Map records) { m_pending = std::move(records); }
    // The records planned and not restored yet, in the order they will come back.
    const std::vector<Entry> &queue() const { return m_queue; }
    bool begun() const { return m_begun; }
    // A record still to come back into the visible pane `slot` of the project's terminal
    // surface: that pane waits for its session instead of offering to start one.
    // A record of the project still to start whose pane `shownThere` names.
    bool awaits(const QUuid &projectID, const std::function<bool(const RestorableSession &)> &shownThere) const;
    bool drainRunning() const { return m_drainRunning; }

    // Once per run, when records wait: after the login environment, begin with them.
    void beginIfPending();
    // With the restore on: plans the records, starts the drain and counts "session_restore".
    // Off, the records are dropped.
    void begin(const Map &records);
    std::vector<Entry> plan(const Map &records) const;
    // The project's records move to the front, keeping their order.
    void prioritise(const QUuid &projectID);
    // The record of that saved session, taken out of the queue or the waiting records.
    std::optional<Entry> take(const QUuid &sessionID);
    void startDrain();
    // Quitting: no record is restored any more; the queue is kept for the save.
    void stop();

Q_SIGNALS:
    // One record to bring back now.
    void restoreDue(const kavrit::SessionRestore::Entry &entry);
    // The records that panes wait for were dropped or all handled.
    void awaitingEnded();

private:
    void step();

    const WorkspaceState &m_workspace;
    Map m_pending;
    std::vector<Entry> m_queue;
    bool m_begun = false;
    bool m_drainRunning = false;
    bool m_stopped = false;
    mutable std::optional<bool> m_enabledAtStart;
};

} // namespace kavrit
