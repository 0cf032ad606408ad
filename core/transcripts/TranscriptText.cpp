/*
 * Text, JSON and time helpers for reading transcripts. Text is cut by grapheme, the character a
 * reader sees, so that a combining mark or a joined emoji is not split; plain ASCII takes a
 * shortcut around the slower boundary finder. The JSON getters give nullopt for a missing key or a
 * wrong type, which lets callers tell an absent value from zero or an empty string. Timestamps are
 * read at fixed positions by one template that serves both UTF-16 and byte views.
 */
#include "core/transcripts/TranscriptText.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace kavrit {
namespace TranscriptText {
namespace {

// Printable ASCII and tab/line feed stand alone as one character each; a carriage return may
// join a following line feed, so it is not simple.
bool simpleUnit(char16_t c)
{
    return (c >= 0x20 && c < 0x7f) || c == u'\t' || c == u'\n';
}

} // namespace

// Gives the length in UTF-16 units, not characters, of the first count characters, and reports
// through cut whether anything was left out. A negative count is taken as zero, and cut may be
// null.
qsizetype characterPrefix(QStringView text, qsizetype count, bool *cut)
{
    if (count < 0)
        count = 0;
    // A character takes at least one unit, so a text with no more units than count cannot have too
    // many characters.
    if (text.size() <= count) {
        if (cut)
            *cut = false;
        return text.size();
    }
    // Fast path: when the first count+1 units are each a character of their own.
    bool simple = true;
    // Looks one unit past the cut, because that unit may belong to the character before it. For
    // "e" followed by a combining accent and a count of 1, cutting after the "e" would lose the
    // accent.
    for (qsizetype i = 0; i <= count && i < text.size(); ++i) {
        if (!simpleUnit(text.at(i).unicode())) {
            simple = false;
            break;
        }
    }
    if (simple) {
        if (cut)
            *cut = true;
        return count;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype seen = 0;
    qsizetype pos = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        // The end was reached within the allowed count: the text has more units than count but not
        // more characters, as with emoji made of several units.
        if (next < 0 || next >= text.size()) {
            if (cut)
                *cut = false;
            return text.size();
        }
        pos = next;
        ++seen;
    }
    if (cut)
        *cut = pos < text.size();
    return pos;
}

// Counterpart of characterPrefix for the end of a text: gives the unit index where the last count
// characters begin. For "abcdef" and 2 that is 4; 0 means the whole text fits.
qsizetype characterSuffixStart(QStringView text, qsizetype count)
{
    if (text.size() <= count)
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    finder.toEnd();
    qsizetype pos = text.size();
    for (qsizetype seen = 0; seen < count; ++seen) {
        const qsizetype prev = finder.toPreviousBoundary();
        // Covers both the start of the text and the finder's -1 when no boundary is left.
        if (prev <= 0)
            return 0;
        pos = prev;
    }
    return pos;
}

qsizetype characterCount(QStringView text)
{
    bool simple = true;
    for (QChar c : text) {
        if (!simpleUnit(c.unicode())) {
            simple = false;
            break;
        }
    }
    if (simple)
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype n = 0;
    while (true) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        ++n;
        // Stops at the end so that the last character is counted once.
        if (next >= text.size())
            break;
    }
    return n;
}

// Expects text without leading white space, since every test looks at the very first character.
bool isCliNote(QStringView trimmed)
{
    if (trimmed.startsWith(QLatin1String("[Request interrupted")) || trimmed.startsWith(QLatin1String("Caveat:")))
        return true;
    // An image's place holder alone ("[Image #1]") stands beside the image, no words of the user.
    static const QRegularExpression images(QStringLiteral("^(\\[Image #\\d+\\]\\s*)+$"));
    // "[Image #1] [Image #2]" is a note, while "[Image #1] why is this red?" holds words of the
    // user and is not.
    if (trimmed.startsWith(QLatin1String("[Image #")))
        return images.match(trimmed.toString()).hasMatch();
    // The CLIs' own records open with a tag: <command-name>, <local-command-stdout>,
    // <system-reminder>, <environment_context>, <user_instructions>…
    if (!trimmed.startsWith(u'<') || trimmed.size() < 2)
        return false;
    // Asking for a letter or a slash keeps a message such as "<3 thanks" from being taken for a
    // tag.
    const QChar c = trimmed.at(1);
    return c.isLetter() || c == u'/';
}

