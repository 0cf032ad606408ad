#pragma once

#include <QByteArray>
#include <QString>

namespace kavrit::platform {

// The lock the agent CLIs take on a file of theirs while they read, change and write it: a
// folder beside it ("<file>.lock"). Taken within three seconds or not at all; one untouched
// for ten seconds was left by a process that died, and is taken over.
class LockFolder {
public:
    explicit LockFolder(const QString &file);
    ~LockFolder();
    LockFolder(const LockFolder &) = delete;
    LockFolder &operator=(const LockFolder &) = delete;
    bool held() const { return m_held; }

private:
    QByteArray m_path;
    bool m_held = false;
};

} // namespace kavrit::platform
