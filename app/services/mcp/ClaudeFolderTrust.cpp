#include "app/services/mcp/ClaudeFolderTrust.h"

#include "app/base/L10n.h"
#include "app/platform/AtomicFile.h"
#include "core/mcp/ClaudeTrust.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrit {
namespace {

// The file's bytes; empty when there is none, none when it exists but cannot be read.
std::optional<QByteArray> readState(const QString &path, QString *reason = nullptr)
{
    QFile file(path);
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly)) {
        if (reason)
            *reason = file.errorString();
        return std::nullopt;
    }
    return file.readAll();
}

// Claude's own lock on its state file: a folder beside it ("<file>.lock"), made while one of
// its processes reads, changes and writes the file. One untouched for ten seconds was left by
// a process that died.
class StateLock {
public:
    explicit StateLock(const QString &path) : m_path(QFile::encodeName(path + QStringLiteral(".lock")))
    {
        const QDeadlineTimer deadline(3000);
        while (!deadline.hasExpired()) {
            if (::mkdir(m_path.constData(), 0777) == 0) {
                m_held = true;
                return;
            }
            if (errno != EEXIST)
                return;
            struct stat info {};
            if (::stat(m_path.constData(), &info) == 0 && info.st_mtime < std::time(nullptr) - 10) {
                ::rmdir(m_path.constData());
                continue;
            }
            QThread::msleep(10);
        }
    }
    ~StateLock()
    {
        if (m_held)
            ::rmdir(m_path.constData());
    }
    StateLock(const StateLock &) = delete;
    StateLock &operator=(const StateLock &) = delete;
    bool held() const { return m_held; }

private:
    QByteArray m_path;
    bool m_held = false;
};

} // namespace

ClaudeFolderTrust::ClaudeFolderTrust(const QString &home, const QString &stateFile, QObject *parent)
    : QObject(parent), m_home(QDir::cleanPath(home)),
      m_stateFile(stateFile.isEmpty() ? home + QStringLiteral("/.claude.json") : stateFile)
{
}

ClaudeFolderTrust::Question ClaudeFolderTrust::question(const QString &folder) const
{
    Question q;
    q.folder = QDir::cleanPath(folder);
    q.record = ClaudeTrust::recordFolder(q.folder);
    q.repository = QFileInfo::exists(q.record + QStringLiteral("/.git"));
    q.home = q.record == m_home;
    return q;
}

bool ClaudeFolderTrust::trusts(const QString &folder)
{
    const Question q = question(folder);
    if (ClaudeTrust::covers(m_thisRun, q.folder, q.record))
        return true;
    struct stat info {};
    Seen now;
    if (::stat(QFile::encodeName(m_stateFile).constData(), &info) == 0) {
        now.size = info.st_size;
        now.modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        now.inode = info.st_ino;
    }
    if (!m_seen || m_seen->size != now.size || m_seen->modified != now.modified || m_seen->inode != now.inode) {
        // A file that does not parse trusts nothing, as for the CLI.
        if (const auto bytes = readState(m_stateFile))
            now.accepted = ClaudeTrust::acceptedFolders(*bytes).value_or(QSet<QString>());
        m_seen = now;
    }
    return ClaudeTrust::covers(m_seen->accepted, q.folder, q.record);
}

std::optional<QString> ClaudeFolderTrust::trust(const QString &folder)
{
    const Question q = question(folder);
    if (q.home) {
        m_thisRun.insert(q.record);
        return std::nullopt;
    }
    // Running claude processes write this file too, each under its lock: the edit takes the same
    // lock, so nothing they write is lost, and a file changed meanwhile all the same is read again.
    const QFileInfo file(m_stateFile);
    const StateLock lock(file.exists() ? file.canonicalFilePath() : file.absoluteFilePath());
    if (!lock.held())
        return L10n::format(L("shell.chat.trust.unwritten"), {m_stateFile, QString::fromLocal8Bit(std::strerror(EBUSY))});
    for (int attempt = 0; attempt < 5; ++attempt) {
        QString reason;
        const auto before = readState(m_stateFile, &reason);
        if (!before)
            return L10n::format(L("shell.chat.trust.unreadable"), {m_stateFile, reason});
        const auto edited = ClaudeTrust::withAccepted(*before, q.record);
        if (!edited)
            return L10n::format(L("shell.chat.trust.notJSON"), {m_stateFile});
        if (readState(m_stateFile) != before)
            continue;
        if (*edited != *before) {
            const auto access = before->isEmpty() ? platform::FileAccess::ownerOnly : platform::FileAccess::keep;
            const platform::WriteOutcome outcome = platform::writeFileAtomically(m_stateFile, *edited, access);
            if (!outcome.ok())
                return L10n::format(L("shell.chat.trust.unwritten"), {m_stateFile, outcome.reason});
        }
        m_seen.reset();
        return std::nullopt;
    }
    return L10n::format(L("shell.chat.trust.unwritten"), {m_stateFile, QString::fromLocal8Bit(std::strerror(EBUSY))});
}

} // namespace kavrit