// The ellipsis comes on top of count, so a cut text is up to count + 1 characters long.
QString cutWithEllipsis(QStringView text, qsizetype count)
{
    bool cut = false;
    const qsizetype len = characterPrefix(text, count, &cut);
    QString out = text.left(len).toString();
    if (cut)
        out += QChar(0x2026);
    return out;
}

// Counts the bytes that UTF-8 needs without encoding the text: "aé€" gives 1 + 2 + 3 = 6.
qsizetype utf8Length(QStringView text)
{
    qsizetype n = 0;
    const qsizetype size = text.size();
    const QChar *d = text.data();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = d[i].unicode();
        if (c < 0x80)
            n += 1;
        else if (c < 0x800)
            n += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(d[i + 1].unicode())) {
            // A surrogate pair is one code point of four bytes, so its second half is skipped
            // here. A surrogate without its partner counts three, like the rest of its range.
            n += 4;
            ++i;
        } else
            n += 3;
    }
    return n;
}

// The result is a view into the caller's text and is valid only as long as that text is. The same
// holds for tail.
QStringView head(QStringView line, qsizetype chars)
{
    if (line.size() <= chars)
        return line;
    return line.left(characterPrefix(line, chars));
}

QStringView tail(QStringView line, qsizetype chars)
{
    if (line.size() <= chars)
        return line;
    return line.mid(characterSuffixStart(line, chars));
}

// Gives nullopt for a line that was cut short as well as for valid JSON whose top level is an
// array.
std::optional<QJsonObject> parseObject(QStringView line)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<QJsonValue> parseValue(QStringView text)
{
    // QJsonDocument reads only objects and arrays at the top; wrap to read any value.
    const QByteArray wrapped = "[" + text.toUtf8() + "]";
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
    // The size check refuses input that is not exactly one value: empty text wraps to an empty
    // array, and "1,2" to an array of two.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

// An empty string is a value here; only a missing key or another type gives nullopt.
std::optional<QString> string(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue v = object.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<qint64> integer(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // Accepts 3 and 3.0 but refuses 3.5 rather than rounding it.
    if (d != static_cast<double>(static_cast<qint64>(d)))
        return std::nullopt;
    // Reads the integer anew instead of converting d, because a double cannot hold every whole
    // number above 2^53.
    return value.toInteger();
}

std::optional<qint64> integer(const QJsonObject &object, QLatin1StringView key)
{
    return integer(object.value(key));
}

std::optional<bool> boolean(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue v = object.value(key);
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

std::optional<QJsonObject> object(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue v = object.value(key);
    if (!v.isObject())
        return std::nullopt;
    return v.toObject();
}

std::optional<QJsonArray> array(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue v = object.value(key);
    if (!v.isArray())
        return std::nullopt;
    return v.toArray();
}

// All or nothing: a single element that is not an object refuses the whole array, while an empty
// array passes.
std::optional<QJsonArray> objectArray(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray a = value.toArray();
    for (const QJsonValue &v : a)
        if (!v.isObject())
            return std::nullopt;
    return a;
}

bool isWhiteSpace(QChar c)
{
    return c.isSpace() || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029);
}

QString trimmedWhite(QStringView text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && isWhiteSpace(text.at(b)))
        ++b;
    // The bound e > b keeps text of nothing but white space from being walked past its start; it
    // gives an empty string.
    while (e > b && isWhiteSpace(text.at(e - 1)))
        --e;
    return text.mid(b, e - b).toString();
}

} // namespace TranscriptText

// Puts text on one line by turning each run of spaces, tabs and line breaks into one space. The
// limit applies before that, so the result can be shorter than the limit even when it was cut.
QString clipOneLine(QStringView text, qsizetype limit)
{
    bool cut = false;
    const QStringView kept = text.left(TranscriptText::characterPrefix(text, limit, &cut));
    QString out;
    out.reserve(kept.size() + 1);
    bool pendingSpace = false;
    for (QChar c : kept) {
        if (c == u' ' || c == u'\n' || c == u'\r' || c == u'\t') {
            // A space is only noted here and written once another character follows. Leading white
            // space is therefore dropped and trailing white space never appears: "ab cd" with a
            // limit of 3 gives "ab" and the ellipsis, with no space between.
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace) {
            out += u' ';
            pendingSpace = false;
        }
        out += c;
    }
    if (cut)
        out += QChar(0x2026);
    return out;
}

