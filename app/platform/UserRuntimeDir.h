#pragma once

#include <QString>

namespace kavrit::platform {

// The per-user folder for sockets, locks and debug logs that would otherwise sit in the
// shared /tmp: $XDG_RUNTIME_DIR/kavrit, else /tmp/kavrit-<uid>. It is created with mode
// 0700 and used only when it is a real folder (not a link) owned by this user with no
// access for others.
namespace UserRuntimeDir {

// The folder, created on first use; empty when it cannot be made safe.
QString path();

// A file inside that folder (empty when the folder is unusable).
QString filePath(const QString &name);

// Opens a file of the folder for appending without following a link at its name. With
// create false a missing file is not created. Returns a file descriptor (O_CLOEXEC) or -1.
int openForAppend(const QString &name, bool create);

} // namespace UserRuntimeDir
} // namespace kavrit::platform
