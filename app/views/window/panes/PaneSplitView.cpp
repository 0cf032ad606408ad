/*
 * Shows a tree of panes as nested widgets and lets the user resize them by dragging the lines
 * between them. A change in the source leads to sync(), which walks the tree and reuses the panes
 * and splits whose ids are still there, so that a pane keeps its widget when the layout around it
 * changes. What the walk did not take up is retired afterwards. A drag runs the other way: the
 * divider reports its movement, the container lays out provisional fractions, and only the release
 * writes them to the source.
 */
#include "app/views/window/panes/PaneSplitView.h"

#include "app/services/agents/AgentConfigService.h"
#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/window/panes/PaneView.h"
#include "core/workspace/PaneDividerDrag.h"
#include "core/workspace/PaneMetrics.h"
#include "core/workspace/PaneNode.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace kavrit {

namespace {

// Unparenting makes the widget a top-level one, so it is hidden first to keep it from appearing as
// a window. Deletion waits for the event loop, because the widget may itself have started the
// change and still have a handler running.
void retire(QWidget *widget)
{
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace

// ---- SplitDivider -------------------------------------------------------------------------

SplitDivider::SplitDivider(PaneAxis axis, QWidget *parent) : QWidget(parent), m_axis(axis)
{
    setAttribute(Qt::WA_NoSystemBackground);
    // A horizontal axis puts the children side by side, so its divider is a vertical line that
    // moves left and right.
    setCursor(axis == PaneAxis::horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
    retranslate();
}

void SplitDivider::retranslate() { setToolTip(L("shell.divider.paneHelp")); }

QColor SplitDivider::lineColor() const
{
    // Dragging wins over hovering, here and in glowColor(), as both are usually true during a
    // drag.
    QColor c = m_dragging ? ThemePalette::gold() : m_hovering ? ThemePalette::textSecondary() : ThemePalette::divider();
    if (m_dragging)
        c.setAlphaF(0.75);
    else if (m_hovering)
        c.setAlphaF(0.65);
    return c;
}

QColor SplitDivider::glowColor() const
{
    if (m_dragging) {
        QColor c = ThemePalette::gold();
        c.setAlphaF(0.13);
        return c;
    }
    return m_hovering ? ThemePalette::white(0.055) : QColor(Qt::transparent);
}

void SplitDivider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    fillTranslucent(p, rect(), glowColor());
    // The widget is wider than the line to be easier to grab; the line lies hitSlop pixels in,
    // where relayout() expects it.
    const QRect line = m_axis == PaneAxis::horizontal ? QRect(hitSlop, 0, 1, height()) : QRect(0, hitSlop, width(), 1);
    fillTranslucent(p, line, lineColor());
}

void SplitDivider::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovering = true;
    raise();
    update();
}

void SplitDivider::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovering = false;
    update();
}

void SplitDivider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    // Kept in global coordinates: the divider moves along with the drag, so local positions would
    // shift under the pointer.
    m_pressAt = event->globalPosition();
}

void SplitDivider::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    const QPointF moved = event->globalPosition() - m_pressAt;
    const double translation = m_axis == PaneAxis::horizontal ? moved.x() : moved.y();
    // Movement below one pixel does not start a drag, so a plain click changes nothing. Once a
    // drag runs, small values pass too, which lets the divider return to where it started.
    if (!m_dragging && std::abs(translation) < 1)
        return;
    if (!m_dragging) {
        m_dragging = true;
        update();
    }
    Q_EMIT dragged(translation);
}

void SplitDivider::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    m_dragging = false;
    update();
    // Also sent after a click without a drag; commitDrag() then finds no live fractions and stores
    // nothing.
    Q_EMIT dragEnded();
}

// ---- SplitContainer -----------------------------------------------------------------------

SplitContainer::SplitContainer(PaneTreeSource &source, const QUuid &splitID, QWidget *parent)
    : QWidget(parent), m_source(source), m_splitID(splitID)
{
}

