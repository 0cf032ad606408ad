#pragma once

#include "tests/support/Wait.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace kavrit::test {

// The pointer a user has: the cursor itself. `QCursor::setPos` warps the X pointer on xcb and
// moves the offscreen platform's own cursor, so Qt's enter, leave and hover, and every
// `QCursor::pos()` the program reads, follow it as they follow a hand. A window's events alone
// (`QTest::mouseMove`) leave `QCursor::pos()` where it was, and the leave Qt makes up when a
// widget under the pointer hides is taken there: the program would see a pointer no user has.
// A click presses and releases where the cursor is, through the window under it.
class UserPointer {
public:
    // Moves the cursor to `at` in `widget` and waits until its window had the move there.
    static bool moveTo(const QWidget *widget, const QPoint &at)
    {
        const QPoint global = widget->mapToGlobal(at);
        QWindow *window = widget->window()->windowHandle();
        if (!window)
            return false;
        last() = window;
        if (QCursor::pos() == global)
            return true;
        Seen seen(global);
        window->installEventFilter(&seen);
        QCursor::setPos(global);
        const bool moved = waitUntil([&] { return seen.seen; }, 10000);
        window->removeEventFilter(&seen);
        return moved;
    }
    static bool moveTo(const QWidget *widget) { return moveTo(widget, widget->rect().center()); }

    // Presses and releases the left button where the cursor is: on whatever stands there now.
    static bool click()
    {
        QWindow *window = windowUnder();
        if (!window)
            return false;
        QTest::mouseClick(window, Qt::LeftButton, {}, window->mapFromGlobal(QCursor::pos()));
        return true;
    }
    // Moves the cursor onto `widget` (its middle, or `at` in it) and clicks there.
    static bool clickOn(const QWidget *widget) { return moveTo(widget) && click(); }
    static bool clickAt(const QWidget *widget, const QPoint &at) { return moveTo(widget, at) && click(); }

    // The widget under the cursor, as a press there would find it.
    static QWidget *under()
    {
        const QPoint global = QCursor::pos();
        QWindow *window = windowUnder();
        for (QWidget *top : QApplication::topLevelWidgets())
            if (window && top->windowHandle() == window) {
                QWidget *child = top->childAt(top->mapFromGlobal(global));
                return child ? child : top;
            }
        return nullptr;
    }

    // Puts the cursor back where it was when made, as it goes: the display's pointer is every
    // test's, and one left on the windows the next tests open would rest on their cards.
    class PutBack {
    public:
        PutBack() : m_at(QCursor::pos()) {}
        ~PutBack() { QCursor::setPos(m_at); }
        PutBack(const PutBack &) = delete;
        PutBack &operator=(const PutBack &) = delete;

    private:
        QPoint m_at;
    };

private:
    // The window the cursor is over: the one the display says, else (the offscreen platform's
    // screen is smaller than the tests' windows) the one it was last moved into.
    static QWindow *windowUnder()
    {
        const QPoint global = QCursor::pos();
        if (QWindow *window = QGuiApplication::topLevelAt(global))
            return window;
        QWindow *window = last();
        return window && window->geometry().contains(global) ? window : nullptr;
    }
    static QPointer<QWindow> &last()
    {
        static QPointer<QWindow> window;
        return window;
    }

    class Seen final : public QObject {
    public:
        explicit Seen(const QPoint &at) : m_at(at) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::MouseMove
                && static_cast<QMouseEvent *>(event)->globalPosition().toPoint() == m_at)
                seen = true;
            return false;
        }
        bool seen = false;

    private:
        QPoint m_at;
    };
};

} // namespace kavrit::test
