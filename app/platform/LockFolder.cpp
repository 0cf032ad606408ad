/*
 * Uses a folder as a lock between processes: mkdir either creates it or fails with EEXIST, so one
 * contender at a time gets it.
 */
#include "app/platform/LockFolder.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

namespace kavrit::platform {

LockFolder::LockFolder(const QString &file) : m_path(QFile::encodeName(file + QStringLiteral(".lock")))
{
    const QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
        if (::mkdir(m_path.constData(), 0777) == 0) {
            m_held = true;
            return;
        }
        // Any other error, such as a missing parent folder, is not cured by waiting.
        if (errno != EEXIST)
            return;
        struct stat info {};
        if (::stat(m_path.constData(), &info) == 0 && info.st_mtime < std::time(nullptr) - 10) {
            ::rmdir(m_path.constData());
            continue;
        }
        QThread::msleep(10);
    }
}

LockFolder::~LockFolder()
{
    // Without this check a failed attempt would remove another holder's lock.
    if (m_held)
        ::rmdir(m_path.constData());
}

} // namespace kavrit::platform
