/*
 * Compares one transcript reading with the session's present fields and returns what should
 * change, without touching the session. Each field has its own guards, which hold back values that
 * may be older than what the user has just done.
 */
#include "core/sessions/TelemetryApplication.h"

namespace kavrit::sessions {

TelemetryChanges telemetryChanges(const ReadingFacts &reading, const TelemetrySession &session,
                                  const std::optional<QString> &boundPath, bool typedSince, const QDateTime &now)
{
    TelemetryChanges changes;
    // Once the session holds this path as handled, further readings of the same transcript that
    // still carry the flag reset nothing.
    if (reading.didClearContext && !typedSince && boundPath != session.clearHandledTranscript) {
        changes.resetConversation = true;
        changes.clearHandledTranscript = boundPath;
    }
    if (reading.model) {
        const QString &m = *reading.model;
        // A session on "x[1m]" keeps its suffix when the reading says plain "x".
        const bool same = session.modelName == m || session.modelName == m + QStringLiteral("[1m]");
        // After a switch from A to B, a reading that still names A is ignored for two minutes; at
        // 120000 ms it counts again.
        const bool switchedAway = session.modelSwitchedAt && session.modelSwitchedAt->msecsTo(now) < 120000
            && session.modelSwitchedFrom == m;
        if (!same && !switchedAway)
            changes.modelName = m;
    }
    // While the session awaits the transcript of a cleared context, only a reading that saw the
    // clear itself may set the use.
    if (reading.contextUsed && !typedSince && (reading.didClearContext || !session.clearAwaitingTranscript)
        && session.contextUsed != reading.contextUsed)
        changes.contextUsed = reading.contextUsed;
    if (reading.contextWindow && session.reportedContextWindow != reading.contextWindow)
        changes.reportedContextWindow = reading.contextWindow;
    if (reading.phase && !session.chatEngine && !reading.didClearContext && !session.clearAwaitingTranscript
        && !typedSince)
        changes.phase = reading.phase;
    if (reading.sessionTitle && !session.claudeTitleFromOSC && session.autoTitle != *reading.sessionTitle)
        changes.autoTitle = reading.sessionTitle;
    const bool permissionSettled = !session.permissionSwitchedAt || session.permissionSwitchedAt->msecsTo(now) > 10000;
    const bool refused = session.bypassRefused && reading.permissionMode == QLatin1String("bypassPermissions");
    if (reading.permissionMode && session.permissionMode != reading.permissionMode && permissionSettled && !refused) {
        changes.permissionMode = reading.permissionMode;
        changes.bypassInCycle = *reading.permissionMode == QLatin1String("bypassPermissions");
    }
    return changes;
}

} // namespace kavrit::sessions
