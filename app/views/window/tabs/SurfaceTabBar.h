#pragma once

#include "app/services/chrome/WallpaperGuard.h"
#include "app/services/orchestrator/RevozevService.h"
#include "core/shell/SessionModels.h"
#include "core/workspace/SurfaceMeta.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QDialog;
class QLineEdit;
class QMenu;
class QMessageBox;
class QScrollArea;

namespace kavrit {

class AppStore;
class IconButton;
class SurfaceTabBar;

// One tab of the bar: status mark of a chat, branch mark, title, accent underline, close button.
class SurfaceTab : public QWidget {
    Q_OBJECT
public:
    SurfaceTab(AppStore &store, SurfaceTabBar &bar, QWidget *parent = nullptr);
    void setTab(const Project &project, const SurfaceMeta &meta, bool active, bool closable, int width);
    const SurfaceMeta &meta() const { return m_meta; }
    bool isActive() const { return m_active; }
    bool closeButtonShown() const;
    bool isTargeted() const { return m_targeted; }

    void beginRename();
    void commitRename();
    void cancelRename();
    bool isRenaming() const;
    // Null until the first rename.
    QLineEdit *renameField() const { return m_rename; }
    // "Close other tabs": asks first when that would stop live sessions.
    void closeOthers();
    QMessageBox *pendingConfirmation() const { return m_confirm; }
    // A drop of plain text: only our own tab marker of the tab being dragged reorders.
    bool acceptsDropText(const QString &text) const;
    bool dropText(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void syncClose();
    QLineEdit *renameEditor();
    QWidget *statusMark() const { return m_mark; }
    void syncMark();

    AppStore &m_store;
    SurfaceTabBar &m_bar;
    Project m_project;
    SurfaceMeta m_meta;
    bool m_active = false;
    bool m_closable = false;
    bool m_hovering = false;
    bool m_targeted = false;
    std::optional<QPoint> m_pressAt;
    QLineEdit *m_rename = nullptr;
    IconButton *m_close;
    QWidget *m_mark = nullptr;
    std::optional<SessionStatus> m_markStatus;
    QPointer<QMessageBox> m_confirm;
};

// The strip of a project's tab surfaces across the top of the workspace, with the hidden-tabs
// menu, the orchestrator button and the new-surface button. Tabs are kept per surface id.
class SurfaceTabBar : public QWidget {
    Q_OBJECT
public:
    explicit SurfaceTabBar(AppStore &store, QWidget *parent = nullptr);

    // The project shown; none shows an empty strip.
    void setProject(const std::optional<QUuid> &projectID);
    // Follows the store's selected project (the default).
    void followSelectedProject();
    void setTitlebarGutter(double gutter);

    std::vector<SurfaceTab *> tabs() const;
    SurfaceTab *tab(const QUuid &surfaceID) const { return m_tabs.value(surfaceID); }
    std::vector<SurfaceMeta> hiddenTabs() const;
    int tabWidth() const;
    double available() const;
    IconButton *overflowButton() const { return m_overflow; }
    QMenu *newSurfaceMenu();

    // The tab being dragged; only a drop on a tab clears it.
    const std::optional<QUuid> &dragging() const { return m_dragging; }
    void setDragging(const std::optional<QUuid> &id) { m_dragging = id; }

    void refresh();

    // The orchestrator's runs: the button shows its dot while one of the project's runs works.
    void setRevozev(RevozevService *revozev);
    // The strip's ground follows the wallpaper guard's chrome opacity.
    void setWallpaper(WallpaperGuard *wallpaper);
    // The strip's ground: the chrome colour at the guard's chrome opacity.
    QColor groundColour() const;
    bool showsRunDot() const;
    // "Save current layout…": the open name dialog, while it is up.
    QDialog *templateDialog() const { return m_templateDialog; }
    void askTemplateName(const QUuid &projectID);

Q_SIGNALS:
    // A double click on the empty strip: the window's title-bar double-click action.
    void titlebarDoubleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::optional<Project> project() const;
    void layoutTabs();
    void retranslate();
    void showOverflowMenu();

    AppStore &m_store;
    std::optional<QUuid> m_projectID;
    bool m_follow = true;
    double m_gutter = 0;
    std::optional<QUuid> m_dragging;
    QScrollArea *m_scroll;
    QWidget *m_strip;
    IconButton *m_overflow;
    IconButton *m_revozev;
    IconButton *m_plus;
    QWidget *m_runDot;
    QPointer<RevozevService> m_runs;
    QPointer<WallpaperGuard> m_wallpaper;
    QPointer<QDialog> m_templateDialog;
    QWidget *m_fade;
    QHash<QUuid, SurfaceTab *> m_tabs;
    std::vector<QUuid> m_order;
};

} // namespace kavrit
