#pragma once

#include "core/shell/SessionModels.h"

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
enum class AgentPhase { running, awaitingApproval, turnEnded };

// One-line form of a text cut to `limit` characters with "…": line feeds and tabs become
// spaces, runs of spaces collapse, a cut goes back to a space in the second half.
QString squeeze(const QString &text, int limit);

// White space trimmed from both ends, line breaks kept.
QString trimBlanks(const QString &text);

// Spaces and tabs trimmed from both ends.
QString trimSpacesTabs(QStringView text);

// Number of user-perceived characters.
int graphemeCount(const QString &text);
// The first `count` user-perceived characters.
QString graphemePrefix(const QString &text, int count);

} // namespace kavrit::sessions
