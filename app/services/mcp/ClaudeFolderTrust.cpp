/*
 * Answers whether claude would work in a folder without asking, and records the user's yes or
 * server choices. An answer combines the state file placed from the environment, git's word on
 * whether a linked worktree belongs to the main checkout it claims, and the folder's own settings
 * and .mcp.json files. What the state file said and what git answered are cached in m_seen and
 * m_worktrees. trusts answers at once from what is known, while trustsLater waits for the rest. As
 * long as the environment is unknown a folder counts as untrusted and no yes is accepted;
 * answersChanged tells callers when to ask again.
 */
#include "app/services/mcp/ClaudeFolderTrust.h"

#include "app/base/L10n.h"
#include "app/base/WhenReady.h"
#include "app/platform/AtomicFile.h"
#include "app/platform/LockFolder.h"
#include "app/services/git/GitRunner.h"
#include "core/git/Worktree.h"
#include "core/mcp/ClaudeTrust.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace kavrit {
namespace {

// The file's bytes; empty when there is none, none when it exists but cannot be read.
std::optional<QByteArray> readState(const QString &path, QString *reason = nullptr)
{
    QFile file(path);
    // The two failures are kept apart for the methods that write: a missing file may be created
    // from empty bytes, but one that cannot be opened must stop the edit, or its content would be
    // replaced unseen.
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly)) {
        if (reason)
            *reason = file.errorString();
        return std::nullopt;
    }
    return file.readAll();
}

QString canonical(const QString &path)
{
    // canonicalFilePath is empty for a path that does not exist. The cleaned path then stands in,
    // so two spellings of a missing folder can still compare equal.
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? QDir::cleanPath(path) : real;
}

// What git itself lists for the repository the place names: the place's top among its linked
// worktrees, the claimed main checkout as its main one. Git folder only: nothing of a checkout
// runs. Not on the GUI thread.
bool gitListsWorktree(const ClaudeTrust::Place &place)
{
    const Git::Output out = Git::runSync({QStringLiteral("--git-dir=") + place.commonDir, QStringLiteral("worktree"),
                                          QStringLiteral("list"), QStringLiteral("--porcelain")},
                                         place.commonDir);
    if (out.status != 0)
        return false;
    const QList<WorktreeEntry> entries = Worktree::parseWorktreeList(out.text);
    // Git lists the main worktree first, so the front entry has to be the claimed main checkout.
    // The search below starts after it, which the empty test makes possible, so the main checkout
    // never passes as its own linked worktree.
    if (entries.isEmpty() || !entries.front().isMain || canonical(entries.front().path) != place.claimedMain)
        return false;
    return std::any_of(entries.cbegin() + 1, entries.cend(),
                       [&](const WorktreeEntry &entry) { return canonical(entry.path) == place.top; });
}

// What of a folder's own files claude weighs before it trusts it through a folder above, or
// starts a server of its ".mcp.json" files: its project settings, the ".mcp.json" at it and at
// every folder above it, and the user's settings. Any thread.
struct OwnFiles {
    QByteArray settings;
    ClaudeTrust::ProjectServers servers;
    ClaudeTrust::ServerChoices user;

    // Unreadable files count as empty here, as missing ones do, because nothing is written back
    // from these bytes. The result holds no reference to the manager, so trustsLater can build it
    // on a pool thread.
    static OwnFiles of(const QString &folder, const QString &userSettings)
    {
        OwnFiles files;
        files.settings = readState(folder + QStringLiteral("/.claude/settings.json")).value_or(QByteArray());
        QList<QByteArray> declared;
        for (QString dir = folder;; dir = QFileInfo(dir).path()) {
            declared.append(readState(dir + QStringLiteral("/.mcp.json")).value_or(QByteArray()));
            if (dir == QLatin1String("/") || dir.isEmpty() || dir == QLatin1String("."))
                break;
        }
        files.servers = ClaudeTrust::projectServers(declared);
        files.user = ClaudeTrust::serverChoices(readState(userSettings).value_or(QByteArray()));
        return files;
    }

    // What any file turns off, trusted itself or not: claude honours those everywhere.
    QSet<QString> disabled() const { return user.disabled + ClaudeTrust::serverChoices(settings).disabled; }
    bool preApproves() const { return ClaudeTrust::preApproves(settings, servers, disabled()); }
};

} // namespace

