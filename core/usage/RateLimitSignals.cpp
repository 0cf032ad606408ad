/*
 * Finds out from terminal text or transcript lines whether an agent is stopped by a rate limit,
 * and when it may go on. Both detect() overloads walk back from the newest line and stop at the
 * first hit: one strips escapes and matches phrases at the start of a line, the other gathers
 * fields of a JSON record into an Envelope and weighs them. Both can read a time out of words
 * through resumeTime(), which tries its readers in a fixed order. resumeDate() and
 * shouldAutoResume() then turn a block into a moment and a yes or no.
 */
#include "core/usage/RateLimitSignals.h"

#include "core/usage/QuotaParsers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

#include <array>
#include <cmath>

namespace kavrit {

namespace {

using Confidence = RateLimitBlock::Confidence;
using Provider = RateLimitBlock::Provider;

// The phrase tables are compared with lowercased text, so an entry with a capital letter would not
// match.
const std::array<QLatin1StringView, 14> certainPhrases{
    QLatin1StringView("you've hit your usage limit"), QLatin1StringView("you have hit your usage limit"),
    QLatin1StringView("you've reached your usage limit"), QLatin1StringView("you're out of usage credits"),
    QLatin1StringView("you are out of usage credits"), QLatin1StringView("you're out of extra usage"),
    QLatin1StringView("your org is out of usage"), QLatin1StringView("your usage allocation has been disabled"),
    QLatin1StringView("your group's usage limit is set to $0"), QLatin1StringView("usage limit reached"),
    QLatin1StringView("claude usage limit reached"), QLatin1StringView("claude ai usage limit reached"),
    QLatin1StringView("you have exhausted your daily quota"), QLatin1StringView("you've exhausted your daily quota"),
};
// These yield `likely`, for which shouldAutoResume() grants a single attempt.
const std::array<QLatin1StringView, 7> likelyPhrases{
    QLatin1StringView("rate limit reached"), QLatin1StringView("rate limit exceeded"),
    QLatin1StringView("fast limit reached"), QLatin1StringView("too many requests"),
    QLatin1StringView("429 too many requests"), QLatin1StringView("quota exceeded"),
    QLatin1StringView("resource_exhausted"),
};
// Half a phrase: classifyLead() also wants "limit" or "quota" in the words that follow.
const std::array<QLatin1StringView, 4> reachPrefixes{
    QLatin1StringView("you've hit your "), QLatin1StringView("you have hit your "),
    QLatin1StringView("you've reached your "), QLatin1StringView("you have reached your "),
};
// One of these anywhere in a line rejects it, even when it opens with a certain phrase.
const std::array<QLatin1StringView, 9> exclusions{
    QLatin1StringView("grace window"), QLatin1StringView("for host"), QLatin1StringView("e.g."),
    QLatin1StringView("for example"), QLatin1StringView("example:"), QLatin1StringView("documentation"),
    QLatin1StringView("docs/"), QLatin1StringView("--help"), QLatin1StringView("man page"),
};
const std::array<QLatin1StringView, 9> errorPrefixes{
    QLatin1StringView("api error:"), QLatin1StringView("api error"), QLatin1StringView("stream error:"),
    QLatin1StringView("stream error"), QLatin1StringView("request failed:"), QLatin1StringView("rate_limit_error:"),
    QLatin1StringView("error:"), QLatin1StringView("429:"), QLatin1StringView("429"),
};
// The site Codex's limit messages point to.
const QLatin1StringView codexHost("chatgpt.com");

// Bullets, crosses, box lines and prompt arrows that a terminal program draws before its text.
// cleanLine() takes them off the start of a line, since the phrases are matched from the first
// character.
const QSet<char32_t> &decorations()
{
    static const QSet<char32_t> set{0x25CF, 0x23FA, 0x23BF, 0x25CB, 0x2733, 0x2717, 0x2718, 0x2716, 0x26A0,
                                    0x26D4, 0x00D7, 0x2022, 0x00B7, 0x2502, 0x2503, 0x258C, 0x258E, 0x258F,
                                    0x2514, 0x251C, 0x2500, 0x256D, 0x2570, 0x276F, 0x203A, 0x00BB};
    return set;
}

template <size_t N>
bool containsAny(const QString &text, const std::array<QLatin1StringView, N> &list)
{
    for (const QLatin1StringView &item : list)
        if (text.contains(item))
            return true;
    return false;
}

template <size_t N>
bool startsWithAny(const QString &text, const std::array<QLatin1StringView, N> &list)
{
    for (const QLatin1StringView &item : list)
        if (text.startsWith(item))
            return true;
    return false;
}

// Trims and makes each run of white space one blank, so the phrases match however the line was
// spaced.
QString collapse(const QString &text)
{
    return text.simplified();
}

// Escape sequences and control bytes out; tabs become blanks, line feeds stay.
QString stripEscapes(const QString &text)
{
    // A state machine over bytes that writes only in the normal state. A colour code such as ESC [
    // 3 1 m goes through escape and csi and leaves nothing, and a sequence cut off at the end of
    // the text leaves nothing either.
    enum class State { normal, escape, csi, string, stringEscape };
    const QByteArray in = text.toUtf8();
    // Written through a pointer: a call per byte was most of the time over a 64 KiB chunk.
    QByteArray out(in.size(), Qt::Uninitialized);
    // Each input byte writes at most one byte, so a buffer of the input's size is enough for this
    // pointer.
    char *write = out.data();
    State state = State::normal;
    // The bytes that after ESC open the DCS, SOS, OSC, PM and APC strings. Their payload, a window
    // title for example, must not reach the phrase matching.
    const auto opensString = [](unsigned char c) { return c == 'P' || c == 'X' || c == ']' || c == '^' || c == '_'; };
    for (const char raw : in) {
        const auto c = static_cast<unsigned char>(raw);
        switch (state) {
        // Carriage returns and other control bytes match no branch and are dropped. Bytes from
        // 0x80 up are copied, which keeps UTF-8 characters whole.
        case State::normal:
            if (c == 0x09)
                *write++ = ' ';
            else if (c == 0x0A)
                *write++ = '\n';
            else if (c == 0x1B)
                state = State::escape;
            else if (c >= 0x20 && c != 0x7F)
                *write++ = raw;
            break;
        case State::escape:
            // Intermediate bytes 0x20 to 0x2F stay in this state until the final byte, so ESC ( B
            // disappears whole and no stray "B" is left in front of the text.
            if (opensString(c))
                state = State::string;
            else if (c == '[')
                state = State::csi;
            else if (c >= 0x20 && c <= 0x2F)
                state = State::escape;
            else
                state = State::normal;
            break;
        case State::csi:
            if (c >= 0x40 && c <= 0x7E)
                state = State::normal;
            break;
        case State::string:
            if (c == 0x07)
                state = State::normal;
            else if (c == 0x1B)
                state = State::stringEscape;
            break;
        case State::stringEscape:
            state = opensString(c) ? State::string : c == '[' ? State::csi : State::normal;
            break;
        }
    }
    return QString::fromUtf8(out.constData(), write - out.constData());
}

// The last `count` user-perceived characters of `text`, or none when it has fewer.
std::optional<QString> lastGraphemesOf(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    // Reaching position 0 counts as too short, even with exactly `count` characters;
    // lastGraphemes() then returns the whole text, which is the same string.
    for (int i = 0; i < count; ++i)
        if (finder.toPreviousBoundary() <= 0)
            return std::nullopt;
    return text.mid(finder.position());
}

// The last `count` user-perceived characters. A line feed always ends a character and no rule
// looks back across one, so the search may start behind a line feed well before the end
// instead of over the whole text; only when that part is too short is the whole searched.
QString lastGraphemes(const QString &text, int count)
{
    // For 8000 characters the line feed is sought from 10000 UTF-16 units before the end. The
    // spare quarter leaves room for characters made of several units; when it is not enough, the
    // search over the whole text follows.
    const qsizetype from = text.size() - qsizetype(count) - qsizetype(count) / 4;
    if (from > 0)
        if (const qsizetype feed = text.lastIndexOf(u'\n', from); feed >= 0)
            if (auto tail = lastGraphemesOf(text.sliced(feed + 1), count))
                return *tail;
    return lastGraphemesOf(text, count).value_or(text);
}

// Case is kept, because the result also serves as the block's message; classifyLine() lowers its
// own copy.
QString cleanLine(const QString &line)
{
    qsizetype start = 0;
    while (start < line.size()) {
        // A surrogate pair is read as one code point and stepped over by two units, so that the
        // set may hold signs above 0xFFFF.
        const char32_t c = line.at(start).isHighSurrogate() && start + 1 < line.size()
                               ? QChar::surrogateToUcs4(line.at(start), line.at(start + 1))
                               : line.at(start).unicode();
        if (c == U' ' || decorations().contains(c))
            start += c > 0xFFFF ? 2 : 1;
        else
            break;
    }
    return collapse(line.mid(start));
}

// None means no prefix was there, which is not the same as an empty text: "error:" alone gives an
// empty string. Blanks, colons and dashes after the prefix go too, so "429 - quota exceeded"
// becomes "quota exceeded".
std::optional<QString> dropErrorPrefix(const QString &text)
{
    for (const QLatin1StringView &prefix : errorPrefixes) {
        if (!text.startsWith(prefix))
            continue;
        qsizetype at = prefix.size();
        while (at < text.size() && (text[at] == u' ' || text[at] == u':' || text[at] == u'-'))
            ++at;
        return text.mid(at);
    }
    return std::nullopt;
}

// Looks at the start of the text only, so a phrase quoted in the middle of a sentence is no hit.
// Certain wording is tried before likely wording.
std::optional<Confidence> classifyLead(const QString &text)
{
    if (startsWithAny(text, certainPhrases))
        return Confidence::certain;
    for (const QLatin1StringView &prefix : reachPrefixes) {
        if (!text.startsWith(prefix))
            continue;
        QString rest = text.mid(prefix.size());
        // Keeps the first clause, so the word must belong to what was hit. "you've hit your weekly
        // limit · resets 3pm" leaves "weekly limit" and counts; "you've hit your stride, no limit"
        // leaves "stride" and does not.
        const qsizetype cut = rest.indexOf(QRegularExpression(QStringLiteral("[\u00b7.,]")));
        if (cut >= 0)
            rest.truncate(cut);
        if (rest.contains(QLatin1String("limit")) || rest.contains(QLatin1String("quota")))
            return Confidence::certain;
    }
    if (startsWithAny(text, likelyPhrases))
        return Confidence::likely;
    return std::nullopt;
}

// Order matters: decorations go first, then case, then questions and excluded words reject the
// line, and error prefixes are dropped last so that the phrase stands at the start.
std::optional<Confidence> classifyLine(const QString &line)
{
    QString text = cleanLine(line);
    if (text.isEmpty())
        return std::nullopt;
    text = text.toLower();
    if (text.endsWith(u'?') || containsAny(text, exclusions))
        return std::nullopt;
    bool dropped = false;
    // Prefixes come nested. "stream error: api error: 429 too many requests" takes three rounds to
    // become "too many requests".
    for (int i = 0; i < 3; ++i) {
        const std::optional<QString> rest = dropErrorPrefix(text);
        if (!rest)
            break;
        text = *rest;
        dropped = true;
    }
    if (const auto lead = classifyLead(text))
        return lead;
    // Covers an error printed as raw JSON, such as: api error: 429 {"type":"rate_limit_error"}.
    // The dropped prefix is required, so a line that merely mentions the name is no hit.
    if (dropped && text.contains(QLatin1String("rate_limit_error")))
        return Confidence::certain;
    return std::nullopt;
}

Provider providerHint(const QString &text)
{
    const QString lower = text.toLower();
    // The first match wins, so the order is part of the rule. "You've hit your usage limit" stands
    // last: with "opus" in the text the answer is Claude, and without any of the words above it is
    // Codex.
    const std::pair<QLatin1StringView, Provider> rules[] = {
        {QLatin1StringView("codex"), Provider::codex},
        {codexHost, Provider::codex},
        {QLatin1StringView("gemini"), Provider::gemini},
        {QLatin1StringView("daily quota"), Provider::gemini},
        {QLatin1StringView("ai studio"), Provider::gemini},
        {QLatin1StringView("resource_exhausted"), Provider::gemini},
        {QLatin1StringView("claude"), Provider::claude},
        {QLatin1StringView("usage credits"), Provider::claude},
        {QLatin1StringView("session limit"), Provider::claude},
        {QLatin1StringView("weekly limit"), Provider::claude},
        {QLatin1StringView("opus"), Provider::claude},
        {QLatin1StringView("sonnet"), Provider::claude},
        {QLatin1StringView("you've hit your usage limit"), Provider::codex},
    };
    for (const auto &[word, provider] : rules)
        if (lower.contains(word))
            return provider;
    return Provider::claude;
}

// Unlike classifyLead() this matches anywhere in the text. evaluate() uses the result only for
// records that carry an error mark.
std::optional<Confidence> phraseConfidence(const QString &lower)
{
    if (containsAny(lower, certainPhrases))
        return Confidence::certain;
    if (containsAny(lower, likelyPhrases))
        return Confidence::likely;
    return std::nullopt;
}

// What collect() finds in a record, whatever the nesting. Types and messages add up; for status,
// retryAfter and resets the value visited last stays.
struct Envelope {
    QSet<QString> types;
    QStringList messages;
    std::optional<int> status;
    std::optional<double> retryAfter;
    std::optional<QJsonValue> resets;
    bool apiError = false;
};

// Walks objects and arrays down from the record at depth 0. Values below depth 5 are ignored,
// which also bounds the recursion.
void collect(const QJsonValue &value, Envelope &envelope, int depth)
{
    if (depth > 5)
        return;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString key = it.key();
            const QJsonValue member = it.value();
            // Most keys count only with the expected JSON type, so a status written as text is not
            // read. A reset value is taken as it is, and resetsDate() sorts out its type.
            if ((key == u"type" || key == u"error_type" || key == u"reason") && member.isString())
                envelope.types.insert(member.toString());
            else if ((key == u"message" || key == u"text" || key == u"content" || key == u"error_message"
                      || key == u"detail")
                     && member.isString())
                envelope.messages.append(member.toString());
            else if ((key == u"status" || key == u"status_code" || key == u"statusCode" || key == u"http_status")
                     && member.isDouble())
                envelope.status = int(member.toDouble());
            else if ((key == u"retry_after" || key == u"retryAfter" || key == u"retry_after_seconds"
                      || key == u"retryDelaySeconds")
                     && member.isDouble())
                envelope.retryAfter = member.toDouble();
            else if (key == u"resets_at" || key == u"resetsAt" || key == u"reset_at")
                envelope.resets = member;
            else if (key == u"isApiErrorMessage" && member.isBool() && member.toBool())
                envelope.apiError = true;
            // Done for members already read as well: a plain value returns at once, while a
            // "content" that is an array is entered here for its "text" members.
            collect(member, envelope, depth + 1);
        }
    } else if (value.isArray()) {
        for (const QJsonValue &element : value.toArray())
            collect(element, envelope, depth + 1);
    }
}

