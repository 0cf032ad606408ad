/*
 * Shows one leaf of a project's split tree and turns input on it into store calls. refresh() is
 * the centre: it reads the store, decides whether the leaf holds a session, a surface, a pending
 * restore or nothing, and calls rebuild() when that differs from what is shown, otherwise it
 * updates the widgets in place. Focus, searching and contents live in the store, so a click
 * changes the store first and the widgets follow on a later refresh. Steps that may remove the
 * pane or its header are queued, so they run after the current event handler has returned. An
 * overlay stacked above the content draws focus and drop feedback.
 */
#include "app/views/window/panes/PaneView.h"

#include "app/services/agents/AgentConfigService.h"
#include "app/base/SessionText.h"
#include "app/base/L10n.h"
#include "app/services/chrome/BrandIcon.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/OwnedMenu.h"
#include "app/views/kit/HoverFade.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/kit/SessionMarks.h"
#include "app/views/kit/ShellKit.h"
#include "app/views/window/panes/PaneControls.h"
#include "app/views/window/panes/PaneFooter.h"
#include "app/views/window/panes/PaneShortcuts.h"
#include "app/views/window/panes/SurfaceViewFactory.h"
#include "app/views/window/panes/TerminalContainerView.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/services/sessions/SessionController.h"
#include "app/services/sessions/TerminalSearchBar.h"
#include "app/store/AppStore.h"
#include "core/workspace/PaneNode.h"
#include "core/workspace/ShellLayout.h"

#include "app/platform/SymbolGlyphs.h"

#include <algorithm>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <utility>

namespace kavrit {

// Paints the focus ring or the drop feedback above the pane's content, taking no input.
class PaneOverlay : public QWidget {
public:
    explicit PaneOverlay(PaneView *pane) : QWidget(pane), m_pane(pane)
    {
        // The overlay covers the whole pane and is raised above it, so without this attribute it
        // would swallow clicks meant for the terminal or header below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        // The highlight glides between zones and fades in and out.
        m_area.setDuration(220);
        // This curve runs slightly past the target rectangle before settling on it.
        m_area.setEasingCurve(QEasingCurve::OutBack);
        m_opacity.setDuration(120);
        m_opacity.setEasingCurve(QEasingCurve::OutCubic);
        connect(&m_area, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        connect(&m_opacity, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }

    // The zone under a drag changed (none: the drag left or dropped).
    void zoneChanged(std::optional<PaneDropZone> zone)
    {
        // The opacity on screen is read before any animation is touched, so a fade reversed
        // halfway continues from there. If the drag leaves at 0.6, the fade-out runs from 0.6 to 0
        // rather than from 1.
        const double shown = m_opacity.state() == QAbstractAnimation::Running ? m_opacity.currentValue().toDouble()
                                                                               : m_shownOpacity;
        if (zone) {
            const QRectF target = PaneDropZones::previewRect(*zone, size());
            // Read this before stop(): a stopped animation makes currentArea() return m_areaNow,
            // and the glide would then start from the previous target instead of the place where
            // the highlight is seen.
            const QRectF from = currentArea();
            m_area.stop();
            // Holds the resting place of the highlight. With no zone it is left as it was, so the
            // highlight fades out where it last stood.
            m_areaNow = target;
            // A highlight that is not showing yet appears in place.
            if (shown > 0 && isVisible()) {
                m_area.setStartValue(from);
                m_area.setEndValue(target);
                m_area.start();
            }
        }
        const double wanted = zone ? 1.0 : 0.0;
        m_shownOpacity = wanted;
        // A hidden overlay has nothing to animate. The wanted opacity is already stored, so the
        // next paint shows the end state.
        if (!isVisible()) {
            m_opacity.stop();
            update();
            return;
        }
        m_opacity.stop();
        m_opacity.setStartValue(shown);
        m_opacity.setEndValue(wanted);
        m_opacity.start();
    }

protected:
    QRectF currentArea() const
    {
        // While a glide runs the animation knows the rectangle; at rest m_areaNow does.
        // currentOpacity() makes the same choice for the fade.
        return m_area.state() == QAbstractAnimation::Running ? m_area.currentValue().toRectF() : m_areaNow;
    }

    double currentOpacity() const
    {
        return m_opacity.state() == QAbstractAnimation::Running ? m_opacity.currentValue().toDouble() : m_shownOpacity;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts a 1-wide antialiased line on pixel centres, which keeps it
        // sharp and inside the widget.
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // A drop zone outranks the focus ring, so the two outlines are not drawn together.
        if (m_pane->dropZone()) {
            p.setPen(QPen(ThemePalette::withOpacity(ThemePalette::gold(), 0.45), 1));
            p.drawRect(bounds);
        } else if (m_pane->isFocusedPane()) {
            // The focus ring: a 1-point shade just inside the edge, filled as four strips (the
            // same pixels as a stroked rectangle, which the raster engine hands to its threads).
            const QRect r = rect();
            // The side strips start one pixel lower and are two shorter, so no corner is filled
            // twice and darkened by the translucent shade. In a pane 50 high they cover rows 1 to
            // 48, while the top and bottom strips take rows 0 and 49.
            const QColor shade = ThemePalette::edgeShade();
            fillTranslucent(p, QRect(r.left(), r.top(), r.width(), 1), shade);
            fillTranslucent(p, QRect(r.left(), r.bottom(), r.width(), 1), shade);
            fillTranslucent(p, QRect(r.left(), r.top() + 1, 1, r.height() - 2), shade);
            fillTranslucent(p, QRect(r.right(), r.top() + 1, 1, r.height() - 2), shade);
        }
        // Tested apart from dropZone(), because the highlight must go on being drawn while it
        // fades after the zone has been cleared.
        if (const double opacity = currentOpacity(); opacity > 0) {
            p.setOpacity(opacity);
            p.setPen(QPen(ThemePalette::gold(), 2));
            p.setBrush(ThemePalette::withOpacity(ThemePalette::gold(), 0.14));
            // The pen is 2 wide and centred on the rectangle's edge, so moving each side in by 1
            // keeps the whole line within the zone.
            p.drawRect(currentArea().adjusted(1, 1, -1, -1));
        }
    }

private:
    PaneView *m_pane;
    QVariantAnimation m_area;
    QVariantAnimation m_opacity;
    QRectF m_areaNow;
    // The opacity the last zone change asked for, 0 or 1. It is what counts whenever the fade is
    // not running.
    double m_shownOpacity = 0;
};

namespace {

// One symbol in a fixed colour, at a point size.
class SymbolLabel : public QWidget {
public:
    SymbolLabel(const QString &symbol, double points, const QColor &color, QWidget *parent)
        : QWidget(parent), m_symbol(symbol), m_color(color), m_pixels(symbolPixels(points))
    {
        // Rounded up so that a fractional symbol size is not cut off: 14.2 pixels gets a square of
        // 15.
        setFixedSize(int(std::ceil(m_pixels)), int(std::ceil(m_pixels)));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        platform::SymbolGlyphs::paint(p, QRectF(rect()), m_symbol, m_color, m_pixels);
    }

private:
    QString m_symbol;
    QColor m_color;
    double m_pixels;
};

// The symbol of a surface shown in a pane.
QString surfaceSymbol(SurfaceKind kind)
{
    // Any kind without a case of its own, the browser among them, gets the globe.
    switch (kind) {
    case SurfaceKind::chat: return QStringLiteral("bubble.left");
    case SurfaceKind::plan: return QStringLiteral("list.bullet.rectangle");
    default: return QStringLiteral("globe");
    }
}

std::optional<double> mainScreenWidth()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? std::optional<double>(screen->geometry().width()) : std::nullopt;
}

QFont paneTitleFont(const QFont &base, bool focused)
{
    // Starts from the label's current font and replaces size and weight, so the family is kept.
    // The size depends on the primary screen, even when the window stands on another one.
    QFont font = base;
    font.setPointSizeF(PaneHeader::titlePointSize(mainScreenWidth()));
    font.setWeight(focused ? QFont::DemiBold : QFont::Normal);
    return font;
}

} // namespace

// ---- PaneTitleLabel -----------------------------------------------------------------------

PaneTitleLabel::PaneTitleLabel(QWidget *parent) : QWidget(parent)
{
    // Ignored lets the row give the title whatever width is left. A long title therefore cannot
    // push the controls out or force the pane wider; paintEvent() shortens it with an ellipsis.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void PaneTitleLabel::setText(const QString &text)
{
    // refresh() sets the title on each session change, so an unchanged text must not cause another
    // layout pass.
    if (m_text == text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

QSize PaneTitleLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_text))), int(std::ceil(metrics.height())));
}