// The file is fixed, so answers are available from the start. m_environment stays empty: a later
// environmentKnown places nothing anew, it just drops what was read and emits answersChanged.
ClaudeFolderTrust::ClaudeFolderTrust(const QString &home, const QString &stateFile, QObject *parent)
    : QObject(parent), m_environmentKnown(true), m_home(QDir::cleanPath(home)),
      m_fixedStateFile(stateFile.isEmpty() ? home + QStringLiteral("/.claude.json") : stateFile)
{
}

// m_environmentKnown keeps its false default here, and m_home is provisional until
// environmentKnown resolves it from the real environment.
ClaudeFolderTrust::ClaudeFolderTrust(Environment environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment)), m_home(QDir::homePath())
{
}

void ClaudeFolderTrust::environmentKnown()
{
    if (m_environment) {
        const QStringList environment = m_environment();
        const QStringList placing = CliFolders::placing(environment);
        // Only what CliFolders::placing picks out is compared, so a change elsewhere in the
        // environment keeps m_seen and emits nothing. The first call goes through even when both
        // lists are equal, because waiting trustsLater calls need the signal.
        if (m_environmentKnown && placing == CliFolders::placing(m_placedBy))
            return;
        m_home = CliFolders::resolve(environment, QDir::homePath()).home;
        m_placedBy = environment;
    }
    // Set before the signal: a trustsLater call resumed by it checks this flag again and would
    // otherwise wait for another signal.
    m_environmentKnown = true;
    m_seen.clear();
    emit answersChanged();
}

QString ClaudeFolderTrust::stateFileFor(const QString &folder) const
{
    return m_fixedStateFile.isEmpty() ? CliFolders::resolve(m_placedBy, m_home, folder).claudeState : m_fixedStateFile;
}

QString ClaudeFolderTrust::userSettingsFor(const QString &folder) const
{
    return CliFolders::resolve(m_placedBy, m_home, folder).claude + QStringLiteral("/settings.json");
}

std::optional<bool> ClaudeFolderTrust::listed(const ClaudeTrust::Place &place) const
{
    // Three outcomes: false for a place that claims no main checkout, nullopt while git has not
    // been asked, else git's answer. Callers that cannot wait take nullopt as false.
    if (place.claimedMain.isEmpty())
        return false;
    const auto it = m_worktrees.constFind(place.top);
    // A cached answer holds only for the claim it was made for. When the top's claim has changed
    // since, the entry is ignored and a new check is needed.
    if (it == m_worktrees.constEnd() || it->claim != place.claim)
        return std::nullopt;
    return it->listed;
}

QFuture<bool> ClaudeFolderTrust::listedLater(const ClaudeTrust::Place &place)
{
    if (const auto known = listed(place))
        return QtFuture::makeReadyFuture(*known);
    // A zero byte cannot occur in a path, so it separates top and claim unambiguously. Callers who
    // ask while the same check runs get its future instead of starting git again.
    const QByteArray key = place.top.toUtf8() + '\0' + place.claim;
    if (const auto running = m_checking.constFind(key); running != m_checking.constEnd())
        return *running;
    QFuture<bool> checked = whenReady(Git::inPool([place] { return gitListsWorktree(place); }), this, [this, place, key](bool listed) {
        m_checking.remove(key);
        // Stored before the signal and before the future finishes, so whoever asks again on either
        // finds the answer in listed and does not start another check.
        m_worktrees.insert(place.top, Checked{place.claim, listed});
        emit answersChanged();
        return listed;
    });
    m_checking.insert(key, checked);
    return checked;
}

