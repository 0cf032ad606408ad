#include "core/net/ReadingSlots.h"

#include <algorithm>
#include <tuple>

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

bool ReadingSlots::isProven(const QString &peer, qint64 nowMs) const
{
    const auto it = m_standing.constFind(peer);
    return it != m_standing.constEnd() && it->provenAt != std::numeric_limits<qint64>::min()
           && nowMs - it->provenAt < provenForMs;
}

double ReadingSlots::strikesOf(const QString &peer, qint64 nowMs) const
{
    const auto it = m_standing.constFind(peer);
    if (it == m_standing.constEnd())
        return 0;
    return std::max(0.0, it->strikes - double(std::max<qint64>(0, nowMs - it->struckAt)) / double(strikeFadeMs));
}

bool ReadingSlots::isChurning(const QString &peer, qint64 nowMs) const
{
    return !isProven(peer, nowMs) && strikesOf(peer, nowMs) >= churnStrikes;
}

int ReadingSlots::shareOf(const QString &peer, qint64 nowMs) const
{
    return isChurning(peer, nowMs) ? 1 : m_perPeer;
}

ReadingSlots::Admission ReadingSlots::admit(const QString &peer, qint64 nowMs, bool noRoomElsewhere) const
{
    if (countOf(peer) >= shareOf(peer, nowMs))
        return {true, oldestOf(peer)};
    if (size() < m_total && !noRoomElsewhere)
        return {};
    // The entry of worst standing: never proved, churning, holding the most, struck the most
    // (below the churn mark too), then the first to come. A peer's first connection after a
    // start has no standing, and churn from addresses each below the mark has some.
    const Entry *chosen = nullptr;
    auto rank = [&](const Entry &e) {
        return std::make_tuple(isProven(e.peer, nowMs) ? 1 : 0, isChurning(e.peer, nowMs) ? 0 : 1, -countOf(e.peer),
                               -strikesOf(e.peer, nowMs));
    };
    for (const Entry &e : m_entries) {
        if (!chosen || rank(e) < rank(*chosen))
            chosen = &e;
    }
    if (!chosen)
        return {};
    if (isProven(chosen->peer, nowMs) && !isProven(peer, nowMs))
        return {false, std::nullopt};
    return {true, chosen->id};
}

void ReadingSlots::release(quint64 id)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry &e) { return e.id == id; });
    if (it != m_entries.end())
        m_entries.erase(it);
}

ReadingSlots::Standing &ReadingSlots::standing(const QString &peer, qint64 nowMs)
{
    if (!m_standing.contains(peer) && m_standing.size() >= maxPeers) {
        // Room for one more: the stalest peer without a proof goes, else the stalest.
        auto stalest = m_standing.end();
        for (auto it = m_standing.begin(); it != m_standing.end(); ++it) {
            const bool proven = isProven(it.key(), nowMs);
            const bool stalestProven = stalest != m_standing.end() && isProven(stalest.key(), nowMs);
            if (stalest == m_standing.end() || (stalestProven && !proven)
                || (proven == stalestProven && it->seenAt < stalest->seenAt))
                stalest = it;
        }
        m_standing.erase(stalest);
    }
    Standing &s = m_standing[peer];
    s.seenAt = nowMs;
    return s;
}

void ReadingSlots::strike(const QString &peer, qint64 nowMs)
{
    const double now = strikesOf(peer, nowMs);
    Standing &s = standing(peer, nowMs);
    s.strikes = now + 1;
    s.struckAt = nowMs;
}

void ReadingSlots::fail(quint64 id, qint64 nowMs)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry &e) { return e.id == id; });
    if (it == m_entries.end())
        return;
    const QString peer = it->peer;
    m_entries.erase(it);
    strike(peer, nowMs);
}

void ReadingSlots::noteProven(const QString &peer, qint64 nowMs)
{
    Standing &s = standing(peer, nowMs);
    s.provenAt = nowMs;
    s.strikes = 0;
    s.struckAt = nowMs;
}

bool ReadingSlots::holds(quint64 id) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [id](const Entry &e) { return e.id == id; });
}

} // namespace kavrit
