#pragma once

#include <QHash>
#include <QString>

#include <limits>
#include <optional>
#include <vector>

namespace kavrit {

// The connections of a loopback or LAN server that have not yet shown they belong (a whole
// head with the token or secret), in arrival order. A newcomer takes the place of its own
// peer's oldest when that peer holds its share already; when every place is taken, of the
// peer of worst standing: one that never proved itself before one that did, one whose
// connections keep going without a request (churning: churnStrikes of them lately) first, then
// the one holding the most, then the one struck the most (below the churn mark too), then the
// oldest. So no peer starves another, connections left half-sent by anyone cannot
// keep a request with the token from being read, and an address that churns out half-sent
// connections gets one place instead of its share. A peer that sent a whole request with
// the token lately is never put out for one that did not: that newcomer is refused instead,
// however many addresses it comes from. Pure: the caller closes the connection it is told to
// and gives the time (any monotonic milliseconds).
class ReadingSlots {
public:
    ReadingSlots(int total, int perPeer) : m_total(total), m_perPeer(perPeer) {}

    // Strikes at which a peer's share falls to one place; one strike fades every strikeFadeMs.
    static constexpr double churnStrikes = 8;
    static constexpr qint64 strikeFadeMs = 1000;
    // How long a peer that proved itself keeps its standing.
    static constexpr qint64 provenForMs = 15 * 60 * 1000;
    // Peers remembered; the stalest without standing goes first.
    static constexpr int maxPeers = 512;

    struct Admission {
        bool admitted = true;           // false: close the newcomer instead
        std::optional<quint64> victim;  // the connection to close before the newcomer is taken
    };
    // `noRoomElsewhere`: the server is full for another reason, so one goes even while places
    // are free.
    Admission admit(const QString &peer, qint64 nowMs, bool noRoomElsewhere = false) const;
    // For servers that keep no standing: the connection to close first, if any.
    std::optional<quint64> victim(const QString &peer, bool noRoomElsewhere = false) const
    {
        return admit(peer, 0, noRoomElsewhere).victim;
    }
    // Takes a place, closing nothing: ask admit() first.
    void add(quint64 id, const QString &peer) { m_entries.push_back({id, peer}); }
    // The connection proved itself, was answered or closed; nothing when it holds no place.
    void release(quint64 id);
    // The connection goes without having shown a whole request (put out, out of time, closed
    // half-sent): a strike for its peer. Nothing when it holds no place.
    void fail(quint64 id, qint64 nowMs);
    // A newcomer of that peer was refused: a strike too.
    void strike(const QString &peer, qint64 nowMs);
    // The peer sent a whole head with the token.
    void noteProven(const QString &peer, qint64 nowMs);

    bool holds(quint64 id) const;
    int size() const { return int(m_entries.size()); }
    int countOf(const QString &peer) const;
    // The places a newcomer of that peer may hold: its share, or one while it churns.
    int shareOf(const QString &peer, qint64 nowMs) const;
    bool isProven(const QString &peer, qint64 nowMs) const;
    bool isChurning(const QString &peer, qint64 nowMs) const;

private:
    struct Entry {
        quint64 id;
        QString peer;
    };
    struct Standing {
        qint64 provenAt = std::numeric_limits<qint64>::min();
        double strikes = 0;
        qint64 struckAt = 0;
        qint64 seenAt = 0;
    };
    std::optional<quint64> oldestOf(const QString &peer) const;
    double strikesOf(const QString &peer, qint64 nowMs) const;
    Standing &standing(const QString &peer, qint64 nowMs);

    int m_total;
    int m_perPeer;
    std::vector<Entry> m_entries;
    QHash<QString, Standing> m_standing;
};

} // namespace kavrit
