#pragma once

#include <QByteArrayView>
#include <QStringView>

// The agent sessions the program starts on its worker pipeline, the orchestrator's (planners,
// critic, judge, contracts, workers, reviewers, replanning, lessons) and the habits' skill
// drafts, are no conversations of the user: they open with fixed texts of RevozevPrompts and
// SkillDraft that nobody types. History, Shipped and the habits tell them by the session's
// first prompt.
namespace kavrit::RevozevSessionMarks {

// Whether a prompt is one the program sends (the orchestrator's or a skill draft's).
bool isOrchestratorPrompt(QStringView prompt);
// The same for the raw bytes of a transcript line that holds the prompt as a JSON string:
// the fixed texts have no character JSON escapes, so they stand in the line as they are.
bool lineHoldsOrchestratorPrompt(QByteArrayView line);

} // namespace kavrit::RevozevSessionMarks
