/*
 * Computes where a popover goes beside its anchor and keeps it there while its size changes.
 * popoverGeometry is plain arithmetic on global rectangles: along() aligns on one axis, across()
 * picks the side on the other, and clampInto() pulls both inside the area. popUpBy leaves a
 * PopoverKeeper on the popover, which stores the placement inputs and reruns the calculation on a
 * resize while the popover is visible. popUpPoint gives only the position, for a popup that is
 * shown by its caller.
 */
#include "app/services/chrome/PopoverPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace kavrit {

namespace {

using Side = PopoverPlacement::Side;
using Align = PopoverPlacement::Align;

int along(int start, int length, int size, Align align)
{
    switch (align) {
    case Align::start: return start;
    case Align::centre: return start + (length - size) / 2;
    case Align::end: return start + length - size;
    }
    return start;
}

int clampInto(int position, int size, int areaStart, int areaLength)
{
    // The max is applied last, which is what pins an oversized popover to the area's start; with
    // the two swapped its end would be pinned instead.
    return std::max(areaStart, std::min(position, areaStart + areaLength - size));
}

// The offset across the anchor's edge: after it (below, right) or before it (above).
int across(int anchorStart, int anchorLength, int size, int areaStart, int areaLength, int gap, bool afterFirst)
{
    const int after = anchorStart + anchorLength + gap;
    const int before = anchorStart - gap - size;
    const int roomAfter = areaStart + areaLength - after;
    const int roomBefore = anchorStart - gap - areaStart;
    const bool fitsAfter = size <= roomAfter;
    const bool fitsBefore = size <= roomBefore;
    // Equal room goes to the preferred side. Example with below preferred: an anchor from 700 to
    // 720, size 300, gap 4 and area 0 to 1000 leave 276 after and 696 before, so the popover goes
    // before, at 396.
    const bool useAfter = afterFirst ? fitsAfter || (!fitsBefore && roomAfter >= roomBefore)
                                     : !fitsBefore && (fitsAfter || roomAfter > roomBefore);
    return clampInto(useAfter ? after : before, size, areaStart, areaLength);
}

// Remembers what a shown popover was placed by, and places it again when its size changes.
class PopoverKeeper : public QObject {
public:
    using QObject::QObject;

    // Guarded because the popover can outlive its anchor; place() then leaves it where it is.
    QPointer<QWidget> anchor;
    PopoverPlacement placement;
    QRect at;

    void place(QWidget *popover)
    {
        if (!anchor)
            return;
        const QRect local = at.isNull() ? anchor->rect() : at;
        const QRect global(anchor->mapToGlobal(local.topLeft()), local.size());
        // move() places the frame, when the window system gives the popover one.
        const QSize size = popover->frameGeometry().size();
        popover->move(popoverGeometry(global, size, popoverArea(anchor, global), placement).topLeft());
    }

protected:
    // Returning false lets the popover handle its own resize. place() moves and does not resize,
    // so it sets off no further round here.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            auto *popover = static_cast<QWidget *>(watched);
            if (popover->isVisible())
                place(popover);
        }
        return false;
    }
};

} // namespace

QRect popoverGeometry(const QRect &anchor, const QSize &size, const QRect &area, PopoverPlacement placement)
{
    const int w = size.width(), h = size.height();
    if (placement.side == Side::right) {
        // Uses left() + width() because QRect's right() is one less.
        int x = anchor.left() + anchor.width() + placement.gap;
        int y = along(anchor.top(), anchor.height(), h, placement.align);
        // With an invalid area, as when no screen was found, the preferred side is kept and
        // nothing is clamped.
        if (area.isValid()) {
            x = across(anchor.left(), anchor.width(), w, area.left(), area.width(), placement.gap, true);
            y = clampInto(y, h, area.top(), area.height());
        }
        return {x, y, w, h};
    }
    const bool below = placement.side == Side::below;
    int x = along(anchor.left(), anchor.width(), w, placement.align);
    int y = below ? anchor.top() + anchor.height() + placement.gap : anchor.top() - placement.gap - h;
    if (area.isValid()) {
        x = clampInto(x, w, area.left(), area.width());
        y = across(anchor.top(), anchor.height(), h, area.top(), area.height(), placement.gap, below);
    }
    return {x, y, w, h};
}

QRect popoverArea(const QWidget *anchor, const QRect &globalAnchor)
{
    const QScreen *screen = QGuiApplication::screenAt(globalAnchor.center());
    if (!screen && anchor)
        screen = anchor->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QPoint popUpPoint(const QWidget *popup, const QWidget *anchor, PopoverPlacement placement)
{
    const QRect global(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    return popoverGeometry(global, popup->sizeHint(), popoverArea(anchor, global), placement).topLeft();
}

void popUpBy(QWidget *popover, QWidget *anchor, PopoverPlacement placement, const QRect &at)
{
    popover->adjustSize();
    PopoverKeeper *keeper = nullptr;
    // A popover shown before already has a keeper; reusing it keeps a single keeper and event
    // filter on the widget.
    for (QObject *child : popover->children())
        if ((keeper = dynamic_cast<PopoverKeeper *>(child)))
            break;
    if (!keeper) {
        keeper = new PopoverKeeper(popover);
        popover->installEventFilter(keeper);
    }
    keeper->anchor = anchor;
    keeper->placement = placement;
    keeper->at = at;
    keeper->place(popover);
    popover->show();
}

} // namespace kavrit
