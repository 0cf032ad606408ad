#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace kavrit {

// Runs git as /usr/bin/env git with an argument vector, never asking for anything: no
// terminal prompt, no optional locks, no editor. Blocking runs belong off the GUI thread;
// runAsync does that and answers on the GUI thread.
namespace GitRunner {

struct Result {
    int exitCode = -1;        // -1 when git could not start or timed out
    QByteArray output;        // standard output
    QByteArray errorOutput;   // standard error
    bool timedOut = false;

    bool ok() const { return exitCode == 0 && !timedOut; }
};

Result run(const QStringList &args, const QString &workingDirectory, int timeoutMs = 30000);

// Runs in the thread pool; `done` runs on the GUI thread while `context` is alive.
void runAsync(const QStringList &args, const QString &workingDirectory, QObject *context,
              std::function<void(const Result &)> done, int timeoutMs = 30000);

} // namespace GitRunner
} // namespace kavrit
