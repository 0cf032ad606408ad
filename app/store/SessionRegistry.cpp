/*
 * Lists sessions by pointer beside a map of when each was added; add and remove keep the two in
 * step. Lookups walk the list and call into the sessions, so one must be removed before it is
 * deleted.
 */
#include "app/store/SessionRegistry.h"

#include "app/services/sessions/SessionController.h"
#include "core/base/WorkspaceJson.h"

#include <algorithm>

namespace kavrit {

// Duplicates are not checked: a second add lists the session twice and restarts its time.
void SessionRegistry::add(SessionController *session)
{
    m_sessions.append(session);
    m_startedAt.insert(session, QDateTime::currentDateTimeUtc());
}

bool SessionRegistry::remove(SessionController *session)
{
    // The pointer serves only as a key here and is not dereferenced.
    m_startedAt.remove(session);
    return m_sessions.removeAll(session) > 0;
}

bool SessionRegistry::contains(const SessionController *session) const
{
    return std::find(m_sessions.cbegin(), m_sessions.cend(), session) != m_sessions.cend();
}

SessionController *SessionRegistry::find(const QUuid &id) const
{
    for (SessionController *s : m_sessions)
        if (s->id() == id)
            return s;
    return nullptr;
}

int SessionRegistry::attentionCount() const
{
    return static_cast<int>(std::count_if(m_sessions.cbegin(), m_sessions.cend(),
                                          [](const SessionController *s) { return s->needsAttention(); }));
}

QSet<QString> SessionRegistry::idTexts() const
{
    QSet<QString> ids;
    for (const SessionController *s : m_sessions)
        ids.insert(WorkspaceJson::uuidText(s->id()));
    return ids;
}

} // namespace kavrit