// A number must be above 1'000'000'000, written so that a NaN fails too. Above 100'000'000'000 it
// is taken as milliseconds: 1700000000000 becomes 1700000000 seconds. Text goes through the ISO
// search.
std::optional<QDateTime> resetsDate(const QJsonValue &value, const QTimeZone &zone)
{
    if (value.isDouble()) {
        double number = value.toDouble();
        if (!(number > 1'000'000'000))
            return std::nullopt;
        if (number > 100'000'000'000)
            number /= 1000;
        return QDateTime::fromMSecsSinceEpoch(qint64(number * 1000), QTimeZone::utc());
    }
    if (value.isString())
        return RateLimitSignals::isoDate(value.toString(), zone);
    return std::nullopt;
}

// Weighs a record. A rate_limit_error is certain by itself; otherwise an error mark is required
// first, so a chat that talks about usage limits is no block. With the mark, a phrase or status
// 429 sets the confidence.
std::optional<RateLimitBlock> evaluate(const Envelope &envelope, Provider provider, const QDateTime &now,
                                       const QTimeZone &zone)
{
    const QString joined = envelope.messages.join(u' ');
    const QString lower = joined.toLower();
    const bool errorType = envelope.types.contains(QStringLiteral("rate_limit_error"))
                        || lower.contains(QLatin1String("rate_limit_error"));
    const bool errorSignal = envelope.apiError || envelope.types.contains(QStringLiteral("error"))
                          || envelope.types.contains(QStringLiteral("stream_error"))
                          || envelope.types.contains(QStringLiteral("api_error"));
    const std::optional<Confidence> phrase = phraseConfidence(lower);
    Confidence confidence;
    if (errorType)
        confidence = Confidence::certain;
    else if (!errorSignal)
        return std::nullopt;
    else if (phrase == Confidence::certain)
        confidence = Confidence::certain;
    else if (phrase == Confidence::likely || envelope.status == 429)
        confidence = Confidence::likely;
    else
        return std::nullopt;
    // Three sources, each tried only when the one before gave nothing: the reset field, the retry
    // delay counted from `now` (at most 2'592'000 seconds, 30 days), then the words of the
    // messages.
    std::optional<QDateTime> resumeAt;
    if (envelope.resets)
        resumeAt = resetsDate(*envelope.resets, zone);
    if (!resumeAt && envelope.retryAfter && *envelope.retryAfter > 0 && *envelope.retryAfter <= 2'592'000)
        resumeAt = now.addMSecs(qint64(std::llround(*envelope.retryAfter * 1000)));
    if (!resumeAt && !joined.isEmpty())
        resumeAt = RateLimitSignals::resumeTime(joined, now, zone);
    return RateLimitBlock(provider, resumeAt, joined.isEmpty() ? QStringLiteral("rate limit") : joined, confidence);
}

// ---- reset times --------------------------------------------------------------------------

bool isDigit(QChar c) { return c.isDigit(); }
// Wider than isDigit(): it also takes signs such as "½" or "²". It serves to see where a number
// begins or runs on, while digits to be converted are tested with isDigit().
bool isNumeric(QChar c) { return c.isNumber(); }

// The first usable pair of brackets wins, as in "resets 3pm (Europe/Paris)" or "(PST)".
// Abbreviations lead to a region and not to a fixed offset, so summer time follows the date being
// read, whichever letters were written.
std::optional<QTimeZone> timeZoneHint(const QString &text)
{
    static const QHash<QString, QByteArray> abbreviations{
        {QStringLiteral("PST"), "America/Los_Angeles"}, {QStringLiteral("PDT"), "America/Los_Angeles"},
        {QStringLiteral("PT"), "America/Los_Angeles"},  {QStringLiteral("MST"), "America/Denver"},
        {QStringLiteral("MDT"), "America/Denver"},      {QStringLiteral("CST"), "America/Chicago"},
        {QStringLiteral("CDT"), "America/Chicago"},     {QStringLiteral("EST"), "America/New_York"},
        {QStringLiteral("EDT"), "America/New_York"},    {QStringLiteral("ET"), "America/New_York"},
        {QStringLiteral("UTC"), "UTC"},                 {QStringLiteral("GMT"), "UTC"},
        {QStringLiteral("BST"), "Europe/London"},       {QStringLiteral("CET"), "Europe/Berlin"},
        {QStringLiteral("CEST"), "Europe/Berlin"},      {QStringLiteral("EET"), "Europe/Athens"},
        {QStringLiteral("EEST"), "Europe/Athens"},      {QStringLiteral("IST"), "Asia/Kolkata"},
        {QStringLiteral("JST"), "Asia/Tokyo"},          {QStringLiteral("KST"), "Asia/Seoul"},
        {QStringLiteral("AEST"), "Australia/Sydney"},   {QStringLiteral("AEDT"), "Australia/Sydney"},
    };
    qsizetype from = 0;
    while (true) {
        const qsizetype open = text.indexOf(u'(', from);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u')', open + 1);
        if (close < 0)
            break;
        const QString inside = text.mid(open + 1, close - open - 1).trimmed();
        // A slash marks a region name. An unknown one does not end the search; the next brackets
        // get their turn.
        if (inside.contains(u'/')) {
            const QTimeZone zone(inside.toUtf8());
            if (zone.isValid())
                return zone;
        } else if (inside.size() <= 5) {
            const auto found = abbreviations.constFind(inside.toUpper());
            if (found != abbreviations.constEnd())
                return QTimeZone(*found);
        }
        from = close + 1;
    }
    // The blank in front lets a text that begins with "UTC" match. Outside brackets no other
    // abbreviation is looked for.
    const QString upper = u' ' + text.toUpper() + u' ';
    if (upper.contains(QLatin1String(" UTC")) || upper.contains(QLatin1String(" GMT")))
        return QTimeZone::utc();
    return std::nullopt;
}

// A stamp with a zone of its own keeps it; `zone` is used only for one without.
std::optional<QDateTime> parseISO(const QString &candidate, const QTimeZone &zone)
{
    // Upper case first, because the strict pattern wants "T" and resetTime() ends a fraction at a
    // capital "Z".
    const QString upper = candidate.toUpper();
    if (const auto strict = QuotaTimes::resetTime(upper))
        return strict;
    QString plain = upper;
    if (const qsizetype dot = plain.indexOf(u'.'); dot >= 0)
        plain.truncate(dot);
    for (const QString &pattern : {QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"), QStringLiteral("yyyy-MM-dd'T'HH:mm")}) {
        const QDateTime read = QDateTime::fromString(plain, pattern);
        // Only the date and the clock time are taken from the value read, and they are then placed
        // in `zone`.
        if (read.isValid())
            return QDateTime(read.date(), read.time(), zone);
    }
    return std::nullopt;
}

// Takes a run of exactly 10 digits as seconds or 13 as milliseconds, and only within 31'536'000
// seconds (365 days) of `now` on either side. Other long numbers, such as ids, are passed over and
// the search goes on.
std::optional<QDateTime> epochDate(const QString &text, const QDateTime &now)
{
    qsizetype i = 0;
    while (i < text.size()) {
        if (!isDigit(text[i])) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && isDigit(text[end]))
            ++end;
        const qsizetype length = end - i;
        // A run right after "-", ":" or "." is the tail of a longer token and not a number of its
        // own.
        const bool free = i == 0 || (text[i - 1] != u'-' && text[i - 1] != u':' && text[i - 1] != u'.');
        if (free && (length == 10 || length == 13)) {
            double seconds = text.mid(i, length).toDouble();
            if (length == 13)
                seconds /= 1000;
            const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), QTimeZone::utc());
            if (std::abs(now.secsTo(at)) <= 31'536'000)
                return at;
        }
        // Jumps behind the whole run, so the end of a 16-digit number is not tried as a shorter
        // one.
        i = end;
    }
    return std::nullopt;
}