ClaudeFolderTrust::Question ClaudeFolderTrust::question(const QString &folder) const
{
    const ClaudeTrust::Place place = ClaudeTrust::place(folder);
    const std::optional<bool> worktree = listed(place);
    Question q;
    q.folder = place.folder;
    q.there = place.there;
    q.settled = m_environmentKnown && worktree.has_value();
    // While the worktree check is open the record is worked out as for a plain folder and may
    // still change; settled is false then.
    q.record = ClaudeTrust::recordFolder(place, worktree.value_or(false));
    q.repository = !place.top.isEmpty();
    // The folder itself: below the home folder, or a checkout it is in, claude records its yes.
    q.home = place.there && place.folder == canonical(m_home);
    // Consults only what seenNow or trustsLater stored before. This const method neither reads the
    // state file nor starts a git check, so earlierYes stays false until one of them has run for
    // this file.
    const auto seen = m_seen.constFind(stateFileFor(place.folder));
    // Holds when a record covers the place with pre-approvals disregarded, the place has no entry
    // of its own, and its files do pre-approve something. The last test reads from disk and so
    // runs only if the others pass.
    q.earlierYes = place.there && seen != m_seen.constEnd()
                   && ClaudeTrust::covers(seen->accepted, place, worktree.value_or(false), false)
                   && !ClaudeTrust::ownEntry(seen->accepted, place, worktree.value_or(false))
                   && OwnFiles::of(place.folder, userSettingsFor(place.folder)).preApproves();
    return q;
}

// Static and working on copies, so it may run off the object's thread; the caller puts the result
// into m_seen.
ClaudeFolderTrust::Seen ClaudeFolderTrust::refreshed(const QString &stateFile, const std::optional<Seen> &seen)
{
    struct stat info {};
    Seen now;
    // Taken before the read: if the file changes in between, the stored stamp is the older one and
    // the next call reads again. A missing file keeps the defaults -1, -1 and 0, which match an
    // earlier miss and differ once the file appears.
    if (::stat(QFile::encodeName(stateFile).constData(), &info) == 0) {
        now.size = info.st_size;
        // Whole nanoseconds, so two writes within one second differ: 12 s and 5 ns give
        // 12000000005. The inode also tells a replaced file from its predecessor when size and
        // time agree.
        now.modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        now.inode = info.st_ino;
    }
    if (seen && seen->size == now.size && seen->modified == now.modified && seen->inode == now.inode)
        return *seen;
    // A file that does not parse trusts nothing, as for the CLI.
    if (const auto bytes = readState(stateFile))
        if (const auto read = ClaudeTrust::projects(*bytes)) {
            now.accepted = read->accepted;
            now.choices = read->choices;
        }
    // Unreadable or unparsable content is returned with its stamp and no accepted folders, so it
    // is not parsed again until the file changes.
    return now;
}

bool ClaudeFolderTrust::trusts(const QString &folder)
{
    const ClaudeTrust::Place place = ClaudeTrust::place(folder);
    if (!place.there)
        return false;
    // A yes for the home folder lives only in this set, so it has to be looked up before the state
    // file, which would say no.
    if (m_thisRun.contains(place.folder))
        return true;
    if (!m_environmentKnown)
        return false;
    const Seen now = seenNow(place.folder);
    const std::optional<bool> worktree = listed(place);
    const bool preApproves = OwnFiles::of(place.folder, userSettingsFor(place.folder)).preApproves();
    // An unfinished worktree check counts as no worktree. If the folder is covered without it, the
    // yes is returned now; otherwise the check starts and the answer is no for the moment.
    if (ClaudeTrust::covers(now.accepted, place, worktree.value_or(false), preApproves))
        return true;
    // Checked now; the answer says when to ask again.
    if (!worktree)
        listedLater(place);
    return false;
}

QFuture<bool> ClaudeFolderTrust::trustsLater(const QString &folder)
{
    // Each wait ends by calling trustsLater again from the top rather than going on midway, so
    // whatever changed meanwhile is judged afresh. unwrap flattens the nested future that this
    // gives.
    if (!m_environmentKnown)
        return QtFuture::connect(this, &ClaudeFolderTrust::answersChanged)
            .then(this, [this, folder] { return trustsLater(folder); })
            .unwrap();
    const ClaudeTrust::Place place = ClaudeTrust::place(folder);
    if (!place.there)
        return QtFuture::makeReadyFuture(false);
    if (m_thisRun.contains(place.folder))
        return QtFuture::makeReadyFuture(true);
    // The second round gets past this point because listedLater stores its answer before its
    // future finishes, unless the place's claim has changed again.
    if (!listed(place))
        return listedLater(place).then(this, [this, folder](bool) { return trustsLater(folder); }).unwrap();
    const bool worktree = *listed(place);
    const QString file = stateFileFor(place.folder);
    const auto seen = m_seen.constFind(file);
    const std::optional<Seen> before = seen == m_seen.constEnd() ? std::nullopt : std::optional<Seen>(*seen);
    const QString userSettings = userSettingsFor(place.folder);
    // Captures copies only: the pool thread must not touch m_seen or the other members, which
    // belong to this object's thread. The result is stored and judged back there.
    const auto read = [file, before, folder = place.folder, userSettings] {
        return std::make_pair(refreshed(file, before), OwnFiles::of(folder, userSettings).preApproves());
    };
    return whenReady(QtConcurrent::run(read), this, [this, file, place, worktree](const std::pair<Seen, bool> &now) {
        m_seen.insert(file, now.first);
        return ClaudeTrust::covers(now.first.accepted, place, worktree, now.second);
    });
}

