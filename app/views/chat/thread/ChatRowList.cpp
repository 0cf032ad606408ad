#include "app/views/chat/thread/ChatRowList.h"

#include "app/views/chat/thread/ChatRowWidgets.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QLayout>
#include <QScrollBar>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace kavrit {

namespace {

// Rows made beyond the visible part, above and below, so scrolling finds them ready.
int marginFor(int viewHeight)
{
    return std::max(400, viewHeight);
}

// Rows kept as widgets; beyond this, rows far from the view are filled anew or deleted.
constexpr int poolLimit = 160;
// Time one idle pass may spend measuring rows that were never shown.
constexpr qint64 idleBudgetNs = 4'000'000;

// Children added to a shown row wait for a queued show; measuring must see them now.
void showPendingChildren(QWidget *row)
{
    for (QWidget *child : row->findChildren<QWidget *>()) {
        if (child->isWindow())
            continue;
        if (child->isHidden() && !child->testAttribute(Qt::WA_WState_ExplicitShowHide))
            child->setVisible(true);
    }
}

// Style sheets set fonts when a widget is polished, which a hidden row's new children never
// are; and a child whose content changed tells its parent's layout only on a later event, so
// the cached sizes up the tree are dropped now.
void prepareTree(QWidget *row, bool changed)
{
    row->ensurePolished();
    for (QWidget *child : row->findChildren<QWidget *>()) {
        child->ensurePolished();
        if (changed)
            child->updateGeometry();
    }
}

} // namespace

ChatRowList::ChatRowList(ChatRowSource *source, QWidget *viewport, QScrollBar *bar, QWidget *parent)
    : QWidget(parent)
    , m_source(source)
    , m_viewport(viewport)
    , m_bar(bar)
    , m_tops{0}
    , m_idle(new QTimer(this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(0);
    m_idle->setSingleShot(true);
    m_idle->setInterval(0);
    connect(m_idle, &QTimer::timeout, this, &ChatRowList::idlePass);
    if (m_bar)
        connect(m_bar, &QScrollBar::valueChanged, this, [this] {
            if (m_restoring)
                return;
            // A range that shrank pushes the value to an end while the anchor still waits for
            // its place; that is no move of the reader's.
            const bool clamped = m_anchorPending && (m_bar->value() == m_bar->maximum() || m_bar->value() == m_bar->minimum());
            if (!clamped) {
                m_anchorPending = false;
                captureAnchor();
            }
            updateWindow();
        });
}

ChatRowList::~ChatRowList() = default;

int ChatRowList::width0() const
{
    return std::max(width(), 120);
}

int ChatRowList::viewTop() const
{
    if (!m_viewport || !m_viewport->isAncestorOf(this))
        return 0;
    return mapFrom(m_viewport, QPoint(0, 0)).y();
}

int ChatRowList::viewHeight() const
{
    return m_viewport ? m_viewport->height() : height();
}

int ChatRowList::heightOf(int index) const
{
    return m_slots[size_t(index)].height;
}

// The first row whose bottom lies below y (the last row when y is past the end).
int ChatRowList::indexAtY(int y) const
{
    if (m_rows.empty())
        return -1;
    const auto it = std::upper_bound(m_tops.begin() + 1, m_tops.end() - 1, y);
    return std::clamp(int(it - m_tops.begin()) - 1, 0, int(m_rows.size()) - 1);
}

std::pair<int, int> ChatRowList::windowRange() const
{
    if (m_rows.empty())
        return {0, -1};
    const int top = viewTop();
    const int margin = marginFor(viewHeight());
    return {indexAtY(top - margin), indexAtY(top + viewHeight() + margin)};
}

void ChatRowList::setRows(std::vector<Row> rows, QHash<QString, int> index)
{
    if (!m_following)
        captureAnchor();
    // Usually the rows are those shown, some dropped at the start and some added at the end:
    // the measured heights move along by position, without looking ids up.
    std::vector<Slot> carried(rows.size());
    std::vector<bool> known(rows.size(), false);
    const int shift = rows.empty() ? -1 : m_index.value(rows.front().id, -1);
    bool shifted = shift >= 0;
    for (size_t i = 0; shifted && i < rows.size() && i + size_t(shift) < m_rows.size(); ++i)
        shifted = rows[i].id == m_rows[i + size_t(shift)].id;
    for (size_t i = 0; i < rows.size(); ++i) {
        int before = -1;
        if (shifted)
            before = i + size_t(shift) < m_rows.size() ? int(i) + shift : -1;
        else
            before = m_index.value(rows[i].id, -1);
        if (before >= 0) {
            carried[i] = m_slots[size_t(before)];
            known[i] = true;
        }
    }
    m_rows = std::move(rows);
    m_index = std::move(index);
    m_slots = std::move(carried);
    const int w = width0();
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (!known[i])
            m_slots[i] = Slot{m_source->estimateHeight(int(i), w), -1, 0};
    for (auto it = m_widgets.begin(); it != m_widgets.end();) {
        const int at = m_index.value(it.key(), -1);
        if (at < 0 || !m_source->rowFits(it->widget, at)) {
            delete it->widget;
            it = m_widgets.erase(it);
        } else {
            ++it;
        }
    }
    relayout();
    keepAnchor();
    updateWindow();
}

void ChatRowList::relayout()
{
    m_tops.assign(m_rows.size() + 1, 0);
    int y = 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        m_tops[i] = y;
        y += heightOf(int(i)) + spacing;
    }
    m_total = m_rows.empty() ? 0 : y - spacing;
    m_tops[m_rows.size()] = m_total;
    if (height() != m_total || minimumHeight() != m_total) {
        setFixedHeight(m_total);
        // What follows the rows moves now, not on a later event, so nothing is drawn over them.
        if (parentWidget() && parentWidget()->layout())
            parentWidget()->layout()->activate();
    }
}