// Moves `pos` only on success, so a caller can try another reading from the same place. A number
// that runs on past `maxDigits` is refused and not cut: "2025" read as a day gives none, not 20.
std::optional<int> readNumber(const QString &s, qsizetype &pos, int maxDigits)
{
    if (pos >= s.size() || maxDigits < 1 || !isDigit(s[pos]))
        return std::nullopt;
    qsizetype end = pos;
    while (end < s.size() && end - pos < maxDigits && isDigit(s[end]))
        ++end;
    if (end < s.size() && isNumeric(s[end]))
        return std::nullopt;
    const int value = s.mid(pos, end - pos).toInt();
    pos = end;
    return value;
}

// A 24-hour time. readClock() gives hours 0 to 23 and minutes 0 to 59, so the QTime built from it
// is valid.
struct Clock {
    int hour;
    int minute;
};

// Reads "3pm", "3:30 p.m." or "15:00" at `pos`. A bare number is refused, since without a colon or
// am/pm it could be a count or a day.
std::optional<Clock> readClock(const QString &s, qsizetype pos)
{
    if (pos >= s.size() || !isDigit(s[pos]))
        return std::nullopt;
    qsizetype at = pos + 1;
    if (at < s.size() && isDigit(s[at]))
        ++at;
    if (at >= s.size())
        return std::nullopt;
    // A third digit means this is no hour.
    if (isNumeric(s[at]))
        return std::nullopt;
    int hour = s.mid(pos, at - pos).toInt();
    int minute = 0;
    bool colon = false;
    if (s[at] == u':') {
        // After the colon two digits must follow, so "3:5" is refused as a whole and not read as 3
        // o'clock.
        if (at + 2 >= s.size() || !isDigit(s[at + 1]) || !isDigit(s[at + 2]))
            return std::nullopt;
        minute = s.mid(at + 1, 2).toInt();
        at += 3;
        colon = true;
    }
    while (at < s.size() && s[at] == u' ')
        ++at;
    std::optional<QChar> meridiem;
    if (s.size() - at >= 2) {
        const QChar first = s[at].toLower();
        if (first == u'a' || first == u'p') {
            const QChar second = s[at + 1];
            if (second.toLower() == u'm')
                meridiem = first;
            else if (second == u'.' && s.size() - at >= 4 && s[at + 2].toLower() == u'm' && s[at + 3] == u'.')
                meridiem = first;
        }
    }
    if (!colon && !meridiem)
        return std::nullopt;
    if (minute > 59)
        return std::nullopt;
    if (!meridiem) {
        if (hour >= 24)
            return std::nullopt;
    } else {
        // Twelve is the special case: 12am becomes 0 and 12pm stays 12, while 3pm becomes 15. Zero
        // or 13 with am/pm is refused.
        if (hour < 1 || hour > 12)
            return std::nullopt;
        if (*meridiem == u'p' && hour != 12)
            hour += 12;
        else if (*meridiem == u'a' && hour == 12)
            hour = 0;
    }
    return Clock{hour, minute};
}

