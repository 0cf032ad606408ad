/*
 * Builds the arguments and JSON texts that choose the MCP servers of one agent run, and answers
 * JSON-RPC messages for a server that has no tools. The Claude JSON builders make the content of a
 * config file, and a separate fragment carries the path to it. For codex and gemini a list
 * function decides the values and a fragment function quotes each one behind its flag. Codex is
 * told what to turn off and gemini what to keep, so the gemini side also needs the full list of
 * names. The functions keep no state between calls.
 */
#include "core/mcp/MCPInjection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <algorithm>

namespace kavrit {

namespace MCPInjection {

// Inside single quotes a POSIX shell takes every character literally, so the quote itself is the
// one that needs care. Each one closes the string, adds an escaped quote and opens the string
// again: it's becomes 'it'\''s'. An empty text becomes '', which still counts as one argument.
QString shellQuoted(const QString &text)
{
    QString inner = text;
    inner.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + inner + u'\'';
}

QByteArray claudeConfigJSON(const QList<Override> &overrides)
{
    if (overrides.isEmpty())
        return {};
    QList<Override> sorted = overrides;
    // The sort must be stable: equal names keep their input order, so the later one is inserted
    // last and replaces the earlier.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Override &a, const Override &b) { return a.name < b.name; });
    QJsonObject servers;   // QJsonObject keeps its keys sorted
    for (const Override &entry : sorted)
        servers.insert(entry.name, QJsonObject{{QStringLiteral("type"), QStringLiteral("http")},
                                               {QStringLiteral("url"), entry.url}});
    return QJsonDocument(QJsonObject{{QStringLiteral("mcpServers"), servers}}).toJson(QJsonDocument::Compact);
}

// Unlike claudeConfigJSON, this returns a document for an empty list too, {"mcpServers":{}}, which
// states that there are no servers. If two servers have the same name, the later one replaces the
// earlier.
QByteArray claudeServersJSON(const QList<MCPServer> &servers, const QMap<QString, QString> &sharedURLs)
{
    QJsonObject entries;
    for (const MCPServer &server : servers) {
        QJsonObject entry;
        // The shared URL counts for stdio servers alone; a server that already has a URL keeps it,
        // even when its name is in the map.
        if (server.isStdio() && sharedURLs.contains(server.name)) {
            entry = {{QStringLiteral("type"), QStringLiteral("http")}, {QStringLiteral("url"), sharedURLs.value(server.name)}};
        } else if (server.isStdio()) {
            QJsonObject env;
            for (auto it = server.env.cbegin(); it != server.env.cend(); ++it)
                env.insert(it.key(), *it);
            entry = {{QStringLiteral("type"), QStringLiteral("stdio")},
                     {QStringLiteral("command"), server.transport.command},
                     {QStringLiteral("args"), QJsonArray::fromStringList(server.transport.args)},
                     {QStringLiteral("env"), env}};
        } else {
            // Any kind that is neither stdio nor sse is written as "http".
            const bool sse = server.transport.kind == MCPServer::TransportKind::sse;
            entry = {{QStringLiteral("type"), sse ? QStringLiteral("sse") : QStringLiteral("http")},
                     {QStringLiteral("url"), server.transport.url}};
        }
        entries.insert(server.name, entry);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("mcpServers"), entries}}).toJson(QJsonDocument::Compact);
}

QString claudeFragment(const QString &configPath)
{
    if (configPath.isEmpty())
        return {};
    return QStringLiteral(" --mcp-config ") + shellQuoted(configPath);
}

QString tomlKey(const QString &name)
{
    // TOML's bare keys are ASCII only.
    const bool bare = !name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) {
        // QChar::isLetterOrNumber would also accept letters such as é, which a bare key cannot
        // hold, so the ranges are spelled out.
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
    });
    if (bare)
        return name;
    QString quoted = QStringLiteral("\"");
    for (QChar c : name) {
        if (c == u'"' || c == u'\\')
            quoted += u'\\' + QString(c);
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            quoted += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            quoted += c;
    }
    return quoted + u'"';
}

