/*
 * Keeps an index of the CLIs' session transcripts and turns it into the filtered, sorted rows of
 * the history page. A refresh copies the index and the folder roots, hands them to a pool thread
 * that walks the folders and reads only the files that need it, and posts the new index back to
 * the service's thread. There apply replaces the records and schedules a recompute, as does each
 * change of filter, search, sort or limit. A recompute also works on copies in the pool, and its
 * result is published only while its ticket is the newest. Members are therefore touched only on
 * the service's own thread, and the pool tasks use the static functions.
 */
#include "app/services/history/HistoryService.h"

#include "app/base/AgentFolders.h"
#include "app/base/KeepAside.h"
#include "app/platform/AtomicFile.h"
#include "core/transcripts/TranscriptText.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QThreadPool>

#include <sys/stat.h>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cmath>

namespace kavrit {

namespace {

using SessionHistory::Provider;

// A folder that does not exist gives an empty list, so the walk can list paths without testing for
// them first.
QStringList entryNames(const QString &folder)
{
    // Unsorted, as the listing gives them; hidden entries too (".project_root" lives there).
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Unsorted);
}

QStringList firstLines(const QByteArray &bytes, qsizetype cap)
{
    // Splitting an empty string would give one empty line, so empty input is answered here with no
    // lines at all.
    if (bytes.isEmpty())
        return {};
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    if (lines.size() > cap)
        lines.erase(lines.begin() + cap, lines.end());
    return lines;
}

// The bytes may start in the middle of the file, so the first line returned can be the rest of a
// longer one.
QStringList lastLines(const QByteArray &bytes, qsizetype cap)
{
    if (bytes.isEmpty())
        return {};
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    if (lines.size() > cap)
        lines.erase(lines.begin(), lines.end() - cap);
    return lines;
}

struct FileStat {
    double mtime = -62135596800.0;   // the distant past when the attributes cannot be read
    qint64 size = 0;
};

FileStat statFile(const QString &path)
{
    // A failed stat returns the defaults of FileStat, so a file deleted since the listing is no
    // error here.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // Seconds and nanoseconds become one number: 1700000000 s and 500000000 ns give 1700000000.5.
    return {double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9, qint64(st.st_size)};
}

QDateTime fromUnix(double seconds)
{
    // Rounds to the nearest millisecond instead of cutting off, so 1.2346 s becomes 1235 ms and
    // not 1234.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

// "d MMM" as each interface language writes it.
QString dayMonthPattern(const QLocale &locale)
{
    switch (locale.language()) {
    case QLocale::German: return QStringLiteral("d. MMM");
    // The quotes keep "de" as plain text; without them its "d" would be read as the day number.
    case QLocale::Portuguese: return QStringLiteral("d 'de' MMM");
    case QLocale::Japanese:
    case QLocale::Chinese: return QStringLiteral("M\u6708d\u65e5");
    default: return QStringLiteral("d MMM");
    }
}

// Runs f(0) ... f(n - 1) on a few threads, this one included.
template <typename F>
void parallelFor(size_t n, F f)
{
    // The number of threads is the smallest of 8, the machine's ideal count and n. With n = 3 on a
    // 16-thread machine that is 3, the caller and two more; with n = 0 no thread is started and
    // the caller finds nothing to do.
    constexpr size_t maxThreads = 8;
    const size_t threads = std::min({maxThreads, size_t(std::max(1, QThread::idealThreadCount())), n});
    // Each fetch_add hands out an index once, so no two threads get the same one, and a thread
    // that drew a short file goes on to the next.
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1))
            f(i);
    };
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t)
        pool.emplace_back(worker);
    worker();
    // The threads hold references to this frame's counter and function, so they must all end
    // before the return. The caller may then read everything f wrote.
    for (std::thread &thread : pool)
        thread.join();
}

} // namespace

// The folders are kept by reference and must outlive the service.
HistoryService::HistoryService(const AgentFolders &folders, QString indexFile, std::function<QLocale()> locale,
                               QObject *parent)
    : QObject(parent), m_folders(folders), m_indexFile(std::move(indexFile)), m_locale(std::move(locale))
{
    // A scan that read the old folders missed what the CLIs keep in the new ones.
    connect(&m_folders, &AgentFolders::changed, this, [this] {
        // A running scan cannot take new roots, so finishIndexing starts another one. Before the
        // first refresh nothing needs doing, since that refresh asks for the roots itself.
        if (m_indexing)
            m_rescanDue = true;
        else if (m_loaded)
            refresh();
    });
    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(debounceMs);
    // The ticket is read when the timer fires. It is still the one that started the timer, because
    // each later schedule stops the timer first.
    connect(m_debounce, &QTimer::timeout, this, [this] { startRecompute(m_recomputeTicket); });
}

