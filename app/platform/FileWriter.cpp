/*
 * Saves files along two routes that share one lock, one condition variable and two collections
 * keyed by path: jobs still waiting and files being written. write() queues a job that the worker
 * thread in run() picks up, while writeNow() takes over a waiting job and writes on the caller's
 * thread. A path in m_writing is claimed by one writer, so two writes of one file never overlap.
 * The lock is let go during the disk write, and m_changed wakes whoever sleeps on either
 * collection.
 */
#include "app/platform/FileWriter.h"

#include <QMetaObject>
#include <QObject>

namespace kavrit::platform {

FileWriter &FileWriter::shared()
{
    static FileWriter writer;
    return writer;
}

FileWriter::~FileWriter()
{
    {
        const std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    // What was asked is written before the program ends.
    if (m_thread.joinable())
        m_thread.join();
}

void FileWriter::write(const QString &path, const QByteArray &bytes, FileAccess access, QObject *context, Done done)
{
    {
        const std::lock_guard guard(m_lock);
        // A job already waiting for this path is reused: the newest bytes and access win, while
        // the earlier callers stay in the list.
        Job &job = m_waiting[path];
        job.bytes = bytes;
        job.access = access;
        job.callers.push_back({context, std::move(done)});
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_changed.notify_all();
}

WriteOutcome FileWriter::writeNow(const QString &path, const QByteArray &bytes, FileAccess access)
{
    std::vector<Caller> replaced;
    {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [&] { return !m_writing.contains(path); });
        const auto waiting = m_waiting.find(path);
        if (waiting != m_waiting.end()) {
            // Taken out under the lock but told after it is released, because a callback may call
            // back into the writer.
            replaced = std::move(waiting->second.callers);
            m_waiting.erase(waiting);
        }
        m_writing.insert(path);
    }
    const WriteOutcome outcome = writeFileAtomically(path, bytes, access);
    {
        const std::lock_guard guard(m_lock);
        m_writing.erase(path);
    }
    m_changed.notify_all();
    tell(replaced, outcome);
    return outcome;
}

void FileWriter::wait(const QString &path)
{
    std::unique_lock guard(m_lock);
    m_changed.wait(guard, [&] { return !m_writing.contains(path) && !m_waiting.contains(path); });
}

void FileWriter::run()
{
    std::unique_lock guard(m_lock);
    for (;;) {
        // A file being written now (by writeNow) waits its turn.
        auto next = std::find_if(m_waiting.begin(), m_waiting.end(),
                                 [&](const auto &entry) { return !m_writing.contains(entry.first); });
        if (next == m_waiting.end()) {
            // Stopping alone does not end the thread: the queue is drained first.
            if (m_stopping && m_waiting.empty())
                return;
            m_changed.wait(guard);
            continue;
        }
        const QString path = next->first;
        Job job = std::move(next->second);
        m_waiting.erase(next);
        m_writing.insert(path);
        guard.unlock();
        const WriteOutcome outcome = writeFileAtomically(path, job.bytes, job.access);
        // Told before the path leaves m_writing, so wait() cannot return until these callbacks
        // have run or been posted.
        tell(job.callers, outcome);
        guard.lock();
        m_writing.erase(path);
        m_changed.notify_all();
    }
}

void FileWriter::tell(const std::vector<Caller> &callers, const WriteOutcome &outcome)
{
    for (const Caller &caller : callers) {
        if (!caller.done)
            continue;
        if (caller.context)
            QMetaObject::invokeMethod(caller.context, [done = caller.done, outcome] { done(outcome); }, Qt::QueuedConnection);
        else
            caller.done(outcome);
    }
}

} // namespace kavrit::platform
