/*
 * Writes whole byte arrays through raw descriptors, with writeNewPrivateFile() building on the two
 * helpers above it.
 */
#include "app/platform/PosixFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kavrit::platform {

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, otherwise the loop could spin without progress.
        if (n <= 0)
            return false;
        // After 4 of 10 bytes, the next call starts at offset 4 and asks for 6.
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

bool writeNewPrivateFile(const QString &path, const QByteArray &bytes)
{
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes an existing name fail, so the unlink below can only follow a creation by this
    // call.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (!writeAllAndClose(fd, bytes)) {
        ::unlink(name.constData());
        return false;
    }
    return true;
}

} // namespace kavrit::platform
