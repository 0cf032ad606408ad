#include "app/shell/StartupWarmup.h"

#include "app/base/L10n.h"
#include "app/chrome/Theme.h"
#include "app/platform/FontFiles.h"

#include <QDBusConnection>
#include <QFontMetricsF>

namespace kavrit::StartupWarmup {

void beforeApplication()
{
    platform::rejectWebFontFiles();
    L10n::table(AppLanguage::en);
}

void fontDatabase()
{
    // Letters and digits: the fallbacks are kept per script.
    const QString sample = QStringLiteral("Aa 0");
    QFontMetricsF(ThemePalette::bodyFont()).horizontalAdvance(sample);
    QFontMetricsF(ThemePalette::monoFont()).horizontalAdvance(sample);
}

void sessionBus()
{
    QDBusConnection::sessionBus();
}

} // namespace kavrit::StartupWarmup
