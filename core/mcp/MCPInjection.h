#pragma once

#include "core/mcp/MCPCatalog.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

namespace kavrit {

// The command-line texts that change, for one run of an agent CLI, which MCP servers it
// loads. Every non-empty fragment begins with a space; every value in it is shell-quoted.
namespace MCPInjection {

struct Override {
    QString name;   // the server name as the Claude CLI knows it
    QString url;    // the HTTP endpoint that replaces it
    bool operator==(const Override &) const = default;
};

QString shellQuoted(const QString &text);

// Claude's replacement servers as a compact JSON object with sorted keys (the later of two
// equal names wins); empty for no overrides. It goes into a private file, since its URLs
// carry the multiplexer's secret.
QByteArray claudeConfigJSON(const QList<Override> &overrides);
// " --mcp-config " and the quoted path of that file; empty for an empty path.
QString claudeFragment(const QString &configPath);
// The "-c" values that turn the servers off, sorted: codex splits a "-c" key at each "." and
// trims each part, quotes and all, so a name that such a part holds whole is
// "mcp_servers.NAME.enabled=false", and the others go, first, in one table
// "mcp_servers={"a.b"={enabled=false}}", which the later ones add to.
QStringList codexOverrides(const QStringList &disabled);
// " -c '<override>'" for each of those.
QString codexFragment(const QStringList &disabled);
// A TOML key: bare, or quoted and escaped.
QString tomlKey(const QString &name);
// The names left, sorted, once each, or "kavrit-none" when none is left; none when nothing is
// disabled.
QStringList geminiAllowed(const QStringList &allNames, const QStringList &disabled);
// " --allowed-mcp-server-names 'NAME'" for each of those: gemini takes one name a flag.
QString geminiFragment(const QStringList &allNames, const QStringList &disabled);

// Claude's config of exactly these servers, for a run with "--strict-mcp-config": each stdio
// one with its command, arguments and environment, each other one by its URL, a stdio one
// found in `sharedURLs` (by name) by that URL instead. Compact JSON with sorted keys; it holds
// the servers' environments, so it goes into a private file.
QByteArray claudeServersJSON(const QList<MCPServer> &servers, const QMap<QString, QString> &sharedURLs = {});

} // namespace MCPInjection

// A stub MCP server without tools, and the JSON-RPC error replies of the shared servers.
namespace MCPVoidEndpoint {
inline constexpr const char *protocolVersion = "2025-06-18";
// The reply to one JSON-RPC message; empty when there is none.
QByteArray reply(const QByteArray &body);
QByteArray error(const QJsonValue &id, int code, const QString &message);
} // namespace MCPVoidEndpoint

} // namespace kavrit