// Passes what may stand between month, day, year and time, as in "Jan 5, 2026 at 3pm". "at" counts
// only with a blank behind it.
void skipSeparators(const QString &s, qsizetype &pos)
{
    while (pos < s.size()) {
        if (s[pos] == u' ' || s[pos] == u',' || s[pos] == u'@') {
            ++pos;
        } else if (pos + 2 < s.size() && s.mid(pos, 2).toLower() == QLatin1String("at") && s[pos + 2] == u' ') {
            pos += 3;
        } else {
            break;
        }
    }
}

// Finds month, day, optional year and clock time in that order. A word that looks like a month but
// has no day or time behind it just moves the search to the next word.
std::optional<QDateTime> monthDayDate(const QString &s, const QDateTime &now, const QTimeZone &zone)
{
    static const char *const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    qsizetype i = 0;
    while (i < s.size()) {
        // Starts only at the beginning of a word, so a month's letters inside another word are not
        // tried.
        if (!s[i].isLetter() || (i > 0 && s[i - 1].isLetter())) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < s.size() && s[end].isLetter())
            ++end;
        const qsizetype length = end - i;
        const qsizetype next = end;
        int month = 0;
        if (length >= 3 && length <= 9) {
            // The first three letters decide, which accepts "Sep", "Sept" and "September", the
            // longest with nine.
            const QString head = s.mid(i, 3).toLower();
            for (int m = 0; m < 12; ++m)
                if (head == QLatin1String(months[m]))
                    month = m + 1;
        }
        i = next;
        if (month == 0 || end >= s.size())
            continue;
        qsizetype pos = end;
        skipSeparators(s, pos);
        const std::optional<int> day = readNumber(s, pos, 2);
        if (!day || *day < 1 || *day > 31)
            continue;
        const qsizetype afterDay = pos;
        skipSeparators(s, pos);
        std::optional<int> year = readNumber(s, pos, 4);
        // What was read may be the hour: in "Jan 5, 3pm" the 3 is no year from 2000 to 2100, so
        // the position goes back behind the day and readClock() gets it.
        if (!year || *year < 2000 || *year > 2100) {
            year.reset();
            pos = afterDay;
        }
        skipSeparators(s, pos);
        const std::optional<Clock> clock = readClock(s, pos);
        if (!clock)
            continue;
        const int baseYear = year ? *year : now.toTimeZone(zone).date().year();
        const QDate date(baseYear, month, *day);
        if (!date.isValid())
            continue;
        const QDateTime at(date, QTime(clock->hour, clock->minute), zone);
        // Without a year a past date means the next one: on 30 December "Jan 2 at 9am" is first
        // read as last January and then moved on a year. 29 February has no match in the next year
        // and gives none. A written year is kept even when it is past.
        if (!year && at < now) {
            const QDate later(baseYear + 1, month, *day);
            if (!later.isValid())
                return std::nullopt;
            return QDateTime(later, QTime(clock->hour, clock->minute), zone);
        }
        return at;
    }
    return std::nullopt;
}

