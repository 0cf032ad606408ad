#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace kavrit {

// Appends "HH:mm:ss.SSS <message>" to the chat debug log, but only when that log already
// exists (checked once per run); never creates it. The log lives in the per-user runtime
// folder as "kavrit-chat.log".
void chatTrace(const QString &message);

// What a session line of the chat debug log tells about a session's chat state.
struct ChatTraceSession {
    QUuid id;
    QString kind;                       // the session kind's raw name
    std::optional<QString> boundFile;   // the transcript the telemetry follows
    int transcriptRevision = 0;
    QString status;                     // "working", "failed(1)"
    bool promptIsQueued = false;
    int pendingPrompts = 0;

    bool operator==(const ChatTraceSession &) const = default;
};

// "[ABCDEF12] event kind=… bound=… rev=… status=… queued=… pending=… extra", without
// the time stamp.
QString chatTraceSessionLine(const ChatTraceSession &session, const QString &event, const QString &extra);
void chatTraceSession(const ChatTraceSession &session, const QString &event, const QString &extra);

} // namespace kavrit
