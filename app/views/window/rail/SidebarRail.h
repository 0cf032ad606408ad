#pragma once

#include "app/services/chrome/WallpaperGuard.h"
#include "app/views/window/rail/RailRules.h"
#include "core/shell/SessionModels.h"
#include "core/workspace/OverlayPages.h"
#include "core/workspace/PaneNode.h"
#include "core/workspace/SurfaceMeta.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QMessageBox;
class QVBoxLayout;

namespace kavrit {

class AppStore;
class IconButton;
class Pressable;
class ProjectChanges;
class SessionController;
class ThinkingOrb;
class ToolsManager;

// The session a pane shows: the content itself, else the session of an embedded chat surface
// whose payload is a session id.
SessionController *railSessionForContent(const AppStore &store, const QUuid &contentID, const QUuid &projectID);

// One pane of a surface: state mark, icon, title and the session's short status word.
class RailPaneRow : public QWidget {
    Q_OBJECT
public:
    RailPaneRow(AppStore &store, QWidget *parent = nullptr);
    void setPane(const Project &project, const SurfaceMeta &surface, const PaneNode &tree,
                 const RailPaneItem &item);
    const RailPaneItem &item() const { return m_item; }
    bool isFocusedPane() const;
    QString title() const;
    QString statusWord() const;
    // The session the pane shows, directly or through its embedded chat.
    SessionController *session() const;
    // The branch of the worktree its embedded surface works in, marked as that surface's tab is.
    std::optional<QString> branch() const;
    // Where its status word goes at its width: a pane showing a chat puts it under the title
    // when it does not fit beside.
    RailWordPlace wordPlace() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    std::optional<SurfaceMeta> embedded() const;
    int titleLeft() const;

    AppStore &m_store;
    Project m_project;
    SurfaceMeta m_surface;
    PaneNode m_tree;
    RailPaneItem m_item;
    bool m_hovering = false;
    ThinkingOrb *m_orb = nullptr;
};

// One tab surface of a project, with its pane rows for terminal and orchestrator surfaces.
class RailSurfaceRow : public QWidget {
    Q_OBJECT
public:
    RailSurfaceRow(AppStore &store, QWidget *parent = nullptr);
    void setSurface(const Project &project, const SurfaceMeta &meta);
    const SurfaceMeta &meta() const { return m_meta; }
    bool panesExpanded() const { return m_panesExpanded; }
    void setPanesExpanded(bool expanded);
    std::vector<RailPaneRow *> paneRows() const;
    std::optional<SessionStatus> surfaceStatus() const;
    // A chat tab's status word, as a pane row shows its session's; empty for other kinds.
    QString statusWord() const;
    // Where the tab's line puts that word at its width.
    RailWordPlace wordPlace() const;
    // The store's tree, else one empty pane.
    PaneNode tree() const;

    class Line;

private:
    void rebuildPanes();

    AppStore &m_store;
    Project m_project;
    SurfaceMeta m_meta;
    bool m_panesExpanded = true;
    PaneNode m_freshTree = PaneNode::single();
    Line *m_line;
    QVBoxLayout *m_panes;
    QHash<QUuid, RailPaneRow *> m_paneRows;
};

// A session of the project that no pane and no chat shows (its pane was closed, or a layout
// left it out): it runs on, and a click shows it in a pane again.
class RailSessionRow : public QWidget {
    Q_OBJECT
public:
    RailSessionRow(AppStore &store, SessionController &session, QWidget *parent = nullptr);
    SessionController *session() const { return m_session; }
    QString title() const;
    QString statusWord() const;
    // Where its status word goes at its width: a chat's goes under the title when it does not
    // fit beside.
    RailWordPlace wordPlace() const;
    void sync();
    // The session's own close: asks first while it runs and "confirmSessionClose" is on.
    void requestClose();
    void showInPane();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    AppStore &m_store;
    QPointer<SessionController> m_session;
    IconButton *m_close;
    ThinkingOrb *m_orb = nullptr;
    bool m_hovering = false;
};

// A project's header row and, unless collapsed, its surface rows, then its background sessions.
class ProjectSection : public QWidget {
    Q_OBJECT
public:
    ProjectSection(AppStore &store, ProjectChanges *changes, QWidget *parent = nullptr);
    void setProject(const Project &project);
    const Project &project() const { return m_project; }
    void refresh();
    bool isCurrent() const;
    bool isCollapsed() const;
    std::vector<RailSurfaceRow *> surfaceRows() const;
    std::vector<RailSessionRow *> sessionRows() const;
    QLabel *emptyLabel() const { return m_empty; }

