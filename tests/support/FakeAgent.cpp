/*
 * Starts the fixture scripts as real child processes and builds the paths they are found under,
 * from a folder fixed at compile time.
 */
#include "tests/support/FakeAgent.h"

#include <QDir>
#include <QProcess>

namespace kavrit::test::FakeAgent {

QString binDir() { return QStringLiteral(KAVRIT_FIXTURES_DIR "/bin"); }

QString script(const QString &name) { return QDir(binDir()).filePath(name); }

QString fixture(const QString &relative)
{
    return QDir(QStringLiteral(KAVRIT_FIXTURES_DIR)).filePath(relative);
}

QString pathWithFakes()
{
    return binDir() + QLatin1Char(':') + qEnvironmentVariable("PATH");
}

QByteArray run(const QString &name, const QStringList &args, const QByteArray &input, int *exitCode)
{
    QProcess p;
    p.start(script(name), args);
    if (!p.waitForStarted(10000)) {
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    p.write(input);
    // Closing the channel sends end of file, so a script that reads its input to the end can
    // finish.
    p.closeWriteChannel();
    p.waitForFinished(30000);
    // A crash gives -1, like a failed start.
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

} // namespace kavrit::test::FakeAgent
