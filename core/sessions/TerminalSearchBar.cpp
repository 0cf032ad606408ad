/*
 * Turns the find bar's query and match counts into its label and the enabled state of its step
 * buttons; an empty query outranks any count.
 */
#include "core/sessions/TerminalSearchBar.h"

namespace kavrit::sessions::TerminalSearchBar {

QString matchLabel(const QString &query, int matchIndex, int matchTotal, const QString &noMatches)
{
    if (query.isEmpty())
        return {};
    if (matchTotal == 0)
        return noMatches;
    return QString::number(matchIndex) + QLatin1Char('/') + QString::number(matchTotal);
}

bool canStep(const QString &query, int matchTotal)
{
    return !query.isEmpty() && matchTotal != 0;
}

} // namespace kavrit::sessions::TerminalSearchBar