// Adopts the children in order and brings the number of dividers to one less than theirs. Divider
// i lies between child i and child i + 1. Dividers are added and removed at the end only, so the
// index bound into each drag connection stays right.
void SplitContainer::setSplit(PaneAxis axis, const std::vector<double> &fractions,
                              const std::vector<QWidget *> &children)
{
    const bool axisChanged = axis != m_axis;
    m_axis = axis;
    m_fractions = fractions;
    m_children = children;
    for (QWidget *child : children) {
        // Taking the child over also removes it from its former container, which may be retired
        // later in the same pass. setParent() hides a widget, hence the show() after it.
        if (child->parentWidget() != this)
            child->setParent(this);
        child->show();
    }
    // The size is unsigned, so 0 - 1 would wrap to a huge count; no children means no dividers.
    const size_t wanted = children.empty() ? 0 : children.size() - 1;
    // A divider's axis and cursor are fixed when it is built, so a change of axis replaces all of
    // them.
    if (axisChanged)
        while (!m_dividers.empty()) {
            retire(m_dividers.back());
            m_dividers.pop_back();
        }
    while (m_dividers.size() > wanted) {
        retire(m_dividers.back());
        m_dividers.pop_back();
    }
    while (m_dividers.size() < wanted) {
        const int index = static_cast<int>(m_dividers.size());
        auto *divider = new SplitDivider(axis, this);
        connect(divider, &SplitDivider::dragged, this, [this, index](double delta) { drag(index, delta); });
        connect(divider, &SplitDivider::dragEnded, this, &SplitContainer::commitDrag);
        divider->show();
        m_dividers.push_back(divider);
    }
    relayout();
}

std::vector<double> SplitContainer::currentFractions() const
{
    // During a drag the live fractions win, so a sync or a resize in the middle of it does not
    // make the divider jump back.
    return PaneDividerDrag::currentFractions(m_live ? *m_live : m_fractions, static_cast<int>(m_children.size()));
}

double SplitContainer::available() const
{
    const double total = m_axis == PaneAxis::horizontal ? width() : height();
    const double n = static_cast<double>(m_children.size());
    // Three children have two dividers between them, so two thicknesses come off the length. The
    // result stays at 0 when the container is too small, and drag() then does nothing.
    return std::max(0.0, total - PaneMetrics::dividerThickness * std::max(0.0, n - 1));
}

void SplitContainer::drag(int divider, double delta)
{
    const double space = available();
    if (space <= 0)
        return;
    // The delta is the whole distance since the press, so every step starts again from the
    // fractions at that moment. Moves reported as 10 and then 30 put the divider 30 from its
    // start, not 40.
    if (!m_dragBase)
        m_dragBase = currentFractions();
    if (const auto next = PaneDividerDrag::step(*m_dragBase, divider, delta, space, m_axis)) {
        m_live = next;
        relayout();
    }
}

void SplitContainer::commitDrag()
{
    if (m_live) {
        // Taken over before the live value is dropped, so that the next layout keeps the divider
        // in place. The source may also answer with a sync right inside the call below; the live
        // fractions still hold during it.
        m_fractions = *m_live;
        m_source.setSplitFractions(m_splitID, *m_live);
    }
    m_dragBase.reset();
    m_live.reset();
}

void SplitContainer::relayout()
{
    if (m_children.empty())
        return;
    const bool across = m_axis == PaneAxis::horizontal;
    const std::vector<double> sizes =
        PaneMetrics::sizes(currentFractions(), available(), PaneDividerDrag::floor(m_axis));
    // Runs along the axis: each child takes its length, then the divider its thickness, and the
    // next child starts after both.
    int at = 0;
    for (size_t i = 0; i < m_children.size(); ++i) {
        const int length = static_cast<int>(sizes[i]);
        m_children[i]->setGeometry(across ? QRect(at, 0, length, height()) : QRect(0, at, width(), length));
        at += length;
        if (i < m_dividers.size()) {
            // The divider reaches hitSlop pixels into both neighbours. With a slop of 4 and a line
            // at 300 it covers 296 to 304. It is raised above the panes, which would otherwise
            // take the mouse in that overlap.
            const int slop = SplitDivider::hitSlop;
            m_dividers[i]->setGeometry(across ? QRect(at - slop, 0, 2 * slop + 1, height())
                                              : QRect(0, at - slop, width(), 2 * slop + 1));
            m_dividers[i]->raise();
            at += static_cast<int>(PaneMetrics::dividerThickness);
        }
    }
}

