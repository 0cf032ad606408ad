#pragma once

#include <QByteArray>

namespace kavrit::platform {

// Writes all of bytes to a blocking descriptor, retrying on EINTR and short writes.
// Returns false when the descriptor refuses the rest.
bool writeAll(int fd, const QByteArray &bytes);

// writeAll, then close(fd). Returns writeAll's answer.
bool writeAllAndClose(int fd, const QByteArray &bytes);

} // namespace kavrit::platform
