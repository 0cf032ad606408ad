/*
 * Keeps at most one state per surface id in a hash and announces changes by id alone, so listeners
 * read the new state back.
 */
#include "app/chatsurface/ChatSurfaceStateStore.h"

namespace kavrit {

std::optional<ChatSurfaceStateStore::State> ChatSurfaceStateStore::state(const QUuid &surfaceID) const
{
    const auto it = m_states.constFind(surfaceID);
    if (it == m_states.constEnd())
        return std::nullopt;
    return *it;
}

void ChatSurfaceStateStore::setState(const QUuid &surfaceID, const std::optional<State> &state)
{
    // Storing signals even for an equal state; removing an id without an entry stays silent.
    if (state)
        m_states.insert(surfaceID, *state);
    else if (!m_states.remove(surfaceID))
        return;
    Q_EMIT stateChanged(surfaceID);
}

} // namespace kavrit
