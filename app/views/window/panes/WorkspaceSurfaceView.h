#pragma once

#include "app/views/window/panes/SurfaceViewFactory.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace kavrit {

class AgentConfigService;
class AppStore;
class EmptyStateBlock;
class ShortcutRow;
class PaneTreeView;

// The selected project's workspace: the surface tab bar on top and the active surface under it
// (the pane split tree of a terminal surface, an empty state when the project has no surfaces).
// Keeps the store's paneArea at the size under the tab bar.
class WorkspaceSurfaceView : public QWidget {
    Q_OBJECT
public:
    WorkspaceSurfaceView(AppStore &store, QWidget *parent = nullptr);
    ~WorkspaceSurfaceView() override;

    // The tab bar goes into the strip above the surface; the view takes ownership.
    void setTabBar(QWidget *tabBar);
    // A strip between the tab bar and the active surface's panes (the isolated workspace bar).
    void setSurfaceHeader(QWidget *header);
    QWidget *tabBar() const { return m_tabBar; }

    // Makes the views of surfaces that are not pane trees; held, not owned. A surface already
    // shown without one (the placeholder) gets its real view.
    void setSurfaceFactory(SurfaceViewFactory *factory);
    // What the panes' footers resolve models with; held, not owned.
    void setAgentConfig(AgentConfigService *config);

    PaneTreeView *paneTree() const { return m_tree; }
    QWidget *content() const { return m_content; }

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Shown { none, panes, empty, other };
    void sync();
    void retranslate();
    QWidget *emptyActions(const QUuid &projectID);
    void showContent(Shown shown, const std::optional<QUuid> &projectID);

    AppStore &m_store;
    SurfaceViewFactory *m_factory = nullptr;
    QPointer<AgentConfigService> m_agentConfig;
    std::optional<QUuid> m_otherSurface;
    QVBoxLayout *m_column;
    QWidget *m_tabSlot;
    QPointer<QWidget> m_tabBar;
    QWidget *m_content;
    QVBoxLayout *m_contentLayout;
    QWidget *m_current = nullptr;
    PaneTreeView *m_tree = nullptr;
    EmptyStateBlock *m_empty = nullptr;
    std::vector<ShortcutRow *> m_emptyRows;
    Shown m_shown = Shown::none;
    std::optional<QUuid> m_projectID;
};

} // namespace kavrit
