#pragma once

#include "core/sessions/SessionValues.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kavrit::sessions {

// What a transcript reading says about a live agent.
using ReadingFacts = kavrit::TranscriptReading;

// The session's fields a reading may change, as they stand.
struct TelemetrySession {
    std::optional<QString> modelName;
    std::optional<qint64> contextUsed;
    std::optional<qint64> reportedContextWindow;
    std::optional<QString> permissionMode;
    std::optional<QDateTime> modelSwitchedAt;
    std::optional<QString> modelSwitchedFrom;
    std::optional<QDateTime> permissionSwitchedAt;
    std::optional<QString> clearHandledTranscript;
    bool clearAwaitingTranscript = false;
    bool claudeTitleFromOSC = false;
    QString autoTitle;
    bool chatEngine = false;   // a chat surface never takes its phase from the transcript
    // The user has not given this chat bypass (its warning unanswered, or answered No): an
    // older run's bypass in its transcript does not put it back.
    bool bypassRefused = false;
};

// The changes one reading makes; every field is set only when its value changes.
struct TelemetryChanges {
    bool resetConversation = false;                 // a cleared context not handled for this file yet
    std::optional<QString> clearHandledTranscript;  // with resetConversation
    std::optional<QString> modelName;
    std::optional<qint64> contextUsed;
    std::optional<qint64> reportedContextWindow;
    std::optional<AgentPhase> phase;                // apply through the status bookkeeping
    std::optional<QString> autoTitle;               // also ask for an AI title and call onChange
    std::optional<QString> permissionMode;
    bool bypassInCycle = false;                     // the new mode is "bypassPermissions"
};

// `boundPath`: the transcript read; `typedSince`: the user typed while the read ran, so its
// cleared-context flag, context use and phase may be older than the screen.
TelemetryChanges telemetryChanges(const ReadingFacts &reading, const TelemetrySession &session,
                                  const std::optional<QString> &boundPath, bool typedSince, const QDateTime &now);

} // namespace kavrit::sessions
