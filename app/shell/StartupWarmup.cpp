/*
 * Does slow start-up work ahead of its first use. The functions return nothing: what they leave
 * behind is state kept by Qt, the platform layer or L10n, which later calls find ready.
 */
#include "app/shell/StartupWarmup.h"

#include "app/base/FirstFrame.h"
#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/platform/FontFiles.h"
#include "app/platform/OwnFolders.h"
#include "app/platform/SymbolGlyphs.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFontMetricsF>
#include <QThreadPool>

namespace kavrit::StartupWarmup {

void beforeApplication()
{
    platform::rejectWebFontFiles();
    // Called only for its side effect: a function-local static is built once, whichever thread
    // gets there first.
    L10n::table(AppLanguage::en);
}

void fontDatabase()
{
    // Letters and digits: the fallbacks are kept per script.
    const QString sample = QStringLiteral("Aa 0");
    // The width is discarded; measuring is what makes Qt load the font and resolve its fallbacks.
    QFontMetricsF(ThemePalette::bodyFont()).horizontalAdvance(sample);
    QFontMetricsF(ThemePalette::monoFont()).horizontalAdvance(sample);
}

void sessionBus()
{
    QDBusConnection::sessionBus();
}

void firstFrameGlyphs(std::stop_token stop, const QString &list)
{
    platform::SymbolGlyphs::prepareListed(list, stop);
}

void noteFirstFrameGlyphs()
{
    platform::SymbolGlyphs::startNoting();
    FirstFrame::after(QCoreApplication::instance(), [] {
        platform::SymbolGlyphs::saveNoted(platform::SymbolGlyphs::firstFrameList());
    });
}

void sweepLeftovers(QThreadPool &pool, const QStringList &ownFolders, const QString &data, qint64 started)
{
    // Captured by value, because the task may run after the caller's arguments are gone.
    pool.start([ownFolders, data, started] {
        platform::OwnFolders::removeCutShortSaves(data, started);
        for (const QString &folder : ownFolders)
            platform::OwnFolders::narrow(folder);
    });
}

} // namespace kavrit::StartupWarmup
