#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit {

// Claude's own record of the folders the user trusted: "projects" of its state file
// (`CliFolders::Folders::claudeState`), each folder's "hasTrustDialogAccepted". Until a folder is trusted, a turn
// Kavrit starts there takes none of the folder's own settings (hooks, permissions) and none of
// the servers its ".mcp.json" declares. In a trusted folder, a ".mcp.json" server claude would
// ask about first stays out until the user answered, where claude keeps its answers.
namespace ClaudeTrust {

// The arguments that leave a folder's own settings out of a headless claude turn: the user's
// settings alone apply.
QStringList userSettingsOnly();

// A folder as claude sees it when it starts there. Read from the ".git" entries on the way up,
// nothing else.
struct Place {
    QString folder; // its links resolved, as claude resolves them; as given when it is not there
    bool there = false;
    // The nearest folder at or above `folder` holding a ".git" of any kind: claude's checkout,
    // which a folder trusted above it does not cover. Empty outside any.
    QString top;
    // When the top's ".git" file names a linked worktree: the main checkout and git folder it
    // claims. Only git's own list of that repository's worktrees tells whether it is one.
    QString claimedMain;
    QString commonDir;
    QByteArray claim; // the bytes the claim was read from: a changed claim is checked again

    bool operator==(const Place &) const = default;
};
Place place(const QString &folder);

// Where claude keeps the answer for the place: the main checkout of a worktree git lists, else
// the checkout's top, else the folder.
QString recordFolder(const Place &place, bool listedWorktree);

// The folders the state accepted (the last entry of a name counts, as for the CLI), their
// names as written: claude matches them exactly. None when the state is not a JSON object; an
// empty state accepts none.
std::optional<QSet<QString>> acceptedFolders(const QByteArray &state);

// ---- what a folder's own files ask of claude

// The servers claude takes from the ".mcp.json" files of a folder and of each folder above it
// (`files`, nearest first; the nearest declaration of a name counts), as claude reads them: a
// command, or a "type" of http, sse or ws with a URL; others are skipped, as claude skips them.
struct ProjectServers {
    QStringList names;             // nearest file first, each file's in its order
    QSet<QString> headerCommands;  // a remote one whose headers come from a "headersHelper"
    bool operator==(const ProjectServers &) const = default;
};
ProjectServers projectServers(const QList<QByteArray> &files);

// What a settings file (or a state entry) says of a folder's ".mcp.json" servers.
struct ServerChoices {
    QSet<QString> enabled;   // "enabledMcpjsonServers"
    QSet<QString> disabled;  // "disabledMcpjsonServers"
    bool all = false;        // "enableAllProjectMcpServers"
    ServerChoices &operator+=(const ServerChoices &other);
    bool operator==(const ServerChoices &) const = default;
};
// A file that is not a JSON object says nothing.
ServerChoices serverChoices(const QByteArray &settings);
// The folders the state accepted, as `acceptedFolders`, and what each entry says of its
// folder's servers, by the entry's name.
struct Projects {
    QSet<QString> accepted;
    QHash<QString, ServerChoices> choices; // entries that say anything of them
};
std::optional<Projects> projects(const QByteArray &state);

// Whether claude would start a project server without asking: off once any file turns it off,
// on once one turns it on (or all of them), else claude asks.
enum class ServerStanding { on, off, asked };
ServerStanding standing(const QString &name, const ServerChoices &choices);

// Whether the folder's own settings (`settings`, its ".claude/settings.json") pre-approve tools
// ("permissions.allow"), add folders ("permissions.additionalDirectories") or run header
// commands (a server of `servers` with a "headersHelper" none of `disabled` turns off). Claude
// asks again about such a folder when only a folder above its record trusts it.
bool preApproves(const QByteArray &settings, const ProjectServers &servers, const QSet<QString> &disabled);

// Whether claude, started at the place, finds it accepted: the folder or one above it up to its
// checkout's top (to "/" outside any checkout), or the main checkout of a worktree git lists.
// An entry that says false under an accepted one changes nothing. A place whose own settings
// pre-approve (`preApproves`) is covered by its record's own entry only.
bool covers(const QSet<QString> &accepted, const Place &place, bool listedWorktree, bool preApproves);
// Whether the place's record itself is accepted: claude then reads the folder's local settings
// and keeps its answers about the folder's servers there.
bool ownEntry(const QSet<QString> &accepted, const Place &place, bool listedWorktree);

// The answer to claude's question about a folder's new servers, as its terminal offers it.
enum class ServerAnswer { use, useAll, without };
// `settings` (a ".claude/settings.local.json", empty when there is none) with the answer about
// `names` recorded as claude records it: "use" adds them to "enabledMcpjsonServers", "use all"
// also sets "enableAllProjectMcpServers", "without" adds them to "disabledMcpjsonServers"; every
// other byte as it was, new members in the file's own layout. None when the file is not a JSON
// object or one of those members is not what claude writes there.
std::optional<QByteArray> withServerAnswer(const QByteArray &settings, const QStringList &names, ServerAnswer answer);

// The state with `record` accepted and every other byte as it was, new members written in
// the file's own layout; an empty state becomes a file of that entry alone. None when the
// state is not a JSON object, or its "projects" or the folder's entry is not an object.
std::optional<QByteArray> withAccepted(const QByteArray &state, const QString &record);

// The user's settings.json (empty when there is none) with claude's warning about bypass
// permissions mode accepted, as its terminal's "Yes, I accept" records it:
// "skipDangerousModePermissionPrompt" true, every other byte as it was. None when the file is
// not a JSON object.
std::optional<QByteArray> withBypassAccepted(const QByteArray &settings);

} // namespace ClaudeTrust

} // namespace kavrit
