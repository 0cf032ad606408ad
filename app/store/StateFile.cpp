#include "app/store/StateFile.h"

#include "app/base/KeepAside.h"
#include "app/platform/AtomicFile.h"
#include "app/platform/FileWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace kavrit {
namespace {

Q_LOGGING_CATEGORY(lcState, "kavrit.store.state")

} // namespace

StateFile::StateFile(const QString &path, bool readOnly, QObject *parent)
    : QObject(parent), m_path(path), m_readOnly(readOnly)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(saveDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &StateFile::saveDue);
}

bool StateFile::canWrite() const
{
    return !m_readOnly && !m_path.isEmpty() && !m_protected;
}

void StateFile::requestSave()
{
    // The first edit starts the wait; the ones after it are written with it.
    if (canWrite() && !m_timer.isActive())
        m_timer.start();
}

StateFile::~StateFile()
{
    if (!m_path.isEmpty())
        platform::FileWriter::shared().wait(m_path);
}

bool StateFile::write(const QByteArray &bytes, std::function<void(bool)> done)
{
    m_timer.stop();
    if (!canWrite())
        return false;
    // Written whole and atomically: a crash mid-write or a full disk leaves the previous file.
    // The writes and syncs take tens of milliseconds on a busy disk: not on this thread.
    ++m_writing;
    platform::FileWriter::shared().write(m_path, bytes, platform::FileAccess::keep, this,
                                         [this, done = std::move(done)](const platform::WriteOutcome &outcome) {
                                             --m_writing;
                                             finish(outcome);
                                             if (done)
                                                 done(outcome.ok());
                                         });
    return true;
}

bool StateFile::writeNow(const QByteArray &bytes)
{
    m_timer.stop();
    if (!canWrite())
        return false;
    const platform::WriteOutcome outcome = platform::FileWriter::shared().writeNow(m_path, bytes);
    finish(outcome);
    return outcome.ok();
}

void StateFile::finish(const platform::WriteOutcome &outcome)
{
    Q_EMIT saved(m_path, outcome);
    if (!outcome.ok())
        qCWarning(lcState) << "cannot write" << m_path << outcome.reason;
}

void StateFile::removeCutShortSaves() const
{
    // An atomic save writes "<name>.XXXXXX" beside the file and renames it over; a process
    // killed in between leaves that behind.
    const QFileInfo info(m_path);
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(info.fileName()) + QStringLiteral("\\.[A-Za-z0-9]{6}")));
    QDir dir = info.absoluteDir();
    const QStringList entries = dir.entryList({info.fileName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
    for (const QString &name : entries) {
        if (pattern.match(name).hasMatch())
            dir.remove(name);
    }
}

std::optional<StateFileCodec::Contents> StateFile::load(const StateFileCodec::Titles &titles)
{
    if (m_path.isEmpty())
        return std::nullopt;
    if (!m_readOnly)
        removeCutShortSaves();
    QFile file(m_path);
    if (!file.exists()) {
        // A folder that cannot be searched (mode 000, say) hides the file rather than lacks
        // it: reported, and this run's saves do not replace it.
        struct stat status {};
        const int error = ::stat(QFile::encodeName(m_path).constData(), &status) == 0 ? 0 : errno;
        if (error != 0 && error != ENOENT)
            report({QString::fromLocal8Bit(std::strerror(error))}, true);
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        report({file.errorString()}, true);
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    file.close();
    StateFileCodec::Decoded decoded = StateFileCodec::decode(data, titles);
    // Kept before this version's first save drops what it does not know.
    m_fromNewerVersion = decoded.contents && decoded.fromNewerVersion;
    QStringList problems = decoded.problems;
    if (m_fromNewerVersion)
        problems.prepend(QStringLiteral("written by a newer version"));
    report(problems, !decoded.contents);
    return std::move(decoded.contents);
}

void StateFile::report(const QStringList &problems, bool wholeFile)
{
    if (problems.isEmpty())
        return;
    // What this load could not keep: the file is set aside before a save replaces it.
    const QString kept = keepFileAside(m_path, !wholeFile);
    // A whole file that could not be moved aside must not be replaced by this run's saves.
    if (wholeFile && kept.isEmpty())
        m_protected = true;
    m_issue = QStringLiteral("%1 could not be read in full (%2); %3")
                  .arg(QFileInfo(m_path).fileName(), problems.join(QStringLiteral(", ")),
                       kept.isEmpty() ? QStringLiteral("it could not be kept aside")
                                      : QStringLiteral("a copy was kept as %1").arg(kept));
    qCWarning(lcState).noquote() << m_issue;
    Q_EMIT issueChanged();
    if (!kept.isEmpty())
        Q_EMIT keptAside(m_path, kept);
    else
        Q_EMIT unreadable(m_path);
}

} // namespace kavrit