    // Chevron click; with Alt or Ctrl held it collapses or expands every project.
    void chevronClicked(Qt::KeyboardModifiers modifiers);
    // "Remove project": asks first while the project has live sessions.
    void requestRemove();
    int liveSessionCount() const;
    QMessageBox *pendingConfirmation() const { return m_confirm; }
    void beginRename();
    void endRename(bool commit);
    bool isRenaming() const;
    QLineEdit *renameField() const { return m_rename; }
    // A drop of plain text on the header: only our own project markers reorder.
    bool acceptsDropText(const QString &text) const;
    bool dropText(const QString &text);

    class Header;

Q_SIGNALS:
    void removeProjectRequested(const QUuid &projectID);
    void renameProjectRequested(const QUuid &projectID, const QString &name);
    void moveProjectRequested(const QUuid &projectID, const QUuid &ontoProjectID);
    void editProjectRequested(const QUuid &projectID, QWidget *anchor);

private:
    void refreshSurfaces();
    void refreshBackground();
    // Counts the project's changes again when its folder or its number of settled sessions moved.
    void followChanges(bool force);

    AppStore &m_store;
    QPointer<ProjectChanges> m_changes;
    Project m_project;
    QString m_watchedFolder;
    int m_settledCount = -1;
    Header *m_header;
    QLineEdit *m_rename = nullptr;  // made on the first rename
    QLabel *m_empty;
    QWidget *m_surfaceBox;
    QVBoxLayout *m_surfaceLayout;
    QHash<QUuid, RailSurfaceRow *> m_rows;
    QLabel *m_background;
    QHash<QUuid, RailSessionRow *> m_sessionRows;
    QPointer<QMessageBox> m_confirm;
    bool m_renaming = false;
};

// One navigation row of the rail: symbol, title, optional badge; active while its page is open.
class RailActionRow : public QWidget {
    Q_OBJECT
public:
    RailActionRow(const QString &symbol, const QColor &countColor, QWidget *parent = nullptr);
    void setTitle(const QString &title);
    const QString &title() const { return m_title; }
    void setCount(std::optional<int> count);
    const std::optional<int> &count() const { return m_count; }
    void setActive(bool active);
    bool isActive() const { return m_active; }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_symbol;
    QString m_title;
    QColor m_countColor;
    std::optional<int> m_count;
    bool m_active = false;
    bool m_hovering = false;
};

// The left column: the product name, the projects with their surfaces and panes, and the
// bottom bar. Everything it shows comes from the store; rows are kept per id.
class SidebarRail : public QWidget {
    Q_OBJECT
public:
    explicit SidebarRail(AppStore &store, ProjectChanges *changes = nullptr, QWidget *parent = nullptr);
    // The rail's ground follows the wallpaper guard's chrome opacity.
    void setWallpaper(WallpaperGuard *wallpaper);
    ProjectSection *section(const QUuid &projectID) const { return m_sections.value(projectID); }
    std::vector<ProjectSection *> sections() const;
    void refresh();
    // Closes every overlay page, then opens `page` unless it was the one open.
    static void toggleOverlay(AppStore &store, OverlayPage page);
    RailActionRow *actionRow(int index) const { return m_actions.at(size_t(index)); }
    // Badges fed by the services that own them.
    void setServerCount(int count);
    void setActiveRunCount(int count);
    class QuotaRow *quotaRow() const { return m_quota; }
    // The program's name at the top: a click shows the start page.
    Pressable *homeButton() const { return m_home; }
    // The quota row shows only while Claude or Codex is signed in; without a manager it
    // always shows.
    void setToolsManager(ToolsManager *tools);

Q_SIGNALS:
    // Project edits the store has no operation for; the owner applies them.
    void removeProjectRequested(const QUuid &projectID);
    void renameProjectRequested(const QUuid &projectID, const QString &name);
    void moveProjectRequested(const QUuid &projectID, const QUuid &ontoProjectID);
    void projectPresetChosen(const QUuid &projectID, int index);
    void projectCustomColorChosen(const QUuid &projectID, const QString &hex, bool persist);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void retranslate();
    void editProject(const QUuid &projectID, QWidget *anchor);
    void syncActions();
    void syncQuota();

    AppStore &m_store;
    QPointer<ProjectChanges> m_changes;
    QPointer<WallpaperGuard> m_wallpaper;
    QPointer<ToolsManager> m_tools;
    QLabel *m_title;
    Pressable *m_home = nullptr;
    QLabel *m_projectsHeader;
    IconButton *m_addProject;
    IconButton *m_settings;
    IconButton *m_config;
    IconButton *m_newSession;
    class QuotaRow *m_quota;
    std::vector<RailActionRow *> m_actions;
    int m_serverCount = 0;
    int m_runCount = 0;
    QVBoxLayout *m_sectionLayout;
    QHash<QUuid, ProjectSection *> m_sections;
};

} // namespace kavrit
