/*
 * Spreads one text selection over several prose views and joins what they have selected. The views
 * are kept as guarded pointers in the order they registered, and their screen order is worked out
 * again on each call, so scrolling or a new layout needs no bookkeeping here. A press goes through
 * begin, which stores the anchor view and index that each later extendDrag measures from. The
 * selected ranges live in the views; the chain only sets them and reads them back.
 */
#include "app/views/chat/prose/ChatSelectionChain.h"

#include "app/views/chat/prose/ChatProseView.h"

#include <algorithm>

namespace kavrit {
namespace {

bool isShown(const ChatSelectableProse *view)
{
    return view && view->isVisible() && view->window() && view->window()->isVisible();
}

QRect globalFrame(const ChatSelectableProse *view)
{
    return QRect(view->mapToGlobal(QPoint(0, 0)), view->size());
}

} // namespace

void ChatSelectionChain::registerView(ChatSelectableProse *view)
{
    if (!view)
        return;
    // setChain runs before the duplicate check, so a view that gets registered during that call is
    // still listed only once.
    if (view->chain() != this)
        view->setChain(this);
    for (const auto &v : m_views)
        if (v == view)
            return;
    m_views.append(view);
}

void ChatSelectionChain::unregisterView(ChatSelectableProse *view)
{
    // Entries whose view has been destroyed are swept out in the same pass.
    m_views.removeIf([view](const QPointer<ChatSelectableProse> &v) { return !v || v == view; });
    if (m_anchor == view)
        m_anchor = nullptr;
}

QList<ChatSelectableProse *> ChatSelectionChain::orderedViews() const
{
    QList<ChatSelectableProse *> views;
    for (const auto &v : m_views)
        if (isShown(v))
            views.append(v);
    // Views whose tops are level keep their registration order, because the sort is stable.
    std::stable_sort(views.begin(), views.end(), [](const ChatSelectableProse *a, const ChatSelectableProse *b) {
        return a->mapToGlobal(QPoint(0, 0)).y() < b->mapToGlobal(QPoint(0, 0)).y();
    });
    return views;
}

ChatSelectableProse *ChatSelectionChain::nearestView(QWidget *window, const QPoint &globalPos) const
{
    ChatSelectableProse *best = nullptr;
    int bestDistance = 0;
    for (ChatSelectableProse *view : orderedViews()) {
        if (view->window() != window)
            continue;
        const QRect frame = globalFrame(view);
        // Only the vertical gap counts, and it is 0 anywhere between top and bottom. For a frame
        // from y 100 to 199, a pointer at 230 is 31 away.
        const int distance = globalPos.y() < frame.top()      ? frame.top() - globalPos.y()
                             : globalPos.y() > frame.bottom() ? globalPos.y() - frame.bottom()
                                                              : 0;
        // The strict comparison lets the upper of two equally distant views win.
        if (!best || distance < bestDistance) {
            best = view;
            bestDistance = distance;
        }
    }
    return best;
}

void ChatSelectionChain::begin(ChatSelectableProse *view, int index)
{
    m_anchor = view;
    m_anchorIndex = index;
    for (ChatSelectableProse *other : orderedViews())
        if (other != view)
            other->setSelection(0, 0);
}

bool ChatSelectionChain::extendDrag(const QPoint &globalPos)
{
    ChatSelectableProse *anchor = m_anchor;
    if (!isShown(anchor))
        return false;
    if (globalFrame(anchor).contains(globalPos))
        return false;
    ChatSelectableProse *target = nearestView(anchor->window(), globalPos);
    if (!target)
        return false;
    const QList<ChatSelectableProse *> views = orderedViews();
    const qsizetype i = views.indexOf(anchor);
    const qsizetype j = views.indexOf(target);
    if (i < 0 || j < 0)
        return false;
    const int t = target->indexAt(target->mapFromGlobal(globalPos));
    const qsizetype lo = std::min(i, j);
    const qsizetype hi = std::max(i, j);
    for (qsizetype k = 0; k < views.size(); ++k) {
        ChatSelectableProse *view = views.at(k);
        const int length = view->textLength();
        if (k < lo || k > hi) {
            view->setSelection(0, 0);
        } else if (view == anchor) {
            // Dragging up keeps the anchor's text before the pressed index, dragging down the text
            // after it. With index 12 in 40 characters, that is 0 to 12 or 12 to 40.
            if (j < i)
                view->setSelection(0, m_anchorIndex);
            else
                view->setSelection(m_anchorIndex, std::max(length - m_anchorIndex, 0));
        } else if (view == target) {
            // The target mirrors the anchor: at index 20 of 50, an upward drag takes the last 30
            // characters and a downward one the first 20.
            const int c = std::min(length, t);
            if (j < i)
                view->setSelection(c, std::max(length - c, 0));
            else
                view->setSelection(0, c);
        } else {
            view->setSelection(0, length);
        }
    }
    return true;
}

bool ChatSelectionChain::hasSelection() const
{
    for (ChatSelectableProse *view : orderedViews())
        if (view->selectedText())
            return true;
    return false;
}

QString ChatSelectionChain::selectedText() const
{
    QStringList parts;
    for (ChatSelectableProse *view : orderedViews())
        if (const auto text = view->selectedText(); text && !text->isEmpty())
            parts.append(*text);
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace kavrit