// Needs the exact lower-case word. An empty unit gives none, so "again in 5" is not taken for a
// duration.
std::optional<double> unitSeconds(const QString &unit)
{
    static const QHash<QString, double> units{
        {QStringLiteral("s"), 1},      {QStringLiteral("sec"), 1},     {QStringLiteral("secs"), 1},
        {QStringLiteral("second"), 1}, {QStringLiteral("seconds"), 1}, {QStringLiteral("m"), 60},
        {QStringLiteral("min"), 60},   {QStringLiteral("mins"), 60},   {QStringLiteral("minute"), 60},
        {QStringLiteral("minutes"), 60}, {QStringLiteral("h"), 3600},  {QStringLiteral("hr"), 3600},
        {QStringLiteral("hrs"), 3600}, {QStringLiteral("hour"), 3600}, {QStringLiteral("hours"), 3600},
        {QStringLiteral("d"), 86400},  {QStringLiteral("day"), 86400}, {QStringLiteral("days"), 86400},
    };
    const auto found = units.constFind(unit);
    if (found == units.constEnd())
        return std::nullopt;
    return *found;
}

// Adds up number and unit pairs behind a lead-in phrase: "try again in 1h 30m" gives 3600 + 1800 =
// 5400 seconds after `now`.
std::optional<QDateTime> relativeDate(const QString &text, const QDateTime &now)
{
    static const char *const phrases[] = {"again in ",  "retry in ",    "retrying in ", "resets in ",  "reset in ",
                                          "available in ", "back in ", "again after ", "retry after ", "wait "};
    const QString s = text.toLower();
    qsizetype start = -1;
    for (const char *phrase : phrases) {
        const QLatin1StringView p(phrase);
        const qsizetype at = s.indexOf(p);
        // Of all phrases found, the one that ends first in the text sets the start.
        if (at >= 0 && (start < 0 || at + p.size() < start))
            start = at + p.size();
    }
    if (start < 0)
        return std::nullopt;
    qsizetype pos = start;
    double total = 0;
    bool added = false;
    while (true) {
        while (pos < s.size() && (s[pos] == u' ' || s[pos] == u','))
            ++pos;
        // Lets "2 hours and 5 minutes" add up to 7500 seconds; without it the sum would stop at
        // 7200.
        if (s.mid(pos, 4) == QLatin1String("and ")) {
            pos += 4;
            continue;
        }
        if (pos >= s.size() || !isNumeric(s[pos]))
            break;
        double number = 0;
        while (pos < s.size() && isDigit(s[pos]))
            number = number * 10 + s[pos++].digitValue();
        // The dot counts only with a digit behind it, so "1.5 hours" gives 5400 seconds and a dot
        // that ends a sentence is left alone.
        if (pos + 1 < s.size() && s[pos] == u'.' && isDigit(s[pos + 1])) {
            ++pos;
            double scale = 0.1;
            while (pos < s.size() && isDigit(s[pos])) {
                number += s[pos++].digitValue() * scale;
                scale /= 10;
            }
        }
        while (pos < s.size() && s[pos] == u' ')
            ++pos;
        const qsizetype unitStart = pos;
        while (pos < s.size() && s[pos].isLetter())
            ++pos;
        // An unknown unit ends the sum but keeps what was added before: "2h 5 files" stays at 7200
        // seconds.
        const std::optional<double> perUnit = unitSeconds(s.mid(unitStart, pos - unitStart));
        if (!perUnit)
            break;
        total += number * *perUnit;
        added = true;
        if (pos >= s.size())
            break;
    }
    // Refuses a sum of zero and anything over 2'592'000 seconds, which is 30 days.
    if (!added || !(total > 0) || total > 2'592'000)
        return std::nullopt;
    return now.addMSecs(qint64(std::llround(total * 1000)));
}

