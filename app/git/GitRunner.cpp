#include "app/git/GitRunner.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QThreadPool>

namespace kavrit::GitRunner {

Result run(const QStringList &args, const QString &workingDirectory, int timeoutMs)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    env.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    env.insert(QStringLiteral("GIT_EDITOR"), QStringLiteral("true"));
    env.insert(QStringLiteral("GIT_ASKPASS"), QStringLiteral("true"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("/usr/bin/env"), QStringList{QStringLiteral("git")} + args);

    Result result;
    if (!process.waitForStarted(5000))
        return result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        result.timedOut = true;
        return result;
    }
    result.output = process.readAllStandardOutput();
    result.errorOutput = process.readAllStandardError();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

void runAsync(const QStringList &args, const QString &workingDirectory, QObject *context,
              std::function<void(const Result &)> done, int timeoutMs)
{
    const QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([args, workingDirectory, guard, done = std::move(done), timeoutMs] {
        const Result result = run(args, workingDirectory, timeoutMs);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done, result] {
                if (guard && done)
                    done(result);
            },
            Qt::QueuedConnection);
    });
}

} // namespace kavrit::GitRunner
