#pragma once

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

    void add(SessionController *session) { m_sessions.append(session); }
    // False when the session was not listed.
    bool remove(SessionController *session) { return m_sessions.removeAll(session) > 0; }
    bool contains(const SessionController *session) const;
    SessionController *find(const QUuid &id) const;
    // Sessions that need the user.
    int attentionCount() const;
    // Every session's id in the canonical text form.
    QSet<QString> idTexts() const;

private:
    QList<SessionController *> m_sessions;
};

} // namespace kavrit
