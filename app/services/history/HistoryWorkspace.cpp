/*
 * Decides what resuming a recorded CLI session amounts to and carries it out: bring a live session
 * forward, start the CLI's resume command, or refuse. resume asks decide for a State and acts on
 * it; decide looks for a matching live session first, then for a project or folder to run in. The
 * functions keep no state of their own, so each call judges the workspace's lists as they are at
 * that moment.
 */
#include "app/services/history/HistoryWorkspace.h"

#include "app/base/FeatureUsage.h"

#include <QFileInfo>

namespace kavrit::HistoryResume {

SessionKind kindOf(SessionHistory::Provider provider)
{
    switch (provider) {
    case SessionHistory::Provider::claude: return SessionKind::claude;
    case SessionHistory::Provider::codex: return SessionKind::codex;
    case SessionHistory::Provider::gemini: return SessionKind::gemini;
    }
    return SessionKind::claude;
}

bool sessionShows(const HistoryLiveSession &session, const SessionRecord &record)
{
    if (session.projectPath != record.projectPath || session.kind != kindOf(record.provider))
        return false;
    // The first fact present settles it: a session bound to transcript A does not show record B,
    // even when its resumeID equals B's id.
    if (session.boundTranscript)
        return *session.boundTranscript == record.filePath;
    if (session.resumeID)
        return *session.resumeID == record.id;
    if (session.command)
        if (const auto id = SessionHistory::resumeIdentifier(*session.command))
            return *id == record.id;
    return false;
}

std::optional<HistoryLiveSession> liveSession(const std::vector<HistoryLiveSession> &sessions, const SessionRecord &record)
{
    for (const HistoryLiveSession &s : sessions)
        if (sessionShows(s, record))
            return s;
    return std::nullopt;
}

std::optional<Project> openProject(const std::vector<Project> &projects, const SessionRecord &record)
{
    // An exact path wins whatever the list order; only then does an enclosing project count, the
    // first listed one. The slash keeps /w/app from claiming /w/apple.
    for (const Project &p : projects)
        if (p.path == record.projectPath)
            return p;
    for (const Project &p : projects)
        if (record.projectPath.startsWith(p.path + u'/'))
            return p;
    return std::nullopt;
}

bool isDirectory(const QString &path)
{
    return QFileInfo(path).isDir();
}

Decision decide(const HistoryWorkspace &workspace, const SessionRecord &record,
                const std::function<bool(const QString &)> &isDirectory)
{
    // Comes before the path checks, so a running session is brought forward even if its folder is
    // gone.
    if (const auto live = liveSession(workspace.liveSessions(), record))
        return {State::open, live->id};
    if (record.projectPath.isEmpty())
        return {State::unknownProject, std::nullopt};
    // An open project is enough by itself: the record stays resumable when its own subfolder no
    // longer exists.
    if (openProject(workspace.projects(), record) || isDirectory(record.projectPath))
        return {State::resumable, std::nullopt};
    return {State::folderMissing, std::nullopt};
}

bool resume(HistoryWorkspace &workspace, const SessionRecord &record,
            const std::function<bool(const QString &)> &isDirectory)
{
    const Decision decision = decide(workspace, record, isDirectory);
    switch (decision.state) {
    case State::unknownProject:
    case State::folderMissing: return false;
    case State::open:
        workspace.closePages();
        // decide sets session together with State::open, which this dereference relies on.
        workspace.selectSession(*decision.session);
        recordFeatureUse(QStringLiteral("history_resume"));
        return true;
    case State::resumable: break;
    }
    const auto command = SessionHistory::resumeCommand(record);
    // Tested before anything changes: without a command no project is added and the pages stay
    // open.
    if (!command)
        return false;
    const auto open = openProject(workspace.projects(), record);
    const Project project = open ? *open : workspace.addProject(record.projectPath);
    workspace.closePages();
    // The CLIs look their sessions up by folder, so the agent starts where the session ran
    // when that folder is still there, also inside an enclosing project.
    const std::optional<QString> folder =
        isDirectory(record.projectPath) ? std::optional<QString>(record.projectPath) : std::nullopt;
    workspace.startSession(kindOf(record.provider), project, *command, record.title, folder);
    recordFeatureUse(QStringLiteral("history_resume"));
    return true;
}

} // namespace kavrit::HistoryResume
