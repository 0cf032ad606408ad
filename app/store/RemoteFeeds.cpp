/*
 * Turns a session's transcript file and terminal screen into short extracts for remote clients.
 * The feed is cached per key with a stamp of the file's time and size, and the end of the file is
 * read and parsed again only when that stamp differs. The screen rows are read afresh on each
 * call.
 */
#include "app/store/RemoteFeeds.h"

#include "app/services/sessions/SessionController.h"
#include "app/services/sessions/SessionTerminalView.h"
#include "core/transcripts/TranscriptFeed.h"
#include "core/transcripts/TranscriptTail.h"

#include <QFileInfo>

#include <algorithm>

namespace kavrit {
namespace {

constexpr qint64 tailBytes = 160000;
constexpr int feedEntryLimit = 50;

RemoteFeedEntry::Role feedRole(TranscriptFeed::Entry::Role role)
{
    using R = TranscriptFeed::Entry::Role;
    switch (role) {
    case R::user: return RemoteFeedEntry::Role::user;
    case R::assistant: return RemoteFeedEntry::Role::assistant;
    case R::tool: return RemoteFeedEntry::Role::tool;
    case R::error: return RemoteFeedEntry::Role::error;
    case R::notice:
    case R::thinking: break;
    }
    return RemoteFeedEntry::Role::notice;
}

bool isBlankRow(const QString &row)
{
    // An empty row is blank too, as all_of holds for an empty range.
    return std::all_of(row.begin(), row.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
}

} // namespace

QStringList screenTailLines(const SessionController &session, int count)
{
    QStringList rows;
    const SessionTerminalView *view = session.terminalView();
    if (!view)
        return rows;
    const int total = view->screenRows();
    // With 40 rows and a count of 10 this reads rows 30 to 39; a count of 50 starts at row 0, and
    // a negative one reads none.
    for (int row = std::max(0, total - std::max(count, 0)); row < total; ++row)
        if (const auto line = view->screenLine(row))
            rows.append(line->text(true));
    while (!rows.isEmpty() && isBlankRow(rows.last()))
        rows.removeLast();
    return rows;
}

std::vector<RemoteFeedEntry> RemoteFeeds::entries(const SessionController &s, const QString &key,
                                                  const QSet<QString> &liveKeys)
{
    // Every request drops what ended sessions left; only the canonical ids of live sessions
    // stay cached.
    for (auto it = m_cache.begin(); it != m_cache.end();)
        it = liveKeys.contains(it.key()) ? std::next(it) : m_cache.erase(it);

    if (!s.telemetry() || !s.telemetry()->boundURL)
        return {};
    const auto provider = TranscriptFeed::providerFromRaw(SessionKinds::toRaw(s.kind()));
    if (!provider)
        return {};
    const QString path = *s.telemetry()->boundURL;
    const QFileInfo info(path);
    // Taken before the file is read: if the transcript grows in between, the older stamp is cached
    // and the next request reads again. A missing file keeps the empty stamp.
    Stamp stamp;
    if (info.exists()) {
        stamp.modified = info.lastModified();
        stamp.size = static_cast<quint64>(info.size());
    }
    if (const auto cached = m_cache.constFind(key); cached != m_cache.cend() && cached->stamp == stamp)
        return cached->entries;

    const QStringList lines = TranscriptTail::readTailLines(path, tailBytes);
    std::vector<RemoteFeedEntry> entries;
    for (const TranscriptFeed::Entry &e : TranscriptFeed::entries(lines, *provider, feedEntryLimit)) {
        // Filtered after the limit was applied, so 50 entries with 8 of them thinking leave 42.
        if (e.role == TranscriptFeed::Entry::Role::thinking)
            continue;
        entries.push_back(RemoteFeedEntry{e.id, feedRole(e.role), e.text, e.tool, e.target, e.at});
    }
    m_cache.insert(key, Cached{stamp, entries});
    return entries;
}

} // namespace kavrit
