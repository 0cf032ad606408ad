#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

namespace kavrit {

class SessionController;

// The live sessions of the run, in start order. The store owns the sessions (they are its
// children); the registry only lists them.
class SessionRegistry {
public:
    const QList<SessionController *> &list() const { return m_sessions; }
    auto begin() const { return m_sessions.cbegin(); }
    auto end() const { return m_sessions.cend(); }
    qsizetype size() const { return m_sessions.size(); }

    void add(SessionController *session);
    // False when the session was not listed.
    bool remove(SessionController *session);
    // When the session was listed (its running time is counted from there); invalid when it is not.
    QDateTime startedAt(const SessionController *session) const { return m_startedAt.value(session); }
    bool contains(const SessionController *session) const;
    SessionController *find(const QUuid &id) const;
    // Sessions that need the user.
    int attentionCount() const;
    // Every session's id in the canonical text form.
    QSet<QString> idTexts() const;

private:
    QList<SessionController *> m_sessions;
    QHash<const SessionController *, QDateTime> m_startedAt;
};

} // namespace kavrit
