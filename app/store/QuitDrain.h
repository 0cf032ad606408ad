#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <vector>

namespace kavrit {

class SessionController;

// Waits, without blocking the GUI thread, for the process groups of sessions that were asked
// to stop: it looks every stepMs, and at the deadline stops the chat engines, kills what is
// left (the children's and the terminals' foreground groups too) and reports finished one step
// later. The groups are noted at the start, so a session deleted meanwhile is still waited for.
class QuitDrain : public QObject {
    Q_OBJECT
public:
    static constexpr int stepMs = 50;
    static constexpr int graceMs = 1000;

    explicit QuitDrain(QObject *parent = nullptr);

    // The sessions must have been told to stop (terminate()); a drain running already goes on
    // with them too.
    void start(const QList<SessionController *> &sessions, const QDateTime &deadline);
    bool isRunning() const { return m_running; }

    // A group counts as alive while signal 0 reaches it or is refused for lack of permission.
    static bool isGroupAlive(qint64 group);

Q_SIGNALS:
    // `killed`: something was still alive at the deadline and got SIGKILL.
    void finished(bool killed);

private:
    struct Entry {
        QPointer<SessionController> session;
        QSet<qint64> groups;
    };
    void noteGroups(Entry &entry) const;
    void step();
    void killRemaining();

    std::vector<Entry> m_entries;
    QDateTime m_deadline;
    bool m_running = false;
};

} // namespace kavrit
