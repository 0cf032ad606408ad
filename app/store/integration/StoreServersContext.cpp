/*
 * Presents projects, the selected project and the servers page's visibility from the store, and
 * toggles that page. Project, selection and sheet changes all come out as one changed signal.
 */
#include "app/store/integration/StoreServersContext.h"

#include "app/store/AppStore.h"

namespace kavrit {

StoreServersContext::StoreServersContext(AppStore &store, QObject *parent) : ServersContext(parent), m_store(store)
{
    // The braced list compiles only while these signals share one signature.
    for (auto signal : {&AppStore::projectsChanged, &AppStore::selectionChanged, &AppStore::sheetsChanged})
        connect(&store, signal, this, &ServersContext::changed);
}

QList<ServersContext::ProjectEntry> StoreServersContext::projects() const
{
    QList<ProjectEntry> out;
    for (const Project &p : m_store.projects()) {
        const Rgb rgb = p.rgb();
        out.append({p.id, p.name, p.path, QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue))});
    }
    return out;
}

std::optional<QUuid> StoreServersContext::selectedProject() const
{
    const auto project = m_store.selectedProject();
    return project ? std::optional(project->id) : std::nullopt;
}

bool StoreServersContext::isServersPageShown() const
{
    return m_store.showServers();
}

void StoreServersContext::toggleServersPage()
{
    // Read before the loop, which hides the servers page along with the others. If it was open,
    // the last write leaves it hidden; if it was closed, the last write shows it as the sole page
    // of those listed.
    const bool open = m_store.showServers();
    for (OverlayPage each : {OverlayPage::config, OverlayPage::discover, OverlayPage::settings, OverlayPage::quota,
                             OverlayPage::servers, OverlayPage::shipped, OverlayPage::history, OverlayPage::cost,
                             OverlayPage::mcp})
        m_store.setShown(each, false);
    m_store.setShown(OverlayPage::servers, !open);
}

} // namespace kavrit
