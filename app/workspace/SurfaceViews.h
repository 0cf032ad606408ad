#pragma once

#include "app/panes/SurfaceViewFactory.h"

#include <memory>

namespace kavrit {

class AppStore;
class BrowserLibraryService;
class LocalServerScanner;

// The views of the main window's non-pane surfaces: browser tabs get their surface view over
// the store; the kinds not shown here yet get the workspace's empty state.
class SurfaceViews final : public SurfaceViewFactory {
public:
    explicit SurfaceViews(AppStore &store);
    ~SurfaceViews() override;

    QWidget *createSurfaceView(const SurfaceMeta &surface, const Project &project, QWidget *parent) override;

private:
    AppStore &m_store;
    std::unique_ptr<BrowserLibraryService> m_library;
    std::unique_ptr<LocalServerScanner> m_servers;
    bool m_scanning = false;
};

} // namespace kavrit
