/*
 * Runs a shell as a child process and gathers what it writes. start() applies the launch settings
 * and ties output, errors and exit to the owner's callbacks; terminate() asks the child to end,
 * while release() cuts the callbacks and kills it. Standard error collects in a BoundedTail, whose
 * lock covers appends and reads alike. LiveText collects streamed text and emits due from a
 * single-shot timer, after which the owner fetches the text with take().
 */
#include "app/services/chat/ChatChild.h"

#include "app/platform/ChildProcess.h"
#include "core/sessions/TerminalOutput.h"

#include <QProcessEnvironment>

namespace kavrit {

void BoundedTail::append(QByteArrayView chunk)
{
    if (chunk.isEmpty())
        return;
    std::lock_guard guard(m_lock);
    m_data.append(chunk);
    // Drops the oldest bytes: with a capacity of 4096, 4000 held and 200 added, the first 104 go.
    if (m_data.size() > m_capacity)
        m_data.remove(0, m_data.size() - m_capacity);
}

QByteArray BoundedTail::bytes() const
{
    std::lock_guard guard(m_lock);
    return m_data;
}

QString BoundedTail::text() const
{
    std::lock_guard guard(m_lock);
    // Colours and cursor moves of a CLI's log lines are no part of what the user reads.
    QString text = sessions::ANSI::strip(QString::fromUtf8(m_data));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text.simplified();
}

QHash<QString, QString> environmentFromList(const QStringList &entries)
{
    QHash<QString, QString> map;
    for (const QString &entry : entries) {
        // Splits at the first "=", so "A=b=c" gives key "A" and value "b=c".
        const qsizetype eq = entry.indexOf(u'=');
        if (eq < 0)
            continue;
        map.insert(entry.left(eq), entry.mid(eq + 1));
    }
    return map;
}

ChatLaunch ChatLaunch::shellCommand(const QString &shell, const QString &command, bool loginEnvironmentAvailable,
                                    const QString &workingDirectory, const QStringList &environment)
{
    QStringList arguments;
    if (!loginEnvironmentAvailable)
        arguments << QStringLiteral("-l") << QStringLiteral("-i");
    arguments << QStringLiteral("-c") << command;
    return ChatLaunch{shell, arguments, workingDirectory, environment};
}

LiveText::LiveText(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(frameMs);
    connect(&m_timer, &QTimer::timeout, this, &LiveText::due);
}

void LiveText::appendAnswer(const QString &text)
{
    m_answer += text;
    schedule();
}

void LiveText::appendSecond(const QString &text)
{
    m_second += text;
    if (m_second.size() > secondLimit) {
        // With 3990 characters held and 30 added, cut is 20. If the character at 20 is the low
        // half of a surrogate pair, its high half is about to go, so cut becomes 21 and 3999
        // remain.
        qsizetype cut = m_second.size() - secondLimit;
        if (m_second.at(cut).isLowSurrogate())
            ++cut;
        m_second.remove(0, cut);
    }
    schedule();
}

void LiveText::replaceSecond(const QString &text)
{
    m_second = text;
    m_pending = true;
}

void LiveText::clearSecond()
{
    m_second.clear();
}

void LiveText::reset()
{
    m_answer.clear();
    m_second.clear();
    m_pending = false;
    m_timer.stop();
}

bool LiveText::take(QString *answer, QString *second)
{
    if (!m_pending)
        return false;
    m_pending = false;
    // A frame still waiting would announce text the caller has just been given.
    m_timer.stop();
    *answer = m_answer;
    *second = m_second;
    return true;
}

void LiveText::schedule()
{
    m_pending = true;
    // A running timer is left alone: restarting it on each chunk would let a steady stream put off
    // due for as long as it lasts.
    if (!m_timer.isActive())
        m_timer.start();
}

namespace ChatChild {

void configure(QProcess &process, const ChatLaunch &launch)
{
    process.setProgram(launch.shell);
    process.setArguments(launch.arguments);
    process.setWorkingDirectory(launch.workingDirectory);
    QProcessEnvironment environment;
    const QHash<QString, QString> map = environmentFromList(launch.environment);
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // A session of its own: an interactive login shell must not take over a terminal the
    // program was started from. The engine ends with the program, a crash included, and what
    // it started (its MCP servers and what they started, a daemon among them) with it.
    platform::ChildProcess::prepareGroup(process);
}

bool start(QProcess &process, const ChatLaunch &launch, QObject *receiver, BoundedTail &tail,
           const std::function<void()> &readOutput, const std::function<void(int)> &exited)
{
    configure(process, launch);
    QObject::connect(&process, &QProcess::readyReadStandardOutput, receiver, readOutput);
    QObject::connect(&process, &QProcess::readyReadStandardError, receiver,
                     [&process, &tail] { tail.append(process.readAllStandardError()); });
    QObject::connect(&process, &QProcess::finished, receiver,
                     [&process, &tail, readOutput, exited](int code, QProcess::ExitStatus status) {
                         // Output may still be buffered when the child ends, so both streams are
                         // drained before exited reports the status.
                         readOutput();
                         tail.append(process.readAllStandardError());
                         exited(exitStatus(code, status));
                     });
    // A child that never started emits no finished, so that case is reported here. A crash emits
    // both signals and is left to finished, which has the status.
    QObject::connect(&process, &QProcess::errorOccurred, receiver, [exited](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            exited(-1);
    });
    process.start();
    // Only the exec of the shell is waited for, so a launch that fails is known at once.
    process.waitForStarted(5000);
    if (process.state() != QProcess::NotRunning)
        return true;
    exited(-1);
    return false;
}

void release(QProcess &process, QObject *receiver)
{
    // Must come before the kill: otherwise the wait below could deliver finished and call back
    // into a receiver that is letting go of the child.
    process.disconnect(receiver);
    if (process.state() != QProcess::NotRunning) {
        platform::ChildProcess::killGroup(process);
        process.waitForFinished(1000);
    }
}

int exitStatus(int exitCode, QProcess::ExitStatus status)
{
    // A child ended by signal 9 gives 137; a normal exit with code 3 stays 3.
    return status == QProcess::CrashExit ? 128 + exitCode : exitCode;
}

bool writeLine(QProcess &process, const QByteArray &line)
{
    if (process.state() == QProcess::NotRunning)
        return false;
    QByteArray bytes = line;
    if (!bytes.endsWith('\n'))
        bytes.append('\n');
    // QProcess buffers the write, so true means the whole line was queued, not that the child has
    // read it.
    return process.write(bytes) == bytes.size();
}

void terminate(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.closeWriteChannel();
    platform::ChildProcess::endGroup(process);
}

} // namespace ChatChild
} // namespace kavrit