void ChatRowList::place()
{
    const int w = width();
    for (auto it = m_widgets.begin(); it != m_widgets.end(); ++it) {
        if (it->widget->isHidden())
            continue;
        const int index = m_index.value(it.key());
        const QRect target(0, m_tops[size_t(index)], w, heightOf(index));
        if (it->widget->geometry() != target)
            it->widget->setGeometry(target);
    }
}

ChatThreadRow *ChatRowList::ensureWidget(int index)
{
    const QString &id = m_rows[size_t(index)].id;
    auto it = m_widgets.find(id);
    if (it != m_widgets.end())
        return it->widget;
    if (m_widgets.size() >= poolLimit) {
        // Making and deleting rows costs far more than filling one that scrolled far away.
        // The cheapest to fill, and of those the farthest from the view.
        QString farthest;
        int distance = -1;
        int cost = std::numeric_limits<int>::max();
        for (auto pooled = m_widgets.cbegin(); pooled != m_widgets.cend(); ++pooled) {
            ChatThreadRow *candidate = pooled->widget;
            if (!candidate->isHidden() || candidate->keepsState() || !m_source->rowFits(candidate, index))
                continue;
            const int refill = m_source->refillCost(candidate, index);
            const int away = std::abs(m_index.value(pooled.key()) - index);
            if (refill < cost || (refill == cost && away > distance)) {
                cost = refill;
                distance = away;
                farthest = pooled.key();
            }
        }
        if (distance >= 0) {
            Live live = m_widgets.take(farthest);
            live.bound = false;
            live.widget->setObjectName(id);
            m_widgets.insert(id, live);
            return live.widget;
        }
    }
    ChatThreadRow *row = m_source->makeRow(index, this);
    row->setObjectName(id);
    m_widgets.insert(id, Live{row, 0, false});
    return row;
}

bool ChatRowList::bind(Live &live, int index)
{
    const quint64 revision = m_rows[size_t(index)].revision;
    if (live.bound && live.boundRevision == revision)
        return false;
    m_source->bindRow(live.widget, index, false);
    live.bound = true;
    live.boundRevision = revision;
    if (!live.widget->isHidden())
        showPendingChildren(live.widget);
    live.fresh = true;
    return true;
}

int ChatRowList::measure(ChatThreadRow *row, bool changed) const
{
    prepareTree(row, changed);
    const int w = width0();
    const int h = row->hasHeightForWidth() ? row->heightForWidth(w) : row->sizeHint().height();
    return std::max(h, 0);
}

