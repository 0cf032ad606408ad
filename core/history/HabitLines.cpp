/*
 * Reduces one transcript line to the prompt the user typed, its time and its working folder, with
 * one reader per provider. Where the raw text allows it, a substring test on the line's head
 * spares the full JSON parse. cleanPrompt() then has the last word on whether the text is a
 * prompt. Claude lines have two readers, one on bytes with simdjson and one on QString, and the
 * first falls back on the second, so their filters must stay alike. A result may carry a folder
 * and no text, so callers have to look at the text as well.
 */
#include "core/history/HabitLines.h"

#include "core/transcripts/GeminiTranscript.h"
#include "core/transcripts/TranscriptReading.h"
#include "core/transcripts/TranscriptText.h"

#include <simdjson.h>

namespace kavrit::SessionHistory {
namespace {

namespace T = TranscriptText;

// These are matched against raw text, so they fit only JSON written without a space after the
// colon.
constexpr QLatin1StringView mUser{"\"type\":\"user\""};
constexpr QLatin1StringView mToolResult{"\"type\":\"tool_result\""};
constexpr QLatin1StringView mSidechain{"\"isSidechain\":true"};
constexpr QLatin1StringView mSessionMeta{"\"type\":\"session_meta\""};
constexpr QLatin1StringView mTimestamp{"\"timestamp\":\""};

bool isTrue(const QJsonObject &object, QLatin1StringView key)
{
    // A missing key, the string "true" or the number 1 all count as false.
    const QJsonValue v = object.value(key);
    return v.isBool() && v.toBool();
}

std::optional<double> lineTime(QStringView line)
{
    // The first match in the raw line is taken. A prompt that quotes this marker cannot match,
    // because quotes inside a JSON string are escaped. The time parser is handed the rest of the
    // line, not just the value.
    const qsizetype at = line.indexOf(mTimestamp);
    if (at < 0)
        return std::nullopt;
    return parseISOTimestamp(line.mid(at + mTimestamp.size()));
}

std::optional<QString> jsonString(simdjson::dom::object o, std::string_view key)
{
    std::string_view v;
    if (o[key].get_string().get(v) != simdjson::SUCCESS)
        return std::nullopt;
    // The view points into the parser's own buffers, which its next parse reuses, so the string is
    // copied out here.
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

bool jsonTrue(simdjson::dom::object o, std::string_view key)
{
    bool v = false;
    return o[key].get_bool().get(v) == simdjson::SUCCESS && v;
}

// As `claudeUserText`: a string content, or the first text part of a list of objects.
std::optional<QString> userText(simdjson::dom::object record)
{
    simdjson::dom::object message;
    simdjson::dom::element content;
    if (record["message"].get_object().get(message) != simdjson::SUCCESS
        || message["content"].get(content) != simdjson::SUCCESS)
        return std::nullopt;
    std::string_view text;
    if (content.get_string().get(text) == simdjson::SUCCESS)
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    simdjson::dom::array parts;
    if (content.get_array().get(parts) != simdjson::SUCCESS)
        return std::nullopt;
    // One part that is not an object refuses the whole list, even if a text part comes before it.
    // This pass also makes the unchecked value_unsafe() in the next loop valid.
    for (simdjson::dom::element part : parts) {
        if (!part.is_object())
            return std::nullopt;
    }
    for (simdjson::dom::element part : parts) {
        const simdjson::dom::object o = part.get_object().value_unsafe();
        std::string_view type;
        if (o["type"].get_string().get(type) != simdjson::SUCCESS || type != "text")
            continue;
        if (o["text"].get_string().get(text) == simdjson::SUCCESS)
            return QString::fromUtf8(text.data(), qsizetype(text.size()));
        // The first part of type text decides. If its text is not a string, later parts are not
        // tried; with an image, then "a", then "b", the result is "a".
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<HabitLine> claudeHabitBytes(std::string_view utf8)
{
    // Reusing the parser saves allocating its buffers for every line, and one per thread keeps
    // threads from sharing them. The object read below is valid only until this thread's next
    // parse.
    thread_local simdjson::dom::parser parser;
    simdjson::dom::object object;
    // What simdjson refuses (bytes that are not UTF-8, a lone surrogate) goes the slow way,
    // which reads them as the rest of the program does.
    if (parser.parse(utf8.data(), utf8.size()).get_object().get(object) != simdjson::SUCCESS)
        return claudeHabitLine(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())), true);
    HabitLine out;
    // The folder is taken before the filters, so a line that yields no prompt can still tell where
    // the session ran.
    out.cwd = jsonString(object, "cwd");
    // toolUseResult counts by its presence, so even a null value rules the line out. The other
    // three must be the boolean true.
    if (jsonTrue(object, "isMeta") || jsonTrue(object, "isSidechain")
        || object["toolUseResult"].error() == simdjson::SUCCESS || jsonTrue(object, "isCompactSummary"))
        return out;
    const auto text = userText(object);
    if (!text)
        return out;
    const auto prompt = cleanPrompt(*text);
    if (!prompt)
        return out;
    out.text = prompt;
    std::string_view at;
    if (object["timestamp"].get_string().get(at) == simdjson::SUCCESS)
        out.at = parseISOTimestamp(QByteArrayView(at.data(), qsizetype(at.size())));
    return out;
}

std::optional<HabitLine> claudeHabitLine(QStringView line, bool headChecked)
{
    // Lines that fail these tests are dropped before the costly parse and give no folder either.
    if (!headChecked) {
        const QStringView head = linePrefix(line);
        if (!head.contains(mUser) || head.contains(mToolResult) || head.contains(mSidechain))
            return std::nullopt;
    }
    const auto object = T::parseObject(line);
    if (!object)
        return std::nullopt;
    HabitLine out;
    out.cwd = T::string(*object, QLatin1String("cwd"));
    // The same four tests as in claudeHabitBytes(), in Qt's terms. A change to one belongs in the
    // other, or a line's result would depend on which parser read it.
    if (isTrue(*object, QLatin1String("isMeta")) || isTrue(*object, QLatin1String("isSidechain"))
        || object->contains(QLatin1String("toolUseResult")) || isTrue(*object, QLatin1String("isCompactSummary")))
        return out;
    const auto text = claudeUserText(*object);
    if (!text)
        return out;
    const auto prompt = cleanPrompt(*text);
    if (!prompt)
        return out;
    out.text = prompt;
    out.at = timestamp(*object);
    return out;
}

std::optional<HabitLine> codexHabitLine(QStringView line)
{
    const QStringView head = linePrefix(line);
    if (head.contains(mSessionMeta)) {
        HabitLine out;
        const auto object = T::parseObject(line);
        if (object && object->value(QLatin1String("payload")).isObject()) {
            if (const auto cwd = T::string(object->value(QLatin1String("payload")).toObject(), QLatin1String("cwd"))) {
                out.cwd = cwd;
                return out;
            }
        }
        // Reached when the line does not parse or its payload has no cwd string. The raw search
        // may still find the folder in a line that is cut short. The result is returned even
        // without one.
        out.cwd = CodexTranscript::rawStringValue(u"cwd", line);
        return out;
    }
    const auto object = T::parseObject(line);
    if (!object || !object->value(QLatin1String("payload")).isObject())
        return std::nullopt;
    const QJsonObject payload = object->value(QLatin1String("payload")).toObject();
    // An absent type equals neither name below and ends in the last branch, which gives none.
    const auto type = T::string(payload, QLatin1String("type"));
    std::optional<QString> prompt;
    if (type == QLatin1String("user_message")) {
        const auto message = T::string(payload, QLatin1String("message"));
        if (!message)
            return std::nullopt;
        prompt = cleanPrompt(*message);
    } else if (type == QLatin1String("message")) {
        if (T::string(payload, QLatin1String("role")) != QLatin1String("user"))
            return std::nullopt;
        prompt = cleanPrompt(codexContentText(payload));
    } else {
        return std::nullopt;
    }
    if (!prompt)
        return std::nullopt;
    // The folder stays empty here because in this format it is read from the session_meta line.
    return HabitLine{prompt, lineTime(line), std::nullopt};
}

std::optional<HabitLine> geminiHabitLine(QStringView line)
{
    if (!linePrefix(line).contains(mUser))
        return std::nullopt;
    const auto object = T::parseObject(line);
    // The head test only shows that the marker occurs somewhere in the prefix, perhaps in a nested
    // object, so the record's own type is checked again.
    if (!object || T::string(*object, QLatin1String("type")) != QLatin1String("user"))
        return std::nullopt;
    const QString text = T::trimmedWhite(GeminiTranscript::plainText(object->value(QLatin1String("content"))));
    // Injected context is ruled out on the trimmed text, before cleanPrompt() can alter it.
    if (isInjectedContext(text))
        return std::nullopt;
    const auto prompt = cleanPrompt(text);
    if (!prompt)
        return std::nullopt;
    return HabitLine{prompt, lineTime(line), std::nullopt};
}

std::optional<HabitLine> habitPrompt(QStringView line, Provider provider)
{
    // Without a default label compilers can warn when a provider is added and not handled. The
    // return below covers values outside the enumeration.
    switch (provider) {
    case Provider::claude: return claudeHabitLine(line);
    case Provider::codex: return codexHabitLine(line);
    case Provider::gemini: return geminiHabitLine(line);
    }
    return std::nullopt;
}

} // namespace kavrit::SessionHistory
