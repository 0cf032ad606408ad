/*
 * Finds the transcript file a session follows and keeps it from being followed by two sessions at
 * once. Folder listings become TranscriptCandidate lists; TranscriptBinding filters them by
 * conversation id or creation time, and TranscriptClaims settles under its lock who gets a file.
 * An id outranks the time window: once one is known, locate binds by nothing else. After a cleared
 * context, expectSuccessor must run before checkSuccessor can switch files, and reviveAbandoned
 * undoes such a switch. Paths and ids taken in the claims outlive the binding, so releaseClaims
 * has to run when the session ends.
 */
#include "core/sessions/TranscriptBinding.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>

namespace kavrit::sessions {

namespace TranscriptLocations {

bool namesConversation(const QString &path, const QString &id)
{
    // Every name contains the empty string, so without this test an empty id would match any file.
    if (id.isEmpty())
        return false;
    // Drops the last extension and keeps earlier dots: "a.b.jsonl" is compared as "a.b".
    const QString name = QFileInfo(path).completeBaseName();
    if (name.contains(id))
        return true;
    // gemini names a session's file after the first 8 characters of its id.
    return id.size() >= 8 && name.startsWith(QLatin1String("session-"))
        && name.endsWith(u'-' + id.left(8), Qt::CaseInsensitive);
}

} // namespace TranscriptLocations

// An invalid time counts as a missing one, so a caller that gets a value can compare it directly.
std::optional<QDateTime> TranscriptCandidate::createdAt() const
{
    if (birthTime && birthTime->isValid())
        return birthTime;
    if (modifiedTime && modifiedTime->isValid())
        return modifiedTime;
    return std::nullopt;
}

TranscriptClaims &TranscriptClaims::shared()
{
    static TranscriptClaims claims;
    return claims;
}

bool TranscriptClaims::isClaimed(const QString &path) const
{
    QMutexLocker locker(&m_lock);
    return m_paths.contains(path);
}

// Test and insert share one lock hold; with isClaimed followed by a separate insert, two sessions
// could both find the path free.
bool TranscriptClaims::claim(const QString &path)
{
    QMutexLocker locker(&m_lock);
    if (m_paths.contains(path))
        return false;
    m_paths.insert(path);
    return true;
}

void TranscriptClaims::release(const QString &path)
{
    QMutexLocker locker(&m_lock);
    m_paths.remove(path);
}

QSet<QString> TranscriptClaims::snapshot() const
{
    QMutexLocker locker(&m_lock);
    return m_paths;
}

// Two sessions can hold the same id, for instance when both resume one conversation. The count
// keeps it reserved until the second has let go as well.
void TranscriptClaims::reserveID(const QString &id)
{
    if (id.isEmpty())
        return;
    QMutexLocker locker(&m_lock);
    ++m_ids[id];
}

// An unknown id is ignored. The entry is erased when its count reaches 0, since
// reservedElsewhereLocked goes by the keys alone and would still see an id with a count of 0.
void TranscriptClaims::releaseID(const QString &id)
{
    QMutexLocker locker(&m_lock);
    const auto it = m_ids.find(id);
    if (it != m_ids.end() && --it.value() <= 0)
        m_ids.erase(it);
}

bool TranscriptClaims::isReservedElsewhere(const QString &path, const QStringList &own) const
{
    QMutexLocker locker(&m_lock);
    return reservedElsewhereLocked(path, own);
}

// The caller holds m_lock; the mutex is not recursive, so locking here would deadlock claimFirst.
// Ownership goes by id text, not by session: an id in `own` blocks nothing here, even if another
// session has reserved it too.
bool TranscriptClaims::reservedElsewhereLocked(const QString &path, const QStringList &own) const
{
    if (m_ids.isEmpty())
        return false;
    for (auto it = m_ids.cbegin(); it != m_ids.cend(); ++it)
        if (!own.contains(it.key()) && TranscriptLocations::namesConversation(path, it.key()))
            return true;
    return false;
}

std::optional<QString> TranscriptClaims::claimFirst(const QList<TranscriptCandidate> &candidates,
                                                    const std::function<bool(const TranscriptCandidate &)> &accepts,
                                                    const QStringList &own)
{
    // The lock stays held while `accepts` runs, so `accepts` must not call back into these claims.
    // It comes last in the test, which spares files that are already taken or reserved the cost of
    // a look inside.
    QMutexLocker locker(&m_lock);
    for (const TranscriptCandidate &candidate : candidates) {
        if (m_paths.contains(candidate.path) || reservedElsewhereLocked(candidate.path, own)
            || (accepts && !accepts(candidate)))
            continue;
        m_paths.insert(candidate.path);
        return candidate.path;
    }
    return std::nullopt;
}

namespace TranscriptLocations {

// Traced: "/home/a b" maps to "-home-a-b", loses its first unit and gets the literal "-" back,
// which gives "<folder>/projects/-home-a-b".
QString claudeProjectDirectory(const QString &claudeFolder, const QString &projectPath)
{
    // The CLI's own folder name: every UTF-16 unit outside [A-Za-z0-9] becomes "-", so "ü"
    // gives one "-" and a character beyond the first plane two.
    QString mapped;
    mapped.reserve(projectPath.size());
    for (const QChar c : projectPath) {
        const char16_t u = c.unicode();
        const bool kept = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        mapped += kept ? c : QLatin1Char('-');
    }
    return QDir::cleanPath(claudeFolder) + QStringLiteral("/projects/-") + mapped.mid(1);
}

// The second folder catches a file the CLI creates after midnight: a start late on 31 January
// lists ".../01/31" and ".../02/01".
QStringList codexDayDirectories(const QString &codexHome, const QDateTime &startedAt)
{
    const QString root = codexHome + QStringLiteral("/sessions/");
    const QDateTime local = startedAt.toLocalTime();
    return {root + local.toString(QStringLiteral("yyyy/MM/dd")),
            root + local.addSecs(86400).toString(QStringLiteral("yyyy/MM/dd"))};
}

QStringList codexIDDirectories(const QString &codexHome, const QString &id)
{
    // xxxxxxxx-xxxx-7xxx-...: the first 48 bits are the creation time in ms since the epoch.
    static const QRegularExpression shape(
        QStringLiteral("^([0-9a-fA-F]{8})-([0-9a-fA-F]{4})-7[0-9a-fA-F]{3}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    // The pattern is anchored and demands the version digit 7, because in other UUID versions the
    // leading digits are no millisecond time and would point to arbitrary days.
    const QRegularExpressionMatch match = shape.match(id);
    if (!match.hasMatch())
        return {};
    bool ok = false;
    // 8 + 4 hex digits make 48 bits, which fit a qint64. An id that begins "00000000-03e8-7" gives
    // 0x3e8 = 1000 ms.
    const qint64 ms = (match.captured(1) + match.captured(2)).toLongLong(&ok, 16);
    if (!ok)
        return {};
    const QString root = codexHome + QStringLiteral("/sessions/");
    const QDate day = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().date();
    QStringList folders;
    // The id's own day comes first. The neighbours cover a folder that is dated one day off the
    // local date computed here.
    for (const QDate &d : {day, day.addDays(-1), day.addDays(1)})
        folders << root + d.toString(QStringLiteral("yyyy/MM/dd"));
    return folders;
}

QString geminiChatsDirectory(const QString &geminiFolder, const QString &identifier)
{
    return QDir::cleanPath(geminiFolder) + QStringLiteral("/tmp/") + identifier + QStringLiteral("/chats");
}

namespace {

// `keep` sees the bare file name, not the path. Entries come back unsorted, so a caller for whom
// age matters has to sort them, as oldestFirst does.
QList<TranscriptCandidate> listed(const QString &directory, const std::function<bool(const QString &)> &keep)
{
    QList<TranscriptCandidate> files;
    const QDir dir(directory);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo &info : entries) {
        if (!keep(info.fileName()))
            continue;
        TranscriptCandidate candidate;
        candidate.path = info.absoluteFilePath();
        // Invalid times stay unset in the candidate rather than being stored, which lets createdAt
        // fall back from birth to modification time.
        const QDateTime birth = info.birthTime();
        if (birth.isValid())
            candidate.birthTime = birth;
        const QDateTime modified = info.lastModified();
        if (modified.isValid())
            candidate.modifiedTime = modified;
        files.append(candidate);
    }
    return files;
}

} // namespace

// The suffix is the text after the last dot, compared with case: "x.JSONL" is left out.
QList<TranscriptCandidate> jsonlFiles(const QString &directory)
{
    return listed(directory, [](const QString &name) { return QFileInfo(name).suffix() == QLatin1String("jsonl"); });
}

QList<TranscriptCandidate> geminiSessionFiles(const QString &directory)
{
    return listed(directory, [](const QString &name) {
        return name.startsWith(QLatin1String("session-"))
            && (name.endsWith(QLatin1String(".jsonl")) || name.endsWith(QLatin1String(".json")));
    });
}

// Kinds without a case here get an empty list, so a binding of such a kind finds nothing to
// follow.
QList<TranscriptCandidate> candidateFiles(SessionKind kind, const CliFolders::Folders &folders, const QString &projectPath,
                                          const QDateTime &startedAt, const QStringList &geminiIdentifiers,
                                          const std::optional<QString> &resumeID)
{
    QList<TranscriptCandidate> files;
    switch (kind) {
    case SessionKind::claude: files = jsonlFiles(claudeProjectDirectory(folders.claude, projectPath)); break;
    case SessionKind::codex: {
        QStringList days = codexDayDirectories(folders.codex, startedAt);
        // Days already listed are skipped, or their files would appear twice. A conversation
        // created on the start day D adds D-1 alone, as D and D+1 are there already.
        if (resumeID)
            for (const QString &day : codexIDDirectories(folders.codex, *resumeID))
                if (!days.contains(day))
                    days << day;
        for (const QString &day : std::as_const(days))
            files += jsonlFiles(day);
        break;
    }
    case SessionKind::gemini:
        for (const QString &identifier : geminiIdentifiers)
            files += geminiSessionFiles(geminiChatsDirectory(folders.gemini, identifier));
        break;
    default: break;
    }
    return files;
}

} // namespace TranscriptLocations

namespace {

// Each candidate must have a createdAt, since the comparison dereferences it unchecked; the
// callers filter for that first. The sort is stable, so files with equal times keep their listing
// order.
QList<TranscriptCandidate> oldestFirst(QList<TranscriptCandidate> files)
{
    std::stable_sort(files.begin(), files.end(), [](const TranscriptCandidate &a, const TranscriptCandidate &b) {
        return *a.createdAt() < *b.createdAt();
    });
    return files;
}

} // namespace

// Does not look at boundPath and overwrites it on success, so callers test for a bound file first.
// Candidates are tried in listing order, not by age.
bool TranscriptBinding::bindByResumeID(const QList<TranscriptCandidate> &candidates, TranscriptClaims &claims,
                                       const std::function<bool(const TranscriptCandidate &)> &holdsID)
{
    if (!resumeID || resumeID->isEmpty())
        return false;
    const QString id = *resumeID;
    // The id is added to the own ids because it may not be in reservedIDs yet; otherwise another
    // session's reservation of the same id would rule out the very file sought here.
    const auto path = claims.claimFirst(
        candidates,
        [&](const TranscriptCandidate &c) {
            return TranscriptLocations::namesConversation(c.path, id) && (!holdsID || holdsID(c));
        },
        reservedIDs + QStringList{id});
    if (!path)
        return false;
    boundPath = path;
    return true;
}

bool TranscriptBinding::bindHeldIDs(const QStringList &ids, const QList<TranscriptCandidate> &candidates,
                                    TranscriptClaims &claims)
{
    // Reserving comes before the early return: a session that is bound already still has to keep
    // others off the files its process holds open.
    for (const QString &id : ids)
        reserveID(id, claims);
    if (boundPath)
        return true;
    QList<TranscriptCandidate> named;
    // The createdAt test is what oldestFirst relies on; a named file without any time is passed
    // over.
    for (const TranscriptCandidate &candidate : candidates)
        if (candidate.createdAt()
            && std::any_of(ids.begin(), ids.end(),
                           [&](const QString &id) { return TranscriptLocations::namesConversation(candidate.path, id); }))
            named.append(candidate);
    // Its first conversation before any other it opened since (a sub-agent's).
    const auto path = claims.claimFirst(oldestFirst(named), {}, reservedIDs);
    if (!path)
        return false;
    boundPath = path;
    return true;
}

// Safe to repeat: a bound session returns at once, and a failed look changes nothing, so the
// caller can try again with a newer listing.
bool TranscriptBinding::locate(const QList<TranscriptCandidate> &candidates, const QDateTime &lastInputAt,
                               const std::function<bool(const TranscriptCandidate &)> &accepts,
                               TranscriptClaims &claims, const std::function<bool(const TranscriptCandidate &)> &holdsID)
{
    if (boundPath)
        return true;
    if (bindByResumeID(candidates, claims, holdsID))
        return true;
    // A conversation known by its id is in that file alone: another file in the window is
    // another conversation's (another session's, a headless turn's).
    if (byIDOnly || (resumeID && !resumeID->isEmpty()))
        return false;
    // Traced: a start at 12:00:00 admits files created from 11:59:55 to 12:01:30. Last input at
    // 12:10:00 adds those up to 12:10:30. The upper limits are alternatives, so early input never
    // shortens the 90 s.
    const QDateTime lower = startedAt.addSecs(-5);
    const QDateTime upperA = startedAt.addSecs(90);
    const std::optional<QDateTime> upperB =
        lastInputAt.isValid() ? std::optional<QDateTime>(lastInputAt.addSecs(30)) : std::nullopt;
    QList<TranscriptCandidate> inWindow;
    for (const TranscriptCandidate &candidate : candidates) {
        const auto created = candidate.createdAt();
        // Files without a time go here, before oldestFirst would dereference it.
        if (!created || *created < lower)
            continue;
        if (*created <= upperA || (upperB && *created <= *upperB))
            inWindow.append(candidate);
    }
    const auto path = claims.claimFirst(oldestFirst(inWindow), accepts, reservedIDs);
    if (!path)
        return false;
    boundPath = path;
    return true;
}

// Nothing is looked up on disk. On a fresh binding lastModified stays unset, and dropVanished
// keeps a path in that state, so the file may appear later.
void TranscriptBinding::bindForced(const QString &path, TranscriptClaims &claims)
{
    claims.claim(path);
    boundPath = path;
}

// The check against reservedIDs makes repeated calls raise the shared count once, which matches
// the single releaseID per id in releaseClaims.
void TranscriptBinding::reserveID(const QString &id, TranscriptClaims &claims)
{
    if (id.isEmpty() || reservedIDs.contains(id))
        return;
    claims.reserveID(id);
    reservedIDs << id;
}

void TranscriptBinding::adoptSessionID(const QString &id, const QList<TranscriptCandidate> &candidates,
                                       TranscriptClaims &claims)
{
    // Runs even when a file is bound, since the new id's file must still be kept from other
    // sessions.
    reserveID(id, claims);
    if (boundPath || id.isEmpty() || resumeID == id)
        return;
    // Stays set when no candidate matches yet: locate then looks for this id and no longer falls
    // back to the time window.
    resumeID = id;
    bindByResumeID(candidates, claims);
}

// Time and size must both match to count as unchanged: with an equal time, growth from 100 to 140
// bytes is still a change.
bool TranscriptBinding::hasChanged(const std::optional<QDateTime> &modified, quint64 size) const
{
    return !(modified && lastModified && *modified == *lastModified && size == lastSize);
}

void TranscriptBinding::noteRead(const std::optional<QDateTime> &modified, quint64 size)
{
    lastModified = modified;
    lastSize = size;
}

// A second call before the deadline starts the 60 s anew.
void TranscriptBinding::expectSuccessor(const QDateTime &now)
{
    expectsSuccessor = true;
    successorScanUntil = now.addSecs(60);
}

bool TranscriptBinding::checkSuccessor(const QDateTime &currentMtime, const QDateTime &now,
                                       const QList<TranscriptCandidate> &candidates,
                                       const std::function<bool(const TranscriptCandidate &)> &isSuccessor,
                                       TranscriptClaims &claims)
{
    if (!expectsSuccessor)
        return false;
    // The deadline itself counts as expired. Clearing the flag makes later calls return at once
    // until expectSuccessor runs again.
    if (!successorScanUntil || now >= *successorScanUntil) {
        expectsSuccessor = false;
        return false;
    }
    // A copy taken once to sift the list cheaply. It can be out of date by the time a file is
    // chosen, so the claim further down decides.
    const QSet<QString> claimed = claims.snapshot();
    QList<TranscriptCandidate> fresh;
    for (const TranscriptCandidate &candidate : candidates) {
        const auto created = candidate.createdAt();
        if (candidate.path == boundPath || claimed.contains(candidate.path) || !created
            || claims.isReservedElsewhere(candidate.path, reservedIDs))
            continue;
        // Traced: with the old file last written at 12:00:00 and now 12:00:30, a candidate created
        // at 11:59:59 passes thanks to the 2 s of slack, and one from 11:59:57 does not. Nothing
        // from more than 5 s before the session's start, or 60 s old or older, is taken.
        if (*created > currentMtime.addSecs(-2) && *created >= startedAt.addSecs(-5) && created->msecsTo(now) < 60000)
            fresh.append(candidate);
    }
    for (const TranscriptCandidate &candidate : oldestFirst(fresh)) {
        if (isSuccessor && !isSuccessor(candidate))
            continue;
        // Another session took the file since the snapshot; the next oldest gets its turn.
        if (!claims.claim(candidate.path))
            continue;
        // The old path stays claimed, so no other session can take it while reviveAbandoned may
        // still bind it back.
        abandonedPath = boundPath;
        abandonedMtime = currentMtime;
        boundPath = candidate.path;
        expectsSuccessor = false;
        // With the read marks cleared, hasChanged reports a change for the new file and its first
        // read is not skipped.
        lastModified.reset();
        lastSize = 0;
        return true;
    }
    return false;
}

// Needs a modification time strictly later than the one noted at the switch; an equal time means
// nothing was written since. The old path needs no new claim, as checkSuccessor kept it.
bool TranscriptBinding::reviveAbandoned(const std::optional<QDateTime> &abandonedModified, TranscriptClaims &claims)
{
    if (!abandonedPath || !abandonedMtime || !abandonedModified || *abandonedModified <= *abandonedMtime)
        return false;
    if (boundPath)
        claims.release(*boundPath);
    boundPath = abandonedPath;
    abandonedPath.reset();
    abandonedMtime.reset();
    lastModified.reset();
    lastSize = 0;
    return true;
}

// Takes the caller's word that the file is gone. A set lastModified is the sign that the file has
// been read since it was bound.
bool TranscriptBinding::dropVanished(TranscriptClaims &claims)
{
    if (!boundPath || !lastModified)
        return false;
    // gemini names the file after the start of the process that writes it: started again (after
    // its trust question) it goes on with the same id in a new file, which the id finds.
    const QString path = *boundPath;
    if (kind != SessionKind::gemini
        && std::any_of(reservedIDs.begin(), reservedIDs.end(),
                       [&](const QString &id) { return TranscriptLocations::namesConversation(path, id); }))
        return false;
    // Once released, the path can be claimed again, also by this session if a file of that name
    // comes back.
    claims.release(*boundPath);
    boundPath.reset();
    lastModified.reset();
    lastSize = 0;
    return true;
}

// Changes the shared claims alone: the binding still holds its paths afterwards.
void TranscriptBinding::releasePaths(TranscriptClaims &claims) const
{
    if (boundPath)
        claims.release(*boundPath);
    if (abandonedPath)
        claims.release(*abandonedPath);
}

void TranscriptBinding::releaseClaims(TranscriptClaims &claims)
{
    releasePaths(claims);
    for (const QString &id : std::as_const(reservedIDs))
        claims.releaseID(id);
    // Without this a second call would lower the counts again and could free an id that another
    // session still reserves.
    reservedIDs.clear();
}

// Traced: a first scan of 10,000,000 bytes restarts with start 2,000,000 and length 8,000,000. If
// the file then grows by 100 bytes, the next scan covers those 100 from offset 10,000,000. Cut to
// 500 bytes, it restarts at 0 with length 500.
TranscriptScanWindow transcriptScanWindow(const QString &path, qint64 size, const std::optional<QString> &scannedPath,
                                          qint64 scannedOffset)
{
    TranscriptScanWindow window;
    qint64 offset = scannedOffset;
    // An unset scannedPath differs from any path, so the first scan is a restart too.
    if (scannedPath != path || size < scannedOffset) {
        window.restart = true;
        offset = 0;
    }
    if (size <= offset) {
        window.start = offset;
        return window;
    }
    constexpr qint64 kMaxScan = 8000000;
    // The cap counts bytes, not lines, so a capped window may begin in the middle of a line.
    window.start = size - offset > kMaxScan ? size - kMaxScan : offset;
    window.length = size - window.start;
    return window;
}

} // namespace kavrit::sessions