QSize PaneTitleLabel::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void PaneTitleLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The height hint comes from the font metrics, so the layout has to ask again when the size or
    // weight changes.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

void PaneTitleLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(ThemePalette::textPrimary());
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(font()).elidedText(m_text, Qt::ElideRight, width()));
}

// ---- PaneSessionStatus --------------------------------------------------------------------

PaneSessionStatus::PaneSessionStatus(SessionController &session, QWidget *parent)
    : QWidget(parent), m_dot(new StatusDot(session.status(), 8, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_dot);
    // The lambda may outlive the session it describes, so it holds a guarded pointer and does
    // nothing once the session is gone.
    QPointer<SessionController> watched(&session);
    const auto show = [this, watched] {
        if (!watched)
            return;
        m_dot->setStatus(watched->status());
        setToolTip(statusLabel(watched->status(), watched->failureText()));
    };
    connect(&session, &SessionController::statusChanged, this, show);
    connect(&session, &SessionController::agentStateChanged, this, show);
    // Calls the lambda above, which hides QWidget::show here. It fills in the status and tooltip
    // at once instead of waiting for the first signal.
    show();
}

// ---- PaneStrip ----------------------------------------------------------------------------

PaneStrip::PaneStrip(QWidget *parent) : QWidget(parent) { setFixedHeight(stripHeight); }

void PaneStrip::setFocused(bool focused)
{
    if (m_focused == focused)
        return;
    m_focused = focused;
    update();
}

void PaneStrip::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), m_focused ? ThemePalette::raisedFill() : ThemePalette::faintFill());
}

void PaneStrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT pressed();
}

// ---- PaneHeader ---------------------------------------------------------------------------

