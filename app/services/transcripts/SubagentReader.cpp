/*
 * Builds the sub-agent runs of a transcript from the meta files and transcripts in the subagents
 * folder beside it. runs() takes the lock, refreshes the listing, orders the ids, then answers for
 * each one from the cache or by parsing the tail of its transcript. The private helpers use the
 * shared metas and cache without locking, so they must be called with the lock held.
 */
#include "app/services/transcripts/SubagentReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <deque>

namespace kavrit {

namespace {

// Hash iteration order is arbitrary, so this sort makes the result repeatable. UCS-4 order differs
// from QString's own, which compares UTF-16 units and puts surrogate pairs before U+E000 to
// U+FFFF.
void sortByScalars(QStringList &ids)
{
    std::sort(ids.begin(), ids.end(), [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
}

} // namespace

QStringList SubagentReader::orderedAgentIDs(const QHash<QString, SubagentTrace::Meta> &metas, const QSet<QString> &taskIDs)
{
    QHash<QString, QStringList> children;
    QStringList roots;
    for (auto it = metas.begin(); it != metas.end(); ++it) {
        // The two tests are independent: an agent can be both a child and a root, and the seen set
        // below drops the second occurrence. With roots b and a, and c a child of a, the result is
        // a, b, c.
        if (it->parentAgentID)
            children[*it->parentAgentID].append(it.key());
        if (it->toolUseID && taskIDs.contains(*it->toolUseID))
            roots.append(it.key());
    }
    sortByScalars(roots);
    std::deque<QString> queue(roots.begin(), roots.end());
    QSet<QString> seen;
    QStringList result;
    while (!queue.empty() && result.size() < maxRuns) {
        const QString id = queue.front();
        queue.pop_front();
        if (seen.contains(id))
            continue;
        seen.insert(id);
        result.append(id);
        QStringList next = children.value(id);
        sortByScalars(next);
        queue.insert(queue.end(), next.begin(), next.end());
    }
    return result;
}

void SubagentReader::forget()
{
    m_listedDirectory.reset();
    m_listedStamp.reset();
    m_metas.clear();
    m_cache.clear();
}

void SubagentReader::reset()
{
    std::lock_guard guard(m_lock);
    if (!m_listedDirectory && m_cache.isEmpty())
        return;
    forget();
}

void SubagentReader::refreshListing(const QString &folder)
{
    const QFileInfo info(folder);
    const QDateTime stamp = info.exists() ? info.lastModified().toUTC() : QDateTime();
    // A folder that can't be found has no stamp. If it is the one already listed, its metas and
    // cache stay in use; otherwise the old folder's state is dropped so its runs don't show up
    // here.
    if (!stamp.isValid()) {
        if (m_listedDirectory != folder)
            forget();
        return;
    }
    if (m_listedDirectory == folder && m_listedStamp == stamp)
        return;
    if (m_listedDirectory != folder) {
        m_metas.clear();
        m_cache.clear();
    }
    // Recorded before the listing, so a listing that fails is tried again only once the
    // folder changes.
    m_listedDirectory = folder;
    m_listedStamp = stamp;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted)) {
        if (!name.endsWith(QLatin1String(".meta.json")))
            continue;
        const auto id = SubagentTrace::agentID(name);
        // Metas already held are not read again, so a changed folder costs just its new files. One
        // that failed to open or decode was not stored and gets another try at the next listing.
        if (!id || m_metas.contains(*id))
            continue;
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        ++m_filesRead;
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(file.readAll());
        if (decoder.hasError())
            continue;
        if (const auto meta = SubagentTrace::meta(text, *id))
            m_metas.insert(*id, *meta);
    }
}

QStringList SubagentReader::tailLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    ++m_filesRead;
    const qint64 end = file.size();
    // Long files are read from the last tailBytes on: 2,500,000 bytes start at 1,500,000. The
    // first line may then be a fragment.
    file.seek(end < tailBytes ? 0 : end - tailBytes);
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return {};
    return QString::fromUtf8(bytes).split(u'\n');
}

std::vector<AgentRun> SubagentReader::runs(const QString &transcriptPath, const QSet<QString> &taskIDs)
{
    std::lock_guard guard(m_lock);
    m_filesRead = 0;
    if (taskIDs.isEmpty()) {
        if (m_listedDirectory || !m_cache.isEmpty())
            forget();
        return {};
    }
    const QFileInfo transcript(transcriptPath);
    // Strips the suffix and its dot, so /x/abc.jsonl leads to /x/abc/subagents.
    const QString base = transcript.suffix().isEmpty()
        ? transcriptPath
        : transcriptPath.left(transcriptPath.size() - transcript.suffix().size() - 1);
    const QString folder = base + QStringLiteral("/subagents");
    refreshListing(folder);
    if (m_metas.isEmpty())
        return {};
    const QStringList ids = orderedAgentIDs(m_metas, taskIDs);
    std::vector<AgentRun> result;
    for (const QString &id : ids) {
        const QString file = folder + QStringLiteral("/agent-") + id + QStringLiteral(".jsonl");
        const QFileInfo info(file);
        const quint64 size = info.exists() ? quint64(std::max<qint64>(info.size(), 0)) : 0;
        const auto cached = m_cache.constFind(id);
        // Size alone decides whether a run is reused. A missing file counts as size 0, so its run
        // is cached too and rebuilt once the file has content.
        if (cached != m_cache.constEnd() && cached->size == size) {
            result.push_back(cached->run);
            continue;
        }
        AgentRun run = SubagentTrace::run(m_metas.value(id), size == 0 ? QStringList() : tailLines(file));
        // The size was taken before the read, so a file that grew in between no longer matches and
        // is read again next time.
        m_cache.insert(id, {size, run});
        result.push_back(std::move(run));
    }
    // Keeping just the ids of this call brings the cache down to maxRuns entries at most.
    if (m_cache.size() > maxCached) {
        const QSet<QString> keep(ids.begin(), ids.end());
        for (auto it = m_cache.begin(); it != m_cache.end();) {
            if (keep.contains(it.key()))
                ++it;
            else
                it = m_cache.erase(it);
        }
    }
    return result;
}

} // namespace kavrit
