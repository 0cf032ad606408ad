/*
 * Shows one leaf of the split tree and turns mouse, menu and drop input into calls on the store,
 * which owns the tree. refresh() compares what the store says about the content id with what is
 * built, calls rebuild() when the kind or the session differs, then passes on focus and titles. A
 * dragged session travels as id text from the header's mouseMoveEvent() to the dropEvent() of the
 * target pane, and meanwhile the target's drop zone drives the preview painted by the overlay.
 */
#include "app/panes/PaneView.h"

#include "app/base/L10n.h"
#include "app/chrome/Theme.h"
#include "app/kit/KitBlocks.h"
#include "app/kit/SessionMarks.h"
#include "app/panes/PaneControls.h"
#include "app/panes/PaneFooter.h"
#include "app/panes/TerminalContainerView.h"
#include "app/sessions/SessionController.h"
#include "app/store/AppStore.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace kavrit {

namespace {

// The pane title follows the width of the main screen.
double titlePointSize()
{
    // There may be no primary screen; the width then counts as 0 and gives the smallest size.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double width = screen ? screen->geometry().width() : 0;
    // The thresholds are tested from the widest down: a 1920 wide screen fails 2400, passes 1700
    // and gets 11.25 points.
    return width >= 2400 ? 12.5 : width >= 1700 ? 11.25 : 10.5;
}

// Paints the focus ring or the drop feedback above the pane's content, taking no input.
class PaneOverlay : public QWidget {
public:
    explicit PaneOverlay(PaneView *pane) : QWidget(pane), m_pane(pane)
    {
        // The overlay covers the whole pane, so without this it would swallow the clicks meant for
        // the header and the terminal.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel of inset centres the one-pixel pen on the outermost pixels; on the bare
        // rectangle half of the line would fall outside and be clipped.
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The drop preview takes precedence, so the focus ring is not drawn while a drag hovers
        // over the pane.
        if (const auto zone = m_pane->dropZone()) {
            QColor outline = ThemePalette::gold();
            outline.setAlphaF(0.45);
            p.setPen(QPen(outline, 1));
            p.drawRect(bounds);
            // The pen is 2 wide and reaches 1 pixel to each side of its path, so an inset of 1
            // keeps the frame within the zone.
            const QRectF area = PaneDropZones::previewRect(*zone, size()).adjusted(1, 1, -1, -1);
            QColor fill = ThemePalette::gold();
            fill.setAlphaF(0.14);
            p.setPen(QPen(ThemePalette::gold(), 2));
            p.setBrush(fill);
            p.drawRect(area);
        } else if (m_pane->isFocusedPane()) {
            QColor ring = ThemePalette::focusRing();
            ring.setAlphaF(0.55);
            p.setPen(QPen(ring, 1));
            p.drawRect(bounds);
        }
    }

private:
    PaneView *m_pane;
};

} // namespace

// ---- PaneHeader ---------------------------------------------------------------------------

PaneHeader::PaneHeader(AppStore &store, SessionController &session, const QUuid &projectID, const QUuid &leafID,
                       QWidget *parent)
    : QWidget(parent), m_store(store), m_session(&session), m_projectID(projectID), m_leafID(leafID),
      m_dot(new StatusDot(session.status(), 8, this)), m_tint(new QWidget(this)), m_title(new QLabel(this)),
      m_controls(new PaneControls(store, projectID, leafID, &session, this))
{
    setFixedHeight(stripHeight);
    setCursor(Qt::OpenHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(6);
    row->addWidget(m_dot);
    m_tint->setFixedSize(6, 6);
    row->addWidget(m_tint);
    // The title alone has a stretch factor, so it takes the spare width and the controls stay at
    // the right edge.
    row->addWidget(m_title, 1);
    row->addSpacing(8);
    row->addWidget(m_controls);
    // Session titles are shown literally; with automatic detection, a title holding tags would be
    // rendered as rich text.
    m_title->setTextFormat(Qt::PlainText);
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, ThemePalette::textPrimary());
    m_title->setPalette(palette);
    // Three signals lead to the same full refresh, which re-reads the session, so the order in
    // which they arrive does not matter.
    connect(&session, &SessionController::changed, this, &PaneHeader::refresh);
    connect(&session, &SessionController::statusChanged, this, &PaneHeader::refresh);
    connect(&session, &SessionController::titleChanged, this, &PaneHeader::refresh);
    refresh();
}

