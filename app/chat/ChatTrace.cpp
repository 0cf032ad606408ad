/*
 * Writes timestamped lines to a log file that is probed for on the first call and opened afresh
 * for each message.
 */
#include "app/chat/ChatTrace.h"

#include "app/platform/PosixFile.h"
#include "app/platform/UserRuntimeDir.h"

#include <QTime>

#include <atomic>
#include <mutex>
#include <unistd.h>

namespace kavrit {
namespace {

const char *const logName = "kavrit-chat.log";

// Whether the log exists is decided once per run; a missing log is never created.
bool logEnabled()
{
    static std::once_flag once;
    static bool enabled = false;
    // Threads that make the first call together wait here for one probe; its descriptor is closed
    // because only the file's existence matters.
    std::call_once(once, [] {
        const int fd = platform::UserRuntimeDir::openForAppend(QString::fromLatin1(logName), false);
        enabled = fd >= 0;
        if (fd >= 0)
            ::close(fd);
    });
    return enabled;
}

} // namespace

void chatTrace(const QString &message)
{
    if (!logEnabled())
        return;
    const int fd = platform::UserRuntimeDir::openForAppend(QString::fromLatin1(logName), false);
    // The log can vanish after the probe, and then the message is dropped.
    if (fd < 0)
        return;
    const QByteArray line =
        (QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")) + u' ' + message + u'\n').toUtf8();
    platform::writeAllAndClose(fd, line);
}

} // namespace kavrit
