// Surface tabs: which surfaces a project shows as tabs, opening, activating and titling them.
#include "app/store/AppStore.h"

#include "app/chrome/SurfaceTitles.h"
#include "app/sessions/SessionController.h"
#include "app/base/L10n.h"
#include "core/workspace/SurfaceList.h"

#include <algorithm>

namespace kavrit {

namespace {

bool isHost(SurfaceKind kind)
{
    return kind == SurfaceKind::terminal || kind == SurfaceKind::revozev;
}

// Only spaces and tabs: a line break the user typed stays part of the title.
QString trimmedSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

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
    const auto it = m_workspace.surfaceTrees.constFind(surfaceID);
    return it != m_workspace.surfaceTrees.constEnd() ? *it : PaneNode();
}

const SurfaceMeta *AppStore::findSurface(const QUuid &surfaceID, const QUuid &projectID) const
{
    const auto it = m_workspace.surfaceMetas.constFind(projectID);
    if (it == m_workspace.surfaceMetas.constEnd())
        return nullptr;
    const auto found = std::find_if(it->begin(), it->end(), [&](const SurfaceMeta &m) { return m.id == surfaceID; });
    return found != it->end() ? &*found : nullptr;
}

SurfaceMeta *AppStore::findSurface(const QUuid &surfaceID, const QUuid &projectID)
{
    const auto it = m_workspace.surfaceMetas.find(projectID);
    if (it == m_workspace.surfaceMetas.end())
        return nullptr;
    const auto found = std::find_if(it->begin(), it->end(), [&](const SurfaceMeta &m) { return m.id == surfaceID; });
    return found != it->end() ? &*found : nullptr;
}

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
    return m_workspace.surfaceMetas.value(projectID);
}

QSet<QUuid> AppStore::embeddedSurfaceIDs(const QUuid &projectID) const
{
    QSet<QUuid> ids;
    const auto it = m_workspace.surfaceMetas.constFind(projectID);
    if (it == m_workspace.surfaceMetas.constEnd())
        return ids;
    for (const SurfaceMeta &meta : *it) {
        if (!isHost(meta.kind))
            continue;
        for (const QUuid &content : treeOrFresh(meta.id).contentIDs())
            ids.insert(content);
    }
    return ids;
}

std::vector<SurfaceMeta> AppStore::tabSurfaces(const QUuid &projectID) const
{
    std::vector<SurfaceMeta> tabs = surfaces(projectID);
    const QSet<QUuid> embedded = embeddedSurfaceIDs(projectID);
    tabs.erase(std::remove_if(tabs.begin(), tabs.end(), [&](const SurfaceMeta &m) { return embedded.contains(m.id); }),
               tabs.end());
    return tabs;
}

std::optional<SurfaceMeta> AppStore::embeddedSurface(const QUuid &surfaceID, const QUuid &projectID) const
{
    const SurfaceMeta *meta = findSurface(surfaceID, projectID);
    if (!meta || !SurfaceKinds::isPaneEmbeddable(meta->kind) || !embeddedSurfaceIDs(projectID).contains(surfaceID))
        return std::nullopt;
    return *meta;
}

std::optional<SurfaceMeta> AppStore::activeSurface(const QUuid &projectID) const
{
    const auto list = m_workspace.surfaceMetas.constFind(projectID);
    if (list == m_workspace.surfaceMetas.constEnd() || list->empty())
        return std::nullopt;
    const auto active = m_workspace.activeSurfaceID.constFind(projectID);
    if (active != m_workspace.activeSurfaceID.constEnd()) {
        if (const SurfaceMeta *meta = findSurface(*active, projectID))
            return *meta;
    }
    return list->front();
}

PaneNode AppStore::activeTree(const QUuid &projectID) const
{
    const auto active = activeSurface(projectID);
    return active ? treeOrFresh(active->id) : PaneNode();
}

void AppStore::setActiveTree(const PaneNode &tree, const QUuid &projectID)
{
    const auto active = activeSurface(projectID);
    if (!active)
        return;
    m_workspace.surfaceTrees.insert(active->id, tree);
    Q_EMIT surfacesChanged();
}

