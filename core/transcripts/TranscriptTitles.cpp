#include "core/transcripts/TranscriptTitles.h"

#include "core/transcripts/TranscriptText.h"

#include <QStringList>

namespace kavrit::TranscriptTitles {
namespace T = TranscriptText;
namespace {

QString blocksText(const QJsonValue &content, std::initializer_list<QLatin1StringView> types)
{
    if (content.isString())
        return content.toString();
    QStringList parts;
    for (const QJsonValue &v : content.toArray()) {
        const QJsonObject block = v.toObject();
        const QString type = block.value(QLatin1String("type")).toString();
        for (QLatin1StringView t : types) {
            if (type == t && block.value(QLatin1String("text")).isString()) {
                parts.append(block.value(QLatin1String("text")).toString());
                break;
            }
        }
    }
    return parts.join(u'\n');
}

} // namespace

std::optional<QString> clean(QStringView text)
{
    QStringList words;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || T::isWhiteSpace(text.at(i));
        if (space) {
            if (start >= 0)
                words.append(text.mid(start, i - start).toString());
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    if (words.isEmpty())
        return std::nullopt;
    const QString joined = words.join(u' ');
    if (T::characterCount(joined) < 49)
        return joined;
    QStringView cut = QStringView(joined).left(T::characterPrefix(joined, 47));
    const qsizetype space = cut.lastIndexOf(u' ');
    if (space >= 0 && T::characterCount(cut.left(space)) >= 24)
        cut = cut.left(space);
    return cut.toString() + QChar(0x2026);
}

std::optional<QString> fromClaudeUserLine(QStringView line)
{
    const auto object = T::parseObject(line);
    if (!object || object->value(QLatin1String("type")).toString() != QLatin1String("user"))
        return std::nullopt;
    if (object->value(QLatin1String("isSidechain")).toBool() || object->value(QLatin1String("isMeta")).toBool()
        || object->contains(QLatin1String("toolUseResult")))
        return std::nullopt;
    const QJsonValue content = object->value(QLatin1String("message")).toObject().value(QLatin1String("content"));
    const QString text = T::trimmedWhite(blocksText(content, {QLatin1String("text")}));
    if (text.isEmpty() || text.startsWith(u'<') || text.startsWith(u'[') || text.startsWith(QLatin1String("Caveat:")))
        return std::nullopt;
    return clean(text);
}

std::optional<QString> fromCodexUserMessageLine(QStringView line)
{
    const auto object = T::parseObject(line);
    if (!object)
        return std::nullopt;
    const QJsonObject payload = object->value(QLatin1String("payload")).isObject()
        ? object->value(QLatin1String("payload")).toObject()
        : *object;
    const QString type = payload.value(QLatin1String("type")).toString();
    QString text;
    if (type == QLatin1String("user_message"))
        text = payload.value(QLatin1String("message")).toString();
    else if (type == QLatin1String("message") && payload.value(QLatin1String("role")).toString() == QLatin1String("user"))
        text = blocksText(payload.value(QLatin1String("content")), {QLatin1String("input_text"), QLatin1String("text")});
    else
        return std::nullopt;
    const QString trimmed = T::trimmedWhite(text);
    if (trimmed.startsWith(u'<'))
        return std::nullopt;   // injected context, not the user's words
    return clean(trimmed);
}

std::optional<QString> fromCodexAgentMessageLine(QStringView line)
{
    const auto object = T::parseObject(line);
    if (!object || !object->value(QLatin1String("payload")).isObject())
        return std::nullopt;
    const QJsonObject payload = object->value(QLatin1String("payload")).toObject();
    QString text = payload.value(QLatin1String("message")).toString();
    if (text.isEmpty())
        text = blocksText(payload.value(QLatin1String("content")), {QLatin1String("output_text"), QLatin1String("text")});
    for (const QString &l : text.split(u'\n')) {
        QString candidate = T::trimmedWhite(l);
        while (candidate.startsWith(u'#') || candidate.startsWith(u'*'))
            candidate = T::trimmedWhite(QStringView(candidate).mid(1));
        while (candidate.endsWith(u'*'))
            candidate.chop(1);
        if (!candidate.isEmpty())
            return clean(candidate);
    }
    return std::nullopt;
}

} // namespace kavrit::TranscriptTitles
