#pragma once

#include "app/services/changes/MergeSource.h"
#include "core/git/Merge.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit {

// Whether one checkout's branch can be merged into the repository's base branch, the commits
// that would bring, and the merge itself in that checkout (rolled back on a conflict). Git
// runs on the worker threads; the state is published on the GUI thread.
class MergeService : public QObject {
    Q_OBJECT
public:
    // The review tab's reading: where the branch stands against its base.
    using Snapshot = MergeSnapshot;

    static constexpr int subjectLimit = 50;

    explicit MergeService(QObject *parent = nullptr);

    const std::optional<Snapshot> &snapshot() const { return m_snapshot; }
    bool busy() const { return m_busy; }
    const std::optional<QString> &failure() const { return m_failure; }
    const std::optional<QString> &mergedInto() const { return m_mergedInto; }
    bool conflicted() const { return m_conflicted; }
    const std::optional<QString> &loadedPath() const { return m_loadedPath; }

    // Each future ends once its result is published. A load that a later load overtook
    // publishes nothing.
    QFuture<void> load(const QString &path);
    QFuture<void> merge(const QString &path);
    QFuture<void> abortMerge(const QString &path);

    // The reads of a load, on the calling thread (never the GUI thread).
    static std::optional<Snapshot> read(const QString &path);

Q_SIGNALS:
    void changed();

private:
    void publish(const std::optional<Snapshot> &snapshot);

    std::optional<Snapshot> m_snapshot;
    bool m_busy = false;
    std::optional<QString> m_failure;
    std::optional<QString> m_mergedInto;
    bool m_conflicted = false;
    std::optional<QString> m_loadedPath;
    quint64 m_loadToken = 0;
};

} // namespace kavrit