// Measures the row at `index`, with its own widget when it has one, else with a spare row.
// True when its height changed.
bool ChatRowList::measureIndex(int index)
{
    const Row &row = m_rows[size_t(index)];
    Slot &slot = m_slots[size_t(index)];
    const int w = width0();
    if (slot.measured(w, row.revision))
        return false;
    int h = 0;
    auto it = m_widgets.find(row.id);
    if (it != m_widgets.end()) {
        bind(*it, index);
        h = measure(it->widget, std::exchange(it->fresh, false));
    } else {
        ChatThreadRow *spare = nullptr;
        for (ChatThreadRow *candidate : m_spares)
            if (m_source->rowFits(candidate, index))
                spare = candidate;
        if (!spare) {
            spare = m_source->makeRow(index, this);
            spare->setVisible(false);
            m_spares.push_back(spare);
        }
        m_source->bindRow(spare, index, true);
        h = measure(spare, true);
    }
    const bool changed = h != slot.height;
    slot = Slot{h, w, row.revision};
    return changed;
}

void ChatRowList::updateWindow()
{
    if (m_inWindow) {
        m_windowAgain = true;
        return;
    }
    m_inWindow = true;
    std::pair<int, int> range{0, -1};
    for (int pass = 0; pass < 4; ++pass) {
        m_windowAgain = false;
        range = windowRange();
        bool changed = false;
        for (int i = range.first; i <= range.second; ++i) {
            ensureWidget(i);
            Live &live = m_widgets[m_rows[size_t(i)].id];
            bind(live, i);
            changed = measureIndex(i) || changed;
        }
        if (changed) {
            relayout();
            keepAnchor();
        }
        if (!changed && !m_windowAgain)
            break;
    }
    QSet<QString> inRange;
    for (int i = range.first; i <= range.second; ++i)
        inRange.insert(m_rows[size_t(i)].id);
    for (auto it = m_widgets.begin(); it != m_widgets.end(); ++it) {
        const bool wanted = inRange.contains(it.key());
        if (wanted && it->widget->isHidden()) {
            const int index = m_index.value(it.key());
            it->widget->setGeometry(0, m_tops[size_t(index)], width(), heightOf(index));
            it->widget->setVisible(true);
        } else if (!wanted && !it->widget->isHidden()) {
            it->widget->setVisible(false);
        }
    }
    place();
    trimPool(range.first, range.second);
    m_inWindow = false;
    scheduleIdle();
}

void ChatRowList::trimPool(int first, int last)
{
    if (m_widgets.size() <= poolLimit)
        return;
    std::vector<std::pair<int, QString>> far;
    for (auto it = m_widgets.cbegin(); it != m_widgets.cend(); ++it) {
        const int index = m_index.value(it.key());
        if (index >= first && index <= last)
            continue;
        if (it->widget->keepsState())
            continue;
        far.emplace_back(index < first ? first - index : index - last, it.key());
    }
    std::sort(far.begin(), far.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[distance, id] : far) {
        if (m_widgets.size() <= poolLimit)
            break;
        delete m_widgets.take(id).widget;
    }
}

ChatThreadRow *ChatRowList::existingRow(const QString &id) const
{
    return m_widgets.value(id).widget;
}

ChatThreadRow *ChatRowList::row(const QString &id)
{
    const int index = m_index.value(id, -1);
    if (index < 0)
        return nullptr;
    ChatThreadRow *widget = ensureWidget(index);
    Live &live = m_widgets[id];
    bind(live, index);
    if (measureIndex(index)) {
        relayout();
        keepAnchor();
    }
    widget->setGeometry(0, m_tops[size_t(index)], width(), heightOf(index));
    if (widget->isHidden())
        widget->setVisible(true);
    place();
    return widget;
}

int ChatRowList::rowTop(const QString &id) const
{
    const int index = m_index.value(id, -1);
    return index < 0 ? -1 : m_tops[size_t(index)];
}

int ChatRowList::rowHeight(const QString &id) const
{
    const int index = m_index.value(id, -1);
    return index < 0 ? -1 : m_slots[size_t(index)].height;
}

bool ChatRowList::isMeasured(const QString &id) const
{
    const int index = m_index.value(id, -1);
    return index >= 0 && m_slots[size_t(index)].measured(width0(), m_rows[size_t(index)].revision);
}

