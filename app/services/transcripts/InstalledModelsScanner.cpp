/*
 * Looks for model slugs in an installed CLI on a pool thread and reports them by signal. refresh()
 * starts a scan only when the fingerprint of the resolved path differs from the stored one. The
 * worker gets copies and leaves the members alone; its result is queued to the application object,
 * so scanned is emitted on that object's thread.
 */
#include "app/services/transcripts/InstalledModelsScanner.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

namespace kavrit {
namespace {

QStringList scanClaude(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    // An empty or unmappable file falls back to readAll(). The view points into the mapping, so
    // the slugs are collected before unmap().
    if (uchar *mapped = size > 0 ? file.map(0, size) : nullptr) {
        QStringList slugs = InstalledModels::claudeSlugs(
            QByteArrayView(reinterpret_cast<const char *>(mapped), size), InstalledModelsScanner::claudeMinimumOccurrences);
        file.unmap(mapped);
        return slugs;
    }
    return InstalledModels::claudeSlugs(file.readAll(), InstalledModelsScanner::claudeMinimumOccurrences);
}

} // namespace

InstalledModelsScanner::InstalledModelsScanner(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<InstalledModels::Fingerprint>();
}

void InstalledModelsScanner::setKnown(Agent agent, const std::optional<InstalledModels::Fingerprint> &fingerprint)
{
    m_known[static_cast<int>(agent)] = fingerprint;
}

std::optional<InstalledModels::Fingerprint> InstalledModelsScanner::known(Agent agent) const
{
    return m_known[static_cast<int>(agent)];
}

bool InstalledModelsScanner::refresh(Agent agent, const QString &path)
{
    const QString real = InstalledModels::resolved(path);
    const auto fingerprint = InstalledModels::fingerprint(real);
    if (!fingerprint || fingerprint == m_known[static_cast<int>(agent)])
        return false;
    // Stored before the scan ends, so a second call for the same unchanged file returns false
    // while the first still runs.
    m_known[static_cast<int>(agent)] = fingerprint;
    QPointer<InstalledModelsScanner> self(this);
    QThreadPool::globalInstance()->start([self, agent, real, print = *fingerprint] {
        const QStringList slugs =
            agent == Agent::claude ? scanClaude(real) : InstalledModels::geminiSlugs(QFileInfo(real).absolutePath());
        // The scanner may be gone by now, so the application is the receiver and the guarded
        // pointer is tested only when the call runs there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, agent, print, slugs] {
                if (self)
                    Q_EMIT self->scanned(agent, print, slugs);
            },
            Qt::QueuedConnection);
    });
    return true;
}

} // namespace kavrit
