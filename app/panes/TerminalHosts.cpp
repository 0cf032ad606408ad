/*
 * Gives each session a single text screen and moves it between the containers that can show it.
 * Containers register when built and report being shown, hidden or reparented; such reports are
 * gathered into one queued reconcile per session, which puts the screen into the newest visible
 * container or parks it without a parent. Output reaches the screen through a delayed refresh,
 * while keys and dropped files go to the session as input. Entries are keyed by session id and
 * vanish with the session.
 */
#include "app/panes/TerminalHosts.h"

#include "app/chrome/Theme.h"
#include "app/sessions/SessionController.h"

#include <QChildEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

namespace kavrit {

namespace {

// Upper bound on the lines fetched per refresh, which limits the cost of replacing the whole text
// each time.
constexpr int screenLineLimit = 2000;

QStringList droppedPaths(const QMimeData *mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls()) {
        // One non-local URL rejects the whole drop: two files plus a web link yield no paths
        // rather than two.
        if (!url.isLocalFile())
            return {};
        paths << url.toLocalFile();
    }
    return paths;
}

} // namespace

// ---- SessionScreen ------------------------------------------------------------------------

SessionScreen::SessionScreen(SessionController &session, QWidget *parent)
    : QPlainTextEdit(parent), m_session(&session)
{
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFocusPolicy(Qt::StrongFocus);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: none; }")
                      .arg(ThemePalette::ground().name(), ThemePalette::textPrimary().name()));
    connect(&session, &SessionController::outputReceived, this, [this] {
        // A burst of output before the next turn of the event loop leads to a single refresh.
        if (m_refreshPending)
            return;
        m_refreshPending = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before refreshing, so output that arrives during the refresh queues another
            // one.
            m_refreshPending = false;
            refresh();
        });
    });
    refresh();
}

void SessionScreen::refresh()
{
    if (!m_session)
        return;
    QScrollBar *bar = verticalScrollBar();
    // Measured before the text is replaced, since that changes the scroll range. Only a view that
    // was at the end is moved to the new end.
    const bool atEnd = bar->value() == bar->maximum();
    setPlainText(m_session->screenLines(screenLineLimit).join(QLatin1Char('\n')));
    if (atEnd)
        bar->setValue(bar->maximum());
}

void SessionScreen::keyPressEvent(QKeyEvent *event)
{
    if (!m_session) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    QString text;
    // Keys whose own text is missing or differs from what a terminal expects are mapped by hand:
    // Up becomes escape, [ and A, and Backspace becomes 0x7f.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: text = QStringLiteral("\r"); break;
    case Qt::Key_Backspace: text = QStringLiteral("\x7f"); break;
    case Qt::Key_Tab: text = QStringLiteral("\t"); break;
    case Qt::Key_Escape: text = QStringLiteral("\x1b"); break;
    case Qt::Key_Up: text = QStringLiteral("\x1b[A"); break;
    case Qt::Key_Down: text = QStringLiteral("\x1b[B"); break;
    case Qt::Key_Right: text = QStringLiteral("\x1b[C"); break;
    case Qt::Key_Left: text = QStringLiteral("\x1b[D"); break;
    default: text = event->text(); break;
    }
    // A key without text, such as Shift alone, is left to the base class.
    if (text.isEmpty()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // Nothing is inserted locally; typed text appears only once the session's output brings it
    // back.
    m_session->sendInput(text);
}

void SessionScreen::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    if (m_session)
        m_session->reportFocus();
}

// ---- TerminalContainer --------------------------------------------------------------------

TerminalContainer::TerminalContainer(TerminalHosts &hosts, SessionController &session, QWidget *parent)
    : QWidget(parent), m_hosts(&hosts), m_session(&session)
{
    setAcceptDrops(true);
    // This only registers the container and queues a reconcile, so it does not matter that the
    // container is not visible yet.
    hosts.attachHost(session, this);
}

TerminalContainer::~TerminalContainer()
{
    // Must happen before the QWidget destructor deletes the child widgets, as the screen may be
    // one of them. Either the session or the hosts may already be gone, hence both guards.
    if (m_session && m_hosts)
        m_hosts->detachHost(*m_session, this);
}

QString TerminalContainer::shellQuoted(const QStringList &paths)
{
    QStringList words;
    // Each path is wrapped in single quotes, and a quote inside closes, escapes and reopens them:
    // it's becomes 'it'\''s'. The loop copies the path because replace() edits it in place.
    for (QString path : paths)
        words << QLatin1Char('\'') + path.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
    return words.join(QLatin1Char(' ')) + QLatin1Char(' ');
}

bool TerminalContainer::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        // These three events can change whether the container is visible, and so which container
        // should hold the screen.
        if (m_session && m_hosts)
            m_hosts->scheduleReconcile(*m_session);
        break;
    default: break;
    }
    return QWidget::event(event);
}

void TerminalContainer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child->geometry() != rect())
            child->setGeometry(rect());
}

void TerminalContainer::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    if (auto *child = qobject_cast<QWidget *>(event->child())) {
        if (event->added()) {
            child->installEventFilter(this);
            child->setGeometry(rect());
        } else if (event->removed()) {
            // Without this, a screen moved to another container would still report its clicks
            // here.
            child->removeEventFilter(this);
        }
    }
}

bool TerminalContainer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        Q_EMIT clicked();   // the screen still gets the press
    return QWidget::eventFilter(watched, event);
}