void SplitContainer::paintEvent(QPaintEvent *event)
{
    // The divider lines are translucent over this ground; the children paint their own.
    QRegion ground = event->region();
    // Dividers are not among m_children, so the gaps beneath them stay in the region and get the
    // ground colour.
    for (QWidget *child : m_children)
        if (child && child->isVisible())
            ground -= child->geometry();
    QPainter p(this);
    for (const QRect &part : ground)
        p.fillRect(part, ThemePalette::ground());
}

void SplitContainer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void SplitContainer::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        for (SplitDivider *divider : m_dividers)
            divider->retranslate();
}

// ---- PaneTreeView -------------------------------------------------------------------------

PaneTreeView::PaneTreeView(std::unique_ptr<PaneTreeSource> source, QWidget *parent)
    : QWidget(parent), m_source(std::move(source))
{
    // Connected before the first sync(), so a change made while the first panes are built is not
    // missed.
    connect(m_source.get(), &PaneTreeSource::changed, this, &PaneTreeView::sync);
    connect(&L10n::shared(), &L10n::languageChanged, this, [this] {
        for (SplitContainer *split : std::as_const(m_splits))
            for (SplitDivider *divider : split->dividers())
                divider->retranslate();
    });
    sync();
}

void PaneTreeView::setAgentConfig(AgentConfigService *config)
{
    // Stored as well as passed on, because build() hands it to panes created later. The surface
    // factory is treated the same way.
    m_agentConfig = config;
    for (PaneView *pane : std::as_const(m_panes))
        pane->setAgentConfig(config);
}

void PaneTreeView::setSurfaceFactory(SurfaceViewFactory *factory)
{
    m_factory = factory;
    for (PaneView *pane : std::as_const(m_panes))
        pane->setSurfaceFactory(factory);
}

// Builds the widget for a node, children before their split. Taking a widget out of the old maps
// marks it as kept; what is left there at the end has no place in the tree any more.
QWidget *PaneTreeView::build(const PaneNode &node, QHash<QUuid, PaneView *> &oldPanes,
                             QHash<QUuid, SplitContainer *> &oldSplits)
{
    if (node.isLeaf()) {
        PaneView *pane = oldPanes.take(node.id());
        if (pane)
            pane->setContentID(node.sessionID());
        else
            pane = m_source->createPane(node.id(), node.sessionID(), this);
        pane->setAgentConfig(m_agentConfig);
        pane->setSurfaceFactory(m_factory);
        m_panes.insert(node.id(), pane);
        return pane;
    }
    SplitContainer *split = oldSplits.take(node.id());
    if (!split)
        split = new SplitContainer(*m_source, node.id(), this);
    m_splits.insert(node.id(), split);
    std::vector<QWidget *> children;
    for (const PaneNode &child : node.children())
        children.push_back(build(child, oldPanes, oldSplits));
    // By now the children exist, reused or new; here they move into this split, whatever their
    // parent was before.
    split->setSplit(node.axis(), node.fractions(), children);
    return split;
}

void PaneTreeView::sync()
{
    // Showing new content in a pane can move the focus and so change the tree while this walk
    // holds half of the panes: that change waits for the walk, which would otherwise lose a
    // pane, left on screen over its successor.
    if (m_syncing) {
        m_syncAgain = true;
        return;
    }
    m_syncing = true;
    do {
        // Cleared before the pass, so that a change arriving during it sets the flag again and
        // brings another pass. Several changes in one pass lead to a single repeat.
        m_syncAgain = false;
        syncOnce();
    } while (m_syncAgain);
    m_syncing = false;
}

void PaneTreeView::syncOnce()
{
    const PaneNode tree = m_source->tree();
    QHash<QUuid, PaneView *> oldPanes;
    QHash<QUuid, SplitContainer *> oldSplits;
    // The swap empties the live maps, which build() fills again, and leaves the previous widgets
    // in the local ones.
    oldPanes.swap(m_panes);
    oldSplits.swap(m_splits);
    QWidget *root = build(tree, oldPanes, oldSplits);
    // A split that collapsed to one pane leaves that pane as the root, still a child of the old
    // split. It has to move here before the old split is retired, or it would be deleted with it.
    if (root->parentWidget() != this)
        root->setParent(this);
    for (PaneView *pane : std::as_const(oldPanes))
        retire(pane);
    for (SplitContainer *split : std::as_const(oldSplits))
        retire(split);
    m_root = root;
    root->setGeometry(rect());
    root->show();
}

void PaneTreeView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_root)
        m_root->setGeometry(rect());
}

} // namespace kavrit
