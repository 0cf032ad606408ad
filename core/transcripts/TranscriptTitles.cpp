/*
 * Turns one JSON transcript line into a short tab title, or none when the line has no usable
 * words. The three public readers share one path: parse the line, check what kind of record it is,
 * pick its text and hand that to the title cleaner, which may still decline. User lines drop CLI
 * notes and hand-overs first, while agent lines go through a sentence search, so that an opening
 * "OK." does not become the title. Nothing but constant word lists is kept between calls, so lines
 * can be read in any order.
 */
#include "core/transcripts/TranscriptTitles.h"

#include "core/base/TabTitleClean.h"
#include "core/transcripts/ConversationHandoff.h"
#include "core/transcripts/TranscriptText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace kavrit::TranscriptTitles {
namespace T = TranscriptText;
using TabTitle::clean;
namespace {


// A conversation handed over from another agent opens with the earlier words: it carries the
// chat on, which keeps its name; the words of the hand-over never become a title.
bool isHandoff(const QString &text)
{
    return ConversationHandoff::unpack(text).has_value();
}

// Strict: a line cut off in the middle fails to parse and a top-level array is refused, so callers
// get a whole object or nothing.
std::optional<QJsonObject> parseObject(const QString &line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// The "payload" object of a session-file line.
std::optional<QJsonObject> payloadOf(const QString &line)
{
    const auto object = parseObject(line);
    if (!object)
        return std::nullopt;
    const QJsonValue payload = object->value(QLatin1String("payload"));
    if (!payload.isObject())
        return std::nullopt;
    return payload.toObject();
}

// Collects the "text" strings of elements whose "type" is in `types`, in array order. Elements of
// another shape are passed over without failing the rest, and content that is no array gives an
// empty list, which callers take as no text.
QStringList textParts(const QJsonValue &content, const QStringList &types)
{
    QStringList parts;
    if (!content.isArray())
        return parts;
    for (const QJsonValue &element : content.toArray()) {
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        const QJsonValue type = object.value(QLatin1String("type"));
        const QJsonValue text = object.value(QLatin1String("text"));
        if (type.isString() && types.contains(type.toString()) && text.isString())
            parts.append(text.toString());
    }
    return parts;
}

// Comparison key for the filler list. Decomposing splits "è" into "e" and a combining accent, and
// dropping the accent leaves the base letter, so "Très bien" becomes "tres bien". The title itself
// is taken from the unfolded sentence and keeps its accents.
QString folded(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    }
    return out.toCaseFolded().trimmed();
}

// Expects text already put through folded(), so a new entry must be lower case and without accents
// or it would not match. The whole sentence must be equal: "ok" is filler, "ok, now the tests" is
// not.
bool isFiller(const QString &sentence)
{
    static const QStringList fillers = {
        QStringLiteral("oui"),        QStringLiteral("non"),        QStringLiteral("ok"),
        QStringLiteral("okay"),       QStringLiteral("d'accord"),   QStringLiteral("je vois"),
        QStringLiteral("oui, je vois"), QStringLiteral("compris"),  QStringLiteral("parfait"),
        QStringLiteral("tres bien"),  QStringLiteral("c'est fait"), QStringLiteral("fait"),
        QStringLiteral("termine"),    QStringLiteral("yes"),        QStringLiteral("no"),
        QStringLiteral("got it"),     QStringLiteral("yes, got it"), QStringLiteral("understood"),
        QStringLiteral("all right"),  QStringLiteral("done"),       QStringLiteral("finished"),
        QStringLiteral("perfect"),    QStringLiteral("sounds good"),
    };
    return fillers.contains(sentence);
}

// Cuts at the earliest separator and moves on while the piece is filler or empty. "OK. Je vois :
// fixing the parser. Then tests" drops "OK", then "Je vois", and returns "fixing the parser". None
// when nothing but filler is left.
std::optional<QString> firstMeaningfulSentence(const QString &text)
{
    // The punctuation marks need a blank after them, so "3.5" or a file name stays in one piece.
    // For "vois : fixing" the form " : " starts one place before ": " and wins, which takes the
    // blank before the colon away too.
    static const QStringList separators = {QStringLiteral(". "), QStringLiteral("! "), QStringLiteral("? "),
                                           QStringLiteral(" : "), QStringLiteral(": "), QStringLiteral(" ; "),
                                           QStringLiteral("; "), QStringLiteral("\n")};
    static const QString trailing = QStringLiteral(".!?:;, ");
    QString rest = text.trimmed();
    if (rest.isEmpty())
        return std::nullopt;
    while (true) {
        qsizetype best = -1;
        qsizetype bestLength = 0;
        for (const QString &separator : separators) {
            const qsizetype at = rest.indexOf(separator);
            if (at >= 0 && (best < 0 || at < best)) {
                best = at;
                bestLength = separator.size();
            }
        }
        QString sentence;
        bool remains = false;
        if (best >= 0) {
            sentence = rest.left(best);
            rest = rest.mid(best + bestLength);
            remains = true;
        } else {
            sentence = rest;
            rest.clear();
        }
        // A full stop at the end of the text or before a line feed is still attached here. Without
        // this step "Done." would fold to "done." and miss the filler entry "done".
        while (!sentence.isEmpty() && trailing.contains(sentence.at(sentence.size() - 1)))
            sentence.chop(1);
        const QString key = folded(sentence);
        if (!key.isEmpty() && !isFiller(key))
            return sentence;
        // An empty piece, as between two line feeds, just leads to the next turn. Each turn with a
        // separator shortens `rest`, so the loop ends.
        if (!remains || rest.isEmpty())
            return std::nullopt;
    }
}

} // namespace

