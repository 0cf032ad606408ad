/*
 * Examines the terminal containers of a window and reports what it finds as text lines, without
 * changing a widget. Each probe starts from one walk over the widget tree, which yields the
 * containers and whether each is hidden, and then looks at their direct children. The overlap
 * probe builds on the list of visible containers, so it also appends that list's DERIVE lines. The
 * probes keep no state between calls, and the widget pointers they gather are used within the same
 * call, while the tree stands still.
 */
#include "app/store/diagnostics/SelfTestProbes.h"

#include <QVariant>
#include <QWidget>

namespace kavrit::SelfTestProbes {
namespace {

const QString kPrefix = QStringLiteral("[selftest] ");

struct Found {
    QWidget *widget;
    bool hidden; // it or an ancestor up to the window
};

// Depth first with an explicit stack, later siblings first, entering containers too.
std::vector<Found> walk(QWidget *window, const PaneProbe::Classes &classes)
{
    std::vector<Found> found;
    if (!window)
        return found;
    // The window's own hidden state is the start value, so everything below a hidden window counts
    // as hidden.
    std::vector<Found> stack{{window, window->isHidden()}};
    while (!stack.empty()) {
        // Copied out before the pop, because the pushes below may move the vector's storage.
        const Found f = stack.back();
        stack.pop_back();
        // The window itself is not reported even if it is of the container class. A container that
        // is found is still entered, so nested ones are found too.
        if (f.widget != window && f.widget->inherits(classes.container))
            found.push_back(f);
        for (QObject *child : f.widget->children()) {
            if (!child->isWidgetType())
                continue;
            auto *w = static_cast<QWidget *>(child);
            // isHidden() tells whether the widget itself was hidden and says nothing of its
            // ancestors, so the flag is handed down from parent to child.
            if (!w->isWindow())
                stack.push_back({w, f.hidden || w->isHidden()});
        }
    }
    return found;
}

// Containers can have different parents; window coordinates make their rectangles comparable.
// mapTo needs window to be an ancestor of w, which holds for what walk returns.
QRectF inWindow(QWidget *w, QWidget *window)
{
    return QRectF(QPointF(w->mapTo(window, QPoint(0, 0))), QSizeF(w->size()));
}

QList<QWidget *> childWidgets(QWidget *w)
{
    QList<QWidget *> out;
    for (QObject *child : w->children())
        if (child->isWidgetType() && !static_cast<QWidget *>(child)->isWindow())
            out << static_cast<QWidget *>(child);
    return out;
}

QString rect(const QRect &r) { return PaneProbe::rectText(QRectF(r)); }

} // namespace

std::vector<Record> visibleContainers(QWidget *window, const PaneProbe::Classes &classes, QStringList &lines)
{
    std::vector<Record> records;
    for (const Found &f : walk(window, classes)) {
        if (f.hidden)
            continue;
        records.push_back({PaneProbe::addressText(f.widget), inWindow(f.widget, window)});
        // A container may keep a margin around what it holds: it names the frame it gives.
        const QVariant given = f.widget->property(kContentFrameProperty);
        // Without the property the QVariant is invalid and cannot convert, so the container's
        // whole rectangle is expected. A child that differs adds a line but does not drop the
        // container from the result.
        const QRect bounds = given.canConvert<QRect>() ? given.toRect() : f.widget->rect();
        for (QWidget *sub : childWidgets(f.widget))
            if (sub->geometry() != bounds)
                lines << kPrefix + QStringLiteral("DERIVE %1 frame=%2 \u2260 bounds=%3")
                                       .arg(PaneProbe::shortClassName(sub), rect(sub->geometry()), rect(bounds));
    }
    return records;
}

// Compares each pair once, so three containers give three comparisons, and goes on after the first
// overlap so that each one gets its line. A null window gives no records and therefore true.
bool noOverlap(QWidget *window, const PaneProbe::Classes &classes, const QString &label, QStringList &lines)
{
    const std::vector<Record> records = visibleContainers(window, classes, lines);
    bool ok = true;
    for (size_t i = 0; i < records.size(); ++i)
        for (size_t j = i + 1; j < records.size(); ++j) {
            if (!PaneProbe::overlaps(records[i].frame, records[j].frame))
                continue;
            ok = false;
            lines << kPrefix + QStringLiteral("OVERLAP(%1) %2=%3 \u2229 %4=%5 \u2192 %6")
                                   .arg(label, records[i].id, PaneProbe::rectText(records[i].frame), records[j].id,
                                        PaneProbe::rectText(records[j].frame),
                                        PaneProbe::rectText(records[i].frame.intersected(records[j].frame)));
        }
    return ok;
}

bool oneTerminalPerContainer(QWidget *window, const PaneProbe::Classes &classes, const QString &label,
                             QStringList &lines)
{
    if (!window)
        return false;
    bool ok = true;
    for (const Found &f : walk(window, classes)) {
        int terminals = 0;
        // Direct children are counted, so a terminal nested deeper inside another child does not
        // count. Zero terminals fail as well as two.
        for (QWidget *sub : childWidgets(f.widget))
            terminals += sub->inherits(classes.terminal) ? 1 : 0;
        if (terminals == 1)
            continue;
        ok = false;
        lines << kPrefix + QStringLiteral("CONTAINER(%1) %2 terminaux dans un conteneur frame=%3")
                               .arg(label)
                               .arg(terminals)
                               .arg(rect(f.widget->geometry()));
    }
    return ok;
}

bool clipsIntact(QWidget *window, const PaneProbe::Classes &classes, const QString &label, QStringList &lines)
{
    if (!window)
        return false;
    bool ok = true;
    for (const Found &f : walk(window, classes)) {
        const QRect bounds = f.widget->rect();
        for (QWidget *sub : childWidgets(f.widget)) {
            const QRect frame = sub->geometry();
            // Compares sizes and not positions. In a container 400 wide, a child of 401 passes and
            // one of 402 is reported.
            if (frame.width() > bounds.width() + 1.0 || frame.height() > bounds.height() + 1.0) {
                ok = false;
                lines << kPrefix + QStringLiteral("CLIP(%1) débordement %2 frame=%3 bounds=%4")
                                       .arg(label, PaneProbe::shortClassName(sub), rect(frame), rect(bounds));
            }
        }
    }
    return ok;
}

// Lists hidden containers too; the hidden value is the one from the walk, so it is also true when
// just an ancestor is hidden.
void dumpContainers(QWidget *window, const PaneProbe::Classes &classes, QStringList &lines)
{
    for (const Found &f : walk(window, classes)) {
        QStringList names;
        for (QWidget *sub : childWidgets(f.widget))
            names << PaneProbe::shortClassName(sub);
        lines << kPrefix + QStringLiteral("DUMP container %1 frame=%2 hidden=%3 subviews=[%4]")
                               .arg(PaneProbe::addressText(f.widget), PaneProbe::rectText(inWindow(f.widget, window)),
                                    f.hidden ? QStringLiteral("true") : QStringLiteral("false"),
                                    names.join(QLatin1Char(',')));
    }
}

} // namespace kavrit::SelfTestProbes