void ChatRowList::setFollowing(bool following)
{
    if (following == m_following)
        return;
    m_following = following;
    m_anchorPending = false;
    if (following)
        m_anchorID.clear();
    else
        captureAnchor();
}

void ChatRowList::captureAnchor()
{
    if (m_anchorPending)
        return;   // the anchor has not reached its place yet; the view is not where the reader left it
    if (m_following || m_rows.empty()) {
        m_anchorID.clear();
        return;
    }
    const int top = viewTop();
    const int index = indexAtY(top);
    m_anchorID = m_rows[size_t(index)].id;
    m_anchorOffset = top - m_tops[size_t(index)];
}

void ChatRowList::anchorTo(const QString &id)
{
    m_anchorPending = false;
    m_anchorID = id;
    m_anchorOffset = 0;
    keepAnchor();
}

void ChatRowList::keepAnchor()
{
    if (m_following || m_anchorID.isEmpty() || !m_bar)
        return;
    const int index = m_index.value(m_anchorID, -1);
    if (index < 0) {
        m_anchorPending = false;
        captureAnchor();
        return;
    }
    const int delta = m_tops[size_t(index)] + m_anchorOffset - viewTop();
    if (delta != 0) {
        const int target = m_bar->value() + delta;
        setScrollValue(target);
        // Until the scroll area has grown, the target may lie beyond the range.
        m_anchorPending = m_bar->value() != target;
    } else {
        m_anchorPending = false;
    }
}

void ChatRowList::setScrollValue(int value)
{
    m_restoring = true;
    m_bar->setValue(value);
    m_restoring = false;
    if (m_inWindow)
        m_windowAgain = true;
    else
        updateWindow();
}

bool ChatRowList::remeasureShown()
{
    const int w = width0();
    bool changed = false;
    for (auto it = m_widgets.begin(); it != m_widgets.end(); ++it) {
        if (it->widget->isHidden())
            continue;
        Slot &slot = m_slots[size_t(m_index.value(it.key()))];
        const int h = measure(it->widget, std::exchange(it->fresh, false));
        if (h != slot.height)
            changed = true;
        slot = Slot{h, w, it->boundRevision};
    }
    return changed;
}

bool ChatRowList::event(QEvent *event)
{
    // A shown row changed its size hint (opened, new content): measure it again.
    if (event->type() == QEvent::LayoutRequest && !m_inWindow) {
        ++m_layoutRequests;
        if (!m_following)
            captureAnchor();
        if (remeasureShown()) {
            relayout();
            keepAnchor();
            updateWindow();
        }
    }
    return QWidget::event(event);
}

void ChatRowList::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // What lies above the rows changed height: the reader's row stays where it was seen.
    keepAnchor();
}

void ChatRowList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_inWindow)
        return;
    updateWindow();
}

void ChatRowList::scheduleIdle()
{
    if (m_idle->isActive())
        return;
    const int w = width0();
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (!m_slots[i].measured(w, m_rows[i].revision)) {
            m_idle->start();
            return;
        }
}

// Measures the rows never shown, nearest to the view first, a few milliseconds at a time.
void ChatRowList::idlePass()
{
    if (m_rows.empty())
        return;
    if (!m_following)
        captureAnchor();
    QElapsedTimer clock;
    clock.start();
    const int centre = std::max(0, indexAtY(viewTop()));
    const int n = int(m_rows.size());
    bool changed = false;
    for (int k = 0; k <= n && clock.nsecsElapsed() < idleBudgetNs; ++k) {
        for (int index : {centre - k, centre + k + 1})
            if (index >= 0 && index < n)
                changed = measureIndex(index) || changed;
    }
    if (changed) {
        relayout();
        keepAnchor();
        updateWindow();
    } else {
        scheduleIdle();
    }
}

void ChatRowList::measureAll()
{
    bool changed = false;
    for (int i = 0; i < int(m_rows.size()); ++i)
        changed = measureIndex(i) || changed;
    if (changed) {
        if (!m_following)
            captureAnchor();
        relayout();
        keepAnchor();
        updateWindow();
    }
}

} // namespace kavrit