HistoryService::~HistoryService() = default;

// ---- published state ------------------------------------------------------------------------

void HistoryService::setSearchText(const QString &text)
{
    // The search text is the one filter that waits for the debounce, and it leaves the visible
    // limit as it is.
    m_searchText = text;
    Q_EMIT filtersChanged();
    scheduleRecompute(true);
}

void HistoryService::setProviderFilter(const QSet<Provider> &providers)
{
    m_providerFilter = providers;
    m_visibleLimit = pageSize;
    Q_EMIT filtersChanged();
    scheduleRecompute(false);
}

void HistoryService::setProjectFilter(const std::optional<QString> &path)
{
    m_projectFilter = path;
    m_visibleLimit = pageSize;
    Q_EMIT filtersChanged();
    scheduleRecompute(false);
}

void HistoryService::setVisibleLimit(qint64 limit)
{
    // Rows are built only up to the limit, so showing more of them takes a new computation.
    m_visibleLimit = limit;
    scheduleRecompute(false);
}

void HistoryService::toggleSort(SessionHistory::SortField field)
{
    using F = SessionHistory::SortField;
    // A second click on the same field turns the direction round. A new field starts ascending for
    // title and project, descending for the others.
    if (m_sort.field == field)
        m_sort.ascending = !m_sort.ascending;
    else
        m_sort = {field, field == F::title || field == F::project};
    m_visibleLimit = pageSize;
    Q_EMIT sortChanged();
    scheduleRecompute(false);
}

void HistoryService::toggleProvider(Provider provider)
{
    // Works on a copy, so that setProviderFilter does the storing, the limit reset and the signal
    // in one place.
    QSet<Provider> next = m_providerFilter;
    if (next.contains(provider))
        next.remove(provider);
    else
        next.insert(provider);
    setProviderFilter(next);
}

void HistoryService::clearFilters()
{
    // Each setter schedules its own recompute. The two after the search text stop its timer, and
    // only the last ticket's result is published.
    setSearchText(QString());
    setProviderFilter({});
    setProjectFilter(std::nullopt);
}

bool HistoryService::hasActiveFilters() const
{
    return !m_providerFilter.isEmpty() || m_projectFilter.has_value() || !m_searchText.isEmpty();
}

// ---- rescans --------------------------------------------------------------------------------

void HistoryService::refresh()
{
    // A call during a scan is dropped, not queued; only a move of the folders asks for another
    // scan.
    if (m_indexing)
        return;
    m_indexing = true;
    Q_EMIT indexingChanged(true);
    // The cache file is read by the first refresh only; later ones start from the index in memory.
    const bool load = !m_loaded;
    m_loaded = true;
    QPointer<HistoryService> self(this);
    // Everything the pool thread needs is copied here, so the task never reads a member.
    const HistoryIndex snapshot = m_index;
    const CliFolders::Roots roots = m_folders.roots();
    const QString file = m_indexFile;
    QThreadPool::globalInstance()->start([self, snapshot, roots, file, load] {
        HistoryIndex index = snapshot;
        if (load) {
            QFile in(file);
            std::optional<HistoryIndex> stored;
            if (in.open(QIODevice::ReadOnly))
                stored = decodeHistoryIndex(in.readAll());
            // A missing or empty file takes neither branch: the scan then starts from the snapshot
            // and nothing is kept aside.
            if (stored) {
                // The rescan builds on the stored entries, so files that have not changed since
                // are not read again.
                index = *stored;
                // Shown at once, before the rescan ends.
                QMetaObject::invokeMethod(self, [self, stored] {
                    if (self)
                        self->apply(*stored);
                }, Qt::QueuedConnection);
            } else if (in.isOpen() && in.size() > 0) {
                // A cache that does not decode is rebuilt; the old file is kept beside it.
                in.close();
                keepFileAside(file);
            }
        }
        // This comes after the stored index was posted, and queued calls to one object run in
        // posting order, so the fresh index replaces the cached one and never the reverse.
        const HistoryIndex result = reindex(index, roots);
        // A cache: one that cannot be written now is written anew by the next scan.
        platform::writeFileAtomically(file, encodeHistoryIndex(result));
        QMetaObject::invokeMethod(self, [self, result] {
            if (self)
                self->finishIndexing(result);
        }, Qt::QueuedConnection);
    });
}

