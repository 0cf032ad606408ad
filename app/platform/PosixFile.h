#pragma once

#include <QByteArray>
#include <QString>

namespace kavrit::platform {

// Writes all of bytes to a blocking descriptor, retrying on EINTR and short writes.
// Returns false when the descriptor refuses the rest.
bool writeAll(int fd, const QByteArray &bytes);

// writeAll, then close(fd). Returns writeAll's answer.
bool writeAllAndClose(int fd, const QByteArray &bytes);

// Creates path with mode 0600 and writes bytes: never over an existing file, never through a
// link. A failed write removes what it created. False when the file could not be made.
bool writeNewPrivateFile(const QString &path, const QByteArray &bytes);

} // namespace kavrit::platform
