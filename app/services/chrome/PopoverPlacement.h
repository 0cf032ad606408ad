#pragma once

#include <QRect>

class QWidget;

namespace kavrit {

// Where a popover goes beside what opened it, as a desktop menu does: on the side asked for
// when it fits there, else on the other side when that fits, else on the side with more
// room; then moved along and across until it lies inside the screen's area.
struct PopoverPlacement {
    enum class Side { below, above, right };
    // Along the anchor's edge: the popover's left (top) edge on the anchor's, centred on it,
    // or its right (bottom) edge on the anchor's.
    enum class Align { start, centre, end };
    Side side = Side::below;
    Align align = Align::centre;
    int gap = 4;
};

// The popover's geometry for `size` beside `anchor` (both global) inside `area`. A popover
// larger than the area keeps its top-left corner in it.
QRect popoverGeometry(const QRect &anchor, const QSize &size, const QRect &area, PopoverPlacement placement);

// The available geometry of the screen that shows `anchor`'s middle, else of its window's
// screen, else of the primary screen.
QRect popoverArea(const QWidget *anchor, const QRect &globalAnchor);

// Sizes `popover` (a top-level window) to its contents, places it beside `anchor`'s rect
// `at` (in the anchor's coordinates; the whole anchor when `at` is null) inside the screen's
// area, and shows it. While it shows, a change of its size places it again, so a popover
// that grows stays on the screen.
void popUpBy(QWidget *popover, QWidget *anchor, PopoverPlacement placement = {}, const QRect &at = QRect());

// Where a menu (or any popup that places itself from a point) goes at its size hint beside
// `anchor`, by the same rules.
QPoint popUpPoint(const QWidget *popup, const QWidget *anchor, PopoverPlacement placement = {});

} // namespace kavrit