ClaudeFolderTrust::Seen ClaudeFolderTrust::seenNow(const QString &folder)
{
    const QString file = stateFileFor(folder);
    const auto seen = m_seen.constFind(file);
    const Seen now = refreshed(file, seen == m_seen.constEnd() ? std::nullopt : std::optional<Seen>(*seen));
    m_seen.insert(file, now);
    return now;
}

ClaudeFolderTrust::Servers ClaudeFolderTrust::servers(const QString &folder)
{
    const ClaudeTrust::Place place = ClaudeTrust::place(folder);
    Servers servers;
    if (!place.there || !m_environmentKnown)
        return servers;
    const OwnFiles files = OwnFiles::of(place.folder, userSettingsFor(place.folder));
    // Without declared servers there is nothing to ask about, and the state file need not be
    // looked at.
    if (files.servers.names.isEmpty())
        return servers;
    const Seen now = seenNow(place.folder);
    const bool worktree = listed(place).value_or(false);
    const QString record = ClaudeTrust::recordFolder(place, worktree);
    // The user's own settings always count, and what the folder's settings turn off; the rest
    // of the folder's word only once its record is trusted itself.
    ClaudeTrust::ServerChoices choices = files.user;
    choices.disabled = files.disabled();
    // ownEntry, not covers: trust that comes from a folder above does not let this folder's
    // settings switch its own servers on.
    if (ClaudeTrust::ownEntry(now.accepted, place, worktree)) {
        choices += ClaudeTrust::serverChoices(files.settings);
        // A set, so a folder that is its own record has its local settings read once.
        for (const QString &dir : QSet<QString>{place.folder, record})
            choices += ClaudeTrust::serverChoices(
                readState(dir + QStringLiteral("/.claude/settings.local.json")).value_or(QByteArray()));
        choices += now.choices.value(record);
    }
    // Kept without this run's answers to tell who turned a server off. One disabled only in
    // m_runAnswers is off in choices but not in recorded, so claude does not know of it and
    // leaveOut becomes true; one off in both leaves it unchanged.
    const ClaudeTrust::ServerChoices recorded = choices;
    choices += m_runAnswers.value(record);
    for (const QString &name : files.servers.names) {
        switch (ClaudeTrust::standing(name, choices)) {
        case ClaudeTrust::ServerStanding::asked: servers.asked.append(name); break;
        case ClaudeTrust::ServerStanding::off:
            servers.off.append(name);
            servers.leaveOut = servers.leaveOut || ClaudeTrust::standing(name, recorded) != ClaudeTrust::ServerStanding::off;
            break;
        case ClaudeTrust::ServerStanding::on: break;
        }
    }
    servers.leaveOut = servers.leaveOut || !servers.asked.isEmpty();
    return servers;
}

