#pragma once

#include "core/workspace/RestorableSession.h"
#include "core/workspace/WorkspaceState.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavrit {

// The workspace state file "state.json", read and written as bytes. Reading and writing the
// file itself, keeping a bad file aside and writing atomically belong to the caller.
namespace StateFileCodec {

using Restorable = QHash<QUuid, std::vector<RestorableSession>>;   // project id -> sessions

struct Contents {
    WorkspaceState workspace;
    Restorable restorable;
    bool operator==(const Contents &) const = default;
};

// Localised tab titles a decoded file may need.
struct Titles {
    QString terminal;    // the title migrated layouts get ("Terminal")
    QString workspace;   // what a terminal surface titled `terminal` becomes
};

// The file's format: a file of a higher "version", or with keys this one does not know, was
// written by a newer version of the program.
inline constexpr int formatVersion = 1;

struct Decoded {
    // None when the file as a whole is unreadable (not JSON, not an object).
    std::optional<Contents> contents;
    // What could not be kept ("a project", "a tab", ...), each once, in file order.
    QStringList problems;
    // Written by a newer version: what this one does not know would go with the next save.
    bool fromNewerVersion = false;
};

// A bad entry is dropped alone and named in the problems, a tab too (panes that showed it
// are emptied). Legacy "layouts" are migrated when "surfaces" is missing or not a map. Every project with surfaces gets a terminal surface
// first; a chat, browser or plan surface that no pane shows stays the tab it was saved as
// (the trees keep the embedded ones), and the active surface is always a tab of its project. The selected project falls back to the
// first one.
Decoded decode(const QByteArray &data, const Titles &titles);

// The file's bytes. Session ids are never written into trees; embedded surfaces are, and
// the legacy "layouts" are written beside "surfaces" for older versions.
QByteArray encode(const WorkspaceState &workspace, const Restorable &restorable);

} // namespace StateFileCodec
} // namespace kavrit
