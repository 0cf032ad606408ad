#pragma once

#include "core/mcp/MCPCatalog.h"

#include <QHash>
#include <QList>
#include <QMap>

#include <optional>

namespace kavrit {

// The user's choices for one MCP server, applied to the sessions Kavrit starts.
struct MCPServerPrefs {
    bool shared = false;            // Claude sessions reach the stdio server through the multiplexer
    bool defaultEnabled = true;     // enabled in every folder without an override
    QMap<QString, bool> overrides;  // folder path (project or worktree) to enabled

    bool isDefault() const { return !shared && defaultEnabled && overrides.isEmpty(); }
    bool operator==(const MCPServerPrefs &) const = default;
};

using MCPPrefsMap = QMap<QString, MCPServerPrefs>;

// The processes matched to one stdio server and their summed resident memory.
struct MCPLiveProcess {
    QList<qint32> pids;
    qint64 rssKB = 0;
    bool operator==(const MCPLiveProcess &) const = default;
};

namespace MCPPrefsFile {
// "mcp-prefs.json": every entry needs all three members with their types, else none.
std::optional<MCPPrefsMap> decode(const QByteArray &bytes);
QByteArray encode(const MCPPrefsMap &prefs);
} // namespace MCPPrefsFile

namespace MCPRules {
// Whether a server is enabled in folder `path` of the project at `root`: the folder's own
// override, else the project's, else the default.
bool isEnabled(const MCPServerPrefs &prefs, const QString &path, const std::optional<QString> &root);
// A user-scope server, or a project one declared for `path` or a folder above it.
bool applies(const MCPServer &server, const QString &path);
// The lines of `ps -axo pid=,rss=,command=` matched to the servers' command lines.
QHash<QString, MCPLiveProcess> matchProcesses(const QString &psOutput, const QList<MCPServer> &servers);
} // namespace MCPRules

} // namespace kavrit