PaneHeader::PaneHeader(AppStore &store, SessionController &session, const QUuid &projectID, const QUuid &leafID,
                       QWidget *parent)
    : QWidget(parent), m_store(store), m_session(&session), m_projectID(projectID), m_leafID(leafID),
      m_dot(new StatusDot(session.status(), 8, this)),
      m_brand(new BrandIconView(BrandIcon{session.kind(), 12, session.agentSpec()}, this)), m_tint(new QWidget(this)),
      m_title(new PaneTitleLabel(this)), m_port(new QToolButton(this)),
      m_controls(new PaneControls(store, projectID, leafID, &session, this))
{
    setFixedHeight(stripHeight);
    setCursor(Qt::OpenHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(ShellSpace::l, 0, ShellSpace::l, 0);
    row->setSpacing(ShellSpace::s);
    row->addWidget(m_dot);
    row->addWidget(m_brand);
    m_tint->setFixedSize(6, 6);
    row->addWidget(m_tint);
    row->addWidget(m_title, 1);
    m_port->setAutoRaise(true);
    m_port->setFont(ThemePalette::monoFont());
    m_port->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: transparent; border: none; padding: 0; }")
                              .arg(ThemePalette::success().name()));
    m_port->setCursor(Qt::PointingHandCursor);
    // Keeps a click on the port from taking the keyboard away from the terminal.
    m_port->setFocusPolicy(Qt::NoFocus);
    m_port->hide();
    connect(m_port, &QToolButton::clicked, this, [this] {
        const auto project = m_store.project(m_projectID);
        if (!m_session || !m_session->detectedPort() || !project)
            return;
        const QUrl url(QStringLiteral("http://localhost:%1").arg(*m_session->detectedPort()));
        if (url.isValid())
            m_store.openSurface(SurfaceKind::browser, url.authority(), url.toString(), *project, false);
    });
    row->addWidget(m_port);
    row->addSpacing(ShellSpace::m);
    row->addWidget(m_controls);
    connect(&session, &SessionController::changed, this, &PaneHeader::refresh);
    connect(&session, &SessionController::statusChanged, this, &PaneHeader::refresh);
    connect(&session, &SessionController::titleChanged, this, &PaneHeader::refresh);
    refresh();
}

QString PaneHeader::title() const { return m_title->text(); }

QFont PaneHeader::titleFont() const { return m_title->font(); }

// Asks isHidden() rather than isVisible(), so the answer is right even while the window or a
// parent is not shown.
bool PaneHeader::showsTint() const { return !m_tint->isHidden(); }

double PaneHeader::titlePointSize(std::optional<double> screenWidth)
{
    const double width = screenWidth.value_or(0);
    // A missing screen counts as width 0 and gets the smallest size. A width of 1920 gives 11.25,
    // and 2560 gives 12.5.
    return width >= 2400 ? 12.5 : width >= 1700 ? 11.25 : 10.5;
}

void PaneHeader::setFocused(bool focused)
{
    if (m_focused == focused)
        return;
    m_focused = focused;
    refresh();
}

// Copies the session's whole visible state into the row. The three session signals and
// setFocused() all lead here, so each part is set on every call, including hiding what no longer
// applies.
void PaneHeader::refresh()
{
    if (!m_session)
        return;
    m_dot->setStatus(m_session->status());
    // Why a session failed, in the child's words, where the status shows.
    m_dot->setToolTip(statusLabel(m_session->status(), m_session->failureText()));
    m_title->setText(m_session->displayTitle());
    const auto port = m_session->detectedPort();
    m_port->setVisible(port.has_value());
    if (port) {
        m_port->setText(QStringLiteral(":%1").arg(*port));
        // The style sheet's button measures without the monospaced font: keep the whole number.
        m_port->setMinimumWidth(QFontMetrics(m_port->font()).horizontalAdvance(m_port->text()) + 12);
    }
    const auto tint = m_session->tintIndex();
    // The stored index is checked against the palette before use. With 8 tints, 7 shows the mark
    // while 8, a negative index or no index hides it.
    const bool tinted = tint && *tint >= 0 && *tint < static_cast<int>(ThemePalette::terminalTints().size());
    m_tint->setVisible(tinted);
    if (tinted)
        m_tint->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;")
                                  .arg(tintHighlightColor(*tint).name()));
    // The font is worked out again here because its weight follows the focus and its size follows
    // the screen.
    m_title->setFont(paneTitleFont(m_title->font(), m_focused));
    update();
}

void PaneHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_focused ? ThemePalette::raisedFill() : ThemePalette::faintFill());
}

void PaneHeader::mousePressEvent(QMouseEvent *event)
{
    // The press focuses the pane at once, and the point is kept so that mouseMoveEvent() can tell
    // a drag from a slightly unsteady click.
    if (event->button() == Qt::LeftButton) {
        m_pressAt = event->position().toPoint();
        m_store.focusPane(m_leafID, m_projectID);
    }
}

