#pragma once

#include "core/history/SessionHistory.h"
#include "core/shell/SessionModels.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace kavrit {

// A live session as the history page sees it: enough to tell whether it shows a record.
struct HistoryLiveSession {
    QUuid id;
    SessionKind kind = SessionKind::shell;
    QString projectPath;
    std::optional<QString> boundTranscript;   // the transcript its telemetry follows
    std::optional<QString> resumeID;
    std::optional<QString> command;
};

// What the history page needs of the application: the open projects and live sessions, and
// the few operations a resume performs. The store's side implements it.
class HistoryWorkspace : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::vector<Project> projects() const = 0;
    virtual std::vector<HistoryLiveSession> liveSessions() const = 0;
    // The project with exactly that path, else a new one.
    virtual Project addProject(const QString &path) = 0;
    virtual void startSession(SessionKind kind, const Project &project, const QString &command, const QString &title,
                              const std::optional<QString> &workingDirectory) = 0;
    virtual void selectSession(const QUuid &sessionID) = 0;
    // Closes every full-window page.
    virtual void closePages() = 0;

Q_SIGNALS:
    // Projects or sessions changed: what a resume would do may have changed too.
    void changed();
};

namespace HistoryResume {

enum class State { open, resumable, unknownProject, folderMissing };

struct Decision {
    State state = State::folderMissing;
    std::optional<QUuid> session;   // for open
    bool operator==(const Decision &) const = default;
};

SessionKind kindOf(SessionHistory::Provider provider);
bool sessionShows(const HistoryLiveSession &session, const SessionRecord &record);
std::optional<HistoryLiveSession> liveSession(const std::vector<HistoryLiveSession> &sessions, const SessionRecord &record);
std::optional<Project> openProject(const std::vector<Project> &projects, const SessionRecord &record);
// `isDirectory` tests the file system; the store's lists come from the workspace.
Decision decide(const HistoryWorkspace &workspace, const SessionRecord &record,
                const std::function<bool(const QString &)> &isDirectory);
// Brings the live session forward or starts the agent's resume command; answers whether
// anything was done (then "history_resume" was counted and the pages closed).
bool resume(HistoryWorkspace &workspace, const SessionRecord &record,
            const std::function<bool(const QString &)> &isDirectory);
bool isDirectory(const QString &path);

} // namespace HistoryResume

} // namespace kavrit
