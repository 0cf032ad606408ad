#pragma once

#include <QtGlobal>

namespace kavrit::ContextWindowBudget {

enum class Provider { claude, codex };

// Tokens a Codex context spends on its fixed baseline before any conversation.
constexpr qint64 codexBaselineTokens = 12000;

// The usable part of a reported window: Claude keeps a fifth back, Codex uses all of it.
qint64 usableLimit(qint64 reportedWindow, Provider provider);

// The fraction of the usable context window in use, 0 ... 1.
double usedFraction(qint64 usedTokens, qint64 reportedWindow, Provider provider);

} // namespace kavrit::ContextWindowBudget
