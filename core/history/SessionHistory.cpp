/*
 * Turns the first and last lines of a CLI transcript into a session record, or into just its
 * prompts or title, and converts records to and from JSON. Lines go one at a time through a
 * provider-specific scanner that adds to a shared Scan, and the record is built from that once
 * both ends are read. Cheap substring checks on a window of the line come before most JSON
 * parsing, so long lines that do not matter cost little. Head lines must be scanned before tail
 * lines, because some values keep the first find and others the last. The sets of seen lines and
 * prompts keep an overlap between the two ends from being counted twice.
 */
#include "core/history/SessionHistory.h"

#include "core/orchestrator/RevozevSessionMarks.h"
#include "core/transcripts/GeminiTranscript.h"
#include "core/transcripts/TranscriptReading.h"
#include "core/transcripts/TranscriptText.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kavrit {

namespace T = TranscriptText;

namespace SessionHistory {
namespace {

// Substring markers on a line's windows, matched as the CLIs write them (compact JSON).
constexpr QLatin1StringView mAiTitle{"{\"type\":\"ai-title\""};
constexpr QLatin1StringView mCwd{"\"cwd\":\""};
// Ends with the opening quote, so that quotedValueAfter() starts right at the value.
constexpr QLatin1StringView mSessionId{"\"sessionId\":\""};
constexpr QLatin1StringView mSidechain{"\"isSidechain\":true"};
constexpr QLatin1StringView mAssistant{"\"type\":\"assistant\""};
constexpr QLatin1StringView mUuid{"\"uuid\":\""};
constexpr QLatin1StringView mUser{"\"type\":\"user\""};
constexpr QLatin1StringView mToolResult{"\"type\":\"tool_result\""};
constexpr QLatin1StringView mSessionMeta{"\"type\":\"session_meta\""};
constexpr QLatin1StringView mTotalUsage{"\"total_token_usage\":"};
constexpr QLatin1StringView mTotalTokens{"\"total_tokens\":"};
constexpr QLatin1StringView mRoleAssistant{"\"role\":\"assistant\""};
constexpr QLatin1StringView mId{"\"id\":\""};
constexpr QLatin1StringView mUserMessage{"\"type\":\"user_message\""};
constexpr QLatin1StringView mRoleUser{"\"role\":\"user\""};
constexpr QLatin1StringView mGeminiType{"\"type\":\"gemini\""};
// Has no opening quote, as it only tests for the key and is not used to read the value.
constexpr QLatin1StringView mSessionIdKey{"\"sessionId\":"};
constexpr QLatin1StringView mSet{"\"$set\":"};
constexpr QLatin1StringView mRewind{"\"$rewindTo\""};
constexpr QLatin1StringView mSummary{"\"summary\":"};
constexpr QLatin1StringView mTimestamp{"\"timestamp\":\""};
constexpr QLatin1StringView mUsage{"\"usage\":{"};

bool contains(QStringView text, QLatin1StringView marker)
{
    return text.contains(marker);
}

// Reads the first occurrence only, without parsing the line. If the closing quote lies outside the
// given window there is no value, rather than a shortened one.
std::optional<QString> quotedValueAfter(QStringView text, QLatin1StringView marker)
{
    const qsizetype at = text.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    const qsizetype from = at + marker.size();
    const qsizetype end = text.indexOf(u'"', from);
    if (end < 0)
        return std::nullopt;
    return text.mid(from, end - from).toString();
}

// Saturates instead of overflowing on a run of digits too long for 64 bits.
qint64 numberAfter(QStringView text, QLatin1StringView marker)
{
    const qsizetype at = text.indexOf(marker);
    if (at < 0)
        return 0;
    qint64 value = 0;
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    for (qsizetype i = at + marker.size(); i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // Reading stops at the first character that is not a digit, so a marker followed by a
        // space or a quote gives 0, the same as a missing marker.
        if (c < u'0' || c > u'9')
            break;
        const int digit = c - u'0';
        // The test comes before the multiplication, so nothing overflows. After 922337203685477580
        // a digit 7 still fits and gives exactly the maximum, while 8 saturates; once at the
        // maximum the value stays there.
        value = value > (max - digit) / 10 ? max : value * 10 + digit;
    }
    return value;
}

std::optional<double> lineTimestamp(QStringView line)
{
    const qsizetype at = line.indexOf(mTimestamp);
    if (at < 0)
        return std::nullopt;
    // The parser receives the whole rest of the line, not just the quoted date.
    return parseISOTimestamp(line.mid(at + mTimestamp.size()));
}

std::optional<QString> stringOf(const QJsonObject &object, QLatin1StringView key)
{
    return T::string(object, key);
}

// Only a JSON true counts; a missing key, a number or the text "true" is false.
bool isTrue(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue v = object.value(key);
    return v.isBool() && v.toBool();
}

QString collapsed(QStringView text)
{
    QString out;
    out.reserve(text.size());
    bool pending = false;
    for (QChar c : text) {
        if (T::isWhiteSpace(c)) {
            // White space is held back until another character follows, and ignored while the
            // output is empty. That drops it at both ends: "  a \n b " becomes "a b".
            pending = !out.isEmpty();
            continue;
        }
        if (pending) {
            out += u' ';
            pending = false;
        }
        out += c;
    }
    return out;
}

// Rounds to the nearest millisecond, so a fraction that a double cannot hold exactly does not lose
// one by truncation.
QDateTime fromUnix(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

double unixSeconds(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

namespace Providers {
// fromRaw() searches this list, so a provider missing from it is never recognised when a stored
// record is read.
const std::vector<Provider> &all()
{
    static const std::vector<Provider> list{Provider::claude, Provider::codex, Provider::gemini};
    return list;
}

QString toRaw(Provider provider)
{
    switch (provider) {
    case Provider::claude: return QStringLiteral("claude");
    case Provider::codex: return QStringLiteral("codex");
    case Provider::gemini: return QStringLiteral("gemini");
    }
    return {};
}

std::optional<Provider> fromRaw(QStringView raw)
{
    for (Provider p : all())
        if (raw == toRaw(p))
            return p;
    return std::nullopt;
}
} // namespace Providers

// Inverse of referenceSeconds(). Record dates are stored in JSON as seconds from this reference
// point instead of the Unix epoch, so both directions must use the same offset.
QDateTime dateFromReference(double seconds)
{
    return fromUnix(seconds + referenceDateOffset);
}

double referenceSeconds(const QDateTime &date)
{
    return unixSeconds(date) - referenceDateOffset;
}

// ---- text functions -------------------------------------------------------------------------

// Grapheme boundaries are found in a window a little larger than what is kept, grown while
// the window holds too few characters, so a long tool result is never analysed whole.
QStringView linePrefix(QStringView line)
{
    // A character takes at least one unit, so a line with no more units than the limit cannot
    // exceed it in characters.
    if (line.size() <= linePrefixChars)
        return line;
    for (qsizetype window = linePrefixChars * 2 + 16;; window *= 2) {
        if (window >= line.size())
            return T::head(line, linePrefixChars);
        const QStringView kept = T::head(line.left(window), linePrefixChars);
        // A result shorter than the window means the limit was reached inside it. One that fills
        // the window may have run out of text, so a larger window is tried.
        if (kept.size() < window)
            return kept;
    }
}

// Printable ASCII, tab and line feed are each a character of their own and join nothing.
bool simpleUnits(QStringView text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Carriage return is left out because CR and LF together form one character.
        if (!((u >= 0x20 && u < 0x7f) || u == u'\t' || u == u'\n'))
            return false;
    }
    return true;
}

QStringView lineSuffix(QStringView line)
{
    if (line.size() <= lineSuffixChars)
        return line;
    // One unit more than is kept gets checked, because the unit just before the cut could belong
    // to the same character as the first kept one.
    if (simpleUnits(line.right(lineSuffixChars + 1)))
        return line.right(lineSuffixChars);
    for (qsizetype window = lineSuffixChars * 2 + 16;; window *= 2) {
        if (window >= line.size())
            return T::tail(line, lineSuffixChars);
        const QStringView kept = T::tail(line.right(window), lineSuffixChars);
        if (kept.size() < window)
            return kept;
    }
}

// Gives nothing for blank text and CLI notes, so callers can treat any value as a real prompt.
std::optional<QString> cleanPrompt(QStringView text)
{
    const QString trimmed = T::trimmedWhite(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    // The note check sees the text with its inner line breaks, so it has to come before they are
    // collapsed.
    if (T::isCliNote(trimmed))
        return std::nullopt;
    QString out = collapsed(trimmed);
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

// The limit counts characters and includes the ellipsis. With limit 10, "fix the login page" is
// first cut to the 9 characters "fix the l", then back to the space, giving "fix the…".
QString condense(QStringView text, qsizetype limit)
{
    const QString flat = collapsed(text);
    // A limit under 2 leaves no room for a character and the ellipsis, so the text is returned
    // uncut.
    if (limit < 2)
        return flat;
    bool cut = false;
    const qsizetype keep = T::characterPrefix(flat, limit - 1, &cut);
    // Text of exactly the limit is cut at limit - 1 too, yet it fits without an ellipsis, so its
    // full length is checked as well.
    if (!cut || T::characterCount(flat) <= limit)
        return flat;
    QString head = flat.left(keep);
    const qsizetype space = head.lastIndexOf(u' ');
    // Going back to a space is allowed only if at least half the limit remains. With limit 10, "a
    // verylongword" has its space at 1, below 5, so the word itself is cut.
    if (space >= 0 && T::characterCount(QStringView(head).left(space)) >= limit / 2)
        head.truncate(space);
    head += QChar(0x2026);
    return head;
}

// The content may be a plain string or an array of parts. In an array the first part of type text
// decides, and later ones are not read.
std::optional<QString> claudeUserText(const QJsonObject &record)
{
    const QJsonValue message = record.value(QLatin1String("message"));
    if (!message.isObject())
        return std::nullopt;
    const QJsonValue content = message.toObject().value(QLatin1String("content"));
    if (content.isString())
        return content.toString();
    const auto parts = T::objectArray(content);
    if (!parts)
        return std::nullopt;
    for (const QJsonValue &part : *parts) {
        const QJsonObject o = part.toObject();
        if (o.value(QLatin1String("type")).toString() != QLatin1String("text") || !o.value(QLatin1String("type")).isString())
            continue;
        const QJsonValue t = o.value(QLatin1String("text"));
        if (t.isString())
            return t.toString();
        // A text part without a string ends the search; the parts after it are not tried.
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<double> timestamp(const QJsonObject &record)
{
    const QJsonValue v = record.value(QLatin1String("timestamp"));
    if (!v.isString())
        return std::nullopt;
    return parseISOTimestamp(v.toString());
}

// Joins the text of each part that has one, whatever its type. Missing content gives an empty
// string, which cleanPrompt() then rejects.
QString codexContentText(const QJsonObject &payload)
{
    const auto parts = T::objectArray(payload.value(QLatin1String("content")));
    if (!parts)
        return {};
    QStringList texts;
    for (const QJsonValue &part : *parts) {
        const QJsonValue t = part.toObject().value(QLatin1String("text"));
        if (t.isString())
            texts << t.toString();
    }
    return texts.join(u'\n');
}

// ---- scan -----------------------------------------------------------------------------------

bool Scan::notePrompt(const QString &prompt, std::optional<double> at)
{
    // Prompts are compared by their full cleaned text, so the same words sent twice count once.
    // The return value tells the caller whether to count a message.
    if (seenPrompts.contains(prompt))
        return false;
    seenPrompts.insert(prompt);
    // The time belongs to the first prompt even if that prompt has none; a later prompt does not
    // fill the gap.
    if (!sawPrompt) {
        sawPrompt = true;
        firstPromptAt = at;
    }
    // Keeps the first three prompts and the last three. After seven different prompts the head
    // holds 1 to 3 and the tail 5 to 7.
    if (headPrompts.size() < 3) {
        headPrompts << prompt;
    } else {
        tailPrompts << prompt;
        if (tailPrompts.size() == 4)
            tailPrompts.removeFirst();
    }
    return true;
}

qint64 claudeUsageTokens(QStringView lineEnd)
{
    const qsizetype at = lineEnd.indexOf(mUsage);
    if (at < 0)
        return 0;
    const QStringView after = lineEnd.mid(at + mUsage.size());
    // The opening quote in each marker matters: without it, input_tokens would also match inside
    // cache_read_input_tokens.
    const qint64 parts[] = {numberAfter(after, QLatin1StringView("\"input_tokens\":")),
                            numberAfter(after, QLatin1StringView("\"cache_read_input_tokens\":")),
                            numberAfter(after, QLatin1StringView("\"cache_creation_input_tokens\":")),
                            numberAfter(after, QLatin1StringView("\"output_tokens\":"))};
    qint64 sum = 0;
    // Comparing with the room left, rather than adding first, avoids signed overflow; the sum
    // saturates at the maximum.
    for (qint64 p : parts)
        sum = p > std::numeric_limits<qint64>::max() - sum ? std::numeric_limits<qint64>::max() : sum + p;
    return sum;
}

void scanClaudeLine(QStringView line, Scan &scan)
{
    // Each title line with a non-blank title replaces the one before, so the last one scanned
    // wins.
    if (line.startsWith(mAiTitle)) {
        if (const auto object = T::parseObject(line)) {
            const auto title = stringOf(*object, QLatin1String("aiTitle"));
            if (title && !T::trimmedWhite(*title).isEmpty())
                scan.summaryTitle = *title;
        }
        return;
    }
    const QStringView start = linePrefix(line);
    const QStringView end = lineSuffix(line);
    // The directory and the session id keep their first find. They are read before the side-chain
    // test, so side-chain lines can supply them too.
    if (!scan.projectPath)
        scan.projectPath = quotedValueAfter(end, mCwd);
    if (!scan.sessionID)
        scan.sessionID = quotedValueAfter(end, mSessionId);
    if (contains(start, mSidechain))
        return;
    if (contains(end, mAssistant)) {
        // The uuid identifies the message. Without one the start of the line stands in, so a line
        // met in both head and tail still counts once.
        const QString key = quotedValueAfter(end, mUuid).value_or(start.toString());
        if (!scan.seenLines.contains(key)) {
            scan.seenLines.insert(key);
            scan.messages += 1;
            // Keeps the largest usage of any single message instead of a sum over messages.
            scan.tokens = std::max(scan.tokens, claudeUsageTokens(end));
        }
        return;
    }
    // Tool results are also written as user lines; ruling them out by substring avoids parsing
    // their often large bodies.
    if (contains(start, mUser) && !contains(start, mToolResult)) {
        const auto object = T::parseObject(line);
        if (!object)
            return;
        // The flags are tested again on the parsed object, because the substring tests saw only
        // the start of the line and a flag may come later.
        if (isTrue(*object, QLatin1String("isMeta")) || isTrue(*object, QLatin1String("isSidechain"))
            || object->contains(QLatin1String("toolUseResult")) || isTrue(*object, QLatin1String("isCompactSummary")))
            return;
        const QString key = stringOf(*object, QLatin1String("uuid")).value_or(start.toString());
        if (scan.seenLines.contains(key))
            return;
        scan.seenLines.insert(key);
        const auto text = claudeUserText(*object);
        if (!text)
            return;
        const auto prompt = cleanPrompt(*text);
        if (!prompt)
            return;
        // A repeated prompt under a new uuid adds neither a prompt nor a message.
        if (scan.notePrompt(*prompt, timestamp(*object)))
            scan.messages += 1;
    }
}

// Unlike the Claude scan, a later metadata line replaces the id and directory found earlier, but
// only with values it really has.
void absorbCodexSessionMeta(QStringView line, Scan &scan)
{
    const auto object = T::parseObject(line);
    if (object && object->value(QLatin1String("payload")).isObject()) {
        const QJsonObject payload = object->value(QLatin1String("payload")).toObject();
        auto id = stringOf(payload, QLatin1String("session_id"));
        if (!id)
            id = stringOf(payload, QLatin1String("id"));
        if (id)
            scan.sessionID = id;
        if (const auto cwd = stringOf(payload, QLatin1String("cwd")))
            scan.projectPath = cwd;
        return;
    }
    // Reached when the line does not parse or has no payload object, for instance because it was
    // cut short. The values are then picked out of the raw text, in the same order of preference.
    auto id = CodexTranscript::rawStringValue(u"session_id", line);
    if (!id)
        id = CodexTranscript::rawStringValue(u"id", line);
    if (id)
        scan.sessionID = id;
    if (const auto cwd = CodexTranscript::rawStringValue(u"cwd", line))
        scan.projectPath = cwd;
}

void scanCodexLine(QStringView line, Scan &scan)
{
    const QStringView start = linePrefix(line);
    if (contains(start, mSessionMeta)) {
        absorbCodexSessionMeta(line, scan);
        return;
    }
    // The usage total is searched only behind its own marker, since the same key can occur
    // elsewhere on the line. The largest value seen is kept.
    if (const qsizetype at = start.indexOf(mTotalUsage); at >= 0)
        scan.tokens = std::max(scan.tokens, numberAfter(start.mid(at + mTotalUsage.size()), mTotalTokens));
    if (contains(start, mRoleAssistant)) {
        const QString key = quotedValueAfter(start, mId).value_or(start.toString());
        if (!scan.seenLines.contains(key)) {
            scan.seenLines.insert(key);
            scan.messages += 1;
        }
        return;
    }
    if (!contains(start, mUserMessage) && !contains(start, mRoleUser))
        return;
    const auto object = T::parseObject(line);
    if (!object || !object->value(QLatin1String("payload")).isObject())
        return;
    const QJsonObject payload = object->value(QLatin1String("payload")).toObject();
    const auto type = stringOf(payload, QLatin1String("type"));
    if (!type)
        return;
    // This form records the prompt without adding to the message count; record() later raises the
    // count to at least the number of kept prompts.
    if (*type == QLatin1String("user_message")) {
        if (const auto message = stringOf(payload, QLatin1String("message")))
            if (const auto prompt = cleanPrompt(*message))
                scan.notePrompt(*prompt, lineTimestamp(line));
        return;
    }
    if (*type == QLatin1String("message") && stringOf(payload, QLatin1String("role")) == QStringLiteral("user")) {
        // Without an id the first 200 characters of the line serve as the key.
        const QString key = stringOf(payload, QLatin1String("id")).value_or(T::head(line, 200).toString());
        if (scan.seenLines.contains(key))
            return;
        scan.seenLines.insert(key);
        if (const auto prompt = cleanPrompt(codexContentText(payload)))
            if (scan.notePrompt(*prompt, lineTimestamp(line)))
                scan.messages += 1;
    }
}

// The session id keeps its first value, while the summary and the times follow the latest line. A
// blank summary or a date that does not parse leaves the earlier value in place.
void absorbGeminiMeta(const QJsonObject &object, Scan &scan)
{
    if (!scan.sessionID)
        scan.sessionID = stringOf(object, QLatin1String("sessionId"));
    if (const auto summary = stringOf(object, QLatin1String("summary")); summary && !T::trimmedWhite(*summary).isEmpty())
        scan.summaryTitle = summary;
    if (const auto start = stringOf(object, QLatin1String("startTime")))
        if (const auto at = parseISOTimestamp(*start))
            scan.metaStartedAt = at;
    if (const auto updated = stringOf(object, QLatin1String("lastUpdated")))
        if (const auto at = parseISOTimestamp(*updated))
            scan.metaUpdatedAt = at;
}

void scanGeminiLine(QStringView line, Scan &scan)
{
    const QStringView start = linePrefix(line);
    // A line without any of these markers in its opening window has nothing to add, so it is
    // dropped before the costlier parse.
    if (!contains(start, mUser) && !contains(start, mGeminiType) && !contains(start, mSessionIdKey)
        && !contains(start, mSet) && !contains(start, mRewind))
        return;
    const auto parsed = T::parseObject(line);
    if (!parsed)
        return;
    const QJsonObject &object = *parsed;
    // A rewind drops all prompts and counts gathered so far, whatever its target. The seen sets
    // must be cleared too, or messages written again afterwards would be skipped. The session id,
    // summary and metadata times stay.
    if (object.value(QLatin1String("$rewindTo")).isString()) {
        scan.headPrompts.clear();
        scan.tailPrompts.clear();
        scan.sawPrompt = false;
        scan.seenPrompts.clear();
        scan.seenLines.clear();
        scan.firstPromptAt.reset();
        scan.messages = 0;
        scan.tokens = 0;
        return;
    }
    if (object.value(QLatin1String("$set")).isObject()) {
        absorbGeminiMeta(object.value(QLatin1String("$set")).toObject(), scan);
        return;
    }
    const auto id = stringOf(object, QLatin1String("id"));
    const auto type = stringOf(object, QLatin1String("type"));
    if (id && type) {
        if (*type == QLatin1String("gemini")) {
            if (!scan.seenLines.contains(*id)) {
                scan.seenLines.insert(*id);
                scan.messages += 1;
            }
            // Tokens are read even when the id was already seen, so a later copy of a message can
            // update the total. The latest total of at least 1 wins, not the largest.
            const QJsonValue tokens = object.value(QLatin1String("tokens"));
            if (tokens.isObject())
                if (const auto total = T::integer(tokens.toObject(), QLatin1String("total")); total && *total >= 1)
                    scan.tokens = *total;
        } else if (*type == QLatin1String("user")) {
            const QJsonValue content = object.value(QLatin1String("content"));
            const QString text = T::trimmedWhite(GeminiTranscript::plainText(content));
            if (isInjectedContext(text))
                return;
            if (scan.seenLines.contains(*id))
                return;
            scan.seenLines.insert(*id);
            if (const auto prompt = cleanPrompt(text))
                if (scan.notePrompt(*prompt, lineTimestamp(line)))
                    scan.messages += 1;
        }
        return;
    }
    // An object without both id and type can still be a header; it counts as one only if it
    // carries a session id.
    if (object.value(QLatin1String("sessionId")).isString())
        absorbGeminiMeta(object, scan);
}

void scanLine(QStringView line, Provider provider, Scan &scan)
{
    switch (provider) {
    case Provider::claude: scanClaudeLine(line, scan); break;
    case Provider::codex: scanCodexLine(line, scan); break;
    case Provider::gemini: scanGeminiLine(line, scan); break;
    }
}

// ---- session ids ----------------------------------------------------------------------------

bool looksLikeUUID(QStringView text)
{
    static constexpr qsizetype lengths[] = {8, 4, 4, 4, 12};
    // The pieces add up to 32 digits and 4 dashes, which is 36. Checking the length first keeps
    // each text.at() below in range.
    if (text.size() != 36)
        return false;
    qsizetype pos = 0;
    for (int piece = 0; piece < 5; ++piece) {
        for (qsizetype i = 0; i < lengths[piece]; ++i, ++pos) {
            const char16_t c = text.at(pos).unicode();
            const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
            if (!hex)
                return false;
        }
        if (piece < 4) {
            if (text.at(pos) != u'-')
                return false;
            ++pos;
        }
    }
    return true;
}

std::optional<QString> fileSessionID(const QString &path, Provider provider)
{
    // Gemini file names are not used as ids; the id has to come from the lines.
    if (provider == Provider::gemini)
        return std::nullopt;
    QString name = path.mid(path.lastIndexOf(u'/') + 1);
    // A dot at position 0 is kept, so a name like .abc is not reduced to nothing.
    if (const qsizetype dot = name.lastIndexOf(u'.'); dot > 0)
        name.truncate(dot);
    // A longer Codex name carries text before the id, so only its last 36 characters are tested.
    if (provider == Provider::codex && name.size() > 36)
        name = name.right(36);
    if (!looksLikeUUID(name))
        return std::nullopt;
    return name;
}

// For Claude the file name takes precedence over the id in the lines, for Codex it is the other
// way round, and Gemini relies on the lines alone.
std::optional<QString> resolveSessionID(const std::optional<QString> &scanned, const QString &path, Provider provider)
{
    std::optional<QString> chosen;
    switch (provider) {
    case Provider::claude: chosen = fileSessionID(path, provider); if (!chosen) chosen = scanned; break;
    case Provider::codex: chosen = scanned; if (!chosen) chosen = fileSessionID(path, provider); break;
    case Provider::gemini: chosen = scanned; break;
    }
    // An id that is present but empty is treated as missing, so record() rejects the session.
    if (chosen && chosen->isEmpty())
        return std::nullopt;
    return chosen;
}

bool isNestedGeminiChat(const QString &path)
{
    const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
    const qsizetype chats = pieces.lastIndexOf(QStringLiteral("chats"));
    return chats >= 0 && pieces.size() - chats > 2;
}

// ---- record ---------------------------------------------------------------------------------

void scanEnds(const QStringList &head, const QStringList &tail, Provider provider, Scan &scan)
{
    // Lines that do not begin with a brace are skipped, which also drops a line whose beginning
    // was cut off.
    for (const QString &line : head)
        if (line.startsWith(u'{'))
            scanLine(line, provider, scan);
    // A second pass over the very same lines (a short file) changes nothing: every message
    // and prompt is already seen, later values are set again to what they were, and a
    // rewind replays to the same end. So it is skipped.
    if (tail == head)
        return;
    for (const QString &line : tail)
        if (line.startsWith(u'{'))
            scanLine(line, provider, scan);
}

std::optional<SessionRecord> record(const QString &path, const QStringList &head, const QStringList &tail,
                                    Provider provider, const QDateTime &modifiedAt, qint64 byteSize,
                                    const std::optional<QString> &projectPathHint)
{
    Q_UNUSED(byteSize);
    // Subagent transcripts are not sessions of their own, so they are rejected before any line is
    // scanned.
    if (provider == Provider::gemini && (GeminiTranscript::isSubagentTranscript(head) || isNestedGeminiChat(path)))
        return std::nullopt;
    Scan scan;
    scanEnds(head, tail, provider, scan);
    const QStringList kept = scan.prompts();
    // A session without a usable prompt gives no record, even if it has a summary or replies.
    if (kept.isEmpty())
        return std::nullopt;
    const auto id = resolveSessionID(scan.sessionID, path, provider);
    if (!id)
        return std::nullopt;

    SessionRecord out;
    out.id = *id;
    out.provider = provider;
    // A summary written by the CLI is preferred; otherwise the first prompt becomes the title.
    out.title = condense(scan.summaryTitle.value_or(kept.first()), titleLimit);

    // The file's modification time is the last resort, used when there is neither an update time
    // in the metadata nor a readable timestamp on any line.
    double last = unixSeconds(modifiedAt);
    if (scan.metaUpdatedAt) {
        last = *scan.metaUpdatedAt;
    } else {
        int parsed = 0;
        std::optional<double> latest;
        // Reads backwards from the end of the tail and turns to the head only if fewer than 8
        // timestamps were found. The budget of 8 covers both lists.
        for (const QStringList *lines : {&tail, &head}) {
            for (qsizetype i = lines->size() - 1; i >= 0 && parsed < 8; --i) {
                if (const auto at = lineTimestamp(lines->at(i))) {
                    // Takes the maximum because neighbouring lines need not be in time order.
                    latest = std::max(latest.value_or(*at), *at);
                    ++parsed;
                }
            }
        }
        if (latest)
            last = *latest;
    }
    const double start = scan.metaStartedAt ? *scan.metaStartedAt : scan.firstPromptAt.value_or(last);
    out.lastActivityAt = fromUnix(last);
    // The start is capped at the last activity, so a record never begins after it ends.
    out.firstPromptAt = fromUnix(std::min(start, last));
    // The hint is used only when no scanned line named a directory.
    out.projectPath = scan.projectPath ? *scan.projectPath : projectPathHint.value_or(QString());
    // Only the ends of the file were scanned, so the count is a lower estimate for a long session;
    // it is never below the number of kept prompts.
    out.messageCount = std::max<qint64>(kept.size(), scan.messages);
    out.approximateTokens = scan.tokens;
    out.preview = condense(kept.join(QStringLiteral(" \u00b7 ")), previewLimit);
    out.filePath = path;
    return out;
}

bool isOrchestratorSession(const SessionRecord &record)
{
    // Judged from the stored preview, so a record loaded from JSON can be tested without its
    // transcript.
    return RevozevSessionMarks::isOrchestratorPrompt(record.preview);
}

// Runs the same scan as record() but without its subagent and id checks, so it can return prompts
// for a file that has no record.
QStringList prompts(const QStringList &head, const QStringList &tail, Provider provider)
{
    Scan scan;
    scanEnds(head, tail, provider, scan);
    return scan.prompts();
}

// ---- title scan -----------------------------------------------------------------------------

std::optional<QString> TitleScan::resolved() const
{
    // A summary comes first, then the first real prompt, and a side-chain prompt only when neither
    // exists.
    const std::optional<QString> &chosen = summary ? summary : firstPrompt ? firstPrompt : sidechainPrompt;
    if (!chosen)
        return std::nullopt;
    QString title = condense(*chosen, titleLimit);
    if (title.isEmpty())
        return std::nullopt;
    return title;
}

QJsonObject toJson(const TitleScan &scan)
{
    QJsonObject o;
    if (scan.summary)
        o.insert(QLatin1String("summary"), *scan.summary);
    if (scan.firstPrompt)
        o.insert(QLatin1String("firstPrompt"), *scan.firstPrompt);
    if (scan.sidechainPrompt)
        o.insert(QLatin1String("sidechainPrompt"), *scan.sidechainPrompt);
    // The probe count is written even when it is 0, because titleScanFromJson() rejects an object
    // without it. The absent texts are simply left out.
    o.insert(QLatin1String("probes"), scan.probes);
    return o;
}

std::optional<TitleScan> titleScanFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto probes = T::integer(o, QLatin1String("probes"));
    if (!probes)
        return std::nullopt;
    TitleScan scan;
    scan.probes = *probes;
    scan.summary = stringOf(o, QLatin1String("summary"));
    scan.firstPrompt = stringOf(o, QLatin1String("firstPrompt"));
    scan.sidechainPrompt = stringOf(o, QLatin1String("sidechainPrompt"));
    return scan;
}

// Picks up exactly the side-chain user lines that scanClaudeLine() skips, for sessions that offer
// no other title.
std::optional<QString> claudeSidechainPrompt(QStringView line)
{
    const QStringView start = linePrefix(line);
    if (!contains(start, mSidechain) || !contains(start, mUser) || contains(start, mToolResult))
        return std::nullopt;
    const auto object = T::parseObject(line);
    if (!object || object->contains(QLatin1String("toolUseResult")) || isTrue(*object, QLatin1String("isMeta")))
        return std::nullopt;
    const auto text = claudeUserText(*object);
    if (!text)
        return std::nullopt;
    return cleanPrompt(*text);
}

void absorbTitle(QStringView line, Provider provider, TitleScan &scan)
{
    if (!line.startsWith(u'{'))
        return;
    // Title lines are exempt from the probe limit, so a summary that appears late can still
    // replace an earlier one.
    const bool titleLine = (provider == Provider::claude && line.startsWith(mAiTitle))
        || (provider == Provider::gemini && contains(linePrefix(line), mSummary));
    if (!titleLine) {
        // Ordinary lines are read only until a first prompt is found or the budget is used up. The
        // budget persists in the scan, so it spans calls.
        if (scan.firstPrompt || scan.probes >= titleProbeLimit)
            return;
        scan.probes += 1;
    }
    // A fresh Scan for each line means that only the fields of the TitleScan carry over from one
    // line to the next.
    Scan one;
    scanLine(line, provider, one);
    if (one.summaryTitle)
        scan.summary = one.summaryTitle;
    if (!scan.firstPrompt && !one.prompts().isEmpty())
        scan.firstPrompt = one.prompts().first();
    if (!scan.sidechainPrompt && provider == Provider::claude)
        scan.sidechainPrompt = claudeSidechainPrompt(line);
}

} // namespace SessionHistory

// ---- record JSON ----------------------------------------------------------------------------

QString SessionRecord::projectName() const
{
    // Trailing slashes are ignored: for /a/b// the end moves back to 4 and the name is b. A path
    // of slashes only, or an empty one, is returned unchanged.
    qsizetype end = projectPath.size();
    while (end > 0 && projectPath.at(end - 1) == u'/')
        --end;
    if (end == 0)
        return projectPath;
    const qsizetype start = projectPath.lastIndexOf(u'/', end - 1) + 1;
    return projectPath.mid(start, end - start);
}

// The keys must match those in sessionRecordFromJson(), which needs each of them to accept the
// record.
QJsonObject toJson(const SessionRecord &record)
{
    using namespace SessionHistory;
    QJsonObject o;
    o.insert(QLatin1String("id"), record.id);
    o.insert(QLatin1String("provider"), Providers::toRaw(record.provider));
    o.insert(QLatin1String("projectPath"), record.projectPath);
    o.insert(QLatin1String("title"), record.title);
    o.insert(QLatin1String("firstPromptAt"), referenceSeconds(record.firstPromptAt));
    o.insert(QLatin1String("lastActivityAt"), referenceSeconds(record.lastActivityAt));
    o.insert(QLatin1String("messageCount"), record.messageCount);
    o.insert(QLatin1String("approximateTokens"), record.approximateTokens);
    o.insert(QLatin1String("filePath"), record.filePath);
    o.insert(QLatin1String("preview"), record.preview);
    return o;
}

std::optional<SessionRecord> sessionRecordFromJson(const QJsonValue &value)
{
    using namespace SessionHistory;
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto id = stringOf(o, QLatin1String("id"));
    const auto provider = stringOf(o, QLatin1String("provider"));
    const auto projectPath = stringOf(o, QLatin1String("projectPath"));
    const auto title = stringOf(o, QLatin1String("title"));
    const QJsonValue first = o.value(QLatin1String("firstPromptAt"));
    const QJsonValue last = o.value(QLatin1String("lastActivityAt"));
    const auto messages = T::integer(o, QLatin1String("messageCount"));
    const auto tokens = T::integer(o, QLatin1String("approximateTokens"));
    const auto filePath = stringOf(o, QLatin1String("filePath"));
    const auto preview = stringOf(o, QLatin1String("preview"));
    // One missing or unusable field rejects the whole record instead of filling in a default, so a
    // partly read record never reaches the history.
    if (!id || !provider || !projectPath || !title || !first.isDouble() || !last.isDouble() || !messages || !tokens
        || !filePath || !preview)
        return std::nullopt;
    // A provider name that is not in the list also rejects the record.
    const auto kind = Providers::fromRaw(*provider);
    if (!kind)
        return std::nullopt;
    SessionRecord r;
    r.id = *id;
    r.provider = *kind;
    r.projectPath = *projectPath;
    r.title = *title;
    r.firstPromptAt = dateFromReference(first.toDouble());
    r.lastActivityAt = dateFromReference(last.toDouble());
    r.messageCount = *messages;
    r.approximateTokens = *tokens;
    r.filePath = *filePath;
    r.preview = *preview;
    return r;
}

} // namespace kavrit
