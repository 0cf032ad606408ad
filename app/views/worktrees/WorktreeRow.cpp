/*
 * Shows one worktree as a row whose contents depend on the values given to it. Setters store a
 * value and, where it can change the layout, go through sync, which picks the trailing widget,
 * updates buttons and tooltips, places the children and asks for a repaint. Painting then draws
 * the dot, the trailing mark or counts and the name directly, using the left edge of the shown
 * child to know how much room the name has. Button clicks leave as signals, and the spinner
 * animates itself from its own timer.
 */
#include "app/views/worktrees/WorktreeRow.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/SymbolGlyphs.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimerEvent>

namespace kavrit {

using namespace ThemePalette;
namespace Glyphs = platform::SymbolGlyphs;

namespace {

constexpr int kButton = 18;

IconButton *button(const QString &symbol, QWidget *parent)
{
    auto *b = new IconButton(symbol, QString(), false, kButton, parent);
    b->setFixedSize(kButton, kButton);
    return b;
}

// The opacity effect is created on the first call and reused later, since sync comes here on every
// state change. The widget owns its effect, so nothing has to be deleted.
void dim(QWidget *w, bool enabled)
{
    w->setEnabled(enabled);
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(enabled ? 1.0 : 0.35);
}

} // namespace

WorktreeRow::WorktreeRow(const WorktreeEntry &entry, QWidget *parent)
    : QWidget(parent)
    , m_entry(entry)
    , m_spinner(new SmallSpinner(12, this))
    , m_hoverActions(new QWidget(this))
    , m_mergedActions(new QWidget(this))
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setFixedHeight(rowHeight);
    auto *row = new QHBoxLayout(m_hoverActions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    m_open = button(QStringLiteral("macwindow"), m_hoverActions);
    m_reveal = button(QStringLiteral("folder"), m_hoverActions);
    m_merge = button(QStringLiteral("arrow.triangle.merge"), m_hoverActions);
    m_delete = button(QStringLiteral("trash"), m_hoverActions);
    for (QWidget *b : {static_cast<QWidget *>(m_open), static_cast<QWidget *>(m_reveal),
                       static_cast<QWidget *>(m_merge), static_cast<QWidget *>(m_delete)})
        row->addWidget(b);
    m_hoverActions->adjustSize();
    auto *merged = new QHBoxLayout(m_mergedActions);
    merged->setContentsMargins(0, 0, 0, 0);
    merged->setSpacing(4);
    // This empty widget only reserves room for the check mark, which paintEvent draws on the row
    // itself. Its width of 12 and its place at the left of the layout must match the rectangle
    // used there.
    auto *check = new QWidget(m_mergedActions);
    check->setFixedSize(12, kButton);
    merged->addWidget(check);
    m_cleanup = button(QStringLiteral("trash"), m_mergedActions);
    merged->addWidget(m_cleanup);
    m_mergedActions->adjustSize();
    connect(m_open, &Pressable::clicked, this, &WorktreeRow::openRequested);
    connect(m_reveal, &Pressable::clicked, this, &WorktreeRow::revealRequested);
    connect(m_merge, &Pressable::clicked, this, &WorktreeRow::mergeRequested);
    connect(m_delete, &Pressable::clicked, this, &WorktreeRow::removalRequested);
    // Both trash buttons emit the same signal; removalAnchor tells a listener which of them is
    // showing.
    connect(m_cleanup, &Pressable::clicked, this, &WorktreeRow::removalRequested);
    connect(&L10n::shared(), &L10n::languageChanged, this, [this] {
        retranslate();
        update();
    });
    retranslate();
    sync();
}

void WorktreeRow::setEntry(const WorktreeEntry &entry)
{
    m_entry = entry;
    sync();
}

// The name affects only painted text, so a repaint is enough and the children stay where they are.
void WorktreeRow::setLeafName(const QString &name)
{
    m_leafName = name;
    update();
}

void WorktreeRow::setState(const std::optional<WorktreeRowState> &state)
{
    m_state = state;
    sync();
}

void WorktreeRow::setBusy(bool busy)
{
    m_busy = busy;
    sync();
}

void WorktreeRow::setMerged(bool merged)
{
    m_merged = merged;
    sync();
}

void WorktreeRow::setError(const std::optional<QString> &error)
{
    m_error = error;
    sync();
}

// An unchanged value returns early, so repeated enter or leave events cost no new layout.
void WorktreeRow::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    sync();
}