void PaneHeader::mouseMoveEvent(QMouseEvent *event)
{
    // A drag starts when the left button is held and the horizontal and vertical distances add up
    // to the platform's threshold. With a threshold of 10, a move of 6 and 3 does nothing and a
    // move of 6 and 4 starts it.
    if (!(event->buttons() & Qt::LeftButton) || !m_session
        || (event->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return;
    // Clears the project drag kept in the store before the session drag begins.
    m_store.setDraggingProjectID(std::nullopt);
    auto *mime = new QMimeData;
    // The id without braces is 36 characters long, the one form PaneView::draggedSession()
    // accepts. Changing either side alone would make drops do nothing.
    mime->setText(m_session->id().toString(QUuid::WithoutBraces));
    // The drag takes ownership of the mime data, and Qt deletes the drag object itself once it is
    // over.
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(grab().scaledToWidth(qMin(width(), 240), Qt::SmoothTransformation));
    drag->exec(Qt::MoveAction);
}

void PaneHeader::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_session)
        return;
    OwnedMenu menu(this);
    // The menu runs its own event loop, in which the session may end. The guarded copy is tested
    // again before each use.
    QPointer<SessionController> session = m_session;
    QMenu *colors = menu->addMenu(L("pane.terminalColor"));
    const auto applyTint = [session](std::optional<int> index) {
        if (!session)
            return;
        session->setTintIndex(index);
        session->applyTerminalBackground();
    };
    colors->addAction(L("pane.colorNone"), this, [applyTint] { applyTint(std::nullopt); });
    // The position in this list is what gets stored as the tint index and what refresh() checks,
    // so reordering the tints would recolour sessions that already have one.
    const auto &tints = ThemePalette::terminalTints();
    for (int i = 0; i < static_cast<int>(tints.size()); ++i)
        colors->addAction(L10n::shared().text(QString::fromLatin1(tints[static_cast<size_t>(i)].first)), this,
                          [applyTint, i] { applyTint(i); });
    QAction *hide = menu->addAction(L("pane.hideFromPane"));
    QAction *close = menu->addAction(L("sidebar.closeSession"));
    // exec() returns after the menu closes. The colour entries act through their own handlers;
    // hide and close are told apart here by pointer, and a dismissed menu returns null, which
    // matches neither.
    const QAction *chosen = menu.exec(event->globalPos());
    // Both may take this header's pane away: run once this handler and its menu are gone.
    if (chosen == hide)
        QMetaObject::invokeMethod(this, [this] { m_store.hideFromPane(m_leafID, m_projectID); }, Qt::QueuedConnection);
    else if (chosen == close && session)
        QMetaObject::invokeMethod(this, &PaneHeader::closeSessionChosen, Qt::QueuedConnection);
}

// Runs queued from the context menu, so the session is checked once more. An ended session closes
// right away; a live one opens a question, and only its killChosen signal goes on to the store.
void PaneHeader::closeSessionChosen()
{
    if (!m_session)
        return;
    // A running session is closed only after a second, explicit choice.
    if (!m_session->isLive()) {
        m_store.closeSession(m_session);
        return;
    }
    // Removes a question that is still open, so that a header has one at a time. Deleting null is
    // harmless.
    delete m_killQuestion.data();
    m_killQuestion = new KillSessionPopover(*m_session, this);
    // Closing the popover also deletes it, which is why the handler below tests m_killQuestion
    // before using it.
    m_killQuestion->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<SessionController> session = m_session;
    AppStore *store = &m_store;
    connect(m_killQuestion, &KillSessionPopover::killChosen, this, [this, session, store] {
        if (m_killQuestion)
            m_killQuestion->close();
        // The session may have ended by itself while the question was open.
        if (session)
            store->closeSession(session);
    });
    m_killQuestion->popUp(this);
}

// ---- PaneView -----------------------------------------------------------------------------

PaneView::PaneView(AppStore &store, const QUuid &projectID, const QUuid &leafID,
                   const std::optional<QUuid> &contentID, QWidget *parent)
    : QWidget(parent), m_store(store), m_projectID(projectID), m_leafID(leafID),
      m_contentID(contentID)
{
    setAcceptDrops(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The overlay must exist before the refresh() at the end of this constructor, which raises and
    // repaints it.
    m_overlay = new PaneOverlay(this);
    m_hover = new HoverFade(this);
    connect(&L10n::shared(), &L10n::languageChanged, this, &PaneView::retranslate);
    connect(&m_store, &AppStore::sheetsChanged, this, &PaneView::syncSearchBar);
    // A click into an embedded surface's own view moves the keyboard focus there: that
    // focuses the pane too, without taking the click from the view.
    // Handled on the next turn: the focus also moves while panes rebuild.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (!m_surfaceView || !now || !m_surfaceView->isAncestorOf(now))
            return;
        QTimer::singleShot(0, this, [this, view = QPointer<QWidget>(m_surfaceView), now = QPointer<QWidget>(now)] {
            // By this turn the surface view may have been replaced or the focused widget deleted,
            // so both are checked again. Asking isFocusedPane() last avoids a needless store
            // change when the pane already has the focus.
            if (view && now && view == m_surfaceView && view->isAncestorOf(now) && !isFocusedPane())
                m_store.focusPane(m_leafID, m_projectID);
        });
    });
    refresh();
}

// The base class destructor deletes the child widgets, which can move the application's focus. By
// then this class's members are gone, so the handler must be cut off first.
PaneView::~PaneView() { disconnect(m_focusWatch); }

void PaneView::setAgentConfig(AgentConfigService *config)
{
    // Kept even when there is no footer yet, because rebuild() passes it to each footer it makes.
    m_agentConfig = config;
    if (m_footer)
        m_footer->setAgentConfig(config);
}

void PaneView::setSurfaceFactory(SurfaceViewFactory *factory)
{
    if (m_factory == factory)
        return;
    m_factory = factory;
    // Surface views are the only content the factory makes, so other panes are left alone. The
    // test above keeps an existing surface view when the same factory is handed in again.
    if (m_shown == Shown::surface)
        rebuild();
}

std::optional<QUuid> PaneView::draggedSession(const QString &text)
{
    // An id is 32 hex digits and 4 hyphens. Other dragged text is turned away by its length, or
    // below because it does not parse; a braced id has 38 characters and is refused too.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull())
        return std::nullopt;
    return id;
}

bool PaneView::isFocusedPane() const { return m_store.focusedLeaf(m_projectID) == m_leafID; }