QStringList codexOverrides(const QStringList &disabled)
{
    QStringList names = disabled;
    std::sort(names.begin(), names.end());
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    QStringList keys;
    QStringList table;
    for (const QString &name : std::as_const(names)) {
        // A dot would split the name, an equals sign would end the key early, and outer white
        // space would be trimmed away. For the names b, a.b and b the result is
        // mcp_servers={"a.b"={enabled=false}} and then mcp_servers.b.enabled=false.
        if (!name.isEmpty() && !name.contains(u'.') && !name.contains(u'=') && name.trimmed() == name)
            keys.append(QStringLiteral("mcp_servers.") + name + QStringLiteral(".enabled=false"));
        else
            table.append(tomlKey(name) + QStringLiteral("={enabled=false}"));
    }
    if (!table.isEmpty())
        keys.prepend(QStringLiteral("mcp_servers={") + table.join(u',') + u'}');
    return keys;
}

QString codexFragment(const QStringList &disabled)
{
    QString result;
    for (const QString &value : codexOverrides(disabled))
        result += QStringLiteral(" -c ") + shellQuoted(value);
    return result;
}

// An empty result means no restriction, so it is returned only when nothing is disabled. Disabled
// names that are not in allNames have no effect on the names kept, but they still make the result
// a list. With b, a, b known and a disabled, the result is b.
QStringList geminiAllowed(const QStringList &allNames, const QStringList &disabled)
{
    if (disabled.isEmpty())
        return {};
    QStringList kept;
    for (const QString &name : allNames) {
        if (!disabled.contains(name) && !kept.contains(name))
            kept.append(name);
    }
    std::sort(kept.begin(), kept.end());
    // With every server disabled an empty list would yield no flag at all, the same as with
    // nothing disabled. The placeholder name keeps the flag on the command line.
    if (kept.isEmpty())
        return {QStringLiteral("kavrit-none")};
    return kept;
}

QString geminiFragment(const QStringList &allNames, const QStringList &disabled)
{
    QString result;
    for (const QString &name : geminiAllowed(allNames, disabled))
        result += QStringLiteral(" --allowed-mcp-server-names ") + shellQuoted(name);
    return result;
}

} // namespace MCPInjection

namespace MCPVoidEndpoint {

namespace {
QByteArray encode(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
} // namespace

QByteArray error(const QJsonValue &id, int code, const QString &message)
{
    // Inserting an undefined value into a QJsonObject leaves the key out, so a missing id is
    // turned into null to keep the "id" member in the reply.
    return encode({{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                   {QStringLiteral("id"), id.isUndefined() ? QJsonValue(QJsonValue::Null) : id},
                   {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}});
}

// The checks run in order: unreadable input, the two methods with a real answer, notifications,
// messages without an id, and last the error for an unknown method. An empty result means that
// there is nothing to send back.
QByteArray reply(const QByteArray &body)
{
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse);
    // A JSON array is refused here as well, so batches of messages get the parse error with a null
    // id.
    if (parse.error != QJsonParseError::NoError || !document.isObject())
        return error(QJsonValue::Null, -32700, QStringLiteral("parse error"));
    const QJsonObject message = document.object();
    const bool hasID = message.contains(QStringLiteral("id"));
    const QJsonValue id = hasID ? message.value(QStringLiteral("id")) : QJsonValue(QJsonValue::Null);
    const QJsonValue method = message.value(QStringLiteral("method"));
    const auto result = [&](const QJsonObject &payload) {
        return encode({{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id},
                       {QStringLiteral("result"), payload}});
    };
    if (method == QJsonValue(QStringLiteral("initialize"))) {
        const QJsonObject params = message.value(QStringLiteral("params")).toObject();
        // The client's own version is sent back, whatever it is, so the stub agrees to any
        // version. The constant serves only when params has no such member or is not an object.
        const QJsonValue version = params.contains(QStringLiteral("protocolVersion"))
            ? params.value(QStringLiteral("protocolVersion"))
            : QJsonValue(QString::fromLatin1(protocolVersion));
        return result({{QStringLiteral("protocolVersion"), version},
                       {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("tools"), QJsonObject{}}}},
                       {QStringLiteral("serverInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("kavrit-off")},
                                                                  {QStringLiteral("version"), QStringLiteral("1")}}}});
    }
    if (method == QJsonValue(QStringLiteral("tools/list")))
        return result({{QStringLiteral("tools"), QJsonArray{}}});
    // A notification gets no reply even if it carries an id.
    if (method.isString() && method.toString().startsWith(QStringLiteral("notifications/")))
        return {};
    // Without an id the sender could not match an error to its message, so other methods stay
    // unanswered. The two methods above are answered even then, with a null id.
    if (!hasID || id.isNull())
        return {};
    return error(id, -32601, QStringLiteral("method not found"));
}

} // namespace MCPVoidEndpoint

} // namespace kavrit
