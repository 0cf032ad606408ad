#pragma once

#include "core/sessions/SessionValues.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace kavrit::sessions {

// The title a session shows: the first non-empty of the user's, the AI's and the automatic
// title, then the preset's name, then the kind's name. A title of blanks counts as set.
QString displayTitle(const QString &userTitle, const QString &aiTitle, const QString &autoTitle,
                     const std::optional<QString> &presetName, const QString &kindDisplayName);

// Context windows in tokens, by model identifier, from the agents' model catalogues. The agent
// configuration service replaces the table whole; read and written on the GUI thread only.
using ContextLimits = QMap<QString, qint64>;
ContextLimits &catalogContextLimits();

// The window assumed for a model: 200,000 without a name; an exact key of the table; the longest
// key the name starts with; else by name ("[1m]", "fable", "mythos": 1,000,000; "codex", "gpt":
// 400,000; otherwise 200,000).
qint64 modelContextWindow(const std::optional<QString> &model, const ContextLimits &limits);
qint64 modelContextWindow(const std::optional<QString> &model);

// The reported window when known, else the model's.
qint64 contextWindow(const std::optional<qint64> &reported, const std::optional<QString> &model,
                     const ContextLimits &limits);
// 0 below 1; Claude may use 80 % of it, the other kinds the whole window.
qint64 usableContextLimit(SessionKind kind, qint64 window);

// The status a child's exit gives: a wait status of 256 or more is shifted right by 8; 0 (or no
// code) is done, anything else failed with the code.
SessionStatus exitStatus(const std::optional<qint32> &reportedCode);

// The signals a session's process groups get for `signal`: SIGTERM is followed by SIGCONT so
// that a stopped job wakes up to die.
QList<int> processGroupSignals(int signal);
// Process group ids below 2 (none, init's) are never recorded or signalled.
bool isSignallableGroup(qint64 group);

// The agent's own conversation id from its transcript's file name (claude: the name; codex: its
// last 36 characters; gemini is read from the file's first line by the caller).
std::optional<QString> resumeIDFromTranscript(SessionKind kind, const QString &transcriptPath);

// Signature of a transcript's sub-agent folder (the path without its extension + "subagents"):
// the number of entries, then × 31 + the size of every ".jsonl" entry, wrapping; 0 when the
// folder cannot be listed.
quint64 subagentSignature(const QString &transcriptPath);

} // namespace kavrit::sessions
