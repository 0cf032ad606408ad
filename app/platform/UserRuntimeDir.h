#pragma once

#include <QString>

namespace kavrit::platform {

// The per-user folder for sockets, locks, hooks, MCP settings and debug logs that would
// otherwise sit in the shared /tmp: $XDG_RUNTIME_DIR/kavrit, else /tmp/kavrit-<uid>. It is
// created with mode 0700 and used only when it is a real folder (not a link) owned by this
// user with no access for others. When another user has taken that name, the run uses a
// folder of its own made with mkdtemp (said once in the log), removed at the end of the run.
namespace UserRuntimeDir {

// The folder, chosen and created on first use and the same for the rest of the run; empty
// only when not even a private one can be made.
QString path();

// A file inside that folder (empty when there is no folder).
QString filePath(const QString &name);

// Opens a file of the folder for appending without following a link at its name. With
// create false a missing file is not created. Returns a file descriptor (O_CLOEXEC) or -1.
int openForAppend(const QString &name, bool create);

// Removes this run's private folder, if one was made (the end of the program, tests).
void removeFallback();

} // namespace UserRuntimeDir
} // namespace kavrit::platform
