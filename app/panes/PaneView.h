#pragma once

#include "core/workspace/PaneDropZone.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;

namespace kavrit {

class AppStore;
class SessionController;
class StatusDot;
class PaneControls;
class PaneFooter;
class ShortcutRow;
class TerminalContainerView;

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
    PaneControls *controls() const { return m_controls; }
    static constexpr int stripHeight = 28;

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
    QWidget *m_tint;
    QLabel *m_title;
    PaneControls *m_controls;
};

// One leaf of a terminal surface's split tree: a session with its header and screen, an
// embedded surface, or an empty pane offering what to open. Sessions dragged onto it move,
// swap or split in beside it.
class PaneView : public QWidget {
    Q_OBJECT
public:
    PaneView(AppStore &store, const QUuid &projectID, const QUuid &leafID,
             const std::optional<QUuid> &contentID, QWidget *parent = nullptr);
    const QUuid &leafID() const { return m_leafID; }
    const std::optional<QUuid> &contentID() const { return m_contentID; }
    // Re-reads the store; rebuilds the content only when what it shows changed.
    void setContentID(const std::optional<QUuid> &contentID);
    void refresh();

    std::optional<PaneDropZone> dropZone() const { return m_dropZone; }
    bool isFocusedPane() const;
    TerminalContainerView *terminalContainer() const { return m_container; }
    PaneHeader *header() const { return m_header; }
    PaneFooter *footer() const { return m_footer; }
    PaneControls *controls() const { return m_controls; }

    // The text of a drag is a session only when it is a bare 36-character UUID.
    static std::optional<QUuid> draggedSession(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    enum class Shown { none, session, surface, empty };
    void rebuild();
    void buildEmpty();
    void retranslate();
    void setZone(std::optional<PaneDropZone> zone);

    AppStore &m_store;
    QUuid m_projectID;
    QUuid m_leafID;
    std::optional<QUuid> m_contentID;
    Shown m_shown = Shown::none;
    bool m_focusHanded = false;
    QPointer<QObject> m_shownSession;
    std::optional<PaneDropZone> m_dropZone;
    QWidget *m_content = nullptr;
    QWidget *m_overlay = nullptr;
    PaneHeader *m_header = nullptr;
    PaneFooter *m_footer = nullptr;
    TerminalContainerView *m_container = nullptr;
    QLabel *m_surfaceTitle = nullptr;
    PaneControls *m_controls = nullptr;
    std::vector<ShortcutRow *> m_shortcuts;
};

} // namespace kavrit