void HistoryService::finishIndexing(const HistoryIndex &index)
{
    // The index goes in before the flag falls, so whoever hears indexingChanged(false) already
    // finds the new records.
    apply(index);
    m_indexing = false;
    Q_EMIT indexingChanged(false);
    // The mark is cleared before the new scan starts, so a folder move during that scan can set it
    // again.
    if (std::exchange(m_rescanDue, false))
        refresh();
}

void HistoryService::apply(const HistoryIndex &index)
{
    // Kept as the starting point of the next scan; the records and project options are derived
    // from it.
    m_index = index;
    m_records = index.records();
    m_projectOptions = projectOptionsOf(m_records);
    Q_EMIT recordsChanged();
    Q_EMIT projectOptionsChanged();
    // A filter on a project that no longer has a session would leave the page empty, with no
    // option standing for it, so it is dropped.
    if (m_projectFilter) {
        const bool present = std::any_of(m_records.begin(), m_records.end(),
                                         [&](const SessionRecord &r) { return r.projectPath == *m_projectFilter; });
        if (!present)
            setProjectFilter(std::nullopt);
    }
    scheduleRecompute(false);
}

std::vector<HistoryService::ProjectOption> HistoryService::projectOptionsOf(const std::vector<SessionRecord> &records)
{
    // Sessions without a project path are left out and get no option.
    QHash<QString, qint64> counts;
    for (const SessionRecord &r : records)
        if (!r.projectPath.isEmpty())
            counts[r.projectPath] += 1;
    std::vector<ProjectOption> options;
    options.reserve(size_t(counts.size()));
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // The probe record lends its projectName(), so an option is named by the same rule as a
        // record with that path.
        SessionRecord probe;
        probe.projectPath = it.key();
        options.push_back({it.key(), probe.projectName(), it.value()});
    }
    // The hash gives its keys in no fixed order, so ties must be settled fully: most sessions
    // first, then name, then path. Two projects named "app" with 3 sessions each are ordered by
    // their paths, which are unique.
    std::sort(options.begin(), options.end(), [](const ProjectOption &a, const ProjectOption &b) {
        if (a.count != b.count)
            return a.count > b.count;
        if (a.name != b.name)
            return a.name < b.name;
        return a.path < b.path;
    });
    return options;
}

// ---- recompute ------------------------------------------------------------------------------

void HistoryService::scheduleRecompute(bool debounced)
{
    // A newer ticket makes every earlier computation's result stale.
    const quint64 ticket = ++m_recomputeTicket;
    // Stops a pending search wait in both cases. Keys typed at 0 and 100 ms give one computation,
    // at 250 ms; an immediate recompute already includes the pending text.
    m_debounce->stop();
    if (debounced)
        m_debounce->start();
    else
        startRecompute(ticket);
}

void HistoryService::startRecompute(quint64 ticket)
{
    // Takes the whole state as it is now; later changes get a ticket and a computation of their
    // own.
    ComputeInput input;
    input.records = m_records;
    input.text = m_searchText;
    input.providers = m_providerFilter;
    input.project = m_projectFilter;
    input.sort = m_sort;
    input.limit = m_visibleLimit;
    input.locale = m_locale ? m_locale() : QLocale();
    // One moment serves all the rows, so labels computed around midnight agree on which day is
    // today.
    input.now = QDateTime::currentDateTimeUtc();
    input.zone = QTimeZone::systemTimeZone();
    QPointer<HistoryService> self(this);
    QThreadPool::globalInstance()->start([self, ticket, input = std::move(input)] {
        auto result = recompute(input);
        QMetaObject::invokeMethod(self, [self, ticket, result = std::move(result)] {
            // Computations may end out of order, so a result is dropped when a newer ticket exists
            // or the service is gone.
            if (!self || ticket != self->m_recomputeTicket)
                return;
            self->m_rows = result.first;
            self->m_totalMatches = result.second;
            Q_EMIT self->rowsChanged();
        }, Qt::QueuedConnection);
    });
}

