/*
 * Lends space to a terminal view that belongs to a session and can move between containers. Show
 * and hide events offer or withdraw this container as a host; when the terminal is put in, it
 * arrives as a child event, which places it and starts filtering its events. The session's
 * `hostAttached` is then turned into one `terminalArrived` per stay. Clicks are reported as
 * `clicked`, while focus and dropped files go to the session.
 */
#include "app/views/window/panes/TerminalContainerView.h"

#include "app/platform/terminal/TerminalView.h"
#include "app/services/sessions/SessionController.h"
#include "core/shell/TerminalText.h"
#include "core/workspace/ShellLayout.h"

#include <QChildEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QUrl>

namespace kavrit {

TerminalContainerView::TerminalContainerView(SessionController &session, QWidget *parent)
    : QWidget(parent), m_session(&session)
{
    setAcceptDrops(true);
    connect(&session, &SessionController::hostAttached, this, [this] {
        // The signal speaks for the session, so the terminal's parent is checked to see whether it
        // landed here. m_held keeps repeated signals during one stay from announcing it again.
        if (!m_held && holdsTerminal()) {
            m_held = true;
            Q_EMIT terminalArrived();
        }
    });
}

TerminalContainerView::~TerminalContainerView()
{
    if (!m_session)
        return;
    // The terminal belongs to the session: it must not be deleted with this container.
    if (QWidget *terminal = m_session->terminalView(); terminal && terminal->parentWidget() == this) {
        // A widget without a parent is a window of its own, so it is hidden before it is let go.
        terminal->hide();
        terminal->setParent(nullptr);
    }
    m_session->detachHost(this);
}

bool TerminalContainerView::holdsTerminal() const
{
    return m_session && m_session->terminalView() && m_session->terminalView()->parentWidget() == this;
}

void TerminalContainerView::focusTerminal()
{
    QPointer<TerminalContainerView> self(this);
    QTimer::singleShot(0, this, [self] {
        // By the time the timer fires the terminal may have moved to another container, so the
        // hold is checked again here.
        if (!self || !self->holdsTerminal())
            return;
        QWidget *terminal = self->m_session->terminalView();
        if (terminal->isVisible() && !terminal->hasFocus())
            terminal->setFocus(Qt::OtherFocusReason);
    });
}

QString TerminalContainerView::shellQuoted(const QStringList &paths)
{
    QStringList words;
    // Within single quotes a shell takes every character literally except the quote itself, so
    // each quote closes the word, adds an escaped one and opens it again: it's becomes 'it'\''s'.
    // `path` is a copy because replace() edits in place.
    for (QString path : paths)
        words << QLatin1Char('\'') + path.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
    return words.join(QLatin1Char(' ')) + QLatin1Char(' ');
}

QStringList TerminalContainerView::fileURLs(const QMimeData *mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls()) {
        // One URL that is not a local file discards the paths gathered so far, so a mixed drag is
        // refused whole.
        if (!url.isLocalFile())
            return {};
        paths << url.toLocalFile();
    }
    return paths;
}

bool TerminalContainerView::event(QEvent *event)
{
    switch (event->type()) {
    // A container competes for the terminal while it is shown. A minimised window's
    // spontaneous hide keeps it in place.
    case QEvent::Show:
        if (m_session && !event->spontaneous())
            m_session->attachHost(this);
        break;
    case QEvent::Hide:
        if (m_session && !event->spontaneous())
            m_session->detachHost(this);
        break;
    case QEvent::ParentChange:
        // A new parent can bring this container into a window or out of one, which bears on the
        // choice of host.
        if (m_session)
            m_session->scheduleHostReconcile();
        break;
    default: break;
    }
    return QWidget::event(event);
}

// resizeEvent, childEvent and eventFilter all place children by this rectangle. Only the left and
// top edges move in: with margins of 8 and 4, a 300 by 200 container would give 292 by 196 at (8,
// 4).
QRect TerminalContainerView::terminalRect() const
{
    // A margin between the pane's edge and the shell's text; the scroll bar keeps the right.
    return rect().adjusted(int(ShellSpace::s), int(ShellSpace::xs), 0, 0);
}

void TerminalContainerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child->geometry() != terminalRect())
            child->setGeometry(terminalRect());
}

void TerminalContainerView::paintEvent(QPaintEvent *)
{
    // The margin takes the terminal's own ground; only the margin, so a translucent ground
    // is not laid twice.
    const auto *terminal = findChild<platform::TerminalView *>(QString(), Qt::FindDirectChildrenOnly);
    if (!terminal)
        return;
    QPainter painter(this);
    painter.setClipRegion(QRegion(rect()).subtracted(terminal->geometry()));
    painter.fillRect(rect(), terminal->backgroundColor());
}

void TerminalContainerView::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    if (!event->child()->isWidgetType())
        return;
    auto *child = static_cast<QWidget *>(event->child());
    if (event->added()) {
        child->installEventFilter(this);
        child->setGeometry(terminalRect());
    } else if (event->removed()) {
        // A child being destroyed is no longer a whole widget at this point, so this branch only
        // removes the filter and compares pointers.
        child->removeEventFilter(this);
        if (m_session && child == m_session->terminalView())
            m_held = false;
    }
}

bool TerminalContainerView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            Q_EMIT clicked();   // the terminal still gets the press
        // Leaving the switch passes the event on; returning true here would keep the press from
        // the terminal.
        break;
    case QEvent::FocusIn:
        if (m_session)
            m_session->reportFocus();
        break;
    case QEvent::Move:
    case QEvent::Resize: {
        // Whoever places the terminal, it keeps the margin.
        auto *child = static_cast<QWidget *>(watched);
        // Setting the geometry sends new move or resize events through this filter; the comparison
        // ends that loop once the child sits at terminalRect().
        if (child->parentWidget() == this && child->geometry() != terminalRect())
            child->setGeometry(terminalRect());
        break;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void TerminalContainerView::dragEnterEvent(QDragEnterEvent *event)
{
    // Later moves of the same drag keep this answer.
    m_dragAccepted = !fileURLs(event->mimeData()).isEmpty();
    if (m_dragAccepted) {
        // The action is set to copy whatever the source proposes, since only the paths are used
        // and a source told of a move may delete its files.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TerminalContainerView::dragMoveEvent(QDragMoveEvent *event)
{
    if (m_dragAccepted) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TerminalContainerView::dropEvent(QDropEvent *event)
{
    m_dragAccepted = false;
    const QStringList paths = fileURLs(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (!m_session)
        return;
    // Typed as the user's input, without a newline; a name cannot smuggle in control keys.
    m_session->sendInput(TerminalText::sanitized(shellQuoted(paths)));
    // A drop brings no left press to the terminal, so the click is reported from here.
    Q_EMIT clicked();
}

} // namespace kavrit
