#pragma once

#include <QByteArray>

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavrit::test {

// Points HOME, KAVRIT_DATA_DIR, the XDG folders and TMPDIR at a fresh temporary folder for as
// long as it lives, and puts the previous values back afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    QString root() const { return m_dir.path(); }
    QString home() const;
    QString dataDir() const;
    // A path below the temporary root (no folder is created).
    QString path(const QString &relative) const;

private:
    QTemporaryDir m_dir;
    QList<QPair<QByteArray, QByteArray>> m_saved;
    QList<QByteArray> m_unset;
};

// A test fixture with its own temporary home. Both test mains already run the whole
// program inside one; QSettings keeps the folder it first saw, so tests that need empty
// settings clear them.
class TempHomeTest : public ::testing::Test {
protected:
    TempHome env;
};

// Writes a file (creating folders), returning false on failure.
bool writeFile(const QString &path, const QByteArray &content);
QByteArray readFile(const QString &path);
// Whether this process has a library of that file name mapped.
bool libraryMapped(const char *fileName);
// Puts `folder` first on the PATH of the login shells the program starts in this home (bash's
// and sh's profile, zsh's), ahead of the agent CLIs a machine may have installed where the
// system's profile looks first. Returns false when a profile cannot be written.
bool firstOnLoginPath(const QString &folder);

// Sets an environment variable for as long as it lives.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace kavrit::test
