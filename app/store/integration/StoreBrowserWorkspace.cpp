/*
 * Translates the browser's questions about tabs into lookups in the application's store and opens
 * tabs there. Nothing is cached, and an unknown project gives an empty list or none.
 */
#include "app/store/integration/StoreBrowserWorkspace.h"

#include "app/store/AppStore.h"

namespace kavrit {

bool StoreBrowserWorkspace::hasProject(const QUuid &project) const
{
    return m_store.project(project).has_value();
}

QList<BrowserWorkspace::Surface> StoreBrowserWorkspace::surfaces(const QUuid &project) const
{
    QList<Surface> out;
    // An unknown project yields an empty default here, so the loop adds nothing.
    const auto metas = m_store.surfaceMetas().value(project);
    for (const SurfaceMeta &meta : metas)
        out.append(Surface{meta.id, meta.kind == SurfaceKind::browser});
    return out;
}

std::optional<QUuid> StoreBrowserWorkspace::activeSurface(const QUuid &project) const
{
    const auto it = m_store.activeSurfaceID().constFind(project);
    if (it == m_store.activeSurfaceID().constEnd())
        return std::nullopt;
    return *it;
}

QList<QUuid> StoreBrowserWorkspace::activeTreeContent(const QUuid &project) const
{
    const auto active = activeSurface(project);
    if (!active)
        return {};
    // Two lookups in a row: project to active surface, then surface to its tree. A miss in either
    // gives an empty list.
    const auto tree = m_store.surfaceTrees().constFind(*active);
    if (tree == m_store.surfaceTrees().constEnd())
        return {};
    const std::vector<QUuid> ids = tree->contentIDs();
    return QList<QUuid>(ids.begin(), ids.end());
}

std::optional<QUuid> StoreBrowserWorkspace::openBrowserTab(const QUuid &project)
{
    const auto target = m_store.project(project);
    if (!target)
        return std::nullopt;
    // Opened without a title or path; the project has to be resolved first because the store takes
    // it whole, not by its id.
    return m_store.openSurface(SurfaceKind::browser, QString(), std::nullopt, *target, false);
}

std::optional<QUuid> StoreBrowserWorkspace::openAgentBrowserTab(const QUuid &project)
{
    if (!hasProject(project))
        return std::nullopt;
    return m_store.openAgentBrowserTab(project);
}

} // namespace kavrit
