#pragma once

#include "core/remote/RemoteRecords.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kavrit {

class SessionController;

// The bottom `count` rows of the session's screen, oldest first, less the blank rows at the
// end (a blank row between written ones stays). No rows without a terminal view.
QStringList screenTailLines(const SessionController &session, int count);

// The transcript feeds remote clients read, rebuilt only when a transcript file changed.
class RemoteFeeds {
public:
    // The newest entries of the session's transcript; cached under `key` (the id as asked).
    // Cache entries of sessions not in `liveKeys` are dropped.
    std::vector<RemoteFeedEntry> entries(const SessionController &session, const QString &key,
                                         const QSet<QString> &liveKeys);
    bool isCached(const QString &key) const { return m_cache.contains(key); }

private:
    struct Stamp {
        std::optional<QDateTime> modified;
        quint64 size = 0;
        bool operator==(const Stamp &) const = default;
    };
    struct Cached {
        Stamp stamp;
        std::vector<RemoteFeedEntry> entries;
    };
    QHash<QString, Cached> m_cache;
};

} // namespace kavrit
