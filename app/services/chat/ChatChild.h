#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <mutex>

namespace kavrit {

// The last bytes a child wrote to a stream, 4096 unless told otherwise. Safe from any thread.
class BoundedTail {
public:
    static constexpr qsizetype defaultCapacity = 4096;

    explicit BoundedTail(qsizetype capacity = defaultCapacity) : m_capacity(capacity) {}

    void append(QByteArrayView chunk);
    // The kept bytes as one line: escape sequences removed, runs of white space one space.
    QString text() const;
    // The kept bytes as they came.
    QByteArray bytes() const;

private:
    const qsizetype m_capacity;
    mutable std::mutex m_lock;
    QByteArray m_data;
};

// KEY=VALUE entries as a map; entries without "=" are skipped, a later key wins.
QHash<QString, QString> environmentFromList(const QStringList &entries);

// How a chat engine's child is started: the user's shell with its arguments, a folder and
// the child's whole environment.
struct ChatLaunch {
    QString shell;
    QStringList arguments;
    QString workingDirectory;
    QStringList environment;

    bool operator==(const ChatLaunch &) const = default;

    // The shell running `command`: "-c command" when the login environment is already in
    // `environment`, else "-l -i -c command" so the shell's start-up files supply it.
    static ChatLaunch shellCommand(const QString &shell, const QString &command, bool loginEnvironmentAvailable,
                                   const QString &workingDirectory, const QStringList &environment);
};

// The live text of the message or turn being written: the answer and a second text (the
// reasoning or the current activity), bounded to its last 4000 characters. Changes reach
// the owner at most once per frame through `due`.
class LiveText : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype secondLimit = 4000;
    static constexpr int frameMs = 16;

    explicit LiveText(QObject *parent = nullptr);

    void appendAnswer(const QString &text);
    void appendSecond(const QString &text);
    void replaceSecond(const QString &text);
    void clearSecond();
    void reset();

    bool isPending() const { return m_pending; }
    // Clears the pending mark; false when nothing was pending.
    bool take(QString *answer, QString *second);

signals:
    void due();

private:
    void schedule();

    QString m_answer;
    QString m_second;
    bool m_pending = false;
    QTimer m_timer;
};

// The child process of a chat engine: started once in a session of its own, with line
// writes that answer whether they were queued.
namespace ChatChild {
void configure(QProcess &process, const ChatLaunch &launch);
// Configures and starts the child: `readOutput` runs when output arrives and once more when
// the child ends, standard error goes to `tail`, and `exited` gets the status (-1 when the
// start failed, before this returns). False when the start failed.
bool start(QProcess &process, const ChatLaunch &launch, QObject *receiver, BoundedTail &tail,
           const std::function<void()> &readOutput, const std::function<void(int)> &exited);
// Ends a child the owner did not stop, and what it started, at once before releasing its engine.
void release(QProcess &process, QObject *receiver);
// Exit status as the engines report it: the code, or 128 + signal for a child ended by one.
int exitStatus(int exitCode, QProcess::ExitStatus status);
bool writeLine(QProcess &process, const QByteArray &line);
// Closes the child's input and asks it and what it started to end (SIGTERM, then SIGKILL).
void terminate(QProcess &process);
} // namespace ChatChild

} // namespace kavrit
