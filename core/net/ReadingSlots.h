#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace kavrit {

// The connections of a loopback server that have not yet shown they belong (a whole head
// with the token or secret), in arrival order. A newcomer always gets a slot: when its peer
// holds its share already, that peer's oldest goes; when every slot is taken, the oldest of
// the peer holding the most. So no peer starves another, and connections left half-sent by
// anyone cannot keep a request with the token from being read. Pure: the caller closes the
// connection it is told to.
class ReadingSlots {
public:
    ReadingSlots(int total, int perPeer) : m_total(total), m_perPeer(perPeer) {}

    // The connection to close before one more from `peer` is taken; none while there is room
    // (or nothing to close). `noRoomElsewhere`: the server is full for another reason, so one
    // goes even while slots are free.
    std::optional<quint64> victim(const QString &peer, bool noRoomElsewhere = false) const;
    // Takes a slot, closing nothing: ask victim() first.
    void add(quint64 id, const QString &peer) { m_entries.push_back({id, peer}); }
    // The connection proved itself, was answered or closed; nothing when it holds no slot.
    void release(quint64 id);
    bool holds(quint64 id) const;
    int size() const { return int(m_entries.size()); }
    int countOf(const QString &peer) const;

private:
    struct Entry {
        quint64 id;
        QString peer;
    };
    std::optional<quint64> oldestOf(const QString &peer) const;

    int m_total;
    int m_perPeer;
    std::vector<Entry> m_entries;
};

} // namespace kavrit
