#pragma once

#include "app/services/git/GitRunner.h"
#include "core/git/GhModel.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kavrit {

// The link to the GitHub CLI: whether gh is installed and logged in, whether a checkout has a
// remote, its pull request, and starting a new one. Every gh command runs through the user's
// login shell, so gh is found wherever the shell's set-up puts it. Lives on the GUI thread;
// the commands run on worker threads.
class GhService : public QObject {
    Q_OBJECT
public:
    // loginShell: the shell to run gh through, as a login shell ("-l -c").
    explicit GhService(QString loginShell, int timeoutMs = 30000, QObject *parent = nullptr);

    GhTool tool() const { return m_tool; }
    GhReviewState review() const { return m_review; }
    bool hasRemote() const { return m_hasRemote; }
    bool busy() const { return m_busy; }

    // Setting the tool back to unknown makes the next refresh detect it again.
    void setTool(GhTool tool);

    // Runs "gh ..." (args begin with "gh") through the login shell, each argument quoted so it
    // reaches gh unchanged. A shell that cannot start answers 127 "command not found".
    static QFuture<Git::Output> shell(const QString &loginShell, const QStringList &args,
                                      const std::optional<QString> &folder, int timeoutMs);
    // The command text handed to the shell.
    static QString commandText(const QStringList &args);

    void detect();
    void refresh(const QString &path);
    QFuture<bool> remoteExists(const QString &path);
    void createPullRequest(const QString &path, const QString &title, const QString &body);

signals:
    void toolChanged(kavrit::GhTool tool);
    void reviewChanged();
    void hasRemoteChanged(bool hasRemote);
    void busyChanged(bool busy);
    // A refresh of the path has finished and its results are published.
    void refreshed(const QString &path);

private:
    void detectThen(std::function<void()> next);
    void refreshThen(const QString &path, std::function<void()> done);
    void setReview(const GhReviewState &review);
    void setHasRemote(bool hasRemote);
    void setBusy(bool busy);

    QString m_shell;
    int m_timeoutMs;
    GhTool m_tool = GhTool::unknown;
    GhReviewState m_review;
    bool m_hasRemote = false;
    bool m_busy = false;
    bool m_detecting = false;
};

} // namespace kavrit