void TerminalContainer::dragEnterEvent(QDragEnterEvent *event)
{
    // An ignored drag is offered to the parent widgets, which may take it for something else.
    if (!droppedPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TerminalContainer::dropEvent(QDropEvent *event)
{
    const QStringList paths = droppedPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (!m_session)
        return;
    // No return character follows the paths, so the shell does not run anything until the user
    // confirms.
    m_session->sendInput(shellQuoted(paths));
    Q_EMIT clicked();
}

// ---- TerminalHosts ------------------------------------------------------------------------

TerminalHosts::TerminalHosts(QObject *parent) : QObject(parent) {}

TerminalHosts::~TerminalHosts()
{
    for (Entry &e : m_entries) {
        // Taking the screen out of its container first leaves this object as its only owner, which
        // then deletes it.
        release(e);
        delete e.screen.data();
    }
}

TerminalHosts::Entry &TerminalHosts::entry(SessionController &session)
{
    auto it = m_entries.find(session.id());
    if (it != m_entries.end())
        return *it;
    Entry &e = m_entries[session.id()];
    e.session = &session;
    // The id is captured because the session's own part is already destroyed when this signal
    // fires, so it could no longer be asked for it.
    const QUuid id = session.id();
    connect(&session, &QObject::destroyed, this, [this, id] {
        auto found = m_entries.find(id);
        if (found == m_entries.end())
            return;
        release(*found);
        delete found->screen.data();
        m_entries.erase(found);
    });
    return e;
}

SessionScreen *TerminalHosts::screen(SessionController &session)
{
    Entry &e = entry(session);
    if (!e.screen) {
        e.screen = new SessionScreen(session);
        // The screen has no parent yet and would open as a window of its own if shown.
        e.screen->hide();
    }
    return e.screen;
}

void TerminalHosts::attachHost(SessionController &session, TerminalContainer *container)
{
    Entry &e = entry(session);
    bool known = false;
    // A container is listed once and keeps its place when attached again; the order matters
    // because reconcile() prefers later ones.
    for (const auto &candidate : e.candidates)
        known = known || candidate == container;
    if (!known)
        e.candidates.emplace_back(container);
    scheduleReconcile(session);
}

void TerminalHosts::detachHost(SessionController &session, TerminalContainer *container)
{
    auto it = m_entries.find(session.id());
    if (it == m_entries.end())
        return;
    Entry &e = *it;
    std::erase_if(e.candidates, [container](const QPointer<TerminalContainer> &c) {
        return c.isNull() || c == container;
    });
    // A container going away must not take the screen with it.
    if (e.screen && e.screen->parentWidget() == container)
        release(e);
    scheduleReconcile(session);
}

void TerminalHosts::release(Entry &e)
{
    e.host = nullptr;
    if (e.screen && e.screen->parentWidget()) {
        e.screen->hide();
        e.screen->setParent(nullptr);
    }
}

void TerminalHosts::scheduleReconcile(SessionController &session)
{
    Entry &e = entry(session);
    // Several reports in one turn share the timer already queued.
    if (e.pending)
        return;
    e.pending = true;
    const QUuid id = session.id();
    // Waiting a turn lets a layout change finish before visibility is judged. The id is looked up
    // again then, so a session that has gone by that time is simply skipped.
    QTimer::singleShot(0, this, [this, id] { reconcile(id); });
}

void TerminalHosts::focusScreen(SessionController &session)
{
    QPointer<SessionScreen> view = screen(session);
    QTimer::singleShot(0, this, [view] {
        // By now the screen may be deleted, parked or focused already, and a parked one must not
        // receive the focus.
        if (view && view->isVisible() && !view->hasFocus())
            view->setFocus(Qt::OtherFocusReason);
    });
}

void TerminalHosts::reconcileAll()
{
    // The ids are copied first, because reconciling may run slots that change the entries.
    const QList<QUuid> ids = m_entries.keys();
    for (const QUuid &id : ids)
        if (m_entries.value(id).pending)
            reconcile(id);
}

TerminalContainer *TerminalHosts::hostView(const SessionController &session) const
{
    auto it = m_entries.find(session.id());
    return it == m_entries.end() ? nullptr : it->host.data();
}

void TerminalHosts::reconcile(const QUuid &sessionID)
{
    auto it = m_entries.find(sessionID);
    if (it == m_entries.end())
        return;
    Entry &e = *it;
    // Reset at the start, so that showing or moving widgets below can queue a further pass.
    e.pending = false;
    if (!e.session)
        return;
    std::erase_if(e.candidates, [](const QPointer<TerminalContainer> &c) { return c.isNull(); });
    TerminalContainer *winner = nullptr;
    // Walks from the newest to the oldest: with A, B and C attached in that order and C hidden, B
    // wins.
    for (auto c = e.candidates.rbegin(); c != e.candidates.rend() && !winner; ++c)
        if ((*c)->isVisible())
            winner = *c;
    if (!winner) {
        release(e);
        return;
    }
    e.host = winner;
    SessionScreen *view = screen(*e.session);
    if (view->parentWidget() != winner) {
        // Read before setParent(), which hides the widget and takes its focus away; show() and
        // setFocus() then restore both.
        const bool hadFocus = view->hasFocus();
        view->setParent(winner);
        view->setGeometry(winner->rect());
        view->show();
        if (hadFocus)
            view->setFocus();
    }
    // Sent on each pass that finds a visible container, even when the screen was already in it.
    Q_EMIT hostAttached(sessionID);
    e.session->reportHostAttached();
}

} // namespace kavrit