std::optional<QString> fromClaudeUserLine(QStringView view)
{
    const QString line = view.toString();
    const auto object = parseObject(line);
    if (!object || object->value(QLatin1String("type")).toString() != QLatin1String("user"))
        return std::nullopt;
    // Comparing with a JSON true wants a real boolean: a missing flag reads as undefined and the
    // text "true" is a string, and neither rules the record out.
    for (const char *flag : {"isSidechain", "isMeta", "isCompactSummary"}) {
        if (object->value(QLatin1String(flag)) == QJsonValue(true))
            return std::nullopt;
    }
    // The key's presence is enough, even with a null value.
    if (object->contains(QLatin1String("toolUseResult")))
        return std::nullopt;
    const QJsonValue message = object->value(QLatin1String("message"));
    if (!message.isObject())
        return std::nullopt;
    const QJsonValue content = message.toObject().value(QLatin1String("content"));
    QString text;
    if (content.isString()) {
        text = content.toString();
    } else if (content.isArray()) {
        const QJsonArray array = content.toArray();
        // One member that is no object rejects the whole array, so the loop below can use
        // toObject() without a check of its own.
        if (!std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return v.isObject(); }))
            return std::nullopt;
        bool found = false;
        // Parts of other types are passed over, but the first text part decides: later ones are
        // not tried when it turns out empty or a CLI note.
        for (const QJsonValue &element : array) {
            const QJsonObject part = element.toObject();
            if (part.value(QLatin1String("type")) != QJsonValue(QStringLiteral("text")))
                continue;
            const QJsonValue partText = part.value(QLatin1String("text"));
            if (!partText.isString())
                return std::nullopt;
            text = partText.toString();
            found = true;
            break;
        }
        if (!found)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    text = text.trimmed();
    if (text.isEmpty() || T::isCliNote(text) || isHandoff(text))
        return std::nullopt;
    return clean(text);
}

// Reads two shapes: "user_message" with one string, and a user "message" with a list of parts.
// Unlike the Claude reader it tries the parts in turn, so a CLI note in the first does not hide a
// prompt in the second.
std::optional<QString> fromCodexUserMessageLine(QStringView view)
{
    const QString line = view.toString();
    const auto found = payloadOf(line);
    if (!found)
        return std::nullopt;
    const QJsonObject &payload = *found;
    const QString type = payload.value(QLatin1String("type")).toString();
    QStringList candidates;
    if (type == QLatin1String("user_message") && payload.value(QLatin1String("message")).isString()) {
        candidates.append(payload.value(QLatin1String("message")).toString());
    } else if (type == QLatin1String("message") && payload.value(QLatin1String("role")).toString() == QLatin1String("user")) {
        candidates = textParts(payload.value(QLatin1String("content")), {QStringLiteral("input_text"), QStringLiteral("text")});
    } else {
        return std::nullopt;
    }
    for (const QString &candidate : candidates) {
        const QString trimmed = candidate.trimmed();
        if (trimmed.isEmpty() || T::isCliNote(trimmed) || isHandoff(trimmed))
            continue;
        if (auto title = clean(trimmed))
            return title;
    }
    return std::nullopt;
}

// Accepts three record shapes, and in each the phase must be "commentary"; a missing phase reads
// as an empty string and fails that test. Where the text comes in parts, the first matching part
// is used.
std::optional<QString> fromCodexAgentMessageLine(QStringView view)
{
    const QString line = view.toString();
    const auto found = payloadOf(line);
    if (!found)
        return std::nullopt;
    const QJsonObject &payload = *found;
    const QJsonValue typeValue = payload.value(QLatin1String("type"));
    if (!typeValue.isString())
        return std::nullopt;
    const QString type = typeValue.toString();
    const QString commentary = QStringLiteral("commentary");
    std::optional<QString> text;
    if (type == QLatin1String("agent_message")) {
        if (payload.value(QLatin1String("phase")).toString() == commentary && payload.value(QLatin1String("message")).isString())
            text = payload.value(QLatin1String("message")).toString();
    } else if (type == QLatin1String("message")) {
        if (payload.value(QLatin1String("role")).toString() == QLatin1String("assistant")
            && payload.value(QLatin1String("phase")).toString() == commentary) {
            const QStringList parts = textParts(payload.value(QLatin1String("content")), {QStringLiteral("output_text"), QStringLiteral("text")});
            if (!parts.isEmpty())
                text = parts.first();
        }
    } else if (type == QLatin1String("item_completed")) {
        // This shape wraps the message one level deeper, so phase and content are read from the
        // item and not from the payload.
        const QJsonValue itemValue = payload.value(QLatin1String("item"));
        if (itemValue.isObject()) {
            const QJsonObject item = itemValue.toObject();
            if (item.value(QLatin1String("type")).toString() == QLatin1String("AgentMessage")
                && item.value(QLatin1String("phase")).toString() == commentary) {
                const QStringList parts = textParts(item.value(QLatin1String("content")),
                                                    {QStringLiteral("Text"), QStringLiteral("output_text"), QStringLiteral("text")});
                if (!parts.isEmpty())
                    text = parts.first();
            }
        }
    }
    if (!text)
        return std::nullopt;
    const auto sentence = firstMeaningfulSentence(*text);
    if (!sentence)
        return std::nullopt;
    // Markdown headings and emphasis around the sentence are no part of the title.
    QString plain = T::trimmedWhite(*sentence);
    // One mark goes per turn and the text is trimmed again, so blanks between marks do not stop
    // it: "## **Plan**" becomes "Plan**", and the loop after it takes the closing stars.
    while (plain.startsWith(u'#') || plain.startsWith(u'*'))
        plain = T::trimmedWhite(QStringView(plain).mid(1));
    while (plain.endsWith(u'*'))
        plain.chop(1);
    return clean(plain);
}

} // namespace kavrit::TranscriptTitles