bool PaneView::terminalTakesKeys() const
{
    const auto *session = qobject_cast<SessionController *>(m_shownSession.data());
    // A chat surface also sets m_shownSession, so m_header is what proves that a terminal is
    // shown. The pane must be focused and its session selected as well.
    return m_header && session && isFocusedPane() && m_store.selectedSessionID() == session->id();
}

bool PaneView::isSolePane() const
{
    // A project without an active surface counts as having a single pane, and its tree is then not
    // read at all.
    return !m_store.activeSurface(m_projectID) || m_store.activeTree(m_projectID).leafIDs().size() < 2;
}

void PaneView::setContentID(const std::optional<QUuid> &contentID)
{
    m_contentID = contentID;
    refresh();
}

SessionController *PaneView::chatSession(const SurfaceMeta &surface) const
{
    // For a chat surface the payload is the session's id as text. A payload that is missing or
    // does not parse yields no session.
    if (surface.kind != SurfaceKind::chat || !surface.payload)
        return nullptr;
    const QUuid id = QUuid::fromString(*surface.payload);
    return id.isNull() ? nullptr : m_store.session(id);
}

void PaneView::refresh()
{
    // Hiding the old content may move the focus and so change the store; the rebuild under
    // way reads the store afresh.
    if (m_rebuilding)
        return;
    // A session id wins over a surface id. An id that matches neither falls through to the empty
    // or restoring state.
    SessionController *session = m_contentID ? m_store.session(*m_contentID) : nullptr;
    const auto surface = !session && m_contentID ? m_store.embeddedSurface(*m_contentID, m_projectID) : std::nullopt;
    Shown wanted = session ? Shown::session : surface ? Shown::surface : Shown::empty;
    if (wanted == Shown::empty && m_store.paneAwaitsRestore(m_projectID, m_leafID))
        wanted = Shown::restoring;
    // Another session or surface in this leaf gets views of its own; the chat session of a
    // chat surface may start or end while it is shown.
    const bool otherContent = (wanted == Shown::session || wanted == Shown::surface) && m_shownContent != m_contentID;
    // For a surface, m_shownSession holds the chat session its strip was built with, and null when
    // there was none.
    const bool otherChat = surface && m_shownSession != chatSession(*surface);
    // Being the only pane changes what an empty pane offers, so it is rebuilt when a neighbour
    // appears or goes.
    const bool soleChanged = wanted == Shown::empty && m_shownSole != isSolePane();
    // The kind alone is not enough: a leaf going from session A to session B stays Shown::session,
    // and it is the differing content id that forces the rebuild. The last session test catches a
    // new controller under the same id.
    if (wanted != m_shown || otherContent || (session && m_shownSession != session) || soleChanged)
        rebuild();
    else if (otherChat)
        // The surface's session started or ended: only the strip changes, so the surface view
        // (and the composer the user is typing into) stays.
        buildStrip(*surface, chatSession(*surface));
    // Read after the rebuild, so that freshly made widgets get the current focus state as well.
    const bool focused = isFocusedPane();
    const bool takesKeys = terminalTakesKeys();
    // Header, footer and container are made together in rebuild(), so the header stands for all of
    // them.
    if (m_header) {
        m_header->setFocused(focused);
        m_footer->setFocused(focused);
        // The terminal takes the keys once each time its pane is focused with its session selected.
        if (takesKeys && !m_focusHanded && m_container)
            m_container->focusTerminal();
    }
    // Remembers that the keys were handed over, so later store changes do not pull the keyboard
    // back from, say, the search bar. Once the pane loses the focus this becomes false, and the
    // next focus hands the keys over again.
    m_focusHanded = takesKeys;
    if (m_controls)
        m_controls->refresh();
    if (m_strip) {
        m_strip->setFocused(focused);
        m_surfaceTitle->setFont(paneTitleFont(m_surfaceTitle->font(), focused));
        if (surface)
            m_surfaceTitle->setText(m_store.tabTitle(*surface));
    }
    if (m_fullLayout)
        placeEmptyLayout();
    // Comes after any rebuild, which drops the old bar together with its content and leaves
    // m_searchBar null.
    syncSearchBar();
    m_overlay->update();
}

void PaneView::syncSearchBar()
{
    auto *session = qobject_cast<SessionController *>(m_shownSession.data());
    const bool wanted = session && m_header && m_store.searchingSessionID() == session->id();
    // Nothing to do when the bar is already there or already absent, so this can be called on
    // every refresh and sheet change.
    if (wanted == (m_searchBar != nullptr))
        return;
    // The member is cleared before the bar is hidden. Should hiding lead back into this method,
    // the bar already counts as gone.
    if (!wanted) {
        // Hiding clears the terminal's highlighting; the bar may be inside its own close.
        TerminalSearchBar *bar = std::exchange(m_searchBar, nullptr);
        bar->hide();
        bar->deleteLater();
        return;
    }
    m_searchBar = new TerminalSearchBar(session, m_content);
    // The bar is not removed here. The store forgets the searched session, and the next
    // syncSearchBar() takes the bar down.
    connect(m_searchBar, &TerminalSearchBar::closeRequested, this,
            [this] { m_store.setSearchingSessionID(std::nullopt); });
    auto *inner = static_cast<QVBoxLayout *>(m_content->layout());
    // Places the bar right below the header, above the terminal.
    inner->insertWidget(inner->indexOf(m_header) + 1, m_searchBar);
    m_searchBar->show();
}

