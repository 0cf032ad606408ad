#include "app/platform/PosixFile.h"

#include <cerrno>
#include <unistd.h>

namespace kavrit::platform {

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

bool writeAllAndClose(int fd, const QByteArray &bytes)
{
    const bool ok = writeAll(fd, bytes);
    ::close(fd);
    return ok;
}

} // namespace kavrit::platform