// A clock time alone says little, so one of the lead-in words must stand within the 16 characters
// before it, as "reset" does in "resets 3pm".
std::optional<QDateTime> clockDate(const QString &s, const QDateTime &now, const QTimeZone &zone)
{
    for (qsizetype i = 1; i < s.size(); ++i) {
        // Tries only the first character of a number, and not the minutes behind a colon.
        if (!isNumeric(s[i]) || isNumeric(s[i - 1]) || s[i - 1] == u':')
            continue;
        const qsizetype from = std::max<qsizetype>(0, i - 16);
        const QString before = s.mid(from, i - from).toLower();
        if (!before.contains(QLatin1String("at ")) && !before.contains(QLatin1String("reset"))
            && !before.contains(QLatin1String("until ")) && !before.contains(QLatin1String("back ")))
            continue;
        const std::optional<Clock> clock = readClock(s, i);
        if (!clock)
            continue;
        const QDateTime local = now.toTimeZone(zone);
        QDateTime at(local.date(), QTime(clock->hour, clock->minute), zone);
        // A time that is not after `now` means tomorrow: at 16:00 "resets 3pm" is tomorrow at
        // 15:00. Adding a calendar day instead of 24 hours keeps the written hour when the clocks
        // change.
        if (at <= now)
            at = QDateTime(local.date().addDays(1), QTime(clock->hour, clock->minute), zone);
        return at;
    }
    return std::nullopt;
}

} // namespace

