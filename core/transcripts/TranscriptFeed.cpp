#include "core/transcripts/TranscriptFeed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kavrit::TranscriptFeed {
namespace {

using Role = Entry::Role;

std::optional<QDateTime> isoDate(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

// The argument of a tool call that tells what it works on.
std::optional<QString> toolTarget(const QJsonObject &input)
{
    static const char *const keys[] = {"file_path", "path", "command", "pattern", "url", "query"};
    for (const char *key : keys) {
        const QJsonValue value = input.value(QLatin1String(key));
        if (value.isString() && !value.toString().isEmpty())
            return value.toString();
        if (value.isArray()) {
            QStringList parts;
            for (const QJsonValue &part : value.toArray())
                parts.append(part.toString());
            if (!parts.isEmpty())
                return parts.join(u' ');
        }
    }
    return std::nullopt;
}

QString textOf(const QJsonValue &content)
{
    if (content.isString())
        return content.toString();
    QStringList parts;
    for (const QJsonValue &item : content.toArray()) {
        const QJsonObject block = item.toObject();
        const QString type = block.value(QLatin1String("type")).toString();
        if (type == QLatin1String("text") || type == QLatin1String("input_text")
            || type == QLatin1String("output_text"))
            parts.append(block.value(QLatin1String("text")).toString());
    }
    return parts.join(u'\n');
}

void claudeEntries(const QJsonObject &line, int lineNumber, std::vector<Entry> &out)
{
    const QString type = line.value(QLatin1String("type")).toString();
    if (type != QLatin1String("user") && type != QLatin1String("assistant"))
        return;
    const QString baseID = line.value(QLatin1String("uuid")).toString(QStringLiteral("line-%1").arg(lineNumber));
    const auto at = isoDate(line.value(QLatin1String("timestamp")));
    const QJsonValue content = line.value(QLatin1String("message")).toObject().value(QLatin1String("content"));

    if (content.isString()) {
        if (!content.toString().trimmed().isEmpty())
            out.push_back({baseID, type == QLatin1String("user") ? Role::user : Role::assistant,
                           content.toString(), std::nullopt, std::nullopt, at});
        return;
    }
    const QJsonArray blocks = content.toArray();
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const QJsonObject block = blocks.at(i).toObject();
        const QString kind = block.value(QLatin1String("type")).toString();
        const QString id = blocks.size() == 1 ? baseID : QStringLiteral("%1.%2").arg(baseID).arg(i);
        if (kind == QLatin1String("text")) {
            const QString text = block.value(QLatin1String("text")).toString();
            if (!text.trimmed().isEmpty())
                out.push_back({id, type == QLatin1String("user") ? Role::user : Role::assistant, text,
                               std::nullopt, std::nullopt, at});
        } else if (kind == QLatin1String("thinking")) {
            out.push_back({id, Role::thinking, block.value(QLatin1String("thinking")).toString(),
                           std::nullopt, std::nullopt, at});
        } else if (kind == QLatin1String("tool_use")) {
            const QString name = block.value(QLatin1String("name")).toString();
            out.push_back({id, Role::tool, name, name, toolTarget(block.value(QLatin1String("input")).toObject()), at});
        } else if (kind == QLatin1String("tool_result") && block.value(QLatin1String("is_error")).toBool()) {
            out.push_back({id, Role::error, textOf(block.value(QLatin1String("content"))), std::nullopt,
                           std::nullopt, at});
        }
    }
}

void codexEntries(const QJsonObject &line, int lineNumber, std::vector<Entry> &out)
{
    if (line.value(QLatin1String("type")).toString() != QLatin1String("response_item"))
        return;
    const QJsonObject payload = line.value(QLatin1String("payload")).toObject();
    const QString type = payload.value(QLatin1String("type")).toString();
    const QString id = payload.value(QLatin1String("id")).toString(QStringLiteral("line-%1").arg(lineNumber));
    const auto at = isoDate(line.value(QLatin1String("timestamp")));
    if (type == QLatin1String("message")) {
        const QString role = payload.value(QLatin1String("role")).toString();
        if (role != QLatin1String("user") && role != QLatin1String("assistant"))
            return;
        const QString text = textOf(payload.value(QLatin1String("content")));
        if (!text.trimmed().isEmpty())
            out.push_back({id, role == QLatin1String("user") ? Role::user : Role::assistant, text,
                           std::nullopt, std::nullopt, at});
    } else if (type == QLatin1String("reasoning")) {
        out.push_back({id, Role::thinking, QString(), std::nullopt, std::nullopt, at});
    } else if (type == QLatin1String("function_call")) {
        const QString name = payload.value(QLatin1String("name")).toString();
        const QJsonObject args =
            QJsonDocument::fromJson(payload.value(QLatin1String("arguments")).toString().toUtf8()).object();
        out.push_back({id, Role::tool, name, name, toolTarget(args), at});
    }
}

void geminiEntries(const QJsonObject &line, int lineNumber, std::vector<Entry> &out)
{
    const QString type = line.value(QLatin1String("type")).toString();
    Role role;
    if (type == QLatin1String("user"))
        role = Role::user;
    else if (type == QLatin1String("gemini") || type == QLatin1String("model"))
        role = Role::assistant;
    else if (type == QLatin1String("error"))
        role = Role::error;
    else
        return;
    const QString text = textOf(line.value(QLatin1String("content")));
    if (text.trimmed().isEmpty())
        return;
    out.push_back({line.value(QLatin1String("id")).toString(QStringLiteral("line-%1").arg(lineNumber)), role,
                   text, std::nullopt, std::nullopt, isoDate(line.value(QLatin1String("timestamp")))});
}

} // namespace

QString toRaw(Provider provider)
{
    switch (provider) {
    case Provider::claude: return QStringLiteral("claude");
    case Provider::codex: return QStringLiteral("codex");
    case Provider::gemini: return QStringLiteral("gemini");
    }
    return {};
}

std::optional<Provider> providerFromRaw(const QString &raw)
{
    for (Provider p : {Provider::claude, Provider::codex, Provider::gemini})
        if (toRaw(p) == raw)
            return p;
    return std::nullopt;
}

QString roleToRaw(Entry::Role role)
{
    switch (role) {
    case Role::user: return QStringLiteral("user");
    case Role::assistant: return QStringLiteral("assistant");
    case Role::tool: return QStringLiteral("tool");
    case Role::error: return QStringLiteral("error");
    case Role::notice: return QStringLiteral("notice");
    case Role::thinking: return QStringLiteral("thinking");
    }
    return {};
}

std::vector<Entry> entries(const QStringList &lines, Provider provider, int limit)
{
    std::vector<Entry> out;
    if (limit <= 0)
        return out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray bytes = lines.at(i).trimmed().toUtf8();
        if (bytes.isEmpty() || bytes.front() != '{')
            continue;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            continue;
        const int number = static_cast<int>(i);
        switch (provider) {
        case Provider::claude: claudeEntries(doc.object(), number, out); break;
        case Provider::codex: codexEntries(doc.object(), number, out); break;
        case Provider::gemini: geminiEntries(doc.object(), number, out); break;
        }
    }
    if (out.size() > static_cast<size_t>(limit))
        out.erase(out.begin(), out.end() - limit);
    return out;
}

} // namespace kavrit::TranscriptFeed
