/*
 * Lets the history page read projects and live sessions from the store and act on them. Reads
 * build fresh lists on each call, so the page holds a snapshot and must ask again after the
 * changed signal, which project and session changes both raise. Actions go straight to the store.
 */
#include "app/store/integration/StoreHistoryWorkspace.h"

#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"

namespace kavrit {

StoreHistoryWorkspace::StoreHistoryWorkspace(AppStore &store, QObject *parent) : HistoryWorkspace(parent), m_store(store)
{
    connect(&store, &AppStore::projectsChanged, this, &HistoryWorkspace::changed);
    connect(&store, &AppStore::sessionsChanged, this, &HistoryWorkspace::changed);
}

std::vector<Project> StoreHistoryWorkspace::projects() const
{
    // The store keeps a QList while the interface wants a std::vector, so the projects are copied.
    const QList<Project> &all = m_store.projects();
    return std::vector<Project>(all.begin(), all.end());
}

std::vector<HistoryLiveSession> StoreHistoryWorkspace::liveSessions() const
{
    std::vector<HistoryLiveSession> out;
    for (const SessionController *s : m_store.sessions()) {
        HistoryLiveSession live;
        live.id = s->id();
        live.kind = s->kind();
        live.projectPath = s->projectPath();
        // Without telemetry the transcript stays unset; the session is still listed.
        if (s->telemetry())
            live.boundTranscript = s->telemetry()->boundURL;
        live.resumeID = s->resumeID();
        live.command = s->command();
        out.push_back(std::move(live));
    }
    return out;
}

Project StoreHistoryWorkspace::addProject(const QString &path)
{
    return m_store.addProject(path);
}

void StoreHistoryWorkspace::startSession(SessionKind kind, const Project &project, const QString &command,
                                         const QString &title, const std::optional<QString> &workingDirectory)
{
    m_store.startSession(kind, project, command, title, workingDirectory);
}

void StoreHistoryWorkspace::selectSession(const QUuid &sessionID)
{
    // Returns right after selecting, so the loop never goes on over the list once store code has
    // run. An unknown ID leaves the selection as it was.
    for (SessionController *s : m_store.sessions())
        if (s->id() == sessionID) {
            m_store.select(s);
            return;
        }
}

void StoreHistoryWorkspace::closePages()
{
    m_store.hideOverlays();
}

} // namespace kavrit
