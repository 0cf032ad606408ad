#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

namespace kavrit {

// The connections of a loopback or LAN server that have not yet shown they belong (a whole
// head with the token or secret), in arrival order. A newcomer takes the place of its own
// peer's oldest when that peer holds its share already; when every place is taken, of the
// connection of least worth: one of a peer that never proved itself before one that did, then
// one that sent part of a request and stopped before one that sent nothing yet (a browser
// opens its connection ahead of its request, and sends its head whole), then one whose peer's
// connections keep going without a request (churning: churnStrikes of them lately, its own or
// its group's), then the one holding the most, then the one struck the most (below the churn
// mark too), then the oldest. No connection is put out for a newcomer worth less: the
// newcomer is refused instead. One that sent nothing and is younger than graceMs is put out
// only for a newcomer worth more, so a phone that has just connected gets the moment it needs
// to send its head however fast equal strangers come; one stopped in a request gets no such
// moment. So no peer starves another, connections left half-sent by anyone cannot keep a
// request with the token from being read, nor put out a connection opened ahead of its
// request, and an address that churns out half-sent connections gets one place instead of
// its share. A peer that sent a whole request with the token lately is never put out for one
// that did not, however many addresses it comes from. Pure: the caller closes the connection
// it is told to and gives the time (any monotonic milliseconds); a caller that gives none and
// tells of no request stopped in part keeps the plain rule, without standing or grace.
class ReadingSlots {
public:
    // `groupOf` names the group whose strikes a peer shares besides its own (its network, say);
    // none: each peer is its own group.
    ReadingSlots(int total, int perPeer, std::function<QString(const QString &peer)> groupOf = {})
        : m_total(total), m_perPeer(perPeer), m_groupOf(std::move(groupOf))
    {
    }

    // Strikes at which a peer's share falls to one place; one strike fades every strikeFadeMs.
    static constexpr double churnStrikes = 8;
    static constexpr qint64 strikeFadeMs = 1000;
    // How long a connection is put out only for a newcomer of better standing.
    static constexpr qint64 graceMs = 1000;
    // How long a peer that proved itself keeps its standing.
    static constexpr qint64 provenForMs = 15 * 60 * 1000;
    // Peers (and groups) remembered; the stalest without standing goes first.
    static constexpr int maxPeers = 512;

    struct Admission {
        bool admitted = true;           // false: close the newcomer instead
        std::optional<quint64> victim;  // the connection to close before the newcomer is taken
    };
    // `noRoomElsewhere`: the server is full for another reason, so one goes even while places
    // are free. `partial`: the newcomer came with part of a request.
    Admission admit(const QString &peer, qint64 nowMs, bool noRoomElsewhere = false, bool partial = false) const;
    // For servers that keep no standing: the connection to close first, if any.
    std::optional<quint64> victim(const QString &peer, bool noRoomElsewhere = false) const
    {
        return admit(peer, 0, noRoomElsewhere).victim;
    }
    // Takes a place, closing nothing: ask admit() first. `nowMs`: when it came, for its grace.
    void add(quint64 id, const QString &peer, std::optional<qint64> nowMs = std::nullopt, bool partial = false)
    {
        m_entries.push_back({id, peer, nowMs, partial});
    }
    // Part of a request came on the connection, not all of it. Nothing when it holds no place.
    void notePartial(quint64 id);
    // The connection proved itself, was answered or closed; nothing when it holds no place.
    void release(quint64 id);
    // The connection goes without having shown a whole request (put out, out of time, closed
    // half-sent): a strike for its peer and its group. Nothing when it holds no place.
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
    // Not proven, and struck to the mark itself or through its group.
    bool isChurning(const QString &peer, qint64 nowMs) const;

private:
    struct Entry {
        quint64 id;
        QString peer;
        std::optional<qint64> since;
        bool partial = false;
    };
    struct Standing {
        qint64 provenAt = std::numeric_limits<qint64>::min();
        double strikes = 0;
        qint64 struckAt = 0;
        qint64 seenAt = 0;
    };
    QString groupOf(const QString &peer) const;
    // Proven 3, clean 2, churning through its group 1, churning itself 0.
    int standingOf(const QString &peer, qint64 nowMs) const;
    // What a connection is worth keeping, compared in order: its peer proven, it sent nothing
    // yet (rather than part of a request), its peer's standing.
    std::tuple<bool, bool, int> worthOf(const QString &peer, bool partial, qint64 nowMs) const;
    // Put out only for a newcomer of more worth: one that sent nothing, younger than graceMs.
    bool sheltered(const Entry &entry, qint64 nowMs) const;
    double strikesOf(const QString &key, qint64 nowMs) const;
    void addStrike(const QString &key, qint64 nowMs);
    Standing &standing(const QString &key, qint64 nowMs);

    int m_total;
    int m_perPeer;
    std::function<QString(const QString &)> m_groupOf;
    std::vector<Entry> m_entries;
    QHash<QString, Standing> m_standing;
};

} // namespace kavrit
