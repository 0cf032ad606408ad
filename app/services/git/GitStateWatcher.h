#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QFileSystemWatcher;

namespace kavrit {

// Tells when a checkout's git state moves: a commit, a stage, a checkout, a merge, or a
// worktree of the repository added or removed, made anywhere (a terminal, an agent, another
// program). It watches the checkout's own git folder
// and the repository's shared one (a worktree has both) and reports once the files settle, only
// when HEAD, the branch's ref or the index really changed.
class GitStateWatcher : public QObject {
    Q_OBJECT
public:
    explicit GitStateWatcher(QObject *parent = nullptr);

    // Follows another checkout; an empty text stops watching. Its git folders are found off the
    // GUI thread.
    void setFolder(const QString &checkout);
    const QString &folder() const { return m_folder; }
    // The folders watched (empty until found, or for a folder that is no repository).
    QStringList watched() const;

    static constexpr int settleMs = 150;

Q_SIGNALS:
    void changed();

private:
    void watch(const QString &gitDir, const QString &commonDir);
    QString signature() const;
    void settle();

    QString m_folder;
    QString m_gitDir;
    QString m_commonDir;
    QString m_signature;
    quint64 m_token = 0;
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer m_settle;
};

} // namespace kavrit
