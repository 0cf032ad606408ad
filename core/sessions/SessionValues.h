#pragma once

#include "core/shell/SessionModels.h"
#include "core/transcripts/TranscriptReading.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace kavrit::sessions {

using kavrit::SessionKind;
using kavrit::SessionStatus;

// claude, codex, gemini and custom agents.
inline bool isAgent(SessionKind kind) { return SessionKinds::isAgent(kind); }
// claude, codex and gemini.
inline bool isBuiltInAgent(SessionKind kind) { return SessionKinds::isBuiltInAgent(kind); }

// What an agent is doing, as its hook events or transcript tell; optional where unknown.
using kavrit::AgentPhase;

// White space trimmed from both ends, line breaks kept.
QString trimBlanks(const QString &text);

// Spaces and tabs trimmed from both ends.
QString trimSpacesTabs(QStringView text);

// Number of user-perceived characters.
int graphemeCount(const QString &text);

} // namespace kavrit::sessions
