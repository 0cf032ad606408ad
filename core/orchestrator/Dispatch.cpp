/*
 * Turns pasted text into prompts and works out how many queued ones may start. Both functions keep
 * no state, so the caller holds the queue and its counts.
 */
#include "core/orchestrator/Dispatch.h"

#include <algorithm>

namespace kavrit::Dispatch {

namespace {

QStringView trimmed(QStringView text)
{
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t'))
        text = text.mid(1);
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
    return text;
}

} // namespace

QStringList parse(const QString &text)
{
    QStringList prompts;
    for (QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts)) {
        QStringView piece = trimmed(line);
        // Tested before the prefixes, since "- " would also match "- [x] done" and queue it as
        // "[x] done".
        if (piece.startsWith(u"- [x]") || piece.startsWith(u"- [X]"))
            continue;
        // The longest prefix comes first, and only one is taken off: "- [ ] fix" gives "fix", not
        // "[ ] fix".
        for (QStringView prefix : {QStringView(u"- [ ]"), QStringView(u"- "), QStringView(u"* ")}) {
            if (piece.startsWith(prefix)) {
                piece = trimmed(piece.mid(prefix.size()));
                break;
            }
        }
        if (!piece.isEmpty())
            prompts.append(piece.toString());
    }
    return prompts;
}

qint64 launchable(qint64 queued, qint64 running, qint64 maxConcurrent, std::optional<double> quotaRemaining)
{
    if (queued < 1)
        return 0;
    if (quotaRemaining && *quotaRemaining < 0.1)
        return 0;
    if (quotaRemaining && *quotaRemaining < 0.25)
        return running == 0 ? 1 : 0;
    // With 3 running and a limit of 2 the difference is -1, which becomes 0.
    return std::max<qint64>(0, std::min(maxConcurrent - running, queued));
}

} // namespace kavrit::Dispatch
