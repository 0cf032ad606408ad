#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit {

// The agent CLIs that declare MCP servers, in their fixed order.
enum class MCPCli { claude, codex, gemini };

namespace MCPClis {
const QList<MCPCli> &all();
QString rawValue(MCPCli cli);
std::optional<MCPCli> fromRawValue(const QString &text);
QString label(MCPCli cli);
} // namespace MCPClis

// One MCP server as an agent CLI's own configuration declares it.
struct MCPServer {
    enum class TransportKind { stdio, http, sse };
    struct Transport {
        TransportKind kind = TransportKind::stdio;
        QString command;        // stdio
        QStringList args;       // stdio
        QString url;            // http, sse
        bool operator==(const Transport &) const = default;
    };
    // Where the declaration applies: everywhere, or in one folder and below it.
    struct Scope {
        std::optional<QString> projectPath;
        bool isUser() const { return !projectPath.has_value(); }
        bool operator==(const Scope &) const = default;
    };

    MCPCli cli = MCPCli::claude;
    QString name;
    Transport transport;
    Scope scope;
    // What the declaration gives the process beyond its command line.
    QMap<QString, QString> env;
    std::optional<QString> cwd;

    // The CLI's raw value, ":" and the name: the server's identity in the catalogue and prefs.
    QString id() const;
    bool isStdio() const { return transport.kind == TransportKind::stdio; }
    // Command and arguments joined by single spaces, unquoted; none unless stdio.
    std::optional<QString> commandLine() const;
    std::optional<QString> url() const;
    // The folder a shared copy runs in: its own cwd (relative ones below the project or
    // home), else the project folder of a project-scope declaration, else `home`.
    QString workingFolder(const QString &home) const;
    // What a shared child is known by: id, scope, command, arguments, environment and
    // folder, so two declarations that would run differently never share one process.
    QString childKey(const QString &home) const;

    bool operator==(const MCPServer &) const = default;
};

MCPServer makeStdioServer(MCPCli cli, const QString &name, const QString &command, const QStringList &args,
                          const MCPServer::Scope &scope = {});

// The readers of the CLIs' configuration files. Pure; they never fail and skip what they
// do not understand.
namespace MCPCatalogParser {
// ~/.claude.json: its user servers, then those of each folder under "projects".
QList<MCPServer> claude(const QByteArray &json);
// A project's .mcp.json.
QList<MCPServer> claudeProject(const QByteArray &json, const QString &path);
// ~/.gemini/settings.json.
QList<MCPServer> gemini(const QByteArray &json);
// Those of `names` that the user's own gemini settings keep gemini from starting: left out of
// "mcp.allowed" (when it lists names) or named in "mcp.excluded". gemini drops both rules
// for a run given "--allowed-mcp-server-names", so such a run must leave these out itself.
QStringList geminiLeftOut(const QByteArray &json, const QStringList &names);
// ~/.codex/config.toml: the one-line keys of its [mcp_servers.NAME] tables and their
// [mcp_servers.NAME.env] tables.
QList<MCPServer> codex(const QString &toml);

// Steps, for tests.
std::optional<QString> tomlTableName(const QString &line);
QStringList tomlStringArray(const QString &value);
} // namespace MCPCatalogParser

} // namespace kavrit
