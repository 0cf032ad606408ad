#pragma once

#include <QString>

namespace kavrit::sessions {

// What the terminal's find bar shows for the terminal view's match summary.
namespace TerminalSearchBar {
constexpr int kMatchLimit = 1000;
// "3/17"; empty while there is no query; `noMatches` (the localised "0 results") without a match.
QString matchLabel(const QString &query, int matchIndex, int matchTotal, const QString &noMatches);
// The step buttons work only while there are matches; Return always asks for the next one.
bool canStep(const QString &query, int matchTotal);
} // namespace TerminalSearchBar

} // namespace kavrit::sessions
