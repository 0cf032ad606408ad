/*
 * Appends time-stamped lines to a debug log that takes effect only if the file was there
 * beforehand. Both tracing functions pass a gate that probes the file once per run, so a log
 * created after the first trace stays unused until the next start. Session lines are formatted as
 * plain text and then take the same path as any other message.
 */
#include "app/services/chat/ChatTrace.h"

#include "app/platform/PosixFile.h"
#include "app/platform/UserRuntimeDir.h"

#include <QFileInfo>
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
    // The first caller probes by opening and closing the file; later callers, on any thread, reuse
    // that answer.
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
    // The file is opened anew for each line, so a log deleted during the run drops its messages
    // here.
    if (fd < 0)
        return;
    const QByteArray line =
        (QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")) + u' ' + message + u'\n').toUtf8();
    platform::writeAllAndClose(fd, line);
}

QString chatTraceSessionLine(const ChatTraceSession &session, const QString &event, const QString &extra)
{
    // Only the file name is logged, without its folders.
    const QString bound = session.boundFile ? QFileInfo(*session.boundFile).fileName() : QStringLiteral("nil");
    // An id starting 3f2a9c01-77de gives "[3F2A9C01] ".
    return u'[' + session.id.toString(QUuid::WithoutBraces).toUpper().left(8) + QLatin1String("] ") + event
           + QLatin1String(" kind=") + session.kind + QLatin1String(" bound=") + bound + QLatin1String(" rev=")
           + QString::number(session.transcriptRevision) + QLatin1String(" status=") + session.status
           + QLatin1String(" queued=") + (session.promptIsQueued ? QLatin1String("true") : QLatin1String("false"))
           + QLatin1String(" pending=") + QString::number(session.pendingPrompts) + u' ' + extra;
}

void chatTraceSession(const ChatTraceSession &session, const QString &event, const QString &extra)
{
    // Checked here as well, so that no line is formatted while the log is off.
    if (!logEnabled())
        return;
    chatTrace(chatTraceSessionLine(session, event, extra));
}

} // namespace kavrit