// Follows the same precedence as sync: busy hides both trash buttons, merged shows its own without
// hovering, and otherwise hovering is needed. The result is null when neither shows, so callers
// must check it.
QWidget *WorktreeRow::removalAnchor() const
{
    if (m_busy)
        return nullptr;
    if (m_merged)
        return m_cleanup;
    return m_hovering ? m_delete : nullptr;
}

// Without a state the plain action label is returned, although sync keeps the button disabled
// until a ready state arrives.
QString WorktreeRow::mergeHelp() const
{
    if (!m_state || m_state->readiness.isReady)
        return L("worktrees.action.merge");
    switch (m_state->readiness.reason) {
    case MergeReadiness::BlockReason::uncommittedChanges:
        return L("worktrees.merge.blocked.uncommittedChanges");
    case MergeReadiness::BlockReason::noCommits:
        return L("worktrees.merge.blocked.noCommits");
    case MergeReadiness::BlockReason::baseHasDiverged:
        return L("worktrees.merge.blocked.baseHasDiverged");
    case MergeReadiness::BlockReason::detachedHead:
        return L("worktrees.merge.blocked.detachedHead");
    }
    return L("worktrees.action.merge");
}

// A faint grey stands for a verdict that has not arrived yet.
QColor WorktreeRow::dotColor() const
{
    if (!m_state)
        return withOpacity(textSecondary(), 0.4);
    switch (m_state->verdict.kind) {
    case RemovalVerdict::Kind::needsConfirmation:
        return amber();
    case RemovalVerdict::Kind::blocked:
        return red();
    case RemovalVerdict::Kind::safe:
        return green();
    }
    return textSecondary();
}

QSize WorktreeRow::sizeHint() const { return {240, rowHeight}; }

void WorktreeRow::retranslate()
{
    m_open->setToolTip(L("worktrees.action.workspace"));
    m_reveal->setToolTip(L("worktrees.action.open"));
    m_delete->setToolTip(L("worktrees.action.delete"));
    m_cleanup->setToolTip(L("worktrees.action.cleanup"));
    // This tooltip depends on the state as well as the language, so sync sets it too.
    m_merge->setToolTip(mergeHelp());
}

void WorktreeRow::sync()
{
    // The three conditions exclude each other, so at most one trailing widget is shown: busy wins
    // over merged, and merged over hovering.
    m_spinner->setVisible(m_busy);
    m_mergedActions->setVisible(!m_busy && m_merged);
    m_hoverActions->setVisible(!m_busy && !m_merged && m_hovering);
    dim(m_open, m_entry.branch.has_value());
    dim(m_merge, m_state && m_state->readiness.isReady);
    m_merge->setToolTip(mergeHelp());
    // An error takes the tooltip first, then the branch, then the path for an entry without a
    // branch.
    setToolTip(m_error ? *m_error : m_entry.branch ? *m_entry.branch : m_entry.path);
    // Swapping the trailing widget does not resize the row, so Qt would send no resize event. The
    // handler is called directly and ignores its argument, which makes null acceptable.
    resizeEvent(nullptr);
    update();
}

// Tests isHidden rather than isVisible, because isVisible is also false while a parent is not yet
// on screen. With no trailing widget, the 8 pixel right margin is the limit.
int WorktreeRow::trailingLeft() const
{
    if (!m_spinner->isHidden())
        return m_spinner->geometry().left();
    if (!m_mergedActions->isHidden())
        return m_mergedActions->geometry().left();
    if (!m_hoverActions->isHidden())
        return m_hoverActions->geometry().left();
    return width() - 8;
}

