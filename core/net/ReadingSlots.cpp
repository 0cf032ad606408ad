#include "core/net/ReadingSlots.h"

#include <algorithm>

namespace kavrit {

int ReadingSlots::countOf(const QString &peer) const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.peer == peer; }));
}

std::optional<quint64> ReadingSlots::oldestOf(const QString &peer) const
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.peer == peer; });
    return it == m_entries.end() ? std::nullopt : std::optional<quint64>(it->id);
}

std::optional<quint64> ReadingSlots::victim(const QString &peer, bool noRoomElsewhere) const
{
    if (countOf(peer) >= m_perPeer)
        return oldestOf(peer);
    if (size() < m_total && !noRoomElsewhere)
        return std::nullopt;
    // The peer holding the most; of two holding as many, the one that came first.
    const Entry *chosen = nullptr;
    int most = 0;
    for (const Entry &e : m_entries) {
        const int count = countOf(e.peer);
        if (count > most) {
            most = count;
            chosen = &e;
        }
    }
    return chosen ? std::optional<quint64>(chosen->id) : std::nullopt;
}

void ReadingSlots::release(quint64 id)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry &e) { return e.id == id; });
    if (it != m_entries.end())
        m_entries.erase(it);
}

bool ReadingSlots::holds(quint64 id) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [id](const Entry &e) { return e.id == id; });
}

} // namespace kavrit