QString PaneHeader::title() const { return m_title->text(); }

void PaneHeader::setFocused(bool focused)
{
    if (m_focused == focused)
        return;
    m_focused = focused;
    refresh();
}

void PaneHeader::refresh()
{
    // Once the session is destroyed the pointer is null and the header keeps its last texts until
    // the pane rebuilds.
    if (!m_session)
        return;
    m_dot->setStatus(m_session->status());
    m_title->setText(m_session->displayTitle());
    const auto tint = m_session->tintIndex();
    // The index must lie within the tint table before it is used for a colour: with 5 tints, 0 to
    // 4 show the mark, while 5, -1 or no index hide it.
    const bool tinted = tint && *tint >= 0 && *tint < static_cast<int>(ThemePalette::terminalTints().size());
    m_tint->setVisible(tinted);
    if (tinted)
        m_tint->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;")
                                  .arg(tintHighlightColor(*tint).name()));
    QFont font = m_title->font();
    // The size is worked out again on each refresh, so a change of the main screen is picked up at
    // the next one.
    font.setPointSizeF(titlePointSize());
    font.setWeight(m_focused ? QFont::DemiBold : QFont::Normal);
    m_title->setFont(font);
    update();
}

void PaneHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_focused ? ThemePalette::raisedFill() : ThemePalette::faintFill());
}

void PaneHeader::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Kept as the origin from which mouseMoveEvent() measures whether the pointer has gone far
        // enough to start a drag.
        m_pressAt = event->position().toPoint();
        m_store.focusPane(m_leafID, m_projectID);
    }
}

void PaneHeader::mouseMoveEvent(QMouseEvent *event)
{
    // The distance is horizontal plus vertical travel. With a start distance of 10, moving 6 right
    // and 4 down gives 10, which is not below the limit, so the drag begins; 5 and 4 would still
    // count as a click.
    if (!(event->buttons() & Qt::LeftButton) || !m_session
        || (event->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return;
    m_store.setDraggingProjectID(std::nullopt);
    auto *mime = new QMimeData;
    // Without braces the id has 36 characters, the length draggedSession() demands; the braced
    // form has 38 and would be refused at the drop.
    mime->setText(m_session->id().toString(QUuid::WithoutBraces));
    auto *drag = new QDrag(this);
    // The drag takes ownership of the mime data, so it is not deleted here.
    drag->setMimeData(mime);
    drag->setPixmap(grab().scaledToWidth(qMin(width(), 240), Qt::SmoothTransformation));
    // exec() blocks until the drag ends and handles events meanwhile, so nothing of the header is
    // read after it.
    drag->exec(Qt::MoveAction);
}

void PaneHeader::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_session)
        return;
    QMenu menu(this);
    // menu.exec() runs a nested event loop in which the session may be destroyed. The guarded copy
    // lets the actions and the code after exec() notice that.
    QPointer<SessionController> session = m_session;
    QMenu *colors = menu.addMenu(L("pane.terminalColor"));
    const auto applyTint = [session](std::optional<int> index) {
        if (!session)
            return;
        session->setTintIndex(index);
        session->applyTerminalBackground();
    };
    // No index stands for no tint, which differs from index 0, the first entry of the table.
    colors->addAction(L("pane.colorNone"), this, [applyTint] { applyTint(std::nullopt); });
    const auto &tints = ThemePalette::terminalTints();
    for (int i = 0; i < static_cast<int>(tints.size()); ++i)
        colors->addAction(L10n::shared().text(QString::fromLatin1(tints[static_cast<size_t>(i)].first)), this,
                          [applyTint, i] { applyTint(i); });
    menu.addAction(L("pane.hideFromPane"), this, [this] {
        // Only the content of the leaf is cleared: the leaf stays in the tree as an empty pane,
        // and the session is not closed by this.
        m_store.setActiveTree(m_store.activeTree(m_projectID).assigningContent(std::nullopt, m_leafID), m_projectID);
    });
    QAction *close = menu.addAction(L("sidebar.closeSession"));
    const QAction *chosen = menu.exec(event->globalPos());
    // The tint and hide entries do their work in their own slots, so only the close entry is
    // handled here. Dismissing the menu gives null, which is not the close action and ends the
    // method too.
    if (chosen != close || !session)
        return;
    // A running session is closed only after a second, explicit choice.
    if (session->isLive()) {
        QMenu confirm(this);
        confirm.addSection(session->displayTitle());
        QAction *kill = confirm.addAction(L("pane.close.kill"));
        kill->setToolTip(L("pane.close.killSubtitle"));
        // The second menu runs another nested loop, so the session has to be checked once more
        // before it is closed.
        if (confirm.exec(mapToGlobal(QPoint(0, height()))) != kill || !session)
            return;
    }
    m_store.closeSession(session);
}

