/*
 * Counts days of use in the local settings, checking once at scheduling and again on each
 * activation.
 */
#include "app/diagnostics/DailyPing.h"

#include "app/store/AppStore.h"

#include <QDate>
#include <QGuiApplication>
#include <QSettings>

namespace kavrit {
namespace {

void pingOncePerDay()
{
    QSettings settings;
    const QDate today = QDate::currentDate();
    // A missing entry reads as an invalid date, so the first run passes and raises the count from
    // 0 to 1.
    if (settings.value(QStringLiteral("usage.lastPing")).toDate() == today)
        return;
    settings.setValue(QStringLiteral("usage.lastPing"), today);
    settings.setValue(QStringLiteral("usage.pingDays"), settings.value(QStringLiteral("usage.pingDays")).toLongLong() + 1);
}

} // namespace

void scheduleDailyPing(AppStore &store)
{
    static bool scheduled = false;
    if (scheduled)
        return;
    scheduled = true;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QObject::connect(app, &QGuiApplication::applicationStateChanged, &store, [](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                pingOncePerDay();
        });
    pingOncePerDay();
}

} // namespace kavrit
