/*
 * Reads the answers of models back into values. The verdict and replan parsers share one path:
 * answerObject() takes the JSON out of the surrounding text, then each checks its own keys and
 * returns none when a required one is missing or wrong. parseLessons() works on plain lines
 * instead and cannot fail, only return an empty list.
 */
#include "core/orchestrator/RevozevPrompts.h"

#include "core/transcripts/TranscriptText.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kavrit::RevozevPrompts {

namespace {

std::optional<QJsonObject> answerObject(const QString &answer)
{
    const auto extracted = RevozevPlan::extractJSON(answer);
    if (!extracted)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(extracted->toUtf8(), &error);
    // A root that is an array counts as no answer, just like text that does not parse.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QString textOr(const QJsonObject &object, const QString &key)
{
    // Missing or of another type reads as empty, so a bad side note does not void the verdict it
    // came with.
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

} // namespace

std::optional<ReviewVerdict> parseReviewVerdict(const QString &answer)
{
    const auto object = answerObject(answer);
    if (!object)
        return std::nullopt;
    const QJsonValue verdict = object->value(QStringLiteral("verdict"));
    if (!verdict.isString())
        return std::nullopt;
    // Only the exact text "ok" passes. Another string, "OK" included, is a rejection, with empty
    // findings if none were given.
    if (verdict.toString() == QStringLiteral("ok"))
        return ReviewVerdict{true, {}};
    return ReviewVerdict{false, textOr(*object, QStringLiteral("findings"))};
}

std::optional<JudgeVerdict> parseJudgeVerdict(const QString &answer)
{
    const auto object = answerObject(answer);
    if (!object)
        return std::nullopt;
    const QJsonValue winner = object->value(QStringLiteral("winner"));
    // There is no default winner: "a" or "both" makes the whole answer unreadable rather than
    // picking a side.
    if (!winner.isString() || (winner.toString() != QStringLiteral("A") && winner.toString() != QStringLiteral("B")))
        return std::nullopt;
    return JudgeVerdict{winner.toString(), textOr(*object, QStringLiteral("grafts"))};
}

std::optional<QList<RevozevBlock>> parseReplanBlocks(const QString &answer)
{
    const auto object = answerObject(answer);
    if (!object)
        return std::nullopt;
    const QJsonValue blocks = object->value(QStringLiteral("blocks"));
    if (!blocks.isArray())
        return std::nullopt;
    // One bad block discards the whole list, so a caller never gets part of a replan. An empty
    // array is a valid answer and gives an empty list, which differs from none.
    QList<RevozevBlock> out;
    for (const QJsonValue &value : blocks.toArray()) {
        if (!value.isObject())
            return std::nullopt;
        auto block = revozevBlockFromJson(value.toObject());
        // Replacement ids name branches and folders as planned ones do.
        if (!block || !isValidRevozevBlockID(block->id))
            return std::nullopt;
        out.append(std::move(*block));
    }
    return out;
}

QStringList parseLessons(const QString &answer)
{
    QStringList lessons;
    for (QStringView line : QStringView(answer).split(u'\n', Qt::SkipEmptyParts)) {
        while (!line.isEmpty() && (line.front() == u' ' || line.front() == u'\t'))
            line = line.mid(1);
        // A line ending in a carriage return keeps no trace of it.
        while (!line.isEmpty() && (line.back() == u' ' || line.back() == u'\t' || line.back() == u'\r'))
            line.chop(1);
        // Trailing spaces are already gone, so a bullet without text has shrunk to "-" and is
        // dropped here.
        if (!line.startsWith(u"- "))
            continue;
        // The "- " stays in the lesson and is part of the text measured against 200.
        lessons.append(line.left(TranscriptText::characterPrefix(line, 200)).toString());
    }
    return lessons;
}

} // namespace kavrit::RevozevPrompts