// ---- PaneView -----------------------------------------------------------------------------

PaneView::PaneView(AppStore &store, const QUuid &projectID, const QUuid &leafID,
                   const std::optional<QUuid> &contentID, QWidget *parent)
    : QWidget(parent), m_store(store), m_projectID(projectID), m_leafID(leafID),
      m_contentID(contentID)
{
    setAcceptDrops(true);
    // Hover tracking repaints the pane when the pointer enters or leaves, which the highlight of
    // an empty pane in paintEvent() relies on.
    setAttribute(Qt::WA_Hover);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Created before the first refresh(), since rebuild() raises the overlay and refresh() updates
    // it without a null check. It stays out of the layout and is sized in resizeEvent().
    m_overlay = new PaneOverlay(this);
    connect(&L10n::shared(), &L10n::languageChanged, this, &PaneView::retranslate);
    refresh();
}

std::optional<QUuid> PaneView::draggedSession(const QString &text)
{
    // The length test comes first because QUuid can also parse a braced id, which must not pass as
    // a dragged session.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // Malformed text of the right length parses to the null id, so this test covers it as well.
    if (id.isNull())
        return std::nullopt;
    return id;
}

bool PaneView::isFocusedPane() const { return m_store.focusedLeaf(m_projectID) == m_leafID; }

void PaneView::setContentID(const std::optional<QUuid> &contentID)
{
    m_contentID = contentID;
    refresh();
}

void PaneView::refresh()
{
    // A session takes precedence over an embedded surface, and an id that matches neither, such as
    // that of a closed session, is shown as an empty pane.
    SessionController *session = m_contentID ? m_store.session(*m_contentID) : nullptr;
    const bool surface = !session && m_contentID && m_store.embeddedSurface(*m_contentID, m_projectID);
    const Shown wanted = session ? Shown::session : surface ? Shown::surface : Shown::empty;
    // Going from one session to another keeps the kind the same, so the session itself is compared
    // too. A change between two surfaces needs no rebuild, because the title is read again below.
    if (wanted != m_shown || (session && m_shownSession != session))
        rebuild();
    const bool focused = isFocusedPane();
    // rebuild() creates header, footer and container together, so a header implies a footer.
    if (m_header) {
        m_header->setFocused(focused);
        m_footer->setFocused(focused);
        m_header->controls()->refresh();
        // The focused pane's terminal takes the keys once each time the pane gains the focus.
        if (focused && !m_focusHanded && m_container)
            m_container->focusTerminal();
    }
    // Remembers that the focus was handed over. On gaining focus the flag is false and the
    // terminal takes the keys; later refreshes find it true and leave the keyboard focus where the
    // user put it. Losing the pane focus resets it.
    m_focusHanded = focused && m_header;
    // This pointer is set only for an embedded surface; a session's controls belong to its header
    // and were refreshed above.
    if (m_controls)
        m_controls->refresh();
    if (m_surfaceTitle && m_contentID)
        if (const auto meta = m_store.embeddedSurface(*m_contentID, m_projectID))
            m_surfaceTitle->setText(m_store.tabTitle(*meta));
    m_overlay->update();
}