void WorktreeRow::resizeEvent(QResizeEvent *)
{
    const int right = width() - 8;
    auto place = [&](QWidget *w) {
        const QSize s = w->sizeHint().expandedTo(w->minimumSizeHint());
        w->setGeometry(right - s.width(), (height() - s.height()) / 2, s.width(), s.height());
    };
    place(m_spinner);
    place(m_hoverActions);
    place(m_mergedActions);
}

void WorktreeRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hovering)
        p.fillRect(rect(), white(0.035));
    const double mid = height() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(dotColor());
    p.drawEllipse(QRectF(8, mid - 2.5, 5, 5));
    // The trailing area: the check mark of the merged layout, else the counts.
    int right = trailingLeft();
    if (!m_mergedActions->isHidden()) {
        const QRect check(m_mergedActions->geometry().left(), 0, 12, height());
        Glyphs::paint(p, check, QStringLiteral("checkmark.circle.fill"), green(), symbolPixels(10));
    } else if (!m_busy && !m_hovering && m_state) {
        p.setFont(ThemePalette::font(10.5, QFont::Medium, Design::monospaced));
        p.setPen(textSecondary());
        const QFontMetrics metrics(p.font());
        QStringList parts;
        if (m_state->ahead > 0)
            parts << QStringLiteral("↑") + QString::number(m_state->ahead);
        if (m_state->behind > 0)
            parts << QStringLiteral("↓") + QString::number(m_state->behind);
        // Parts are drawn from the right edge leftwards, so the list is walked backwards to keep
        // ahead before behind. With 2 ahead and 1 behind, "↓1" is drawn first at the edge, then
        // "↑2" to its left after a gap of 4. A zero count adds no part.
        for (auto it = parts.crbegin(); it != parts.crend(); ++it) {
            const int w = metrics.horizontalAdvance(*it);
            p.drawText(QRect(right - w, 0, w, height()), Qt::AlignVCenter | Qt::AlignLeft, *it);
            right -= w + 4;
        }
    }
    p.setFont(ThemePalette::font(12.5));
    p.setPen(m_error ? red() : textPrimary());
    // Left margin, dot width and gap give 19. In a hovered row 240 wide, the four buttons take 4 *
    // 18 + 3 * 2 = 78 and start at 232 - 78 = 154, leaving the name 154 - 4 - 19 = 131. The
    // maximum with 0 covers rows too narrow for any text.
    const int left = 8 + 5 + 6;
    const int available = std::max(0, right - 4 - left);
    p.drawText(QRect(left, 0, available, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(p.font()).elidedText(m_leafName, Qt::ElideMiddle, available));
}

void WorktreeRow::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void WorktreeRow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

void WorktreeRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

// --- SmallSpinner ---------------------------------------------------------------------------

SmallSpinner::SmallSpinner(int side, QWidget *parent) : QWidget(parent)
{
    setFixedSize(side, side);
}

void SmallSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset keeps the stroke, which spreads to both sides of the outline, inside the widget.
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    p.setPen(QPen(white(0.15), 1.5));
    p.drawEllipse(box);
    p.setPen(QPen(textSecondary(), 1.5, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arcs in sixteenths of a degree, counterclockwise when positive, so negating the
    // growing angle turns the arc clockwise.
    p.drawArc(box, -m_angle * 16, 100 * 16);
}

void SmallSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // An id of 0 means no timer is running; the check prevents starting a second one whose id
    // would replace the first.
    if (!m_timer)
        m_timer = startTimer(40);
}

void SmallSpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_timer)
        killTimer(m_timer);
    // Clearing the id lets the next show start a timer again, so a hidden spinner causes no
    // wakeups.
    m_timer = 0;
}

void SmallSpinner::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer)
        return;
    // A step of 24 degrees every 40 ms makes a full turn in 15 ticks, about 600 ms, and the
    // remainder keeps the angle below 360.
    m_angle = (m_angle + 24) % 360;
    update();
}

} // namespace kavrit
