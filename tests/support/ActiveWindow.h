#pragma once

#include "tests/support/Wait.h"

#include <QElapsedTimer>
#include <QWidget>

namespace kavrit::test {

// Waits until the widget's window is the active one, asking again now and then: the tests
// share one display with no window manager, where another test's window may take the focus
// between the request and its answer.
inline bool waitForActive(QWidget *widget, int limitMs = kWaitLimitMs)
{
    QWidget *window = widget->window();
    QElapsedTimer asked;
    return waitUntil([&] {
        if (window->isActiveWindow())
            return true;
        if (!asked.isValid() || asked.elapsed() > 250) {
            window->raise();
            window->activateWindow();
            asked.restart();
        }
        return false;
    }, limitMs);
}

} // namespace kavrit::test