void PaneView::rebuild()
{
    auto *column = static_cast<QVBoxLayout *>(layout());
    // Store changes may arrive inside an event of the old content (a menu of its header), so it
    // goes on the next turn; hidden, its container no longer competes for the screen.
    if (m_content) {
        // hide() can move the focus, change the store and call refresh() while the members still
        // point at the old content. The flag makes that call return at once.
        m_rebuilding = true;
        m_content->hide();
        m_content->deleteLater();
        m_rebuilding = false;
    }
    // These pointers lead into the old content, which is deleted later. All of them are cleared so
    // that nothing between here and the new build reaches a widget on its way out.
    m_content = nullptr;
    m_header = nullptr;
    m_footer = nullptr;
    m_container = nullptr;
    m_searchBar = nullptr;
    m_strip = nullptr;
    m_surfaceTitle = nullptr;
    m_surfaceView = nullptr;
    m_fullLayout = nullptr;
    m_compactLayout = nullptr;
    m_shortcuts.clear();
    m_compactButtons.clear();
    m_controls = nullptr;
    m_shownSession = nullptr;
    m_shownContent = std::nullopt;

    m_content = new QWidget(this);
    auto *inner = new QVBoxLayout(m_content);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    column->addWidget(m_content);

    // Read again instead of being passed in by refresh(), because hiding the old content may have
    // changed the store since.
    SessionController *session = m_contentID ? m_store.session(*m_contentID) : nullptr;
    const auto surface = m_contentID && !session ? m_store.embeddedSurface(*m_contentID, m_projectID) : std::nullopt;
    if (session) {
        m_shown = Shown::session;
        m_shownSession = session;
        m_shownContent = m_contentID;
        m_header = new PaneHeader(m_store, *session, m_projectID, m_leafID, m_content);
        m_controls = m_header->controls();
        inner->addWidget(m_header);
        m_container = new TerminalContainerView(*session, m_content);
        connect(m_container, &TerminalContainerView::clicked, this,
                [this] { m_store.focusPane(m_leafID, m_projectID); });
        // The terminal arriving in the focused pane takes the keys.
        connect(m_container, &TerminalContainerView::terminalArrived, this, [this] {
            if (m_container && terminalTakesKeys())
                m_container->focusTerminal();
        });
        inner->addWidget(m_container, 1);
        m_footer = new PaneFooter(*session, m_agentConfig, m_content);
        connect(m_footer, &PaneFooter::focusWanted, this, [this] { m_store.focusPane(m_leafID, m_projectID); });
        inner->addWidget(m_footer);
    } else if (surface) {
        m_shown = Shown::surface;
        m_shownContent = m_contentID;
        buildSurface(*surface, chatSession(*surface));
    } else if (m_store.paneAwaitsRestore(m_projectID, m_leafID)) {
        // Its shell of the last run comes back in a moment: the pane stays plain until then
        // rather than offering to start something.
        m_shown = Shown::restoring;
    } else {
        m_shown = Shown::empty;
        buildEmpty();
    }
    // The new container has not had the keys yet, so the refresh() that follows may hand them
    // over.
    m_focusHanded = false;
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    m_content->show();
    // The new content was created after the overlay and would otherwise cover the focus ring and
    // drop highlight.
    m_overlay->raise();
}

void PaneView::buildSurface(const SurfaceMeta &surface, SessionController *chat)
{
    auto *inner = static_cast<QVBoxLayout *>(m_content->layout());
    buildStrip(surface, chat);
    const auto project = m_store.project(m_projectID);
    // Without a factory or a project there is no view, and the stretch below then keeps the strip
    // at the top of the pane.
    m_surfaceView = m_factory && project ? m_factory->createSurfaceView(surface, *project, m_content) : nullptr;
    if (m_surfaceView)
        inner->addWidget(m_surfaceView, 1);
    else
        inner->addStretch(1);
}

void PaneView::buildStrip(const SurfaceMeta &surface, SessionController *chat)
{
    auto *inner = static_cast<QVBoxLayout *>(m_content->layout());
    // Must be set even to null. refresh() compares it with the current chat session, and a stale
    // value would rebuild the strip on every refresh.
    m_shownSession = chat;
    if (m_strip) {
        // The old strip leaves the layout at once but is deleted later, since the change may have
        // come from an event in its own controls.
        inner->removeWidget(m_strip);
        m_strip->hide();
        m_strip->deleteLater();
    }
    m_strip = new PaneStrip(m_content);
    connect(m_strip, &PaneStrip::pressed, this, [this] { m_store.focusPane(m_leafID, m_projectID); });
    auto *row = new QHBoxLayout(m_strip);
    row->setContentsMargins(ShellSpace::l, 0, ShellSpace::l, 0);
    row->setSpacing(ShellSpace::s);
    if (chat)
        row->addWidget(new PaneSessionStatus(*chat, m_strip));
    auto *symbol = new SymbolLabel(surfaceSymbol(surface.kind), 11.5,
                                   surface.kind == SurfaceKind::browser ? ThemePalette::textSecondary()
                                                                        : ThemePalette::accent(),
                                   m_strip);
    row->addWidget(symbol);
    m_surfaceTitle = new PaneTitleLabel(m_strip);
    m_surfaceTitle->setText(m_store.tabTitle(surface));
    row->addWidget(m_surfaceTitle, 1);
    row->addSpacing(ShellSpace::m);
    // Replaces the pointer to the old controls, which go away with the old strip.
    m_controls = new PaneControls(m_store, m_projectID, m_leafID, chat, m_strip);
    row->addWidget(m_controls);
    // Index 0 keeps the strip above the surface view, which stays in place when only the strip is
    // replaced.
    inner->insertWidget(0, m_strip);
    m_strip->show();
}

