#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kavrit {

// The environment of the user's login shell, captured once per run in the background, so
// that agent CLIs installed through shell start-up files (version managers, ~/.local/bin)
// are found by the children the program starts.
//
// The shell is the user's shell from the password database (/bin/sh when none), started as
// a login, interactive shell in a session of its own (so it cannot take over a terminal
// the program was started from), with no input, its errors discarded and a time limit.
class LoginEnv : public QObject {
    Q_OBJECT
public:
    // Starts the capture unless it was started before. GUI thread.
    static void prewarm();

    // Runs the login shell and blocks until it ends or the time limit passes. Any thread.
    static std::optional<QStringList> capture();
    static std::optional<QStringList> capture(const QString &shell, int timeoutMs);

    // Ends a capture shell still running (the program is quitting); the capture then has
    // no result. GUI thread.
    static void stopCapture();

    // Runs the login shell again (the user may have changed a start-up file) and replaces
    // the captured entries when it gives some; `done` then runs on the GUI thread, with
    // `context` alive, also when the new capture failed and the old entries stay. A capture
    // already running is waited for instead. GUI thread.
    static void recapture(QObject *context, std::function<void()> done);

    // Calls `done` (on the GUI thread, with `context` alive) as soon as the capture has
    // finished or `timeoutSeconds` have passed; at once when nothing is running or the
    // result is already there. The capture goes on after a time-out.
    static void waitUntilCaptured(double timeoutSeconds, QObject *context,
                                 std::function<void()> done);

    // The captured KEY=VALUE entries (PATH completed), none until stored and for the whole
    // run when the capture failed. GUI thread.
    static std::optional<QStringList> captured();
    static bool isFinished();
    // Whether a capture was started this run (prewarm, recapture).
    static bool isStarted();

    // The child entries followed by every captured entry whose key the child does not set
    // (the first captured entry of a key wins); none while nothing is captured. GUI thread.
    static std::optional<QStringList> environment(const QStringList &child);
    // What an agent CLI started now gets: the desktop's few variables from the program, every
    // other one from the login shell; the program's own while nothing is captured. GUI thread.
    static QStringList cliEnvironment();

    // Folders holding at least one agent CLI; computed once, from any thread.
    static QStringList toolDirectories();

    // The user's shell: the password database entry when it names an executable, else
    // /bin/sh.
    static QString loginShell();

    // Pure steps, for tests and the capture itself.
    // PATH becomes the captured one, then the folders of `programPath` (the program's own
    // PATH) it lacks, then the tool folders it lacks.
    static std::optional<QStringList> parseOutput(const QByteArray &output,
                                                  const QStringList &toolDirectories,
                                                  const QString &programPath = QString());
    static QStringList merge(const QStringList &child, const QStringList &captured);
    static QStringList computeToolDirectories(const QString &home);

    // Test hooks: the shell prewarm runs, and forgetting a finished capture.
    static void setShellForTesting(const QString &shell);
    static void resetForTesting();

    static LoginEnv &shared();

Q_SIGNALS:
    void captureFinished();

private:
    LoginEnv() = default;
    // `stoppable`: the prewarm's capture, which stopCapture() ends.
    static std::optional<QStringList> runCapture(const QString &shell, int timeoutMs, bool stoppable);
    void store(std::optional<QStringList> entries, quint64 generation);
    void storeAgain(std::optional<QStringList> entries, quint64 generation);
    static void startCapture(bool again);
};

} // namespace kavrit
