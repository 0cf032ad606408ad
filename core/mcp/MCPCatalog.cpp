/*
 * Turns the configuration text of three agent CLIs into one common list of MCPServer values, and
 * derives identities, folders and keys from them. The JSON readers share one path: parse the root,
 * pick the "mcpServers" member, convert each entry, sort by name. The TOML reader instead walks
 * the text line by line, collecting one table at a time and merging environment tables at the end.
 * Input that does not parse, or an entry without a usable command or URL, yields fewer servers
 * rather than an error. Nothing here reads files or keeps state between calls; callers pass in the
 * contents.
 */
#include "core/mcp/MCPCatalog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace kavrit {

namespace MCPClis {

const QList<MCPCli> &all()
{
    // Built once and returned by reference, so callers may hold on to it. fromRawValue searches
    // this list, so a CLI missing here could not be read back from its raw value.
    static const QList<MCPCli> clis{MCPCli::claude, MCPCli::codex, MCPCli::gemini};
    return clis;
}

QString rawValue(MCPCli cli)
{
    // These strings are the first part of every server id and feed childKey, so changing one
    // changes the identity of all servers of that CLI.
    switch (cli) {
    case MCPCli::claude: return QStringLiteral("claude");
    case MCPCli::codex: return QStringLiteral("codex");
    case MCPCli::gemini: return QStringLiteral("gemini");
    }
    return {};
}

std::optional<MCPCli> fromRawValue(const QString &text)
{
    for (MCPCli cli : all()) {
        if (rawValue(cli) == text)
            return cli;
    }
    return std::nullopt;
}

QString label(MCPCli cli)
{
    switch (cli) {
    case MCPCli::claude: return QStringLiteral("Claude Code");
    case MCPCli::codex: return QStringLiteral("Codex");
    case MCPCli::gemini: return QStringLiteral("Gemini CLI");
    }
    return {};
}

} // namespace MCPClis

QString MCPServer::id() const
{
    return MCPClis::rawValue(cli) + u':' + name;
}

std::optional<QString> MCPServer::commandLine() const
{
    // An empty optional tells a remote server from a stdio one whose command happens to be empty.
    if (!isStdio())
        return std::nullopt;
    QStringList words{transport.command};
    words += transport.args;
    return words.join(u' ');
}

std::optional<QString> MCPServer::url() const
{
    if (isStdio())
        return std::nullopt;
    return transport.url;
}

QString MCPServer::workingFolder(const QString &home) const
{
    const QString base = scope.projectPath.value_or(home);
    // An empty cwd counts as none. With a project at "/p", a cwd of "tools" gives "/p/tools",
    // while "/opt/x" is used as it is.
    if (cwd && !cwd->isEmpty())
        return QDir::isAbsolutePath(*cwd) ? *cwd : QDir(base).filePath(*cwd);
    return base;
}

QString MCPServer::childKey(const QString &home) const
{
    // Encoding the parts as JSON keeps their boundaries: the arguments ["a b"] and ["a", "b"] give
    // different keys, which joined text would not. A user-scope declaration contributes an empty
    // string as its project path.
    QJsonArray parts{id(), scope.projectPath.value_or(QString()), transport.command,
                     QJsonArray::fromStringList(transport.args), workingFolder(home)};
    // Both the map and the JSON object order their keys, so the same environment gives the same
    // bytes whatever order it was declared in.
    QJsonObject environment;
    for (auto it = env.begin(); it != env.end(); ++it)
        environment.insert(it.key(), it.value());
    parts.append(environment);
    const QByteArray digest =
        QCryptographicHash::hash(QJsonDocument(parts).toJson(QJsonDocument::Compact), QCryptographicHash::Sha256);
    // The first 12 hex digits are 48 bits of the digest. The id in front keeps the key readable
    // and keeps differently named servers apart whatever their digests.
    return id() + u'#' + QString::fromLatin1(digest.toHex().left(12));
}

