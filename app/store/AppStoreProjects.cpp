// Project operations beyond adding and selecting: names, colours, folding, order, removal and
// the home folder's "Setup" project.
#include "app/store/AppStore.h"

#include "app/services/orchestrator/RevozevService.h"
#include "app/services/sessions/SessionController.h"
#include "core/sessions/SessionLaunch.h"
#include "core/workspace/ProjectEdits.h"

#include <QDir>
#include <QTimer>

namespace kavrit {

// Changes the workspace's project list through ProjectEdits and announces the result. Renaming,
// colouring and moving emit projectsChanged only when the edit reports a change, while the folding
// methods emit on each call. Removal closes the project's sessions first, then takes the project
// out and drops the state of its surfaces one by one. The setup runner finds or adds the project
// at the home folder and starts a service session in it.
void AppStore::renameProject(const QUuid &projectID, const QString &name)
{
    if (!ProjectEdits::rename(m_workspace, projectID, name))
        return;
    emit projectsChanged();
}

void AppStore::setProjectColor(const QUuid &projectID, int index)
{
    if (!ProjectEdits::setColor(m_workspace, projectID, index))
        return;
    emit projectsChanged();
}

void AppStore::setProjectCustomColor(const QUuid &projectID, const std::optional<QString> &hex, bool save)
{
    // A colour being dragged shows at once; the one let go of is saved, also when the drag
    // showed it already.
    if (ProjectEdits::setCustomColor(m_workspace, projectID, hex)) {
        // noteEdit returns at once while this flag is set, so slots reached by the signal cannot
        // ask for a save through it. The earlier value is put back rather than false, so a call
        // made inside another quiet edit does not end that one early.
        const bool quiet = m_quietEdit;
        m_quietEdit = true;
        emit projectsChanged();
        m_quietEdit = quiet;
    }
    if (save)
        noteEdit();
}

void AppStore::toggleProjectCollapsed(const QUuid &projectID)
{
    ProjectEdits::toggleCollapsed(m_workspace, projectID);
    emit collapsedProjectsChanged();
}

bool AppStore::allProjectsCollapsed() const
{
    return ProjectEdits::allCollapsed(m_workspace);
}

void AppStore::setAllProjectsCollapsed(bool collapsed)
{
    ProjectEdits::setAllCollapsed(m_workspace, collapsed);
    emit collapsedProjectsChanged();
}

void AppStore::moveProject(const QUuid &projectID, const QUuid &ontoProjectID)
{
    if (!ProjectEdits::move(m_workspace, projectID, ontoProjectID))
        return;
    emit projectsChanged();
}

void AppStore::closeAndRemoveProject(const QUuid &projectID)
{
    if (const auto found = project(projectID))
        closeAndRemoveProject(*found);
}

void AppStore::closeAndRemoveProject(const Project &project)
{
    // Sessions close while the project's surfaces are still in the workspace, because closeSession
    // looks those up to clear its id from their trees.
    for (SessionController *s : sessions(project.id))
        closeSession(s);
    const std::vector<SurfaceMeta> surfaces = ProjectEdits::remove(m_workspace, project.id);
    for (const SurfaceMeta &meta : surfaces) {
        if (meta.kind == SurfaceKind::revozev && m_services.revozev) {
            // The run goes on a later turn; the project is gone from the store by then.
            const Project owner = project;
            const QUuid surfaceID = meta.id;
            RevozevService *revozev = m_services.revozev;
            // The service is the timer's context, so the call is dropped if the service is
            // destroyed first. Owner and id are captured by value, since this function's locals
            // are gone when the lambda runs.
            QTimer::singleShot(0, revozev, [revozev, owner, surfaceID] { revozev->remove(owner, surfaceID); });
        }
        dropSurfaceState(meta.id);
    }
    emit projectsChanged();
    emit surfacesChanged();
}

SessionController *AppStore::runInSetupProject(const QStringList &arguments, const QString &title)
{
    if (arguments.isEmpty())
        return nullptr;
    const QString home = QDir::homePath();
    std::optional<Project> setup;
    // A project already at the home path is used as it is and keeps its own name; only one added
    // below is renamed.
    for (const Project &p : std::as_const(m_workspace.projects))
        if (p.path == home) {
            setup = p;
            break;
        }
    if (!setup) {
        const Project added = addProject(home);
        // addProject returned a copy, so the name is set on the stored entry, and setup is copied
        // afterwards to carry it too. addProject has already announced the project under its
        // folder name, hence the second signal.
        for (Project &p : m_workspace.projects)
            if (p.id == added.id) {
                p.name = QStringLiteral("Setup");
                setup = p;
            }
        emit projectsChanged();
    }
    QStringList quoted;
    // Quoting each argument by itself keeps it one word in the joined line: "a b" stays a single
    // argument instead of becoming two.
    for (const QString &argument : arguments)
        quoted.append(sessions::SessionLaunch::shellQuote(argument));
    SessionController *s = startSession(SessionKind::service, *setup, quoted.join(QLatin1Char(' ')), title);
    setShowDiscover(false);
    return s;
}

} // namespace kavrit
