#pragma once

#include "app/platform/AtomicFile.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class QObject;

namespace kavrit::platform {

// Saves files through the checked writer on a thread of its own, so that the writes and syncs
// of a save never hold up the thread that asked for it. Saves of one file keep their order:
// one asked while an earlier one is still waiting replaces it (both are told the outcome of the
// write that took place), and one asked while the file is being written follows that write.
class FileWriter {
public:
    using Done = std::function<void(const WriteOutcome &)>;

    static FileWriter &shared();
    FileWriter() = default;
    ~FileWriter();
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    // Queues the save; `done` runs on `context`'s thread once the bytes are on disk or the
    // write failed. The owner of `context` waits for its files (wait) before it goes.
    void write(const QString &path, const QByteArray &bytes, FileAccess access, QObject *context, Done done);
    // Writes on the calling thread (a quit's last save): after the write of the file in
    // progress, in place of one still waiting, whose callers are told this outcome.
    WriteOutcome writeNow(const QString &path, const QByteArray &bytes, FileAccess access = FileAccess::keep);
    // Returns once no save of the file is waiting or in progress.
    void wait(const QString &path);

private:
    struct Caller {
        QObject *context = nullptr;
        Done done;
    };
    struct Job {
        QByteArray bytes;
        FileAccess access = FileAccess::keep;
        std::vector<Caller> callers;
    };
    void run();
    static void tell(const std::vector<Caller> &callers, const WriteOutcome &outcome);

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<QString, Job> m_waiting;
    std::set<QString> m_writing;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace kavrit::platform
