/*
 * Follows one scroll area at a time through its vertical bar's signals and emits only when the
 * at-bottom answer differs from the last one sent.
 */
#include "app/services/chat/surface/ComposerBridges.h"

#include "core/chatsurface/ChatRules.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace kavrit {

ChatScrollEdgeObserver::ChatScrollEdgeObserver(QObject *parent) : QObject(parent) {}

void ChatScrollEdgeObserver::observe(QAbstractScrollArea *area)
{
    if (!area)
        return;
    // Observing the same area again only re-evaluates, so its connections are not made twice.
    if (area == m_area) {
        evaluate();
        return;
    }
    detach();
    m_area = area;
    QScrollBar *bar = area->verticalScrollBar();
    m_connections << connect(bar, &QScrollBar::valueChanged, this, &ChatScrollEdgeObserver::evaluate)
                  << connect(bar, &QScrollBar::rangeChanged, this, &ChatScrollEdgeObserver::evaluate);
    evaluate();
}

void ChatScrollEdgeObserver::detach()
{
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_area = nullptr;
}

void ChatScrollEdgeObserver::evaluate()
{
    if (!m_area)
        return;
    const QScrollBar *bar = m_area->verticalScrollBar();
    const double view = bar->pageStep();
    // The full content height is the scroll range plus one page: a range of 0 to 600 with a page
    // of 400 gives 1000.
    const double content = bar->maximum() - bar->minimum() + view;
    const bool bottom = ChatRules::isAtBottom(bar->maximum() - bar->value(), content, view);
    if (m_last == bottom)
        return;
    m_last = bottom;
    emit atBottomChanged(bottom);
}

} // namespace kavrit
