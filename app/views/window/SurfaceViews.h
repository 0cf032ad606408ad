#pragma once

#include "app/views/settings/SettingsView.h"

#include <functional>

#include "app/views/window/panes/SurfaceViewFactory.h"
#include "app/views/window/WindowServices.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <memory>

namespace kavrit {

class AppStore;
class BrowserLibraryService;
class CustomAgentStore;
class NoticeBoard;
class PastedImageStore;
class StorePlanActions;
class ChatSurfaceView;
class DiffSurfaceView;
class RevozevView;
class StoreChangesContext;
class StoreRevozevBoardHost;
class ToolsManager;
struct EditorDraft;

// The views of the main window's non-pane surfaces over the store: browser tabs, chat tabs
// (the chat surface with its composer bar), plan tabs, diff tabs, file tabs (the editor
// surface) and orchestrator surfaces; other kinds get the workspace's empty state.
class SurfaceViews final : public SurfaceViewFactory {
public:
    SurfaceViews(AppStore &store, const WindowServices &services);
    ~SurfaceViews() override;

    QWidget *createSurfaceView(const SurfaceMeta &surface, const Project &project, QWidget *parent) override;
    // The preset agents chat surfaces offer; none until the window has them.
    void setCustomAgents(CustomAgentStore *agents);
    // Where the browser's favourites and history files report that they were kept aside.
    void setNoticeBoard(NoticeBoard *board);
    // The agent CLIs' states the chat views follow, from now on and in the views made before.
    void setToolsManager(ToolsManager *tools);
    // Opens the settings page at a section (the orchestrator surfaces' settings button).
    void setSettingsOpener(std::function<void(SettingsSection)> open) { m_openSettings = std::move(open); }

private:
    QWidget *createChatView(const SurfaceMeta &surface, const Project &project, QWidget *parent);
    QWidget *createBrowserView(const SurfaceMeta &surface, const Project &project, QWidget *parent);
    QWidget *createEditorView(const SurfaceMeta &surface, const Project &project, QWidget *parent);
    QWidget *createDiffView(const SurfaceMeta &surface, const Project &project, QWidget *parent);
    QWidget *createRevozevView(const SurfaceMeta &surface, const Project &project, QWidget *parent);
    QWidget *createRevozevTaskView(const SurfaceMeta &surface, const Project &project, QWidget *parent);
public:
    // The board of the run an orchestrator surface holds; what that surface shows once the
    // service has its run.
    QWidget *createRunSurface(const QUuid &surfaceID, const Project &project, QWidget *parent);
    StoreRevozevBoardHost *boardHost() const { return m_boardHost.get(); }

private:
    void releaseClosedChats();

    AppStore &m_store;
    WindowServices m_services;
    std::unique_ptr<BrowserLibraryService> m_library;
    std::unique_ptr<PastedImageStore> m_pastedImages;
    std::unique_ptr<StorePlanActions> m_plans;
    // The view shows the agent CLIs' states, now and at every change.
    template <typename View>
    void followTools(View *view);

    QPointer<CustomAgentStore> m_agents;
    QPointer<ToolsManager> m_tools;
    QList<QPointer<ChatSurfaceView>> m_chatViews;
    QList<QPointer<DiffSurfaceView>> m_diffViews;
    QList<QPointer<RevozevView>> m_revozevViews;
    std::unique_ptr<StoreChangesContext> m_changesContext;
    std::unique_ptr<StoreRevozevBoardHost> m_boardHost;
    // Unsaved edits of file tabs not shown now, by surface; they go when the surface does.
    std::shared_ptr<QHash<QUuid, EditorDraft>> m_editorDrafts;
    QSet<QUuid> m_chats;   // chat surfaces that had a view: their pasted images go with them
    std::function<void(SettingsSection)> m_openSettings;
};

} // namespace kavrit
