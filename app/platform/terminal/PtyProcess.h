#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

class QSocketNotifier;
class QTimer;

namespace kavrit::platform {

// A child process on a new pseudo-terminal, on the GUI thread.
//
// The child runs in its own session and process group with the pty as its controlling
// terminal. Its tree runs under the guard (ChildProcess::guardProgram): the pty's first
// process makes itself the child subreaper, starts the child and becomes the guard, so what
// the child starts ends with it and with the program, also what left its session.
//
// A reader thread of its own reads the output, so the kernel's pty work and the reads run
// beside the GUI thread; it stops reading while kMaxPendingBytes wait, which holds a
// flooding child back. The GUI thread hands the bytes to the sink until a batch's budget of
// time is spent, so the event loop keeps turning under a child that never stops printing;
// the sink sees every chunk, in order, on the GUI thread. Writes that the pty cannot take at
// once wait in a queue.
//
// The end: EIO on the master means every writer of the pty is gone; the child (under the
// guard: the guard, which exits once nothing of the tree is left) is reaped with waitpid (a
// pidfd tells when, without polling where the kernel has one). finished() comes once, after
// that and after its last output has been read; the exit code is the child's exit status, or
// 128 + the signal number when a signal ended it, or none when it cannot be known.
class PtyProcess : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kReadChunk = 128 * 1024;
    static constexpr qsizetype kMaxPendingBytes = 256 * 1024;
    static constexpr int kBatchMilliseconds = 8;
    // After a stop request: time the child gets for SIGHUP before SIGKILL.
    static constexpr int kKillGraceMilliseconds = 500;
    // After the child was reaped while its pty is still open (a background job holds it):
    // time allowed for its last output to arrive before the pty is closed.
    static constexpr int kDrainGraceMilliseconds = 150;
    // After a hang-up: time the child gets to take SIGHUP before its pty is closed.
    static constexpr int kHangupGraceMilliseconds = 250;
    // How long a hang-up or kill waits, once, for the guarded child's pid.
    static constexpr int kLeaderWaitMilliseconds = 1000;

    explicit PtyProcess(QObject *parent = nullptr);
    // A child that still runs is sent SIGHUP (SIGKILL after the grace) and reaped in the
    // background; the destructor never waits for it.
    ~PtyProcess() override;

    using Sink = std::function<void(QByteArrayView chunk)>;
    void setOutputSink(Sink sink) { m_sink = std::move(sink); }

    // argv[0] is the executable path. Returns false (errorString() says why) when the
    // pty cannot be made or a child already ran; a program that cannot be executed
    // prints why on the terminal and ends with code 127. A child that cannot enter its
    // working folder runs nothing: it ends with code 127 and folderError() says why, unless
    // a fallback folder was set.
    bool start(const QString &executable, const QStringList &arguments, const QStringList &environment,
               const QString &workingDirectory, int rows, int columns, int pixelWidth = 0, int pixelHeight = 0);
    QString errorString() const { return m_error; }

    // Where a child that cannot enter its working folder runs instead (a plain shell: the home
    // folder, as a terminal opens), with the notice written on its terminal first.
    void setFolderFallback(const QString &folder, const QByteArray &notice);
    // The errno of the working folder the child could not enter, and so never ran in; known
    // by finished().
    std::optional<int> folderError() const { return m_folderError; }

    // While the child or anything of its tree runs.
    bool isRunning() const { return m_pid > 0 && !m_reaped; }
    bool hasStarted() const { return m_started; }
    // The child's pid, which is also its session's and process group's id; 0 once its tree
    // has been reaped (the number may then belong to another process), and, under the guard,
    // for the moment after the start until the first process has told it (nothing waits).
    pid_t pid() const;
    // -1 once the pty is closed.
    int masterFd() const { return m_master; }
    std::optional<int> exitCode() const { return m_exitCode; }

    void write(QByteArrayView bytes);
    // TIOCSWINSZ: the kernel tells the foreground process group with SIGWINCH.
    void setWindowSize(int rows, int columns, int pixelWidth = 0, int pixelHeight = 0);
    // SIGHUP and SIGCONT to the child's process group and the pty's foreground group,
    // the pty closed at once, SIGKILL after the grace; finished() follows the reaping.
    void terminate();
    // What closing a terminal window does: SIGHUP and SIGCONT to the child's group and the
    // pty's foreground group, so that a shell hangs up its jobs before it goes, and the pty
    // closed once the child is reaped or after kHangupGraceMilliseconds. Nothing is killed;
    // finished() follows the reaping.
    void hangUp();

Q_SIGNALS:
    void finished(std::optional<int> exitCode);

private:
    struct Reader;
    std::shared_ptr<Reader> makeReader();
    void startReader(std::shared_ptr<Reader> reader);
    void stopReader();
    // Hands what the reader has read to the sink: all it has read by now when
    // `everything`, else until the batch's time is spent.
    void deliver(bool everything = false);
    void writePending();
    void onHangup();
    void onChildEvent();
    bool reap();
    void closeMaster();
    void maybeFinish();
    // SIGHUP and SIGCONT to the child's group and the pty's foreground group.
    void signalHangup();
    // Takes the first process's report (the folder it could not enter, the guarded child's
    // pid) when it is there, waiting up to `waitMilliseconds` for it.
    void readReport(int waitMilliseconds) const;
    // pid(), waited for when it is not known yet: for the signals that must reach the child.
    pid_t awaitLeader();

    Sink m_sink;
    QString m_fallbackFolder;
    QByteArray m_fallbackNotice;
    mutable int m_report = -1; // read end of the pipe of the first process's StartReport
    mutable std::optional<int> m_folderError;
    QString m_error;
    pid_t m_pid = 0;           // the process reaped: the guard, or the child itself without one
    mutable pid_t m_leader = 0; // the child
    mutable bool m_leaderAwaited = false;
    bool m_guarded = false;
    int m_master = -1;
    int m_pidfd = -1;
    bool m_started = false;
    bool m_reaped = false;
    bool m_finished = false;
    bool m_terminating = false;
    std::optional<int> m_exitCode;
    std::shared_ptr<Reader> m_reader;
    QByteArray m_delivering; // taken from the reader, not yet all given to the sink
    qsizetype m_delivered = 0;
    bool m_inDeliver = false;
    QByteArray m_writeQueue;
    QSocketNotifier *m_writeNotifier = nullptr;
    QSocketNotifier *m_readyNotifier = nullptr;
    QSocketNotifier *m_pidNotifier = nullptr;
    QTimer *m_pollTimer = nullptr;  // waitpid polling where there is no pidfd
    QTimer *m_killTimer = nullptr;
    QTimer *m_drainTimer = nullptr;
    QTimer *m_hangupTimer = nullptr;
};

} // namespace kavrit::platform