std::pair<std::vector<HistoryService::Row>, qint64> HistoryService::recompute(const ComputeInput &input)
{
    std::vector<SessionRecord> filtered;
    const bool filtering = !input.providers.isEmpty() || input.project;
    if (filtering) {
        for (const SessionRecord &r : input.records) {
            if (!input.providers.isEmpty() && !input.providers.contains(r.provider))
                continue;
            if (input.project && r.projectPath != *input.project)
                continue;
            filtered.push_back(r);
        }
    }
    // Refers to one of the two lists without copying it. The orders below are indexes into this
    // list, not into input.records.
    const std::vector<SessionRecord> &kept = filtering ? filtered : input.records;
    const QString text = TranscriptText::trimmedWhite(input.text);
    std::vector<size_t> matches;
    // The chosen sort applies only without a search text; with one, the order is the one
    // searchOrder returns.
    if (text.isEmpty()) {
        matches = SessionHistory::sortedOrder(kept, input.sort, input.locale);
    } else {
        HistoryQuery query;
        query.text = text;
        query.locale = input.locale;
        matches = SessionHistory::searchOrder(kept, query);
    }
    std::vector<Row> rows;
    // Clamped to the range from 0 to the number of matches. A limit of 200 with 350 matches gives
    // 200 rows, while the total returned is still 350.
    const qint64 count = std::max<qint64>(0, std::min<qint64>(input.limit, qint64(matches.size())));
    rows.reserve(size_t(count));
    for (qint64 i = 0; i < count; ++i) {
        const SessionRecord &r = kept[matches[size_t(i)]];
        rows.push_back({r, whenLabel(r.lastActivityAt, input.now, input.locale, input.zone)});
    }
    return {std::move(rows), qint64(matches.size())};
}

QString HistoryService::whenLabel(const QDateTime &date, const QDateTime &now, const QLocale &locale,
                                  const QTimeZone &zone)
{
    // Both moments are moved to the same zone and compared by calendar day, so 23:50 yesterday is
    // not "today" at 00:10.
    const QDateTime local = date.toTimeZone(zone);
    const QDate day = local.date();
    const QDate today = now.toTimeZone(zone).date();
    if (day == today)
        return locale.toString(local.time(), QLocale::ShortFormat);
    const qint64 days = day.daysTo(today);
    // Seven days back falls on today's own weekday, so the name would be ambiguous. With today the
    // 10th, the 4th shows its weekday and the 3rd its day and month.
    if (days <= 6)
        return locale.dayName(day.dayOfWeek(), QLocale::ShortFormat);
    return locale.toString(day, dayMonthPattern(locale));
}

// ---- the transcript walk and the line readers -------------------------------------------------

std::vector<HistoryService::Source> HistoryService::scanSources(const CliFolders::Roots &roots)
{
    std::vector<Source> sources;
    for (const QString &root : roots.claude) {
        // Transcripts lie one level down, directly in each project's folder.
        const QString claude = root + QStringLiteral("/projects");
        for (const QString &project : entryNames(claude)) {
            const QString folder = claude + u'/' + project;
            for (const QString &name : entryNames(folder))
                if (name.endsWith(QLatin1String(".jsonl")))
                    sources.push_back({folder + u'/' + name, Provider::claude, std::nullopt});
        }
    }
    for (const QString &root : roots.gemini) {
        const QString gemini = root + QStringLiteral("/tmp");
        for (const QString &entry : entryNames(gemini)) {
            const QString folder = gemini + u'/' + entry;
            std::optional<QString> hint;
            // The marker is optional: without it the chats are still listed, just with no hint.
            // Trimming removes the line break a text file may end with.
            QFile marker(folder + QStringLiteral("/.project_root"));
            if (marker.open(QIODevice::ReadOnly))
                hint = TranscriptText::trimmedWhite(QString::fromUtf8(marker.readAll()));
            const QString chats = folder + QStringLiteral("/chats");
            for (const QString &name : entryNames(chats))
                if (name.startsWith(QLatin1String("session-"))
                    && (name.endsWith(QLatin1String(".jsonl")) || name.endsWith(QLatin1String(".json"))))
                    sources.push_back({chats + u'/' + name, Provider::gemini, hint});
        }
    }
    for (const QString &root : roots.codex) {
        const QString codex = root + QStringLiteral("/sessions");
        // Sessions lie three folder levels down. A plain file met on the way lists as empty, so it
        // needs no test.
        for (const QString &a : entryNames(codex))
            for (const QString &b : entryNames(codex + u'/' + a))
                for (const QString &c : entryNames(codex + u'/' + a + u'/' + b)) {
                    const QString folder = codex + u'/' + a + u'/' + b + u'/' + c;
                    for (const QString &name : entryNames(folder))
                        if (name.endsWith(QLatin1String(".jsonl")))
                            sources.push_back({folder + u'/' + name, Provider::codex, std::nullopt});
                }
    }
    return sources;
}

