#pragma once

#include "tests/support/Wait.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace kavrit::test {

// Right-clicks `widget` at `at` through its window, as the pointer does, and runs `whileOpen`
// on the menu once it is up (with the menu's window and the click's global spot), whether the
// menu runs modally (`exec`) or on its own (`popup`). False when no menu came.
inline bool rightClickMenu(QWidget *widget, QPoint at, const std::function<void(QMenu *, QWindow *, QPoint)> &whileOpen)
{
    // Where the widget stands once the layout has placed it.
    QWidget *top = widget->window();
    const auto under = [&] {
        QWidget *hit = top->childAt(widget->mapTo(top, at));
        return hit && (hit == widget || widget->isAncestorOf(hit));
    };
    if (!waitUntil(under))
        return false;
    const QPoint global = widget->mapToGlobal(at);
    bool opened = false;
    QTimer poll;
    poll.setInterval(10);
    QDeadlineTimer limit(kWaitLimitMs);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (limit.hasExpired()) {
            poll.stop();
            if (menu)
                menu->close();
            return;
        }
        if (!menu || !menu->isVisible() || !menu->windowHandle())
            return;
        poll.stop();
        opened = true;
        whileOpen(menu, menu->windowHandle(), global);
    });
    poll.start();
    QTest::mousePress(top->windowHandle(), Qt::RightButton, {}, widget->mapTo(top, at));
    // A modal menu has been handled by now; one that pops up on its own is awaited.
    waitUntil([&] { return !poll.isActive(); });
    return opened;
}

// Clicks the entry `entry` of `widget`'s menu (right-clicked at `at`) once the menu is up.
// False when no menu came or it had no such entry.
inline bool chooseFromMenu(QWidget *widget, QPoint at, const QString &entry)
{
    bool picked = false;
    const bool opened = rightClickMenu(widget, at, [&](QMenu *menu, QWindow *popup, QPoint global) {
        // The button comes up over the menu, which has the pointer while it is open.
        const QPointer<QMenu> open(menu);
        QTest::mouseRelease(popup, Qt::RightButton, {}, menu->mapFromGlobal(global));
        if (!open)
            return;   // the release chose something and closed it
        for (QAction *action : menu->actions()) {
            if (action->text() != entry)
                continue;
            picked = true;
            const QPoint centre = menu->actionGeometry(action).center();
            QTest::mouseMove(popup, centre);
            QTest::mouseClick(popup, Qt::LeftButton, {}, centre);
            return;
        }
        menu->close();
    });
    return opened && picked;
}

// Clicks `target` through the window it is shown in (a popover's own, or the main window).
inline void clickThroughWindow(QWidget *target, QPoint at)
{
    QWidget *top = target->window();
    const QPoint spot = target->mapTo(top, at);
    QTest::mouseMove(top->windowHandle(), spot);
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, spot);
}

} // namespace kavrit::test