void PaneView::rebuild()
{
    // The cast holds because the constructor installs a QVBoxLayout and nothing here replaces it.
    auto *column = static_cast<QVBoxLayout *>(layout());
    // Store changes may arrive inside an event of the old content (a menu of its header), so it
    // goes on the next turn; hidden, its container no longer competes for the screen.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    // The old widgets stay alive until the next turn, but these pointers must stop referring to
    // them now, as the branches below set only those their kind of content uses.
    m_content = nullptr;
    m_header = nullptr;
    m_footer = nullptr;
    m_container = nullptr;
    m_surfaceTitle = nullptr;
    m_shortcuts.clear();
    m_controls = nullptr;
    m_shownSession = nullptr;

    m_content = new QWidget(this);
    auto *inner = new QVBoxLayout(m_content);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    column->addWidget(m_content);

    SessionController *session = m_contentID ? m_store.session(*m_contentID) : nullptr;
    const auto surface = m_contentID && !session ? m_store.embeddedSurface(*m_contentID, m_projectID) : std::nullopt;
    if (session) {
        m_shown = Shown::session;
        // Held as a guarded pointer: if the session is destroyed it becomes null, so a new session
        // at the same address is not mistaken for the one shown.
        m_shownSession = session;
        m_header = new PaneHeader(m_store, *session, m_projectID, m_leafID, m_content);
        inner->addWidget(m_header);
        m_container = new TerminalContainerView(*session, m_content);
        connect(m_container, &TerminalContainerView::clicked, this,
                [this] { m_store.focusPane(m_leafID, m_projectID); });
        // The terminal arriving in the focused pane takes the keys.
        connect(m_container, &TerminalContainerView::terminalArrived, this, [this] {
            if (m_container && isFocusedPane())
                m_container->focusTerminal();
        });
        inner->addWidget(m_container, 1);
        m_footer = new PaneFooter(m_store, *session, m_projectID, m_leafID, m_content);
        inner->addWidget(m_footer);
    } else if (surface) {
        m_shown = Shown::surface;
        auto *strip = new QWidget(m_content);
        strip->setFixedHeight(PaneHeader::stripHeight);
        auto *row = new QHBoxLayout(strip);
        row->setContentsMargins(12, 0, 12, 0);
        row->setSpacing(6);
        m_surfaceTitle = new QLabel(m_store.tabTitle(*surface), strip);
        row->addWidget(m_surfaceTitle, 1);
        // The null session makes the close button act at once, since there is no running process
        // to ask about.
        m_controls = new PaneControls(m_store, m_projectID, m_leafID, nullptr, strip);
        row->addWidget(m_controls);
        inner->addWidget(strip);
        inner->addStretch(1);
    } else {
        m_shown = Shown::empty;
        buildEmpty();
    }
    // New content has not had the keyboard yet. When refresh() called this, it goes on to hand the
    // focus to the new terminal if the pane is focused.
    m_focusHanded = false;
    m_content->show();
    // The new content was created after the overlay and so lies above it; without raising, the
    // focus ring and the drop preview would be covered.
    m_overlay->raise();
}