std::optional<QString> ClaudeFolderTrust::answerServers(const QString &folder, const QStringList &names,
                                                        ClaudeTrust::ServerAnswer answer)
{
    const ClaudeTrust::Place place = ClaudeTrust::place(folder);
    if (!place.there)
        return L10n::format(L("shell.chat.trust.gone"), {place.folder});
    if (!m_environmentKnown)
        return L("shell.chat.trust.unplaced");
    const Seen now = seenNow(place.folder);
    const bool worktree = listed(place).value_or(false);
    const QString record = ClaudeTrust::recordFolder(place, worktree);
    // Same test as in servers, which reads the local settings only for a record with its own
    // entry. Without one, an answer written there would not be counted, so it is kept in memory
    // under the same record key.
    if (!ClaudeTrust::ownEntry(now.accepted, place, worktree)) {
        ClaudeTrust::ServerChoices &kept = m_runAnswers[record];
        for (const QString &name : names)
            (answer == ClaudeTrust::ServerAnswer::without ? kept.disabled : kept.enabled).insert(name);
        kept.all = kept.all || answer == ClaudeTrust::ServerAnswer::useAll;
        return std::nullopt;
    }
    const QString file = record + QStringLiteral("/.claude/settings.local.json");
    QString reason;
    const auto before = readState(file, &reason);
    if (!before)
        return L10n::format(L("shell.chat.servers.unreadable"), {file, reason});
    // No result means the existing content could not be edited; the file is then left as it is and
    // the caller gets the message.
    const auto edited = ClaudeTrust::withServerAnswer(*before, names, answer);
    if (!edited)
        return L10n::format(L("shell.chat.servers.notJSON"), {file});
    // The .claude folder may not exist yet, and the write needs it.
    if (!QDir().mkpath(QFileInfo(file).path()))
        return L10n::format(L("shell.chat.servers.unwritten"), {file, QString::fromLocal8Bit(std::strerror(errno))});
    const platform::WriteOutcome outcome = platform::writeFileAtomically(file, *edited);
    if (!outcome.ok())
        return L10n::format(L("shell.chat.servers.unwritten"), {file, outcome.reason});
    return std::nullopt;
}

std::optional<QString> ClaudeFolderTrust::trust(const QString &folder)
{
    const Question q = question(folder);
    // Whatever appears there later would be trusted.
    if (!q.there)
        return L10n::format(L("shell.chat.trust.gone"), {q.folder});
    if (!m_environmentKnown)
        return L("shell.chat.trust.unplaced");
    // Taken before the state file is touched: the answer goes into memory and ends with the
    // program.
    if (q.home) {
        m_thisRun.insert(q.folder);
        return std::nullopt;
    }
    const QString stateFile = stateFileFor(q.folder);
    // Running claude processes write this file too, each under its lock: the edit takes the same
    // lock, so nothing they write is lost, and a file changed meanwhile all the same is read again.
    const QFileInfo file(stateFile);
    // The resolved path makes a linked state file and its target share one lock. A file that does
    // not exist has no canonical path, so its absolute one is used. The lock is held until the
    // method returns.
    const platform::LockFolder lock(file.exists() ? file.canonicalFilePath() : file.absoluteFilePath());
    if (!lock.held())
        return L10n::format(L("shell.chat.trust.unwritten"), {stateFile, QString::fromLocal8Bit(std::strerror(EBUSY))});
    // Each attempt reads, edits and reads again; a difference starts over from the new bytes.
    // After five disturbed attempts the user is told the file is busy.
    for (int attempt = 0; attempt < 5; ++attempt) {
        QString reason;
        const auto before = readState(stateFile, &reason);
        if (!before)
            return L10n::format(L("shell.chat.trust.unreadable"), {stateFile, reason});
        const auto edited = ClaudeTrust::withAccepted(*before, q.record);
        if (!edited)
            return L10n::format(L("shell.chat.trust.notJSON"), {stateFile});
        // As close before the write as possible. A failed second read gives nullopt, which also
        // differs, so the next attempt meets the failure itself and can report it.
        if (readState(stateFile) != before)
            continue;
        // When the record is accepted already the bytes are equal: nothing is written, and the
        // call still succeeds.
        if (*edited != *before) {
            // A new or empty file is created for its owner only; one with content keeps the access
            // it has.
            const auto access = before->isEmpty() ? platform::FileAccess::ownerOnly : platform::FileAccess::keep;
            const platform::WriteOutcome outcome = platform::writeFileAtomically(stateFile, *edited, access);
            if (!outcome.ok())
                return L10n::format(L("shell.chat.trust.unwritten"), {stateFile, outcome.reason});
        }
        // Dropped rather than updated, so the next answer comes from the file as it was written.
        m_seen.remove(stateFile);
        return std::nullopt;
    }
    return L10n::format(L("shell.chat.trust.unwritten"), {stateFile, QString::fromLocal8Bit(std::strerror(EBUSY))});
}

} // namespace kavrit