// The message is shortened here, so a block built this way holds at most 240 characters on one
// line.
RateLimitBlock::RateLimitBlock(Provider provider, std::optional<QDateTime> resumeAt, const QString &rawMessage,
                               Confidence confidence)
    : provider(provider), resumeAt(std::move(resumeAt)), rawMessage(RateLimitSignals::truncate(rawMessage)),
      confidence(confidence)
{
}

namespace RateLimitSignals {

// 240 characters stay as they are; from 241 on the first 239 and "…" are returned, again 240. The
// place of the cut is noted while counting, because the need for it shows only at character 241.
QString truncate(const QString &text)
{
    const QString collapsed = collapse(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, collapsed);
    int count = 0;
    qsizetype cut239 = -1;
    while (finder.toNextBoundary() >= 0) {
        ++count;
        if (count == 239)
            cut239 = finder.position();
        if (count > 240)
            return collapsed.left(cut239) + QChar(0x2026);
    }
    return collapsed;
}

// Searches for a stamp inside running text and tries the next one when a candidate cannot be read.
// Eleven characters are the least: the date and the "T".
std::optional<QDateTime> isoDate(const QString &text, const QTimeZone &zone)
{
    if (text.size() < 11)
        return std::nullopt;
    static const QString stampChars = QStringLiteral("-:Tt.+Zz");
    qsizetype i = 0;
    while (i + 10 < text.size()) {
        const auto num = [&](qsizetype k) { return isNumeric(text[i + k]); };
        // The shape is four digits, two and two with dashes, then "T", not directly after another
        // digit. The loop bound keeps i + 10 inside the text.
        const bool starts = (i == 0 || !isNumeric(text[i - 1])) && num(0) && num(1) && num(2) && num(3) && num(5)
                         && num(6) && num(8) && num(9) && text[i + 4] == u'-' && text[i + 7] == u'-'
                         && (text[i + 10] == u'T' || text[i + 10] == u't');
        if (!starts) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && (isNumeric(text[end]) || stampChars.contains(text[end])))
            ++end;
        QString candidate = text.mid(i, end - i);
        // The run of stamp characters may have taken in punctuation of the sentence:
        // "2025-01-02T15:04:05: try again" fails once and is read after the colon is chopped. A
        // digit or "Z" at the end stops this, since cutting it would change the time.
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (const auto at = parseISO(candidate, zone))
                return at;
            if (candidate.isEmpty())
                break;
            const QChar last = candidate.back();
            if (isNumeric(last) || last == u'Z' || last == u'z')
                break;
            candidate.chop(1);
        }
        i = end;
    }
    return std::nullopt;
}

