#pragma once

#include "app/views/window/panes/PaneControls.h"
#include "core/workspace/PaneDropZone.h"
#include "core/workspace/SurfaceMeta.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

namespace kavrit {

class AppStore;
class BrandIconView;
class HoverFade;
class IconButton;
class KillSessionPopover;
class SessionController;
class StatusDot;
class PaneControls;
class AgentConfigService;
class PaneFooter;
class PaneOverlay;
class ShortcutRow;
class SurfaceViewFactory;
class TerminalContainerView;
class TerminalSearchBar;

// A one-line title that gives up width before anything beside it: it shows as much of its
// text as fits, with an ellipsis.
class PaneTitleLabel : public QWidget {
    Q_OBJECT
public:
    explicit PaneTitleLabel(QWidget *parent = nullptr);
    void setText(const QString &text);
    const QString &text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_text;
};

// A session's status dot, following the session.
class PaneSessionStatus : public QWidget {
    Q_OBJECT
public:
    explicit PaneSessionStatus(SessionController &session, QWidget *parent = nullptr);
    StatusDot *dot() const { return m_dot; }

private:
    StatusDot *m_dot;
};

// The 28-point strip on top of a pane, lighter while the pane is focused; a press on it
// reports `pressed`.
class PaneStrip : public QWidget {
    Q_OBJECT
public:
    explicit PaneStrip(QWidget *parent = nullptr);
    void setFocused(bool focused);
    bool isFocused() const { return m_focused; }
    static constexpr int stripHeight = 28;

Q_SIGNALS:
    void pressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool m_focused = false;
};

// The title strip of a session pane: status, title, focus on click, and the drag source that
// carries the session's id as plain text.
class PaneHeader : public QWidget {
    Q_OBJECT
public:
    PaneHeader(AppStore &store, SessionController &session, const QUuid &projectID, const QUuid &leafID,
               QWidget *parent = nullptr);
    void setFocused(bool focused);
    bool isFocused() const { return m_focused; }
    QString title() const;
    QFont titleFont() const;
    bool showsTint() const;
    PaneControls *controls() const { return m_controls; }
    BrandIconView *brandIcon() const { return m_brand; }
    // ":port" while the session serves a local port; a click opens it in a browser tab.
    QToolButton *portLink() const { return m_port; }
    // "Close session…": at once for a session that has ended, else after asking.
    void closeSessionChosen();
    KillSessionPopover *killQuestion() const { return m_killQuestion; }
    static constexpr int stripHeight = PaneStrip::stripHeight;
    // The title's point size on a main screen of this width (none: no main screen).
    static double titlePointSize(std::optional<double> screenWidth);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void refresh();

    AppStore &m_store;
    QPointer<SessionController> m_session;
    QUuid m_projectID;
    QUuid m_leafID;
    bool m_focused = false;
    QPoint m_pressAt;
    StatusDot *m_dot;
    BrandIconView *m_brand;
    QWidget *m_tint;
    PaneTitleLabel *m_title;
    QToolButton *m_port;
    PaneControls *m_controls;
    QPointer<KillSessionPopover> m_killQuestion;
};

// One leaf of a terminal surface's split tree: a session with its header and screen, an
// embedded surface, or an empty pane offering what to open. Sessions dragged onto it move,
// swap or split in beside it.
class PaneView : public QWidget {
    Q_OBJECT
public:
    PaneView(AppStore &store, const QUuid &projectID, const QUuid &leafID,
             const std::optional<QUuid> &contentID, QWidget *parent = nullptr);
    ~PaneView() override;
    // Makes the views of surfaces shown in a pane (a browser, ...); held, not owned.
    void setSurfaceFactory(SurfaceViewFactory *factory);
    // What the footer of an agent session resolves its models with; held, not owned.
    void setAgentConfig(AgentConfigService *config);
    const QUuid &leafID() const { return m_leafID; }
    const std::optional<QUuid> &contentID() const { return m_contentID; }
    // Re-reads the store; rebuilds the content only when what it shows changed.
    void setContentID(const std::optional<QUuid> &contentID);
    void refresh();

    std::optional<PaneDropZone> dropZone() const { return m_dropZone; }
    bool isFocusedPane() const;
    // The focused pane's terminal takes the keys while its session is the selected one.
    bool terminalTakesKeys() const;
    // No active surface, or its tree has fewer than two leaves.
    bool isSolePane() const;
    TerminalContainerView *terminalContainer() const { return m_container; }
    PaneHeader *header() const { return m_header; }
    // The find bar, shown while the store searches this pane's session.
    TerminalSearchBar *searchBar() const { return m_searchBar; }
    PaneFooter *footer() const { return m_footer; }
    PaneControls *controls() const { return m_controls; }
    // The embedded surface's strip and its own view (none when no view is made for its kind).
    PaneStrip *surfaceStrip() const { return m_strip; }
    QWidget *surfaceView() const { return m_surfaceView; }
    QString surfaceTitle() const;
    // The empty pane's two layouts: the list of shortcut rows, or a row of icon buttons when
    // the pane is small.
    bool showsCompactLayout() const;
    const std::vector<ShortcutRow *> &shortcutRows() const { return m_shortcuts; }
    const std::vector<IconButton *> &compactButtons() const { return m_compactButtons; }
    static bool fitsFullLayout(QSize size) { return size.width() >= 260 && size.height() >= 190; }

    // The text of a drag is a session only when it is a bare 36-character UUID.
    static std::optional<QUuid> draggedSession(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    enum class Shown { none, session, surface, empty, restoring };
    void rebuild();
    void buildEmpty();
    void buildSurface(const SurfaceMeta &surface, SessionController *chatSession);
    // The strip above an embedded surface: its session status, title and controls.
    void buildStrip(const SurfaceMeta &surface, SessionController *chat);
    void placeEmptyLayout();
    void buildCompactLayout();
    void actOnEmpty(const QString &symbol);
    SessionController *chatSession(const SurfaceMeta &surface) const;
    void retranslate();
    void setZone(std::optional<PaneDropZone> zone);
    void syncSearchBar();

    AppStore &m_store;
    QUuid m_projectID;
    QUuid m_leafID;
    std::optional<QUuid> m_contentID;
    SurfaceViewFactory *m_factory = nullptr;
    QPointer<AgentConfigService> m_agentConfig;
    Shown m_shown = Shown::none;
    std::optional<QUuid> m_shownContent;
    bool m_shownSole = false;
    bool m_rebuilding = false;
    QMetaObject::Connection m_focusWatch;
    bool m_focusHanded = false;
    QPointer<QObject> m_shownSession;
    std::optional<PaneDropZone> m_dropZone;
    QWidget *m_content = nullptr;
    PaneOverlay *m_overlay = nullptr;
    HoverFade *m_hover = nullptr;
    PaneHeader *m_header = nullptr;
    PaneFooter *m_footer = nullptr;
    TerminalContainerView *m_container = nullptr;
    TerminalSearchBar *m_searchBar = nullptr;
    PaneStrip *m_strip = nullptr;
    PaneTitleLabel *m_surfaceTitle = nullptr;
    QPointer<QWidget> m_surfaceView;
    PaneControls *m_controls = nullptr;
    QWidget *m_fullLayout = nullptr;
    QWidget *m_compactLayout = nullptr;
    std::vector<ShortcutRow *> m_shortcuts;
    std::vector<IconButton *> m_compactButtons;
};

} // namespace kavrit
