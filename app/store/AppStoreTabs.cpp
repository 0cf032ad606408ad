// Surface tabs: which surfaces a project shows as tabs, opening, activating and titling them.
#include "app/store/AppStore.h"

#include "app/services/chrome/SurfaceTitles.h"
#include "app/services/sessions/SessionController.h"
#include "app/base/L10n.h"
#include "core/workspace/SurfaceList.h"

#include <algorithm>

namespace kavrit {

namespace {

// Absent text, text that does not parse and the all-zero id give the same empty result:
// QUuid::fromString answers malformed text with the null id, so one isNull check covers the last
// two.
std::optional<QUuid> uuidFromText(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QUuid id = QUuid::fromString(*text);
    if (id.isNull())
        return std::nullopt;
    return id;
}

} // namespace

// ---- helpers shared by the surface, pane and closing operations -------------------------

PaneNode AppStore::treeOrFresh(const QUuid &surfaceID) const
{
    return m_workspace.tree(surfaceID);
}

const SurfaceMeta *AppStore::findSurface(const QUuid &surfaceID, const QUuid &projectID) const
{
    return m_workspace.surface(surfaceID, projectID);
}

SurfaceMeta *AppStore::findSurface(const QUuid &surfaceID, const QUuid &projectID)

{
    return m_workspace.surface(surfaceID, projectID);
}

// Only builds the record: nothing is listed or signalled until the caller stores it. isAutoTitle
// starts out true, which lets tabTitle show a chat session's own title instead of the one given
// here.
SurfaceMeta AppStore::newSurfaceMeta(SurfaceKind kind, const QString &title) const
{
    SurfaceMeta meta;
    meta.id = QUuid::createUuid();
    meta.kind = kind;
    meta.title = title;
    meta.isPreview = false;
    meta.isAutoTitle = true;
    return meta;
}

// ---- queries ------------------------------------------------------------------------------

std::vector<SurfaceMeta> AppStore::surfaces(const QUuid &projectID) const
{
    // The result is a copy, empty for an unknown project, so openSurface and openFile can keep it
    // as the "before" list while the stored one is replaced.
    return m_workspace.surfaceMetas.value(projectID);
}

QSet<QUuid> AppStore::embeddedSurfaceIDs(const QUuid &projectID) const
{
    return m_workspace.embeddedIDs(projectID);
}

std::vector<SurfaceMeta> AppStore::tabSurfaces(const QUuid &projectID) const
{
    return m_workspace.tabs(projectID);
}

std::optional<SurfaceMeta> AppStore::embeddedSurface(const QUuid &surfaceID, const QUuid &projectID) const
{
    return m_workspace.embeddedSurface(surfaceID, projectID);
}

std::optional<SurfaceMeta> AppStore::activeSurface(const QUuid &projectID) const
{
    return m_workspace.activeSurface(projectID);
}

PaneNode AppStore::activeTree(const QUuid &projectID) const
{
    return m_workspace.activeTree(projectID);
}

// The signal depends on the workspace's answer, so a call it turns down with false causes no
// refresh.
void AppStore::setActiveTree(const PaneNode &tree, const QUuid &projectID)
{
    if (m_workspace.setActiveTree(tree, projectID))
        Q_EMIT surfacesChanged();
}

std::optional<SurfaceMeta> AppStore::terminalSurface(const QUuid &projectID) const
{
    return m_workspace.terminalSurface(projectID);
}

PaneNode AppStore::terminalTree(const QUuid &projectID) const
{
    return m_workspace.terminalTree(projectID);
}

// The candidate record, fresh id included, is built on each call, and the workspace reports
// through `changed` whether its state was altered. Listeners hear of it only then, so calling this
// repeatedly is quiet once the surface exists.
SurfaceMeta AppStore::ensureTerminalSurface(const QUuid &projectID)
{
    bool changed = false;
    const SurfaceMeta terminal = m_workspace.ensureTerminalSurface(
        projectID, newSurfaceMeta(SurfaceKind::terminal, L("shell.tab.workspace")), &changed);
    if (changed)
        Q_EMIT surfacesChanged();
    return terminal;
}

// ---- opening ------------------------------------------------------------------------------

QUuid AppStore::openSurface(SurfaceKind kind, const QString &title, const std::optional<QString> &payload,
                            const Project &project, bool isPreview)
{
    // Read before anything is stored: the active id is overwritten further down, and the worktree
    // has to come from the tab that was active until now.
    const auto before = activeSurface(project.id);
    SurfaceMeta meta = newSurfaceMeta(kind, title);
    meta.payload = payload;
    meta.isPreview = isPreview;
    // A new surface works in the same worktree as the tab it was opened from.
    if (before) {
        meta.worktreePath = before->worktreePath;
        meta.worktreeBranch = before->worktreeBranch;
    }

    // The old list is needed twice, as the input of the replacement and afterwards to tell which
    // surfaces are no longer in the new list.
    const std::vector<SurfaceMeta> old = surfaces(project.id);
    const SurfaceSelection result = SurfaceList::replacingPreview(meta, old);
    forgetDroppedSurfaces(old, result.metas);
    m_workspace.surfaceMetas.insert(project.id, result.metas);
    // List, tree and active id are all stored before the signal, so a slot that asks for the
    // active surface or its tree finds the three in agreement.
    m_workspace.surfaceTrees.insert(meta.id, PaneNode());
    m_workspace.activeSurfaceID.insert(project.id, meta.id);
    Q_EMIT surfacesChanged();
    return meta.id;
}

QUuid AppStore::openFile(const QString &path, const QString &title, const Project &project, bool pin)
{
    const auto before = activeSurface(project.id);
    const std::vector<SurfaceMeta> old = surfaces(project.id);
    SurfaceSelection result = SurfaceList::opening(path, title, old, pin);
    // Without an active surface in the result this is the null id: no tree is added for it below,
    // and the null id is both stored as the active one and returned.
    const QUuid activeID = result.active.value_or(QUuid());

    auto active = std::find_if(result.metas.begin(), result.metas.end(),
                               [&](const SurfaceMeta &m) { return m.id == activeID; });
    // Only a tab without a worktree takes over that of the previously active tab. With the
    // previous tab on /w/a, a new file tab gets /w/a, while a re-activated tab that already has
    // /w/b keeps it.
    if (active != result.metas.end() && !active->worktreePath) {
        active->worktreePath = before ? before->worktreePath : std::nullopt;
        active->worktreeBranch = before ? before->worktreeBranch : std::nullopt;
    }
    forgetDroppedSurfaces(old, result.metas);
    m_workspace.surfaceMetas.insert(project.id, result.metas);
    // A re-activated tab keeps its tree.
    if (!activeID.isNull() && !m_workspace.surfaceTrees.contains(activeID))
        m_workspace.surfaceTrees.insert(activeID, PaneNode());
    m_workspace.activeSurfaceID.insert(project.id, activeID);
    Q_EMIT surfacesChanged();
    return activeID;
}

// Only the run id is put in upper case; the block id keeps its own. Block "b1" gives the run id in
// capitals, then "|b1". The key is stored as the tab's payload and compared as plain text, so a
// change of format would stop tabs already open from being found.
QString AppStore::revozevTaskKey(const QUuid &runID, const QString &blockID)
{
    return runID.toString(QUuid::WithoutBraces).toUpper() + u'|' + blockID;
}

void AppStore::openRevozevTask(const QString &blockID, const QString &title, const QUuid &runID,
                               const Project &project)
{
    const QString key = revozevTaskKey(runID, blockID);
    // The loop runs over a copy of the list, so activateSurface may change the workspace
    // meanwhile. A surface without a payload does not match, since an empty optional is unequal to
    // any key.
    for (const SurfaceMeta &meta : m_workspace.surfaceMetas.value(project.id)) {
        if (meta.kind == SurfaceKind::revozevTask && meta.payload == key) {
            activateSurface(meta.id, project);
            return;
        }
    }
    // Opened as a lasting tab, not as a preview.
    openSurface(SurfaceKind::revozevTask, title, key, project, false);
}

// ---- activation ---------------------------------------------------------------------------

void AppStore::activateSurface(const QUuid &surfaceID, const Project &project)
{
    // An unknown id changes nothing and emits nothing.
    const SurfaceMeta *found = findSurface(surfaceID, project.id);
    if (!found)
        return;
    // Copied because the pointer leads into the workspace, which ensureTerminalSurface may change
    // in the branch below.
    const SurfaceMeta meta = *found;

    if (embeddedSurface(surfaceID, project.id)) {
        // An embedded surface is shown by focusing its pane in the terminal surface that holds it.
        std::optional<SurfaceMeta> holder;
        // The first terminal surface whose tree has a pane for this surface wins; the rest are not
        // looked at.
        for (const SurfaceMeta &m : m_workspace.surfaceMetas.value(project.id))
            if (m.kind == SurfaceKind::terminal && treeOrFresh(m.id).leafID(surfaceID)) {
                holder = m;
                break;
            }
        // When no terminal surface holds it, the project's ensured one is shown instead, and its
        // focused pane stays as it was unless its tree has a matching leaf.
        const SurfaceMeta host = holder ? *holder : ensureTerminalSurface(project.id);
        if (const auto leaf = treeOrFresh(host.id).leafID(surfaceID))
            m_workspace.focusedPanes.insert(host.id, *leaf);
        // This branch returns with the selected session untouched; only the branch for plain tabs
        // below recomputes it.
        m_workspace.activeSurfaceID.insert(project.id, host.id);
        Q_EMIT surfacesChanged();
        return;
    }

    m_workspace.activeSurfaceID.insert(project.id, surfaceID);
    // The session to select follows from the kind of tab: a terminal gives the content of its
    // focused pane, a chat gives the id in its payload. Other kinds leave this empty, which clears
    // the selection.
    std::optional<QUuid> candidate;
    if (meta.kind == SurfaceKind::terminal) {
        // A terminal tab with no focused pane on record offers no candidate, so activating it
        // clears the selection too.
        const auto focus = m_workspace.focusedPanes.constFind(surfaceID);
        if (focus != m_workspace.focusedPanes.constEnd())
            candidate = treeOrFresh(surfaceID).contentID(*focus);
    } else if (meta.kind == SurfaceKind::chat) {
        candidate = uuidFromText(meta.payload);
    }
    // The id can outlive its session, or name pane content that is not a session, so it counts
    // only when a session is found for it.
    const std::optional<QUuid> selected =
        candidate && session(*candidate) ? candidate : std::optional<QUuid>();
    // Compared before the assignment, as afterwards the two would be equal. surfacesChanged goes
    // out even when the tab was active already, selectionChanged only for a real difference, and
    // both follow the stored state.
    const bool selectionChanges = m_selectedSessionID != selected;
    m_selectedSessionID = selected;
    Q_EMIT surfacesChanged();
    if (selectionChanges)
        Q_EMIT selectionChanged();
}

// ---- titles and payloads ------------------------------------------------------------------

QString AppStore::tabTitle(const SurfaceMeta &meta) const
{
    // Works the title out on each call and stores nothing, so a change of language or of the
    // session's title shows at the next call.
    if (meta.kind != SurfaceKind::chat) {
        // A default title given in another language follows the language now.
        const QString title = isDefaultTitle(meta.kind, meta.title) ? defaultTitle(meta.kind) : meta.title;
        return SurfaceTabs::title(title, meta.payload, defaultTitle(meta.kind));
    }
    if (meta.isAutoTitle) {
        // A payload that is no id, or whose session is gone, falls through to the stored title at
        // the end.
        if (const auto id = uuidFromText(meta.payload)) {
            if (const SessionController *s = session(*id)) {
                // The title made from the first prompt beats the agent's bare name: the session
                // wins only once it has a title of its own.
                const bool ownTitle = !s->userTitle().isEmpty() || (s->aiTitle() && !s->aiTitle()->isEmpty())
                                      || (s->autoTitle() && !s->autoTitle()->isEmpty());
                // A chat tab titled "Fix login" shows that while its session has no user, AI or
                // automatic title. Once the AI title is set, the session's display title takes
                // over. A blank or default tab title gives way to the session at once.
                if (!ownTitle && !meta.title.trimmed().isEmpty() && !isDefaultTitle(SurfaceKind::chat, meta.title))
                    return meta.title;
                return s->displayTitle();
            }
        }
    }
    // A chat surface's payload is a session id, never a title; a default title follows the
    // language as the other kinds' do.
    const QString title = isDefaultTitle(SurfaceKind::chat, meta.title) ? defaultTitle(SurfaceKind::chat) : meta.title;
    return SurfaceTabs::title(title, std::nullopt, defaultTitle(SurfaceKind::chat));
}

// The four editing methods from here to moveSurface share one rule: the workspace makes the change
// and returns whether it did, and surfacesChanged is emitted only on true.
void AppStore::renameSurface(const QUuid &surfaceID, const QString &text, const QUuid &projectID)
{
    if (!m_workspace.renameSurface(surfaceID, text, projectID))
        return;
    Q_EMIT surfacesChanged();
}

void AppStore::setAutoTitle(const QUuid &surfaceID, const QString &title, const QUuid &projectID)
{
    if (!m_workspace.setAutoTitle(surfaceID, title, projectID))
        return;
    Q_EMIT surfacesChanged();
}

// For a chat surface the payload is the session id that activateSurface and tabTitle read.
// Changing it does not move the selected session; that happens when the tab is activated.
void AppStore::setSurfacePayload(const std::optional<QString> &payload, const QUuid &surfaceID,
                                 const QUuid &projectID)
{
    if (!m_workspace.setPayload(payload, surfaceID, projectID))
        return;
    Q_EMIT surfacesChanged();
}

void AppStore::moveSurface(const QUuid &surfaceID, const QUuid &beforeID, const QUuid &projectID)
{
    if (!m_workspace.moveSurface(surfaceID, beforeID, projectID))
        return;
    Q_EMIT surfacesChanged();
}

// The order of the arguments matters: the list as it was, then the list that replaces it.
void AppStore::forgetDroppedSurfaces(const std::vector<SurfaceMeta> &before, const std::vector<SurfaceMeta> &after)
{
    m_workspace.forgetDropped(before, after);
}

} // namespace kavrit