// The order decides between readings. "resets Jan 5 at 3pm" would also satisfy clockDate(), as
// today or tomorrow, so the month reader must come before it. A zone named in the text overrides
// the given one; epoch numbers and durations need none.
std::optional<QDateTime> resumeTime(const QString &text, const QDateTime &now, const QTimeZone &given)
{
    const QTimeZone zone = timeZoneHint(text).value_or(given);
    if (const auto at = isoDate(text, zone))
        return at;
    if (const auto at = epochDate(text, now))
        return at;
    if (const auto at = monthDayDate(text, now, zone))
        return at;
    if (const auto at = relativeDate(text, now))
        return at;
    return clockDate(text, now, zone);
}

std::optional<RateLimitBlock> detect(const QString &terminalText, const QDateTime &now, const QTimeZone &zone)
{
    // Escapes go first, so the 8000 characters kept are text and not colour codes.
    const QString text = lastGraphemes(stripEscapes(terminalText), 8000);
    if (text.isEmpty())
        return std::nullopt;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const std::optional<Confidence> confidence = classifyLine(lines[i]);
        if (!confidence)
            continue;
        // The hit and up to three lines after it, because the provider or the reset time may stand
        // below the message. Only the hit itself becomes the block's message.
        const QString context = lines.mid(i, 4).join(u' ');
        return RateLimitBlock(providerHint(context), resumeTime(context, now, zone), cleanLine(lines[i]), *confidence);
    }
    return std::nullopt;
}

// The caller names the provider here, so nothing is guessed from the words.
std::optional<RateLimitBlock> detect(const QStringList &transcriptLines, RateLimitBlock::Provider provider,
                                     const QDateTime &now, const QTimeZone &zone)
{
    // Compared with the raw line, so case matters here. Only lines with one of these are parsed as
    // JSON, which keeps the walk over a long transcript cheap.
    static const std::array<QLatin1StringView, 6> prefilter{
        QLatin1StringView("rate_limit_error"), QLatin1StringView("usage limit"), QLatin1StringView("429"),
        QLatin1StringView("daily quota"), QLatin1StringView("RESOURCE_EXHAUSTED"), QLatin1StringView("quota"),
    };
    for (qsizetype i = transcriptLines.size() - 1; i >= 0; --i) {
        const QString &line = transcriptLines[i];
        if (!line.startsWith(u'{') || !containsAny(line, prefilter))
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8());
        if (!document.isObject())
            continue;
        const QJsonObject object = document.object();
        // A limit met in a side chain does not count as a block of this conversation.
        if (object.value(QLatin1String("isSidechain")) == QJsonValue(true))
            continue;
        Envelope envelope;
        collect(object, envelope, 0);
        // A record that mentions a limit without being an error gives none, and the search goes on
        // to older lines.
        if (auto block = evaluate(envelope, provider, now, zone))
            return block;
    }
    return std::nullopt;
}

// Takes the later of the block's own time and the quota's reset time. One beyond the horizon is
// ignored and not shortened to it; with neither left there is no date.
std::optional<QDateTime> resumeDate(const RateLimitBlock &block, const std::optional<QDateTime> &quotaResetsAt,
                                    const QDateTime &now)
{
    const QDateTime horizon = now.addSecs(maxHorizon);
    std::optional<QDateTime> latest;
    for (const auto &candidate : {block.resumeAt, quotaResetsAt})
        if (candidate && *candidate <= horizon && (!latest || *candidate > *latest))
            latest = candidate;
    if (!latest)
        return std::nullopt;
    // A time already past is lifted to `now`, so the result is at least the safety margin ahead.
    return std::max(now, *latest).addSecs(safetyMargin);
}

// `attempts` counts those already made. With a maximum of 3 a certain block is resumed at 0, 1 and
// 2, a likely one only at 0.
bool shouldAutoResume(const RateLimitBlock &block, int attempts, int maxAttempts)
{
    if (attempts < 0 || maxAttempts < 1)
        return false;
    return attempts < (block.confidence == Confidence::certain ? maxAttempts : 1);
}

} // namespace RateLimitSignals

} // namespace kavrit
