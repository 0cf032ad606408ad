/*
 * Drives the git program in a temporary folder, one blocking process per command. The constructor,
 * commitFile() and addWorktree() all go through git(), which reports failure only through its ok
 * pointer.
 */
#include "tests/support/GitRepo.h"

#include "tests/support/TestEnvironment.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace kavrit::test {

GitRepo::GitRepo(bool empty)
{
    git({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    // Without --global these settings land in the new repository's own config, so init must come
    // first, and they override the user's, such as forced commit signing.
    git({QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Kavrit Test")});
    git({QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("test@kavrit.invalid")});
    git({QStringLiteral("config"), QStringLiteral("commit.gpgsign"), QStringLiteral("false")});
    if (!empty)
        commitFile(QStringLiteral("README.md"), "# test\n", QStringLiteral("initial"));
}

QString GitRepo::git(const QStringList &args, bool *ok) const
{
    QProcess p;
    p.setWorkingDirectory(m_dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Git fails instead of waiting for credentials on a terminal, and skips the system-wide
    // config.
    env.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    env.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("git"), args);
    const bool finished = p.waitForFinished(30000);
    if (ok)
        *ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void GitRepo::write(const QString &relative, const QByteArray &content) const
{
    writeFile(filePath(relative), content);
}

QString GitRepo::commitFile(const QString &relative, const QByteArray &content, const QString &message)
{
    write(relative, content);
    // The -- keeps a file name starting with a dash from being read as an option.
    git({QStringLiteral("add"), QStringLiteral("--"), relative});
    git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message});
    // If the content is unchanged git makes no commit, and this returns the hash HEAD already had.
    return git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
}

bool GitRepo::addWorktree(const QString &folder, const QString &branch) const
{
    bool ok = false;
    // -b creates the branch, so a name that already exists makes git refuse and ok stay false.
    git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"), branch, folder}, &ok);
    return ok;
}

} // namespace kavrit::test