QString PaneView::surfaceTitle() const { return m_surfaceTitle ? m_surfaceTitle->text() : QString(); }

bool PaneView::showsCompactLayout() const { return m_compactLayout && !m_compactLayout->isHidden(); }

void PaneView::placeEmptyLayout()
{
    // Besides the general size test, the list needs 24 points to spare: at its narrowest width of
    // 236 the pane must be at least 260 wide.
    const bool full = fitsFullLayout(size()) && m_fullLayout->width() + 24 <= width();
    // Until it is shown a pane has no size of its own yet; the show places it again.
    if (!full && !m_compactLayout && isVisible())
        buildCompactLayout();
    m_fullLayout->setVisible(full);
    if (m_compactLayout)
        m_compactLayout->setVisible(!full);
}

// The row of icon buttons a narrow empty pane shows instead of the list: most panes never
// get that narrow, so it is made the first time it is needed.
void PaneView::buildCompactLayout()
{
    m_compactLayout = new QWidget(m_content);
    auto *icons = new QHBoxLayout(m_compactLayout);
    icons->setContentsMargins(0, 0, 0, 0);
    icons->setSpacing(ShellSpace::s);
    // Uses the value buildEmpty() recorded, so the button matches the state that refresh()
    // compares against.
    if (m_shownSole) {
        auto *revozev = new IconButton(QStringLiteral("wand.and.stars"), HelpKey("revozev.subtitle"), false, 28, m_compactLayout);
        connect(revozev, &IconButton::clicked, this, [this] { m_store.openRevozev(m_projectID); });
        icons->addWidget(revozev);
        m_compactButtons.push_back(revozev);
    }
    for (const OpenShortcut &shortcut : openShortcuts()) {
        // Copied because the click handler outlives the loop. The symbol also serves as the key by
        // which actOnEmpty() picks the action.
        const QString symbol = shortcut.symbol;
        auto *button = new IconButton(symbol, HelpKey(shortcut.titleKey), false, 28, m_compactLayout);
        icons->addWidget(button);
        m_compactButtons.push_back(button);
        connect(button, &IconButton::clicked, this, [this, symbol] { actOnEmpty(symbol); });
    }
    auto *inner = static_cast<QVBoxLayout *>(m_content->layout());
    // Put directly after the list, between the same stretches, so whichever of the two is visible
    // takes the same place.
    inner->insertWidget(inner->indexOf(m_fullLayout) + 1, m_compactLayout, 0, Qt::AlignHCenter);
}

void PaneView::actOnEmpty(const QString &symbol)
{
    // The focus goes first, because showSurfaceInPane() is given a project but no leaf.
    m_store.focusPane(m_leafID, m_projectID);
    if (symbol == QLatin1String("terminal")) {
        // The waiting pane is recorded before the launcher opens, so the launcher's target is set
        // by the time it shows. Any symbol other than this one and the chat's ends in the browser
        // branch, so a new shortcut needs a branch of its own.
        m_store.setPendingPane(PendingPane{m_projectID, m_leafID});
        m_store.setShowLauncher(true);
    } else if (symbol == QLatin1String("bubble.left")) {
        m_store.showSurfaceInPane(SurfaceKind::chat, L("shell.tab.chat"), std::nullopt, m_projectID);
    } else {
        m_store.showSurfaceInPane(SurfaceKind::browser, L("shell.tab.browser"), std::nullopt, m_projectID);
    }
}

