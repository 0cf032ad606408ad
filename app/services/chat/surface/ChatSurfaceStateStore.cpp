/*
 * Holds the stored state and the live objects of chat surfaces in two separate maps keyed by
 * surface ID. Neither fills the other: a new live pair starts with default values even when a
 * state is stored. The composer's setters emit only on a real change.
 */
#include "app/services/chat/surface/ChatSurfaceStateStore.h"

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
    if (!state) {
        // Drops only the store's share of the pair. A view still holding it keeps the old objects,
        // while a later surface() call makes new ones.
        m_surfaces.remove(surfaceID);
        m_states.remove(surfaceID);
    } else {
        m_states.insert(surfaceID, *state);
    }
}

ChatSurfaceStateStore::Surface ChatSurfaceStateStore::surface(const QUuid &surfaceID)
{
    auto it = m_surfaces.find(surfaceID);
    if (it == m_surfaces.end())
        it = m_surfaces.insert(surfaceID, {std::make_shared<ChatSurfaceSelection>(), std::make_shared<ChatSurfaceComposer>()});
    return *it;
}

void ChatSurfaceComposer::setDraft(const QString &draft)
{
    if (m_draft == draft)
        return;
    m_draft = draft;
    Q_EMIT draftChanged();
}

bool ChatSurfaceComposer::appendAttachment(const QString &path)
{
    if (m_attachments.contains(path))
        return false;
    m_attachments << path;
    Q_EMIT attachmentsChanged();
    return true;
}

void ChatSurfaceComposer::removeAttachment(const QString &path)
{
    if (m_attachments.removeAll(path) > 0)
        Q_EMIT attachmentsChanged();
}

void ChatSurfaceComposer::setAttachments(const QStringList &paths)
{
    // Duplicates go before the comparison, first occurrence kept: {a, b, a} equals stored {a, b}
    // and emits nothing.
    QStringList unique = paths;
    unique.removeDuplicates();
    if (unique == m_attachments)
        return;
    m_attachments = unique;
    Q_EMIT attachmentsChanged();
}

void ChatSurfaceComposer::clearAttachments()
{
    if (m_attachments.isEmpty())
        return;
    m_attachments.clear();
    Q_EMIT attachmentsChanged();
}

} // namespace kavrit