std::optional<SurfaceMeta> AppStore::terminalSurface(const QUuid &projectID) const
{
    if (const auto active = activeSurface(projectID); active && active->kind == SurfaceKind::terminal)
        return active;
    for (const SurfaceMeta &meta : m_workspace.surfaceMetas.value(projectID)) {
        if (meta.kind == SurfaceKind::terminal)
            return meta;
    }
    return std::nullopt;
}

PaneNode AppStore::terminalTree(const QUuid &projectID) const
{
    const auto terminal = terminalSurface(projectID);
    return terminal ? treeOrFresh(terminal->id) : PaneNode();
}

SurfaceMeta AppStore::ensureTerminalSurface(const QUuid &projectID)
{
    if (const auto terminal = terminalSurface(projectID)) {
        if (m_workspace.activeSurfaceID.value(projectID) != terminal->id) {
            m_workspace.activeSurfaceID.insert(projectID, terminal->id);
            Q_EMIT surfacesChanged();
        }
        return *terminal;
    }
    const SurfaceMeta meta = newSurfaceMeta(SurfaceKind::terminal, L("shell.tab.workspace"));
    std::vector<SurfaceMeta> &list = m_workspace.surfaceMetas[projectID];
    list.insert(list.begin(), meta);
    m_workspace.surfaceTrees.insert(meta.id, PaneNode());
    m_workspace.activeSurfaceID.insert(projectID, meta.id);
    Q_EMIT surfacesChanged();
    return meta;
}

// ---- opening ------------------------------------------------------------------------------

QUuid AppStore::openSurface(SurfaceKind kind, const QString &title, const std::optional<QString> &payload,
                            const Project &project, bool isPreview)
{
    const auto before = activeSurface(project.id);
    SurfaceMeta meta = newSurfaceMeta(kind, title);
    meta.payload = payload;
    meta.isPreview = isPreview;
    // A new surface works in the same worktree as the tab it was opened from.
    if (before) {
        meta.worktreePath = before->worktreePath;
        meta.worktreeBranch = before->worktreeBranch;
    }

    const std::vector<SurfaceMeta> old = surfaces(project.id);
    const SurfaceSelection result = SurfaceList::replacingPreview(meta, old);
    forgetDroppedSurfaces(old, result.metas);
    m_workspace.surfaceMetas.insert(project.id, result.metas);
    m_workspace.surfaceTrees.insert(meta.id, PaneNode());
    m_workspace.activeSurfaceID.insert(project.id, meta.id);
    Q_EMIT surfacesChanged();
    saveState();
    return meta.id;
}

QUuid AppStore::openFile(const QString &path, const QString &title, const Project &project, bool pin)
{
    const auto before = activeSurface(project.id);
    const std::vector<SurfaceMeta> old = surfaces(project.id);
    SurfaceSelection result = SurfaceList::opening(path, title, old, pin);
    const QUuid activeID = result.active.value_or(QUuid());

    auto active = std::find_if(result.metas.begin(), result.metas.end(),
                               [&](const SurfaceMeta &m) { return m.id == activeID; });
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
    saveState();
    return activeID;
}

QString AppStore::revozevTaskKey(const QUuid &runID, const QString &blockID)
{
    return runID.toString(QUuid::WithoutBraces).toUpper() + u'|' + blockID;
}

void AppStore::openRevozevTask(const QString &blockID, const QString &title, const QUuid &runID,
                               const Project &project)
{
    const QString key = revozevTaskKey(runID, blockID);
    for (const SurfaceMeta &meta : m_workspace.surfaceMetas.value(project.id)) {
        if (meta.kind == SurfaceKind::revozevTask && meta.payload == key) {
            activateSurface(meta.id, project);
            return;
        }
    }
    openSurface(SurfaceKind::revozevTask, title, key, project, false);
}

// ---- activation ---------------------------------------------------------------------------

