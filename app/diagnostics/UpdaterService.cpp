/*
 * Reports the application version and remembers which one's notes were seen.
 */
#include "app/diagnostics/UpdaterService.h"

#include <QCoreApplication>
#include <QSettings>

namespace kavrit {

UpdaterService::UpdaterService(QObject *parent) : QObject(parent) {}

QString UpdaterService::currentVersion()
{
    // Fixed at the first call, so the application version must be set before that.
    static const QString version = [] {
        const QString v = QCoreApplication::applicationVersion();
        return v.isEmpty() ? QStringLiteral("0") : v;
    }();
    return version;
}

void UpdaterService::markWhatsNewSeen()
{
    QSettings().setValue(QStringLiteral("lastSeenVersion"), currentVersion());
    // The signal goes out just when a page was actually pending.
    if (m_whatsNew) {
        m_whatsNew.reset();
        emit whatsNewChanged();
    }
}

void UpdaterService::checkForUpdates() {}

} // namespace kavrit
