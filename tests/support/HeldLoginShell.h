#pragma once

#include "app/base/LoginEnv.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace kavrit::test {

// The user's login shell as the program captures it at its start: its profile exports
// `exports` ("NAME=value"), which the program's own environment lacks, and it answers only once
// `answer()` lets it, as a slow start-up file would. The capture starts with the object; the
// program's capture settings are put back when it goes.
class HeldLoginShell {
public:
    HeldLoginShell(const QString &folder, const QStringList &exports)
        : m_gate(folder + QStringLiteral("/login-shell.go"))
    {
        const QString script = folder + QStringLiteral("/login-shell");
        QByteArray text = "#!/bin/sh\nwhile [ ! -e '" + QFile::encodeName(m_gate) + "' ]; do sleep 0.05; done\n";
        for (const QString &entry : exports) {
            const qsizetype eq = entry.indexOf(u'=');
            text += "export " + entry.left(eq).toUtf8() + "='" + entry.mid(eq + 1).toUtf8() + "'\n";
        }
        text += "exec /bin/sh \"$@\"\n";
        EXPECT_TRUE(writeFile(script, text));
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        LoginEnv::resetForTesting();
        LoginEnv::setShellForTesting(script);
        LoginEnv::prewarm();
    }
    ~HeldLoginShell()
    {
        answer();
        waitUntil([] { return LoginEnv::isFinished(); });
        LoginEnv::resetForTesting();
        LoginEnv::setShellForTesting(QStringLiteral("/bin/false"));
    }
    HeldLoginShell(const HeldLoginShell &) = delete;
    HeldLoginShell &operator=(const HeldLoginShell &) = delete;

    void answer() const
    {
        if (!QFile::exists(m_gate))
            writeFile(m_gate, {});
    }

private:
    QString m_gate;
};

// A transcript a reader of all the CLIs' files should find, or no longer find, once the login
// profile moved the CLIs' folders.
struct PlacedTranscript {
    const char *name;
    QString path;
    QByteArray lines;
    bool inMovedFolder = false;   // in a folder the profile names, else where the CLI kept it before
};
// The paths found while the program's own environment places the folders, and after the profile.
struct FoundBeforeAndAfter {
    QSet<QString> before;
    QSet<QString> after;
};
inline FoundBeforeAndAfter foundBeforeAndAfter(const std::vector<PlacedTranscript> &transcripts)
{
    FoundBeforeAndAfter found;
    for (const PlacedTranscript &t : transcripts)
        (t.inMovedFolder ? found.after : found.before).insert(t.path);
    return found;
}

} // namespace kavrit::test
