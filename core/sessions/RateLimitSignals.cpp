/*
 * Looks for a usage-limit message in agent text and, when one is found, builds a block with its
 * line and the time the limit lifts. detect matches the message first, then gives the text from
 * there on to clockTime, and to relativeTime only when no clock time was found. The compiled
 * patterns are the only thing kept between calls.
 */
#include "core/sessions/RateLimitSignals.h"

#include <QRegularExpression>

namespace kavrit::RateLimitSignals {
namespace {

const QRegularExpression &limitMessage()
{
    static const QRegularExpression expression(
        QStringLiteral("(hit your (usage )?limit|usage limit|exhausted your|out of usage|rate limit reached"
                       "|quota exceeded)"),
        QRegularExpression::CaseInsensitiveOption);
    return expression;
}

std::optional<QDateTime> clockTime(const QString &text, const QDateTime &now)
{
    static const QRegularExpression clock(
        QStringLiteral("(?:resets?|try again|available again|reset)\\s+(?:at\\s+)?(\\d{1,2})(?::(\\d{2}))?\\s*([ap]\\.?m\\.?)?"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = clock.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    int hour = match.captured(1).toInt();
    const int minute = match.captured(2).isEmpty() ? 0 : match.captured(2).toInt();
    const QString meridiem = match.captured(3).toLower().remove(QLatin1Char('.'));
    if (meridiem.isEmpty() && match.captured(2).isEmpty())
        return std::nullopt;   // a bare number is no clock time
    if (!meridiem.isEmpty()) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        // The remainder makes 12 count as 0: 12 am is 0, 12 pm is 12 and 3 pm is 15.
        hour = hour % 12 + (meridiem == QLatin1String("pm") ? 12 : 0);
    }
    if (hour > 23 || minute > 59)
        return std::nullopt;
    const QDateTime local = now.toLocalTime();
    QDateTime at(local.date(), QTime(hour, minute));
    // Equality counts as past: "resets 3pm" read at exactly 15:00 means 15:00 tomorrow.
    if (at <= local)
        at = at.addDays(1);
    return at;
}

std::optional<QDateTime> relativeTime(const QString &text, const QDateTime &now)
{
    static const QRegularExpression relative(
        QStringLiteral("(?:resets?|try again)\\s+in\\s+(?:(\\d+)\\s*h(?:ours?|rs?)?)?\\s*(?:(\\d+)\\s*m(?:in(?:utes?)?)?)?"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = relative.match(text);
    // Both amounts are optional in the pattern, so "resets in a while" matches too; without this
    // test it would give `now` as the reset time.
    if (!match.hasMatch() || (match.captured(1).isEmpty() && match.captured(2).isEmpty()))
        return std::nullopt;
    // A missing amount converts to 0: "2h 10m" gives 7200 + 600 = 7800 seconds, "10m" alone 600.
    const qint64 seconds = match.captured(1).toLongLong() * 3600 + match.captured(2).toLongLong() * 60;
    return now.addSecs(seconds);
}

} // namespace

std::optional<RateLimitBlock> detect(const QString &text, SessionKind provider, const QDateTime &now)
{
    const QRegularExpressionMatch found = limitMessage().match(text);
    if (!found.hasMatch())
        return std::nullopt;
    RateLimitBlock block;
    // On the first line lastIndexOf gives -1, which makes the start 0.
    block.provider = provider;
    // The line the message stands on, as the agent wrote it.
    const qsizetype start = text.lastIndexOf(QLatin1Char('\n'), found.capturedStart()) + 1;
    qsizetype end = text.indexOf(QLatin1Char('\n'), found.capturedEnd());
    if (end < 0)
        end = text.size();
    block.rawMessage = text.mid(start, end - start).trimmed();
    // Begins at the message, so a time named before it is ignored, but runs past its line, so a
    // time on a later line still counts.
    const QString rest = text.mid(found.capturedStart());
    block.resumeAt = clockTime(rest, now);
    if (!block.resumeAt)
        block.resumeAt = relativeTime(rest, now);
    block.confidence = block.resumeAt ? RateLimitBlock::Confidence::certain : RateLimitBlock::Confidence::likely;
    return block;
}

} // namespace kavrit::RateLimitSignals
