/*
 * Reads and writes the stored per-server choices as JSON, and holds the rules that turn them and
 * the catalog into answers: whether a server is enabled in a folder, whether it applies there, and
 * which running processes belong to it. Decoding checks every entry before it returns a map, so
 * the rules work on complete values. The rules read only their arguments; the ps output is passed
 * in as text.
 */
#include "core/mcp/MCPPrefs.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kavrit {

namespace MCPPrefsFile {

// One bad entry rejects the whole text, so a caller never gets half of the choices. An empty JSON
// object is valid and gives an empty map, which differs from the nullopt of a failure.
std::optional<MCPPrefsMap> decode(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    MCPPrefsMap result;
    const QJsonObject root = document.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        // toObject gives an empty object for any other type, so the members can be read before the
        // check below. A missing member reads as undefined and fails its type test.
        const QJsonObject entry = it.value().toObject();
        const QJsonValue shared = entry.value(QStringLiteral("shared"));
        const QJsonValue enabled = entry.value(QStringLiteral("defaultEnabled"));
        const QJsonValue overrides = entry.value(QStringLiteral("overrides"));
        if (!it.value().isObject() || !shared.isBool() || !enabled.isBool() || !overrides.isObject())
            return std::nullopt;
        MCPServerPrefs prefs;
        prefs.shared = shared.toBool();
        prefs.defaultEnabled = enabled.toBool();
        const QJsonObject folders = overrides.toObject();
        for (auto folder = folders.begin(); folder != folders.end(); ++folder) {
            if (!folder.value().isBool())
                return std::nullopt;
            prefs.overrides.insert(folder.key(), folder.value().toBool());
        }
        result.insert(it.key(), prefs);
    }
    return result;
}

// Every entry is written with all three members, even one that equals the defaults, because decode
// refuses an entry that lacks one.
QByteArray encode(const MCPPrefsMap &prefs)
{
    QJsonObject root;
    for (auto it = prefs.begin(); it != prefs.end(); ++it) {
        QJsonObject overrides;
        for (auto folder = it->overrides.begin(); folder != it->overrides.end(); ++folder)
            overrides.insert(folder.key(), folder.value());
        root.insert(it.key(), QJsonObject{{QStringLiteral("defaultEnabled"), it->defaultEnabled},
                                          {QStringLiteral("overrides"), overrides},
                                          {QStringLiteral("shared"), it->shared}});
    }
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

} // namespace MCPPrefsFile

namespace MCPRules {

// Both lookups need the exact folder path; parent folders are not searched. With overrides /p to
// false and /w to true and the root /p, folder /w is enabled and folder /p/x is not. Without a
// root, /p/x gets the default.
bool isEnabled(const MCPServerPrefs &prefs, const QString &path, const std::optional<QString> &root)
{
    if (const auto own = prefs.overrides.constFind(path); own != prefs.overrides.constEnd())
        return *own;
    if (root) {
        if (const auto project = prefs.overrides.constFind(*root); project != prefs.overrides.constEnd())
            return *project;
    }
    return prefs.defaultEnabled;
}

bool applies(const MCPServer &server, const QString &path)
{
    if (server.scope.isUser())
        return true;
    const QString &folder = *server.scope.projectPath;
    // The added slash keeps the match on whole folder names: a server of /a/app applies to
    // /a/app/src but not to /a/app2.
    return path == folder || path.startsWith(folder + u'/');
}

// A process counts for each server whose command line occurs in its own, so it may appear under
// several. Servers without a match get no entry in the table. The lines "12 300 npx foo" and "13
// 200 sh -c npx foo" give a server with the command line "npx foo" the pids 12 and 13 and 500 KB.
QHash<QString, MCPLiveProcess> matchProcesses(const QString &psOutput, const QList<MCPServer> &servers)
{
    QHash<QString, MCPLiveProcess> table;
    for (const QString &line : psOutput.split(u'\n', Qt::SkipEmptyParts)) {
        // pid, rss, then the rest of the line as the command.
        qsizetype at = 0;
        QStringList fields;
        // Splitting by hand skips the padding before the numbers yet leaves the spaces inside the
        // command alone, which the text match below depends on.
        while (fields.size() < 2) {
            while (at < line.size() && line.at(at) == u' ')
                ++at;
            const qsizetype start = at;
            while (at < line.size() && line.at(at) != u' ')
                ++at;
            if (start == at)
                break;
            fields.append(line.mid(start, at - start));
        }
        if (fields.size() < 2 || at >= line.size())
            continue;
        const QString command = line.mid(at + 1);
        if (command.isEmpty())
            continue;
        bool pidOK = false;
        bool rssOK = false;
        const qint32 pid = fields[0].toInt(&pidOK);
        const qint64 rss = fields[1].toLongLong(&rssOK);
        if (!pidOK || !rssOK)
            continue;
        for (const MCPServer &server : servers) {
            const auto commandLine = server.commandLine();
            // An empty command line is contained in every text and would match all processes, so
            // it is skipped.
            if (!commandLine || commandLine->isEmpty() || !command.contains(*commandLine))
                continue;
            // operator[] creates the entry at the first match, with its sum at 0.
            MCPLiveProcess &entry = table[server.id()];
            entry.pids.append(pid);
            entry.rssKB += rss;
        }
    }
    return table;
}

} // namespace MCPRules

} // namespace kavrit
