#pragma once

#include <QtGlobal>

namespace kavrit::ContextWindowBudget {

enum class Provider { claude, codex };

// The fraction of the usable context window in use, 0 ... 1. Claude keeps a fifth of the
// window back; Codex spends a fixed 12,000-token baseline on every turn.
double usedFraction(qint64 usedTokens, qint64 reportedWindow, Provider provider);

} // namespace kavrit::ContextWindowBudget
