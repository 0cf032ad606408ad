#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit {

// Claude's own record of the folders the user trusted: "projects" of its state file
// (`CliFolders::Folders::claudeState`), each folder's "hasTrustDialogAccepted". Until a folder is trusted, a turn
// Kavrit starts there takes none of the folder's own settings (hooks, permissions) and none of
// the servers its ".mcp.json" declares.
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

// Whether claude, started at the place, finds it accepted: the folder or one above it up to its
// checkout's top (to "/" outside any checkout), or the main checkout of a worktree git lists.
// An entry that says false under an accepted one changes nothing.
bool covers(const QSet<QString> &accepted, const Place &place, bool listedWorktree);

// The state with `record` accepted and every other byte as it was, new members written in
// the file's own layout; an empty state becomes a file of that entry alone. None when the
// state is not a JSON object, or its "projects" or the folder's entry is not an object.
std::optional<QByteArray> withAccepted(const QByteArray &state, const QString &record);

} // namespace ClaudeTrust

} // namespace kavrit