void PaneView::buildEmpty()
{
    auto *inner = static_cast<QVBoxLayout *>(m_content->layout());
    inner->addStretch(1);
    struct Row {
        const char *symbol;
        const char *key;
        QStringList keys;
    };
    // The symbol is both the icon and the key by which the click handler below picks its action,
    // so a changed symbol has to be changed there too.
    const Row rows[] = {
        {"terminal", "shell.empty.openTerminal", {QStringLiteral("Ctrl"), QStringLiteral("⇧"), QStringLiteral("T")}},
        {"bubble.left", "shell.empty.openChat",
         {QStringLiteral("Ctrl"), QStringLiteral("Alt"), QStringLiteral("⇧"), QStringLiteral("T")}},
        {"globe", "shell.empty.openBrowser", {QStringLiteral("Ctrl"), QStringLiteral("⇧"), QStringLiteral("B")}},
    };
    for (const Row &r : rows) {
        auto *row = new ShortcutRow(QString::fromLatin1(r.symbol), L10n::shared().text(QString::fromLatin1(r.key)),
                                    r.keys, m_content);
        row->setMaximumWidth(300);
        inner->addWidget(row, 0, Qt::AlignHCenter);
        m_shortcuts.push_back(row);
        // The handler runs long after this loop has ended, so it captures its own string instead
        // of the local row.
        const QString symbol = QString::fromLatin1(r.symbol);
        connect(row, &ShortcutRow::clicked, this, [this, symbol] {
            // showSurfaceInPane() gets the project but no leaf, so this pane is made the focused
            // one first.
            m_store.focusPane(m_leafID, m_projectID);
            if (symbol == QLatin1String("terminal")) {
                // The target pane is recorded before the launcher opens, so it is already known
                // when the launcher appears.
                m_store.setPendingPane(PendingPane{m_projectID, m_leafID});
                m_store.setShowLauncher(true);
            } else if (symbol == QLatin1String("bubble.left")) {
                m_store.showSurfaceInPane(SurfaceKind::chat, L("shell.tab.chat"), std::nullopt, m_projectID);
            } else {
                m_store.showSurfaceInPane(SurfaceKind::browser, L("shell.tab.browser"), std::nullopt, m_projectID);
            }
        });
    }
    inner->addStretch(1);
}

// Reached both from the language signal and from Qt's LanguageChange event, so it may run twice
// for one switch; setting the texts again does no harm.
void PaneView::retranslate()
{
    if (m_header)
        m_header->controls()->retranslate();
    if (m_controls)
        m_controls->retranslate();
    // Only the empty pane's rows hold looked-up texts; they carry no state worth keeping.
    if (m_shown == Shown::empty)
        rebuild();
}

void PaneView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void PaneView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    // An opaque terminal in place paints all of its own area.
    QRegion ground = event->region();
    // The checks are in order of need: the container must exist and hold a terminal before
    // terminalView() is dereferenced. A hidden or non-opaque terminal leaves its area to be filled
    // here.
    if (m_container && m_container->holdsTerminal() && m_container->isVisible()
        && m_container->session()->terminalView()->testAttribute(Qt::WA_OpaquePaintEvent))
        ground -= QRect(m_container->mapTo(this, QPoint(0, 0)), m_container->size());
    // Filling only what remains of the dirty region avoids painting twice under a terminal that
    // covers its own area.
    for (const QRect &part : ground)
        p.fillRect(part, ThemePalette::ground());
    if (m_shown == Shown::empty && underMouse())
        p.fillRect(rect(), ThemePalette::softFill());
}

void PaneView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_overlay->setGeometry(rect());
}

void PaneView::setZone(std::optional<PaneDropZone> zone)
{
    // Drag moves arrive in quick succession, so the overlay is repainted only when the zone really
    // changes.
    if (zone == m_dropZone)
        return;
    m_dropZone = zone;
    m_overlay->update();
}

void PaneView::dragEnterEvent(QDragEnterEvent *event)
{
    // Text of whatever content gets the preview; whether it names a session is decided at the
    // drop.
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    setZone(PaneDropZones::resolve(event->position(), size()));
    event->acceptProposedAction();
}

void PaneView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    // Resolved again on each move, so the preview follows the pointer from one zone to another.
    setZone(PaneDropZones::resolve(event->position(), size()));
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void PaneView::dragLeaveEvent(QDragLeaveEvent *) { setZone(std::nullopt); }

void PaneView::dropEvent(QDropEvent *event)
{
    const PaneDropZone zone = PaneDropZones::resolve(event->position(), size());
    // Cleared before the early returns below, so the preview does not stay behind after a refused
    // drop.
    setZone(std::nullopt);
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    const auto session = draggedSession(event->mimeData()->text());
    if (!session)
        return;
    // The store rewrites the tree, which may replace this pane: run it after the drop returns.
    QPointer<AppStore> store(&m_store);
    // Copied into locals for the lambda, which must not touch this pane when it runs.
    const QUuid leaf = m_leafID;
    const QUuid project = m_projectID;
    QMetaObject::invokeMethod(
        &m_store, [store, session, leaf, zone, project] {
            if (store)
                store->dropSession(*session, leaf, zone, project);
        },
        Qt::QueuedConnection);
}

} // namespace kavrit
