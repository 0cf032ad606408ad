/*
 * Measures how late a one-second timer fires on the GUI thread and logs the long delays. The timer
 * pointer doubles as the running flag, so a second start does nothing.
 */
#include "app/diagnostics/DiagWatcher.h"

#include "app/platform/PosixFile.h"
#include "app/platform/UserRuntimeDir.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <unistd.h>

namespace kavrit::DiagWatcher {
namespace {

QTimer *timer = nullptr;
QDateTime lastTick;

void appendLine(const QString &line)
{
    const int fd = platform::UserRuntimeDir::openForAppend(QStringLiteral("kavrit-diag.log"), true);
    // A log that cannot be opened just loses the line.
    if (fd < 0)
        return;
    const QByteArray bytes = (line + u'\n').toUtf8();
    platform::writeAllAndClose(fd, bytes);
}

} // namespace

bool isRunning()
{
    return timer != nullptr;
}

void start()
{
    if (qEnvironmentVariable("ZQ_DIAG") != QLatin1String("1") || timer || !QCoreApplication::instance())
        return;
    appendLine(QStringLiteral("=== DiagWatcher démarré ") + QDateTime::currentDateTime().toString(Qt::ISODate)
               + QStringLiteral(" ==="));
    timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(1000);
    lastTick = QDateTime::currentDateTimeUtc();
    QObject::connect(timer, &QTimer::timeout, [] {
        // A tick that comes late means the GUI thread was blocked that long.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // A tick 1700 ms after the last is 700 ms late and gets logged; one after 1400 ms is 400
        // late and is not.
        const qint64 late = lastTick.msecsTo(now) - 1000;
        if (late > 500)
            appendLine(QStringLiteral("stall %1 ms at %2").arg(late).arg(now.toString(Qt::ISODateWithMs)));
        // Updated on every tick, so one stall is not counted again in the next interval.
        lastTick = now;
    });
    timer->start();
}

} // namespace kavrit::DiagWatcher