QStringList HistoryService::readHead(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // At most headByteCap bytes are read whatever the file's size, so the last line can be cut
    // short.
    return firstLines(file.read(SessionHistory::headByteCap), SessionHistory::headLineCap);
}

QStringList HistoryService::readTail(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    // A file shorter than the cap would give a negative offset, so reading then starts at 0.
    file.seek(std::max<qint64>(0, size - SessionHistory::tailByteCap));
    return lastLines(file.readAll(), SessionHistory::tailLineCap);
}

std::pair<QStringList, QStringList> HistoryService::readEnds(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(SessionHistory::headByteCap);
    const qint64 size = file.size();
    // The size is asked after the read, so a file that has grown meanwhile does not pass for fully
    // read.
    if (size <= SessionHistory::tailByteCap && size == head.size()) {
        // Both ends are the whole file: one decoded list serves as both.
        QStringList lines = firstLines(head, SessionHistory::headLineCap);
        // At the line cap the head list may have lost later lines, so the tail is cut from the
        // bytes separately. Below the cap nothing was dropped and the list can be shared.
        if (lines.size() >= SessionHistory::headLineCap) {
            QStringList last = lastLines(head, SessionHistory::tailLineCap);
            return {std::move(lines), std::move(last)};
        }
        return {lines, lines};
    }
    QByteArray tail;
    if (size <= head.size()) {
        // The whole file is in hand: its tail is the end of what was read.
        tail = head.right(std::min<qint64>(head.size(), SessionHistory::tailByteCap));
    } else {
        // The tail is read from its own offset and may overlap the head when the file is not much
        // longer than it.
        file.seek(std::max<qint64>(0, size - SessionHistory::tailByteCap));
        tail = file.readAll();
    }
    return {firstLines(head, SessionHistory::headLineCap), lastLines(tail, SessionHistory::tailLineCap)};
}

HistoryIndex HistoryService::reindex(const HistoryIndex &index, const CliFolders::Roots &roots, RescanStats *stats)
{
    struct Work {
        Source source;
        FileStat stat;
        std::optional<SessionRecord> record;
    };
    const std::vector<Source> sources = scanSources(roots);
    HistoryIndex result = index;
    QSet<QString> seen;
    seen.reserve(qsizetype(sources.size()));
    std::vector<Work> changed;
    for (const Source &source : sources) {
        // Noted before the change test, because prune needs unchanged files in the set too.
        seen.insert(source.path);
        // Taken before the file is read: if a session grows meanwhile, the entry keeps the older
        // size and the next scan can see the difference.
        const FileStat st = statFile(source.path);
        const auto it = result.entries.constFind(source.path);
        // A path with no entry is passed as null. The pointer goes into result.entries, which this
        // loop must therefore leave unmodified.
        if (!HistoryIndex::needsReindex(it == result.entries.cend() ? nullptr : &*it, st.mtime, st.size))
            continue;
        changed.push_back({source, st, std::nullopt});
    }
    // Files are read in parallel; each builds its record alone.
    parallelFor(changed.size(), [&changed](size_t i) {
        // Each call writes only its own element and the vector is not resized, so no lock is
        // needed.
        Work &work = changed[i];
        const auto [head, tail] = readEnds(work.source.path);
        work.record = SessionHistory::record(work.source.path, head, tail, work.source.provider, fromUnix(work.stat.mtime),
                                             work.stat.size, work.source.projectPath);
    });
    // The entries are changed only after the threads have ended, on this one thread.
    for (const Work &work : changed) {
        if (work.record)
            result.entries.insert(work.source.path, HistoryIndex::Entry{work.stat.mtime, work.stat.size, *work.record});
        else
            result.entries.remove(work.source.path);
    }
    result.prune(seen);
    // filesRead counts the files picked for reading, including those that gave no record: 500
    // transcripts with 3 changed give 500 and 3.
    if (stats) {
        stats->sources = qint64(sources.size());
        stats->filesRead = qint64(changed.size());
    }
    return result;
}

} // namespace kavrit
