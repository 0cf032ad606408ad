/*
 * Keeps sent prompts as a list and steps through it without holding state: the caller carries the
 * list and the index from call to call.
 */
#include "core/transcripts/PromptHistory.h"

#include "core/transcripts/TranscriptText.h"

namespace kavrit {
namespace T = TranscriptText;

QStringList PromptHistory::pushing(const QString &text, const QStringList &history)
{
    const QString trimmed = T::trimmedWhite(text);
    if (trimmed.isEmpty() || T::characterCount(trimmed) > maxLength)
        return history;
    QStringList out = history;
    // Removing equal entries before the prepend moves a repeated prompt to the front instead of
    // storing it twice.
    out.removeAll(trimmed);
    out.prepend(trimmed);
    while (out.size() > cap)
        out.removeLast();
    return out;
}

// nullopt means there is nowhere to move. With two prompts, up goes from no index to 0, then 1,
// then nullopt; down from 0 gives empty text and no index, which leaves the history.
std::optional<PromptHistory::Recall> PromptHistory::recall(const QStringList &history, std::optional<int> index, bool up)
{
    if (history.isEmpty())
        return std::nullopt;
    if (up) {
        const int next = index ? *index + 1 : 0;
        if (next >= history.size())
            return std::nullopt;
        return Recall{next, history.at(next)};
    }
    if (!index)
        return std::nullopt;
    const int next = *index - 1;
    if (next < 0)
        return Recall{std::nullopt, QString()};
    return Recall{next, history.at(next)};
}

} // namespace kavrit
