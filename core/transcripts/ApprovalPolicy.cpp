/*
 * Turns the user's answer to an agent's request into the characters to type, tells whether the
 * request may still be answered, and shortens request text for display. The functions hold no
 * state; `summarize` relies on `squeeze` for both of its texts.
 */
#include "core/transcripts/ApprovalPolicy.h"

#include "core/transcripts/TranscriptText.h"

namespace kavrit::ApprovalPolicy {

QString toRaw(Decision decision)
{
    return decision == Decision::approve ? QStringLiteral("approve") : QStringLiteral("deny");
}

std::optional<Decision> decisionFromRaw(const QString &raw)
{
    if (raw == QLatin1String("approve"))
        return Decision::approve;
    if (raw == QLatin1String("deny"))
        return Decision::deny;
    return std::nullopt;
}

QString keystrokes(Decision decision)
{
    return decision == Decision::approve ? QStringLiteral("\r") : QStringLiteral("\x1b");
}

std::optional<QString> keystrokes(const Response &response)
{
    switch (response.value) {
    case Response::Case::option:
        // Only one digit can be typed, so option 0 gives "1", option 8 gives "9", and -1 or 9
        // gives nothing.
        if (response.option < 0 || response.option > 8)
            return std::nullopt;
        return QString(QChar(u'1' + response.option));
    case Response::Case::text: {
        // Blank text must not go out: it would leave a bare Return, which is the keystroke for
        // approve.
        const QString trimmed = TranscriptText::trimmedWhite(response.text);
        if (trimmed.isEmpty())
            return std::nullopt;
        return trimmed + u'\r';
    }
    case Response::Case::approve: return QStringLiteral("\r");
    case Response::Case::deny: return QStringLiteral("\x1b");
    }
    return std::nullopt;
}

bool canAct(const QDateTime &emittedAt, const QDateTime &now, bool stillWaiting, bool alreadyAnswered)
{
    if (!stillWaiting || alreadyAnswered)
        return false;
    // A request dated later than `now` is refused too. An age of exactly 900 seconds still passes,
    // 900.001 does not.
    const double elapsed = static_cast<double>(emittedAt.msecsTo(now)) / 1000.0;
    return elapsed >= 0 && elapsed <= staleAfter;
}

Request summarize(const QString &toolName, const QString &detail)
{
    return Request{Request::Kind::approval, squeeze(toolName, 80), squeeze(detail, detailLimit), {}, {}, {}};
}

QString squeeze(QStringView text, int limit)
{
    QString spaced = text.toString();
    spaced.replace(u'\n', u' ');
    spaced.replace(u'\t', u' ');
    const QString joined = spaced.split(u' ', Qt::SkipEmptyParts).join(u' ');
    // Below 2 there is no room for a character and the ellipsis, so the limit is not applied.
    if (limit < 2)
        return joined;
    bool cut = false;
    qsizetype len = TranscriptText::characterPrefix(joined, limit, &cut);
    if (!cut)
        return joined;
    len = TranscriptText::characterPrefix(joined, limit - 1);
    QStringView prefix = QStringView(joined).left(len);
    for (qsizetype i = prefix.size() - 1; i >= 0; --i) {
        if (prefix.at(i).isSpace()) {
            // The cut moves back to the last space only if at least half the limit remains. "run
            // abcdefghijkl" at limit 10 has its space after 3 characters, fewer than 5, so it is
            // cut inside the word: "run abcde…".
            if (TranscriptText::characterCount(prefix.left(i)) >= limit / 2)
                prefix = prefix.left(i);
            break;
        }
    }
    return prefix.toString() + QChar(0x2026);
}

} // namespace kavrit::ApprovalPolicy
