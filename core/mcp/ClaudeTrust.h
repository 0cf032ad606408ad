#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit {

// Claude's own record of the folders the user trusted: "projects" of its state file
// (~/.claude.json), each folder's "hasTrustDialogAccepted". Until a folder is trusted, a turn
// Kavrit starts there takes none of the folder's own settings (hooks, permissions) and none of
// the servers its ".mcp.json" declares.
namespace ClaudeTrust {

// The arguments that leave a folder's own settings out of a headless claude turn: the user's
// settings alone apply.
QStringList userSettingsOnly();

// The folder claude records its answer for: the top of the git checkout `folder` is in (for a
// linked worktree, its main checkout's), else the folder itself. Reads the ".git" entries on
// the way up, nothing else.
QString recordFolder(const QString &folder);

// The folders the state accepted (the last entry of a name counts, as for the CLI); none when
// the state is not a JSON object. An empty state accepts none.
std::optional<QSet<QString>> acceptedFolders(const QByteArray &state);

// Whether the accepted folders cover `folder`, recorded at `record`: either one or a folder
// above either was accepted. An entry that says false under an accepted one changes nothing.
bool covers(const QSet<QString> &accepted, const QString &folder, const QString &record);

// The state with `record` accepted and every other byte as it was, new members written in
// the file's own layout; an empty state becomes a file of that entry alone. None when the
// state is not a JSON object, or its "projects" or the folder's entry is not an object.
std::optional<QByteArray> withAccepted(const QByteArray &state, const QString &record);

} // namespace ClaudeTrust

} // namespace kavrit
