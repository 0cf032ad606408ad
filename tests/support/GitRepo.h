#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kavrit::test {

// A real git repository in a temporary folder, with an author set so commits work
// without any global configuration.
class GitRepo {
public:
    // Creates the repository with one initial commit on branch "main" unless empty is true.
    explicit GitRepo(bool empty = false);

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &relative) const { return m_dir.filePath(relative); }

    // Runs git in the repository; returns its standard output (trimmed). ok is false when
    // git exits non-zero.
    QString git(const QStringList &args, bool *ok = nullptr) const;

    void write(const QString &relative, const QByteArray &content) const;
    // Writes, stages and commits one file; returns the new commit's hash.
    QString commitFile(const QString &relative, const QByteArray &content,
                       const QString &message = QStringLiteral("change"));
    // Adds a linked worktree at `folder` on a new branch; false when git refuses.
    bool addWorktree(const QString &folder, const QString &branch) const;

private:
    QTemporaryDir m_dir;
};

} // namespace kavrit::test
