/*
 * Provides a pane's split and close buttons and the popovers that ask before a session is hidden
 * or killed. The popovers share one frame and one kind of action row; they report the choice by
 * signal and leave acting on it to whoever opened them. In PaneControls a click on close either
 * asks first or goes straight to hide_(), and the answers lead to hide_() or kill(). Both change
 * the pane tree through the store, using the project and leaf ids. The open question is held by a
 * guarded pointer, since it deletes itself on closing.
 */
#include "app/views/window/panes/PaneControls.h"

#include "app/base/Shortcuts.h"
#include "app/base/StoredBool.h"

#include "app/base/L10n.h"
#include "app/services/chrome/BrandIcon.h"
#include "app/services/chrome/PopoverPlacement.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/SessionMarks.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "core/workspace/PaneNode.h"
#include "core/workspace/ShellLayout.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kavrit {

namespace Glyphs = platform::SymbolGlyphs;

namespace {

QLabel *textLabel(const QString &text, double points, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Session titles pass through here; the label's default format would guess, and could render a
    // title containing tags as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(ThemePalette::font(points, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

void paintPopoverPanel(QWidget *popover)
{
    QPainter p(popover);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ThemePalette::hairline(), 1));
    p.setBrush(ThemePalette::raised());
    // The half-point inset centres the 1-point outline inside the widget, so its outer half is not
    // cut off at the edge.
    p.drawRoundedRect(QRectF(popover->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

// The frame of a session popover: its title over the session's icon, optional status dot and
// title. Returns the column the rows go into, and the header for anything more.
struct SessionPopoverLayout {
    // Both layouts belong to the popover: the column is installed on it and the header is nested
    // in the column. The caller must not delete them.
    QVBoxLayout *column;
    QVBoxLayout *header;
};
// The dot may be null, and then the icon comes first. The icon and title are read from the session
// once, so a popover that stays open does not follow a later rename.
SessionPopoverLayout sessionPopoverLayout(QFrame *popover, const QString &name, const QString &title,
                                          int headerSpacing, SessionController &session, QWidget *dot)
{
    popover->setObjectName(name);
    // Lets the corners outside the rounded panel show what lies behind; the background itself
    // comes from paintPopoverPanel().
    popover->setAttribute(Qt::WA_TranslucentBackground);
    // Wider than 250 points only for a language whose texts need it.
    popover->setMinimumWidth(250);
    popover->setMaximumWidth(420);
    auto *column = new QVBoxLayout(popover);
    column->setContentsMargins(ShellSpace::m, ShellSpace::m, ShellSpace::m, ShellSpace::m);
    column->setSpacing(ShellSpace::xxs);
    auto *header = new QVBoxLayout;
    header->setContentsMargins(ShellSpace::s, ShellSpace::xs, ShellSpace::s, ShellSpace::m);
    header->setSpacing(headerSpacing);
    header->addWidget(textLabel(title, 13.5, QFont::DemiBold, ThemePalette::textPrimary(), popover));
    auto *who = new QHBoxLayout;
    who->setSpacing(5);
    if (dot)
        who->addWidget(dot);
    who->addWidget(new BrandIconView(BrandIcon{session.kind(), 10, session.agentSpec()}, popover));
    QLabel *sessionTitle = textLabel(session.displayTitle(), 11.5, QFont::Normal, ThemePalette::textSecondary(), popover);
    sessionTitle->setObjectName(QStringLiteral("sessionTitle"));
    who->addWidget(sessionTitle, 1);
    header->addLayout(who);
    // The header goes in before returning, so the rows a caller adds to the column come below it.
    column->addLayout(header);
    return {column, header};
}

} // namespace

// ---- PopoverActionRow ---------------------------------------------------------------------

PopoverActionRow::PopoverActionRow(const QString &symbol, const QColor &tint, const QString &title,
                                   const QString &subtitle, const QString &shortcutHint, QWidget *parent)
    : Pressable(parent), m_symbol(symbol), m_tint(tint), m_title(title), m_subtitle(subtitle), m_hint(shortcutHint)
{
    // Makes Qt send the hover events that event() turns into repaints; without them the highlight
    // could stay behind after the pointer leaves.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

QSize PopoverActionRow::sizeHint() const
{
    const QFontMetricsF title(ThemePalette::font(13, QFont::Medium));
    const QFontMetricsF subtitle(ThemePalette::font(11.5));
    // Room for both lines whole beside the symbol and the hint.
    double width = 6 + 18 + 9 + std::max(title.horizontalAdvance(m_title), subtitle.horizontalAdvance(m_subtitle)) + 6;
    // The hint adds its text width and a 9-point gap, the same amount that paintEvent() takes off
    // the right side. The two must change together, or texts get elided in a row of the hinted
    // size.
    if (!m_hint.isEmpty())
        width += 9 + QFontMetricsF(ThemePalette::font(11, QFont::Normal, ThemePalette::Design::monospaced)).horizontalAdvance(m_hint);
    // Short texts still give a row 234 wide. The height is both lines, 1 point between them and 6
    // above and below.
    return QSize(std::max(234, int(std::ceil(width))), int(std::ceil(6 + title.height() + 1 + subtitle.height() + 6)));
}

bool PopoverActionRow::event(QEvent *event)
{
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
        update();
    // The base class still gets the hover events, as it does all others.
    return Pressable::event(event);
}

void PopoverActionRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(ThemePalette::white(0.07));
        p.drawRoundedRect(QRectF(rect()), ShellRadius::row, ShellRadius::row);
    }
    // Symbol in an 18-point column, 9 points before the two lines.
    const double glyph = symbolPixels(14);
    Glyphs::paint(p, QRectF(6, 0, 18, height()), m_symbol, m_tint, glyph);
    const double left = 6 + 18 + 9;
    double right = width() - 6;
    if (!m_hint.isEmpty()) {
        const QFont hintFont = ThemePalette::font(11, QFont::Normal, ThemePalette::Design::monospaced);
        p.setFont(hintFont);
        p.setPen(ThemePalette::withOpacity(ThemePalette::textSecondary(), 0.6));
        const double hint = QFontMetricsF(hintFont).horizontalAdvance(m_hint);
        p.drawText(QRectF(right - hint, 0, hint, height()), Qt::AlignVCenter | Qt::AlignRight, m_hint);
        // The hint is placed first and keeps its full width; the title and subtitle share what is
        // left. In a row 300 wide with a 22-point hint, right goes from 294 to 263, leaving 230
        // points after the left edge at 33.
        right -= hint + 9;
    }
    const QFont titleFont = ThemePalette::font(13, QFont::Medium);
    const QFont subtitleFont = ThemePalette::font(11.5);
    const double titleHeight = QFontMetricsF(titleFont).height();
    const double subtitleHeight = QFontMetricsF(subtitleFont).height();
    // Centres the two lines as one block, so a row stretched taller than its hint keeps them
    // together.
    const double top = (height() - titleHeight - 1 - subtitleHeight) / 2;
    p.setFont(titleFont);
    p.setPen(m_tint);
    p.drawText(QRectF(left, top, right - left, titleHeight), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(titleFont).elidedText(m_title, Qt::ElideRight, right - left));
    p.setFont(subtitleFont);
    p.setPen(ThemePalette::textSecondary());
    p.drawText(QRectF(left, top + titleHeight + 1, right - left, subtitleHeight), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(subtitleFont).elidedText(m_subtitle, Qt::ElideRight, right - left));
}

// ---- KillSessionPopover -------------------------------------------------------------------

KillSessionPopover::KillSessionPopover(SessionController &session, QWidget *parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      m_warning(textLabel(warning(session.status()), 11.5, QFont::Normal, ThemePalette::textSecondary(), this)),
      m_cancel(new PopoverActionRow(QStringLiteral("arrow.uturn.backward"), ThemePalette::textPrimary(),
                                    L("kill.cancel"), L("kill.cancelSubtitle"), QStringLiteral("esc"), this)),
      m_kill(new PopoverActionRow(QStringLiteral("power"), ThemePalette::red(), L("kill.confirm"),
                                  L("kill.confirmSubtitle"), QString(), this))
{
    // Shown in the header and also captured below, so that it can follow the session's status.
    auto *dot = new StatusDot(session.status(), 8, this);
    const auto layout =
        sessionPopoverLayout(this, QStringLiteral("killSessionPopover"), L("kill.title"), 4, session, dot);
    // The warning is a full sentence; wrapping lets it grow downwards within the popover's maximum
    // width.
    m_warning->setWordWrap(true);
    layout.header->addWidget(m_warning);
    layout.column->addWidget(m_cancel);
    layout.column->addWidget(m_kill);
    // Cancelling just closes the popover. The kill row merely passes the choice on, so closing
    // after it is up to the receiver.
    connect(m_cancel, &Pressable::clicked, this, &QWidget::close);
    connect(m_kill, &Pressable::clicked, this, &KillSessionPopover::killChosen);
    QPointer<SessionController> watched(&session);
    // The popover is the context object, so the connection ends with it. The dot and the warning
    // are updated together, so an agent that starts or stops working while the question is open
    // does not leave them contradicting each other.
    connect(&session, &SessionController::statusChanged, this, [this, dot, watched] {
        if (!watched)
            return;
        dot->setStatus(watched->status());
        m_warning->setText(warning(watched->status()));
    });
}

QString KillSessionPopover::warning(const SessionStatus &status)
{
    // Statuses other than working, done and failed included, share the idle text.
    return status.value == SessionStatus::Case::working ? L("kill.warningWorking") : L("kill.warningIdle");
}

QString KillSessionPopover::warningText() const { return m_warning->text(); }

void KillSessionPopover::popUp(QWidget *anchor) { popUpBy(this, anchor); }

void KillSessionPopover::paintEvent(QPaintEvent *) { paintPopoverPanel(this); }

// ---- ClosePanePopover ---------------------------------------------------------------------

ClosePanePopover::ClosePanePopover(SessionController &session, QWidget *parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      m_hide(new PopoverActionRow(QStringLiteral("moon.zzz"), ThemePalette::textPrimary(), L("pane.close.hide"),
                                  L("pane.close.hideSubtitle"),
                                  Shortcuts::clickCaption(QStringLiteral("pane.close.hide"), QStringLiteral("\u2715")), this)),
      m_kill(new PopoverActionRow(QStringLiteral("power"), ThemePalette::red(), L("pane.close.kill"),
                                  L("pane.close.killSubtitle"), QString(), this))
{
    // This popover passes no status dot and does not watch the session for changes.
    const auto layout =
        sessionPopoverLayout(this, QStringLiteral("closePanePopover"), L("pane.close.title"), 1, session, nullptr);
    layout.column->addWidget(m_hide);
    layout.column->addWidget(m_kill);
    connect(m_hide, &Pressable::clicked, this, &ClosePanePopover::hideChosen);
    connect(m_kill, &Pressable::clicked, this, &ClosePanePopover::killChosen);
}

void ClosePanePopover::popUp(QWidget *anchor) { popUpBy(this, anchor); }

void ClosePanePopover::paintEvent(QPaintEvent *) { paintPopoverPanel(this); }

// ---- PaneControls -------------------------------------------------------------------------

PaneControls::PaneControls(AppStore &store, const QUuid &projectID, const QUuid &leafID, SessionController *session,
                           QWidget *parent)
    : QWidget(parent), m_store(store), m_projectID(projectID), m_leafID(leafID), m_session(session),
      m_splitRight(new IconButton(QStringLiteral("rectangle.split.2x1"), HelpKey("pane.splitRight"), false, 18, this)),
      m_splitBelow(new IconButton(QStringLiteral("rectangle.split.1x2"), HelpKey("pane.splitBelow"), false, 18, this)),
      m_close(new IconButton(QStringLiteral("xmark"), HelpKey("pane.closeHelp"), false, 18, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(m_splitRight);
    row->addWidget(m_splitBelow);
    row->addWidget(m_close);
    connect(m_splitRight, &IconButton::clicked, this, [this] { split(PaneAxis::horizontal); });
    connect(m_splitBelow, &IconButton::clicked, this, [this] { split(PaneAxis::vertical); });
    // The modifier keys are read at the moment of the click and decide whether closeTapped() asks.
    connect(m_close, &IconButton::clicked, this, [this] { closeTapped(QApplication::keyboardModifiers()); });
    // Sets the close button's visibility from the current tree before the widget is first shown.
    refresh();
}

// Without an open question the pointer is null, and deleting null does nothing.
PaneControls::~PaneControls() { delete m_question.data(); }

void PaneControls::retranslate()
{
    m_splitRight->setToolTip(L("pane.splitRight"));
    m_splitBelow->setToolTip(L("pane.splitBelow"));
    m_close->setToolTip(L("pane.closeHelp"));
}

void PaneControls::refresh()
{
    const PaneNode tree = m_store.activeTree(m_projectID);
    const auto content = tree.contentID(m_leafID);
    const bool embedded = content && m_store.embeddedSurface(*content, m_projectID);
    // A lone pane has no close button unless it holds an embedded surface; from two panes on, each
    // one shows it.
    m_close->setVisible(tree.leafIDs().size() >= 2 || embedded);
}

// Tests the button's own hidden flag, because isVisible() would also be false while a parent is
// not on screen.
bool PaneControls::closeShown() const { return !m_close->isHidden(); }

void PaneControls::split(PaneAxis axis)
{
    m_store.splitPane(m_leafID, axis, m_projectID);
}

void PaneControls::closeTapped(Qt::KeyboardModifiers modifiers)
{
    // Without a live session there is nothing to ask about, and the pane goes at once. With one,
    // holding the modifier set for hiding skips the question.
    const bool live = m_session && m_session->isLive();
    if (live && !Shortcuts::clickHeld(QStringLiteral("pane.close.hide"), modifiers)) {
        // A second click replaces a question that is still there, so at most one exists for this
        // pane.
        delete m_question.data();
        m_question = new ClosePanePopover(*m_session, this);
        // Closing also destroys the popover, and m_question then becomes null by itself, which the
        // checks in hide_() and kill() rely on.
        m_question->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_question, &ClosePanePopover::hideChosen, this, &PaneControls::hide_);
        connect(m_question, &ClosePanePopover::killChosen, this, &PaneControls::kill);
        m_question->popUp(m_close);
        return;
    }
    hide_();
}

void PaneControls::hide_()
{
    // This may run inside the popover's own signal. Delete-on-close is deferred to the event loop,
    // so the popover outlives the call.
    if (m_question)
        m_question->close();
    // Takes the leaf out of the tree without asking the store to close the session. If the project
    // no longer exists, nothing happens.
    if (const auto project = m_store.project(m_projectID))
        m_store.removeLeaf(m_leafID, *project);
}

void PaneControls::kill()
{
    if (m_question)
        m_question->close();
    // What the rest of the method needs is copied into locals first, so that nothing after the
    // store calls has to read this widget's members.
    const auto project = m_store.project(m_projectID);
    const QUuid leaf = m_leafID;
    AppStore &store = m_store;
    SessionController *session = m_session;
    // While "confirmSessionClose" is on (its default) a live session is asked about in the
    // window's close-session sheet; its pane goes once the session is gone, if still empty.
    if (session && session->isLive() && confirmsSessionClose()) {
        // The handler can run long after this widget is gone, so it captures ids by value and a
        // guarded store pointer, not this.
        const QPointer<AppStore> owner(&store);
        const QUuid projectID = m_projectID;
        // Tied to the session itself: closing it cuts its links to the store.
        connect(session, &QObject::destroyed, session, [owner, projectID, leaf] {
            // The project is looked up again, as it may have been removed while the sheet was
            // open; a store that is gone ends the handler in the same way.
            const auto target = owner ? owner->project(projectID) : std::nullopt;
            if (!target)
                return;
            // The tree is read afresh too. The leaf may have been closed by then or have been
            // given other content, and in both cases it must be left alone.
            const PaneNode tree = owner->activeTree(projectID);
            const auto leaves = tree.leafIDs();
            if (std::find(leaves.begin(), leaves.end(), leaf) != leaves.end() && !tree.contentID(leaf))
                owner->removeLeaf(leaf, *target);
        });
        // Set after the connection is in place, so the session's end cannot be missed. If the user
        // declines and the session lives on, the handler does not run and the pane stays.
        store.setSessionPendingClose(session);
        return;
    }
    // Both calls rewrite the tree; this pane only goes on a later turn, but read nothing of it after.
    if (session)
        store.closeSession(session);
    // Reached when no confirmation is needed; a pane without a session is simply removed.
    if (project)
        store.removeLeaf(leaf, *project);
}

} // namespace kavrit