namespace {

// These overloads let the templates below read QChar and plain char views alike; -1 stands for
// anything but an ASCII digit.
inline int digitCode(char16_t c) { return c >= u'0' && c <= u'9' ? c - u'0' : -1; }
inline int digitCode(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }
inline int digitCode(QChar c) { return digitCode(c.unicode()); }
inline bool sameChar(QChar a, char c) { return a == QLatin1Char(c); }
inline bool sameChar(char a, char c) { return a == c; }

// An index past the end reads as "no digit", so number and parseStamp can look ahead without
// checking the length themselves.
template<typename View>
int digitAt(View s, qsizetype i)
{
    return i < s.size() ? digitCode(s[i]) : -1;
}

template<typename View>
bool charIs(View s, qsizetype i, char c)
{
    return i < s.size() && sameChar(s[i], c);
}

// Needs exactly the given count of digits: "07" gives 7, while "7:" gives nullopt.
template<typename View>
std::optional<int> number(View s, qsizetype from, int digits)
{
    int v = 0;
    for (int k = 0; k < digits; ++k) {
        const int d = digitAt(s, from + k);
        if (d < 0)
            return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Days since 1970-01-01 of a proleptic Gregorian date; a day past the month's end runs on.
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // Counts years from March, so that the leap day falls at the end of the year and does not
    // shift the other months.
    y -= m <= 2;
    // Rounds down for negative years too, which keeps yoe within 0 to 399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 moves day zero from 0000-03-01 to 1970-01-01. For
    // that date era is 4 and doe 135080, and 584388 + 135080 - 719468 gives 0.
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

// One body for both views: fixed positions, no allocation. Separators are not examined.
template<typename View>
std::optional<double> parseStamp(View text)
{
    // Nineteen characters reach from the year to the seconds, as in "2024-01-01T02:00:00".
    if (text.size() < 19)
        return std::nullopt;
    const auto year = number(text, 0, 4);
    const auto month = number(text, 5, 2);
    const auto day = number(text, 8, 2);
    const auto hour = number(text, 11, 2);
    const auto minute = number(text, 14, 2);
    const auto second = number(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    // Second 60 is let through for leap seconds. Lower bounds are needed only for month and day,
    // since number cannot give a negative value.
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    qint64 seconds = daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86400
        + *hour * 3600 + *minute * 60 + *second;

    // A zone offset names local time: subtract it to reach UTC. Taking the stamp as UTC
    // regardless would put every offset stamp hours off.
    qsizetype i = 19;
    // Fractional digits are stepped over to reach the zone and are not added, so the result is in
    // whole seconds.
    if (charIs(text, i, '.') || charIs(text, i, ',')) {
        ++i;
        while (digitAt(text, i) >= 0)
            ++i;
    }
    // "02:00:00+02:00" has an offset of 7200 seconds and becomes 00:00:00 UTC; a minus sign adds
    // instead. A stamp that ends in "Z" or has no zone skips this and is taken as UTC.
    if (charIs(text, i, '+') || charIs(text, i, '-')) {
        const int sign = charIs(text, i, '+') ? 1 : -1;
        const auto oh = number(text, i + 1, 2);
        if (oh) {
            qsizetype j = i + 3;
            // The colon and the minutes are optional: "+05:30" and "+0530" mean the same, and
            // "+05" counts zero minutes.
            if (charIs(text, j, ':'))
                ++j;
            const auto om = number(text, j, 2);
            const int offset = *oh * 3600 + (om ? *om * 60 : 0);
            if (*oh <= 23 && (!om || *om <= 59))
                seconds -= sign * offset;
        }
    }
    return static_cast<double>(seconds);
}

} // namespace

// Gives seconds since 1970-01-01 UTC, or nullopt when a field is not numeric or out of range.
std::optional<double> parseISOTimestamp(QStringView text)
{
    return parseStamp(text);
}

// Reads raw bytes directly, so a caller that holds UTF-8 need not decode it first.
std::optional<double> parseISOTimestamp(QByteArrayView bytes)
{
    return parseStamp(bytes);
}

} // namespace kavrit