void PaneView::buildEmpty()
{
    auto *inner = static_cast<QVBoxLayout *>(m_content->layout());
    m_controls = new PaneControls(m_store, m_projectID, m_leafID, nullptr, m_content);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(ShellSpace::m, ShellSpace::s, ShellSpace::m, 0);
    top->addStretch(1);
    top->addWidget(m_controls);
    inner->addLayout(top);
    inner->addStretch(1);

    // Recorded before placeEmptyLayout(), which may build the compact row from it.
    m_shownSole = isSolePane();

    m_fullLayout = new QWidget(m_content);
    m_fullLayout->setFixedWidth(236);
    QLabel *badgeText = nullptr;
    auto *list = new QVBoxLayout(m_fullLayout);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(ShellSpace::xxs);
    if (const auto worktree = m_store.activeWorktree(m_projectID)) {
        auto *badge = new QWidget(m_fullLayout);
        badge->setObjectName(QStringLiteral("worktreeBadge"));
        badge->setAttribute(Qt::WA_StyledBackground);
        // The id selector limits the background to the badge; a plain rule would also reach the
        // symbol and label inside. The ARGB form of the colour keeps its transparency.
        badge->setStyleSheet(QStringLiteral("#worktreeBadge { background: %1; border-radius: 4px; }")
                                 .arg(ThemePalette::withOpacity(ThemePalette::accent(), 0.1).name(QColor::HexArgb)));
        auto *line = new QHBoxLayout(badge);
        line->setContentsMargins(ShellSpace::s, ShellSpace::xs, ShellSpace::s, ShellSpace::xs);
        line->setSpacing(ShellSpace::xs);
        line->addWidget(new SymbolLabel(QStringLiteral("arrow.triangle.branch"), 10, ThemePalette::accent(), badge));
        auto *text = new QLabel(badge);
        // Branch names are shown as typed and not read as markup.
        text->setTextFormat(Qt::PlainText);
        text->setFont(ThemePalette::captionFont());
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, ThemePalette::textSecondary());
        text->setPalette(palette);
        text->setWordWrap(true);
        // The tooltip keeps the full branch name, since the visible text may be shortened. That
        // text is set further down, once the width of the list is known.
        text->setToolTip(L10n::format(L("workspace.empty.isolated"), {worktree->second}));
        badgeText = text;
        line->addWidget(text, 1);
        list->addWidget(badge);
        list->addSpacing(ShellSpace::s);
    }
    for (const OpenShortcut &shortcut : openShortcuts()) {
        const QString symbol = shortcut.symbol;
        auto *row = new ShortcutRow(symbol, L10n::shared().text(shortcut.titleKey), shortcut.keys, m_fullLayout);
        list->addWidget(row);
        m_shortcuts.push_back(row);
        connect(row, &ShortcutRow::clicked, this, [this, symbol] { actOnEmpty(symbol); });
    }
    // Wide enough for the longest row, so its keycaps never crowd its title.
    int widest = m_fullLayout->width();
    // The starting width acts as a minimum: rows of 228 and 251 points widen a list of 236 to 251.
    for (ShortcutRow *row : m_shortcuts)
        widest = std::max(widest, row->sizeHint().width());
    m_fullLayout->setFixedWidth(widest);
    if (badgeText) {
        // The sentence stays whole, on two lines when it must; only a branch too long for a
        // line gives up its middle.
        const auto worktree = m_store.activeWorktree(m_projectID);
        // What is left for the text after the badge's two side margins, 10 for the symbol and the
        // gap beside it. A list 236 wide leaves 226 less two s margins and one xs gap.
        const int room = widest - 2 * ShellSpace::s - 10 - ShellSpace::xs;
        // Shortened before the invisible joiners go in, so they are neither measured nor cut.
        QString branch = badgeText->fontMetrics().elidedText(worktree ? worktree->second : QString(), Qt::ElideMiddle, room);
        // The branch moves to the next line whole rather than break at its dashes.
        branch.replace(QLatin1Char('-'), QStringLiteral("-\u2060")).replace(QLatin1Char('/'), QStringLiteral("/\u2060"));
        badgeText->setText(L10n::format(L("workspace.empty.isolated"), {branch}));
        badgeText->setFixedWidth(room);
        // A wrapped label's height depends on its width, so it is computed for the final text and
        // width and then fixed, which keeps the layout from squeezing the second line.
        badgeText->setFixedHeight(badgeText->heightForWidth(room));
    }
    inner->addWidget(m_fullLayout, 0, Qt::AlignHCenter);
    // The list must already be in the layout: the compact row is inserted at its index plus one,
    // and a list not found gives -1, which would put the row at the very top.
    placeEmptyLayout();
    inner->addStretch(1);
    // Extra space below lifts the list a little above the middle: 20 points for a pane 200 high,
    // and 32 from a height of 320 upward. It is taken from the height at build time.
    inner->addSpacing(int(std::min(0.1 * height(), 32.0)));
}

void PaneView::retranslate()
{
    // The controls are updated first for every kind of pane. In an empty one they are then
    // replaced along with the rows.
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
    // The terminal's area is left out only when the container holds a terminal, is visible and the
    // terminal paints opaquely; otherwise the background would be missing there. holdsTerminal()
    // is asked before terminalView() is used.
    if (m_container && m_container->holdsTerminal() && m_container->isVisible()
        && m_container->session()->terminalView()->testAttribute(Qt::WA_OpaquePaintEvent))
        ground -= QRect(m_container->mapTo(this, QPoint(0, 0)), m_container->size());
    for (const QRect &part : ground)
        p.fillRect(part, ThemePalette::ground());
    // The tint moves with the hover fade, from the soft fill at amount 0 to the hover colour at 1.
    if (m_shown == Shown::empty)
        fillTranslucent(p, rect(), fadeBetween(ThemePalette::softFill(), ThemePalette::rowHover(), m_hover->amount()));
}

void PaneView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The compact row is built only for a visible pane, so a narrow pane laid out while hidden
    // gets its row here.
    if (m_fullLayout)
        placeEmptyLayout();
}

void PaneView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The overlay is in no layout, so its size has to follow the pane by hand.
    m_overlay->setGeometry(rect());
    if (m_fullLayout)
        placeEmptyLayout();
}

void PaneView::setZone(std::optional<PaneDropZone> zone)
{
    // Move events arrive continually during a drag. Without this test each would restart the glide
    // and the fade.
    if (zone == m_dropZone)
        return;
    m_dropZone = zone;
    m_overlay->zoneChanged(zone);
    m_overlay->update();
}

void PaneView::dragEnterEvent(QDragEnterEvent *event)
{
    // Any text is let in at this point; whether it names a session is settled in dropEvent().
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
    setZone(PaneDropZones::resolve(event->position(), size()));
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void PaneView::dragLeaveEvent(QDragLeaveEvent *) { setZone(std::nullopt); }

void PaneView::dropEvent(QDropEvent *event)
{
    const PaneDropZone zone = PaneDropZones::resolve(event->position(), size());
    // Cleared before the text check, so the highlight fades even when the drop is refused. The
    // zone was taken from the drop's own position just before.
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
    // The ids are copied and the call is queued on the store rather than on this pane, so the drop
    // still goes through if the pane is destroyed before the call runs.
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
