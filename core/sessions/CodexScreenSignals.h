#pragma once

#include "core/transcripts/ApprovalPolicy.h"

#include <QString>

#include <optional>

namespace kavrit::sessions {

// The approval dialogs and numbered questions the Codex CLI draws. The session passes its last
// 80 screen rows joined with line feeds; the lowest dialog wins.
namespace CodexNotificationSignals {
std::optional<ApprovalPolicy::Request> request(const QString &screenText);
} // namespace CodexNotificationSignals

namespace CodexSignals {
// The terminal title holds "Action Required" (case-sensitive).
bool isActionRequired(const QString &title);
} // namespace CodexSignals

} // namespace kavrit::sessions
