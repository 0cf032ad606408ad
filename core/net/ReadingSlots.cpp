/*
 * Keeps two stores: the held places in arrival order, and a hash of standing (proof and strikes)
 * keyed by peer and by group alike. admit() only reads them and names who must go; the caller then
 * drops that entry with fail() or release() and takes the place with add(). fail(), strike() and
 * noteProven() write the standing that later admissions compare. No timer runs: strikes fade and
 * proofs lapse when they are read against the time passed in.
 */
#include "core/net/ReadingSlots.h"

#include <algorithm>
#include <tuple>

namespace kavrit {

int ReadingSlots::countOf(const QString &peer) const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.peer == peer; }));
}

QString ReadingSlots::groupOf(const QString &peer) const
{
    return m_groupOf ? m_groupOf(peer) : peer;
}

bool ReadingSlots::isProven(const QString &peer, qint64 nowMs) const
{
    const auto it = m_standing.constFind(peer);
    // The minimum value marks a peer never proven and is tested first, because subtracting it from
    // the time would overflow.
    return it != m_standing.constEnd() && it->provenAt != std::numeric_limits<qint64>::min()
           && nowMs - it->provenAt < provenForMs;
}

double ReadingSlots::strikesOf(const QString &key, qint64 nowMs) const
{
    const auto it = m_standing.constFind(key);
    if (it == m_standing.constEnd())
        return 0;
    // Fades in a straight line from the last strike: 8 strikes read 2,500 ms later count as 5.5.
    // The inner max keeps a time before struckAt from adding strikes, the outer one stops the fade
    // at zero.
    return std::max(0.0, it->strikes - double(std::max<qint64>(0, nowMs - it->struckAt)) / double(strikeFadeMs));
}

int ReadingSlots::standingOf(const QString &peer, qint64 nowMs) const
{
    // Proof is looked at before strikes, so a proven peer struck again afterwards still counts as
    // 3 until its proof lapses.
    if (isProven(peer, nowMs))
        return 3;
    if (strikesOf(peer, nowMs) >= churnStrikes)
        return 0;
    const QString group = groupOf(peer);
    return group != peer && strikesOf(group, nowMs) >= churnStrikes ? 1 : 2;
}

bool ReadingSlots::isChurning(const QString &peer, qint64 nowMs) const
{
    return standingOf(peer, nowMs) < 2;
}

int ReadingSlots::shareOf(const QString &peer, qint64 nowMs) const
{
    return isChurning(peer, nowMs) ? 1 : m_perPeer;
}

std::tuple<bool, bool, int> ReadingSlots::worthOf(const QString &peer, bool partial, qint64 nowMs) const
{
    const int standing = standingOf(peer, nowMs);
    // Tuples compare left to right, so a churning peer's silent connection {false, true, 0} is
    // worth more than a clean peer's half-sent one {false, false, 2}, and a proven peer's
    // half-sent one {true, false, 3} more than both.
    return {standing == 3, !partial, standing};
}

bool ReadingSlots::sheltered(const Entry &entry, qint64 nowMs) const
{
    // An entry added without a time has no grace.
    return !entry.partial && entry.since && nowMs - *entry.since < graceMs;
}

ReadingSlots::Admission ReadingSlots::admit(const QString &peer, qint64 nowMs, bool noRoomElsewhere, bool partial) const
{
    const auto newcomer = worthOf(peer, partial, nowMs);
    // Never for a newcomer of less worth; while sheltered, only for one of more.
    const auto mayGo = [&](const Entry &e) {
        const auto held = worthOf(e.peer, e.partial, nowMs);
        return held < newcomer || (held == newcomer && !sheltered(e, nowMs));
    };
    if (countOf(peer) >= shareOf(peer, nowMs)) {
        // Its own oldest, one stopped in the middle of a request first.
        const Entry *own = nullptr;
        // The first match is kept and replaced only by a partial one while it is not partial
        // itself, which yields the oldest partial entry, else the oldest.
        for (const Entry &e : m_entries)
            if (e.peer == peer && (!own || (e.partial && !own->partial)))
                own = &e;
        if (!own)
            return {};
        if (!mayGo(*own))
            return {false, std::nullopt};
        return {true, own->id};
    }
    if (size() < m_total && !noRoomElsewhere)
        return {};
    // The entry of least worth: never proved, stopped in the middle of a request, churning (itself
    // before through its group), holding the most, struck the most (below the churn mark too,
    // itself then its group), then the first to come. A peer's first connection after a start
    // has no standing, and churn from addresses each below the mark has some.
    const Entry *chosen = nullptr;
    // Counts and strikes are negated so that more of them ranks lower: of two equal peers holding
    // 3 and 1 places, -3 sorts before -1 and the first loses one. The strict comparison below
    // leaves ties with the earlier arrival.
    auto rank = [&](const Entry &e) {
        return std::make_tuple(worthOf(e.peer, e.partial, nowMs), -countOf(e.peer), -strikesOf(e.peer, nowMs),
                               -strikesOf(groupOf(e.peer), nowMs));
    };
    for (const Entry &e : m_entries) {
        if (mayGo(e) && (!chosen || rank(e) < rank(*chosen)))
            chosen = &e;
    }
    if (!chosen)
        return {false, std::nullopt};
    return {true, chosen->id};
}

void ReadingSlots::notePartial(quint64 id)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry &e) { return e.id == id; });
    if (it != m_entries.end())
        it->partial = true;
}

void ReadingSlots::release(quint64 id)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry &e) { return e.id == id; });
    if (it != m_entries.end())
        m_entries.erase(it);
}

ReadingSlots::Standing &ReadingSlots::standing(const QString &key, qint64 nowMs)
{
    // Only a key not yet known can push another out, so updating a remembered peer at the limit
    // costs nobody their standing.
    if (!m_standing.contains(key) && m_standing.size() >= maxPeers) {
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
    // The reference holds only until the next insertion into the hash, so finish with it before
    // asking for another key.
    Standing &s = m_standing[key];
    s.seenAt = nowMs;
    return s;
}

void ReadingSlots::addStrike(const QString &key, qint64 nowMs)
{
    // The faded count must be read before struckAt moves: 2.5 left becomes 3.5, fading anew from
    // now.
    const double now = strikesOf(key, nowMs);
    Standing &s = standing(key, nowMs);
    s.strikes = now + 1;
    s.struckAt = nowMs;
}

void ReadingSlots::strike(const QString &peer, qint64 nowMs)
{
    addStrike(peer, nowMs);
    const QString group = groupOf(peer);
    // A peer that is its own group would otherwise be struck twice for one failure.
    if (group != peer)
        addStrike(group, nowMs);
}

void ReadingSlots::fail(quint64 id, qint64 nowMs)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry &e) { return e.id == id; });
    if (it == m_entries.end())
        return;
    // Copied, since erasing the entry destroys the name that strike() needs.
    const QString peer = it->peer;
    m_entries.erase(it);
    strike(peer, nowMs);
}

void ReadingSlots::noteProven(const QString &peer, qint64 nowMs)
{
    Standing &s = standing(peer, nowMs);
    s.provenAt = nowMs;
    // Only the peer's own strikes are cleared; those of its group stay for its neighbours.
    s.strikes = 0;
    s.struckAt = nowMs;
}

bool ReadingSlots::holds(quint64 id) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [id](const Entry &e) { return e.id == id; });
}

} // namespace kavrit