void AppStore::activateSurface(const QUuid &surfaceID, const Project &project)
{
    const SurfaceMeta *found = findSurface(surfaceID, project.id);
    if (!found)
        return;
    const SurfaceMeta meta = *found;

    if (embeddedSurface(surfaceID, project.id)) {
        // An embedded surface is shown by focusing its pane in the terminal surface.
        const SurfaceMeta host = ensureTerminalSurface(project.id);
        if (const auto leaf = treeOrFresh(host.id).leafID(surfaceID))
            m_workspace.focusedPanes.insert(host.id, *leaf);
        m_workspace.activeSurfaceID.insert(project.id, host.id);
        Q_EMIT surfacesChanged();
        saveState();
        return;
    }

    m_workspace.activeSurfaceID.insert(project.id, surfaceID);
    std::optional<QUuid> candidate;
    if (meta.kind == SurfaceKind::terminal) {
        const auto focus = m_workspace.focusedPanes.constFind(surfaceID);
        if (focus != m_workspace.focusedPanes.constEnd())
            candidate = treeOrFresh(surfaceID).contentID(*focus);
    } else if (meta.kind == SurfaceKind::chat) {
        candidate = uuidFromText(meta.payload);
    }
    const std::optional<QUuid> selected =
        candidate && session(*candidate) ? candidate : std::optional<QUuid>();
    const bool selectionChanges = m_selectedSessionID != selected;
    m_selectedSessionID = selected;
    Q_EMIT surfacesChanged();
    if (selectionChanges)
        Q_EMIT selectionChanged();
    saveState();
}

// ---- titles and payloads ------------------------------------------------------------------

QString AppStore::tabTitle(const SurfaceMeta &meta) const
{
    if (meta.kind != SurfaceKind::chat)
        return SurfaceTabs::title(meta.title, meta.payload, defaultTitle(meta.kind));
    if (meta.isAutoTitle) {
        if (const auto id = uuidFromText(meta.payload)) {
            if (const SessionController *s = session(*id))
                return s->displayTitle();
        }
    }
    // A chat surface's payload is a session id, never a title.
    return SurfaceTabs::title(meta.title, std::nullopt, defaultTitle(SurfaceKind::chat));
}

void AppStore::renameSurface(const QUuid &surfaceID, const QString &text, const QUuid &projectID)
{
    const QString title = trimmedSpacesAndTabs(text);
    if (title.isEmpty())
        return;
    SurfaceMeta *meta = findSurface(surfaceID, projectID);
    if (!meta)
        return;
    meta->title = title;
    meta->isPreview = false;
    meta->isAutoTitle = false;
    Q_EMIT surfacesChanged();
    saveState();
}

void AppStore::setAutoTitle(const QUuid &surfaceID, const QString &title, const QUuid &projectID)
{
    const QString trimmed = title.trimmed();
    SurfaceMeta *meta = findSurface(surfaceID, projectID);
    if (!meta || !meta->isAutoTitle || meta->title == trimmed)
        return;
    meta->title = trimmed;
    Q_EMIT surfacesChanged();
    saveState();
}

void AppStore::setSurfacePayload(const std::optional<QString> &payload, const QUuid &surfaceID,
                                 const QUuid &projectID)
{
    SurfaceMeta *meta = findSurface(surfaceID, projectID);
    if (!meta || meta->payload == payload)
        return;
    meta->payload = payload;
    Q_EMIT surfacesChanged();
    saveState();
}

void AppStore::moveSurface(const QUuid &surfaceID, const QUuid &beforeID, const QUuid &projectID)
{
    const auto it = m_workspace.surfaceMetas.find(projectID);
    if (it == m_workspace.surfaceMetas.end())
        return;
    std::vector<SurfaceMeta> moved = SurfaceList::moving(surfaceID, beforeID, *it);
    if (moved == *it)
        return;
    *it = std::move(moved);
    Q_EMIT surfacesChanged();
    saveState();
}

void AppStore::forgetDroppedSurfaces(const std::vector<SurfaceMeta> &before, const std::vector<SurfaceMeta> &after)
{
    for (const SurfaceMeta &gone : before) {
        const bool kept = std::any_of(after.begin(), after.end(), [&](const SurfaceMeta &m) { return m.id == gone.id; });
        if (!kept) {
            m_workspace.surfaceTrees.remove(gone.id);
            m_workspace.focusedPanes.remove(gone.id);
        }
    }
}

} // namespace kavrit