MCPServer makeStdioServer(MCPCli cli, const QString &name, const QString &command, const QStringList &args,
                          const MCPServer::Scope &scope)
{
    MCPServer server;
    server.cli = cli;
    server.name = name;
    server.transport.kind = MCPServer::TransportKind::stdio;
    server.transport.command = command;
    server.transport.args = args;
    server.scope = scope;
    return server;
}

namespace MCPCatalogParser {

namespace {

// Names sort by Unicode scalar value, stably.
void sortByName(QList<MCPServer> &servers)
{
    // Comparing QStrings directly would go by UTF-16 unit and put U+1F600 (first unit D83D) before
    // U+FF21; as code points it comes after. Being stable, the sort leaves servers of equal name
    // in the order they were found.
    std::stable_sort(servers.begin(), servers.end(), [](const MCPServer &a, const MCPServer &b) {
        return a.name.toUcs4() < b.name.toUcs4();
    });
}

std::optional<QJsonObject> rootObject(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Empty input is a parse error too, so a missing or blank file ends up as no servers.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<MCPServer> server(const QString &name, const QJsonValue &entry, MCPCli cli,
                                const MCPServer::Scope &scope)
{
    if (!entry.isObject())
        return std::nullopt;
    const QJsonObject object = entry.toObject();
    MCPServer result;
    result.cli = cli;
    result.name = name;
    result.scope = scope;
    // A URL takes precedence over a command. "httpUrl" is consulted only when there is no "url"
    // key at all; a "url" that is not text leads to the command branch.
    const QJsonValue candidate = object.contains(QStringLiteral("url")) ? object.value(QStringLiteral("url"))
                                                                         : object.value(QStringLiteral("httpUrl"));
    if (candidate.isString()) {
        // Only the exact type "sse" selects SSE; a missing or other type means HTTP.
        result.transport.kind = object.value(QStringLiteral("type")) == QJsonValue(QStringLiteral("sse"))
            ? MCPServer::TransportKind::sse
            : MCPServer::TransportKind::http;
        result.transport.url = candidate.toString();
    } else {
        const QJsonValue command = object.value(QStringLiteral("command"));
        if (!command.isString())
            return std::nullopt;
        result.transport.kind = MCPServer::TransportKind::stdio;
        result.transport.command = command.toString();
        const QJsonValue args = object.value(QStringLiteral("args"));
        if (args.isArray()) {
            QStringList words;
            bool allText = true;
            for (const QJsonValue &arg : args.toArray()) {
                // The arguments are taken all or not at all: ["-y", 3] leaves the server with
                // none, rather than with a shortened list whose positions have shifted.
                allText = allText && arg.isString();
                words.append(arg.toString());
            }
            if (allText)
                result.transport.args = words;
        }
    }
    const QJsonObject env = object.value(QStringLiteral("env")).toObject();
    for (auto it = env.begin(); it != env.end(); ++it) {
        // Unlike the arguments, variables stand alone, so one that is not text is dropped and the
        // others stay.
        if (it.value().isString())
            result.env.insert(it.key(), it.value().toString());
    }
    if (object.value(QStringLiteral("cwd")).isString())
        result.cwd = object.value(QStringLiteral("cwd")).toString();
    return result;
}

QList<MCPServer> servers(const QJsonValue &member, MCPCli cli, const MCPServer::Scope &scope)
{
    QList<MCPServer> result;
    // A missing member arrives as an undefined value and ends here as well, so callers need not
    // check for it first.
    if (!member.isObject())
        return result;
    const QJsonObject object = member.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (auto one = server(it.key(), it.value(), cli, scope))
            result.append(*one);
    }
    sortByName(result);
    return result;
}

bool isHorizontalSpace(QChar c)
{
    // A tab is a control character in Unicode, not a space separator, so it has to be named
    // separately.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmed(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalSpace(text.at(start)))
        ++start;
    while (end > start && isHorizontalSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

std::optional<QString> quotedValue(const QString &value)
{
    // A lone quotation mark would otherwise match itself as both opening and closing mark.
    if (value.size() < 2)
        return std::nullopt;
    const QChar mark = value.front();
    if ((mark != u'"' && mark != u'\'') || value.back() != mark)
        return std::nullopt;
    // The pair "" gives an empty text while an unquoted word gives none, so callers can tell an
    // empty value from a bare one.
    return value.mid(1, value.size() - 2);
}

// A bare or double-quoted name between "[mcp_servers." and `suffix`.
std::optional<QString> headerName(const QString &line, const QString &suffix)
{
    static const QString prefix = QStringLiteral("[mcp_servers.");
    // The size check stops prefix and suffix from sharing a character. "[mcp_servers.env]" begins
    // with the prefix and ends with ".env]", but its 17 characters are fewer than 13 + 5, so it is
    // a server named env and not an environment table.
    if (!line.startsWith(prefix) || !line.endsWith(suffix) || line.size() < prefix.size() + suffix.size())
        return std::nullopt;
    const QString inner = line.mid(prefix.size(), line.size() - prefix.size() - suffix.size());
    if (inner.startsWith(u'"')) {
        if (inner.size() < 2 || !inner.endsWith(u'"'))
            return std::nullopt;
        return inner.mid(1, inner.size() - 2);
    }
    // A bare name with a dot denotes a deeper table, such as "a.env", and is refused; inside
    // quotes a dot is part of the name.
    if (inner.isEmpty() || inner.contains(u'.'))
        return std::nullopt;
    return inner;
}

// `{ A = "x", B = 'y' }` on one line.
QMap<QString, QString> inlineTable(const QString &value)
{
    QMap<QString, QString> result;
    if (!value.startsWith(u'{') || !value.endsWith(u'}'))
        return result;
    for (const QString &piece : value.mid(1, value.size() - 2).split(u',', Qt::SkipEmptyParts)) {
        const qsizetype equals = piece.indexOf(u'=');
        if (equals < 0)
            continue;
        QString key = trimmed(piece.left(equals));
        // Keys may be bare or quoted, but a value counts only when quoted.
        if (auto quoted = quotedValue(key))
            key = *quoted;
        if (auto text = quotedValue(trimmed(piece.mid(equals + 1))))
            result.insert(key, *text);
    }
    return result;
}

} // namespace

QList<MCPServer> claude(const QByteArray &json)
{
    const auto root = rootObject(json);
    if (!root)
        return {};
    // User servers come first, then each folder's. Each group is sorted on its own, so the
    // combined list is not in name order, and a name may occur in several scopes.
    QList<MCPServer> result = servers(root->value(QStringLiteral("mcpServers")), MCPCli::claude, {});
    const QJsonValue projects = root->value(QStringLiteral("projects"));
    if (projects.isObject()) {
        const QJsonObject object = projects.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.value().isObject())
                result += servers(it.value().toObject().value(QStringLiteral("mcpServers")), MCPCli::claude,
                                  {it.key()});
        }
    }
    return result;
}

QList<MCPServer> claudeProject(const QByteArray &json, const QString &path)
{
    const auto root = rootObject(json);
    if (!root)
        return {};
    return servers(root->value(QStringLiteral("mcpServers")), MCPCli::claude, {path});
}

QList<MCPServer> gemini(const QByteArray &json)
{
    const auto root = rootObject(json);
    if (!root)
        return {};
    return servers(root->value(QStringLiteral("mcpServers")), MCPCli::gemini, {});
}

QStringList geminiLeftOut(const QByteArray &json, const QStringList &names)
{
    const auto root = rootObject(json);
    if (!root)
        return {};
    const QJsonObject mcp = root->value(QStringLiteral("mcp")).toObject();
    const QJsonValue allowed = mcp.value(QStringLiteral("allowed"));
    const QJsonArray excluded = mcp.value(QStringLiteral("excluded")).toArray();
    QStringList out;
    for (const QString &name : names) {
        // Without an "allowed" array nothing is held back on that account. An exclusion applies
        // even to a name that is allowed.
        const bool notAllowed = allowed.isArray() && !allowed.toArray().contains(QJsonValue(name));
        if (notAllowed || excluded.contains(QJsonValue(name)))
            out.append(name);
    }
    return out;
}

std::optional<QString> tomlTableName(const QString &line)
{
    return headerName(line, QStringLiteral("]"));
}

QStringList tomlStringArray(const QString &value)
{
    QStringList result;
    if (!value.startsWith(u'[') || !value.endsWith(u']') || value.size() < 2)
        return result;
    for (const QString &piece : value.mid(1, value.size() - 2).split(u',', Qt::SkipEmptyParts)) {
        if (auto word = quotedValue(trimmed(piece)))
            result.append(*word);
    }
    return result;
}

QList<MCPServer> codex(const QString &toml)
{
    QList<MCPServer> result;
    // Filled while reading and applied only after the last line, so an environment table may stand
    // before or after the table of its server.
    QMap<QString, QMap<QString, QString>> envTables;
    std::optional<QString> name;
    std::optional<QString> envOf;
    std::optional<QString> command;
    std::optional<QString> url;
    std::optional<QString> cwd;
    QStringList args;
    QMap<QString, QString> env;
    bool enabled = true;

    // Closes the table being read. It does nothing when the last header was not a server's, when
    // the server is disabled, or when neither URL and command were found; a URL wins over a
    // command.
    const auto finish = [&] {
        if (!name || !enabled)
            return;
        MCPServer server;
        server.cli = MCPCli::codex;
        server.name = *name;
        if (url) {
            server.transport.kind = MCPServer::TransportKind::http;
            server.transport.url = *url;
        } else if (command) {
            server.transport.kind = MCPServer::TransportKind::stdio;
            server.transport.command = *command;
            server.transport.args = args;
        } else {
            return;
        }
        server.env = env;
        server.cwd = cwd;
        result.append(server);
    };

    for (const QString &raw : toml.split(u'\n')) {
        const QString line = trimmed(raw);
        if (line.startsWith(u'[')) {
            // The finished table must be stored before its fields are cleared for the next one.
            finish();
            command.reset();
            url.reset();
            cwd.reset();
            args.clear();
            env.clear();
            enabled = true;
            name = tomlTableName(line);
            // For "[mcp_servers.a.env]" the first attempt fails on the dot in "a.env", and this
            // one yields "a". Any other header leaves both names empty, so its keys are skipped.
            envOf = name ? std::nullopt : headerName(line, QStringLiteral(".env]"));
            continue;
        }
        if ((!name && !envOf) || line.startsWith(u'#'))
            continue;
        // Splitting at the first equals sign leaves later ones in the value: command = "a=b" keeps
        // "a=b" whole.
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString key = trimmed(line.left(equals));
        const QString value = trimmed(line.mid(equals + 1));
        if (envOf) {
            QString envKey = key;
            if (auto quoted = quotedValue(key))
                envKey = *quoted;
            if (auto text = quotedValue(value))
                envTables[*envOf].insert(envKey, *text);
            continue;
        }
        if (key == QLatin1String("command"))
            command = quotedValue(value);
        else if (key == QLatin1String("url"))
            url = quotedValue(value);
        else if (key == QLatin1String("cwd"))
            cwd = quotedValue(value);
        else if (key == QLatin1String("args"))
            args = tomlStringArray(value);
        else if (key == QLatin1String("env"))
            env = inlineTable(value);
        else if (key == QLatin1String("enabled"))
            enabled = value != QLatin1String("false");
    }
    // No header follows the last table, so it is closed here.
    finish();
    for (MCPServer &server : result) {
        const auto table = envTables.constFind(server.name);
        if (table != envTables.constEnd()) {
            // A variable from a separate table replaces one of the same name from the inline
            // "env". Tables naming no stored server are ignored.
            for (auto it = table->begin(); it != table->end(); ++it)
                server.env.insert(it.key(), it.value());
        }
    }
    sortByName(result);
    return result;
}

} // namespace MCPCatalogParser

} // namespace kavrit
