/*
 * Fits the main window to the screen's available area and carries out a double-click on the title
 * bar. configure remembers the window and starts the fit, which repeats on a timer; the
 * double-click without an argument falls back on the remembered window when none is active.
 */
#include "app/services/chrome/WindowConfigurator.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSettings>
#include <QScreen>
#include <QTimer>

namespace kavrit {

namespace {

QScreen *screenOf(const QWidget *window)
{
    if (QScreen *screen = window->screen())
        return screen;
    return QGuiApplication::primaryScreen();
}

bool tooSmall(const QWidget *window, const QRect &available)
{
    const QRect frame = window->frameGeometry();
    // One short side is enough: with 1920 x 1040 available, a frame narrower than 1728 or lower
    // than 936 is too small.
    return frame.width() < 0.9 * available.width() || frame.height() < 0.9 * available.height();
}

} // namespace

namespace WindowConfigurator {

QPointer<QWidget> &mainWindow()
{
    // Becomes null by itself when the window is destroyed, so callers have to test it.
    static QPointer<QWidget> window;
    return window;
}

void configure(QWidget *window)
{
    if (!window)
        return;
    mainWindow() = window;
    // Six retries make seven looks, the last about 900 ms after the first.
    fitWindowToVisibleFrame(window, 6);
}

void performTitlebarDoubleClick(QWidget *window)
{
    if (!window)
        return;
    const QString action = QSettings().value(QStringLiteral("AppleActionOnDoubleClick")).toString();
    if (action == QLatin1String("None"))
        return;
    if (action == QLatin1String("Minimize")) {
        window->showMinimized();
        return;
    }
    // Also reached when the setting is absent or holds another value.
    if (window->isMaximized())
        window->showNormal();
    else
        window->showMaximized();
}

void performTitlebarDoubleClick()
{
    QWidget *window = QApplication::activeWindow();
    if (!window)
        window = mainWindow();
    performTitlebarDoubleClick(window);
}

} // namespace WindowConfigurator

void fitWindowToVisibleFrame(QWidget *window, int retries)
{
    if (!window)
        return;
    if (QScreen *screen = screenOf(window)) {
        const QRect available = screen->availableGeometry();
        if (tooSmall(window, available)) {
            // The available area is for the whole frame; the decorations stay outside the
            // client geometry.
            const QRect frame = window->frameGeometry();
            const QRect client = window->geometry();
            const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                                   frame.right() - client.right(), frame.bottom() - client.bottom());
            // setGeometry places the client area, so the frame's margins come off first: a title
            // bar of 30 pixels makes the client start 30 lower, keeping the bar on the screen.
            window->setGeometry(available.marginsRemoved(margins));
        }
    }
    if (retries < 1)
        return;
    // Every retry looks again, also after one that found nothing to do: the window manager
    // may still shrink the window once it has settled.
    QPointer<QWidget> weak(window);
    QTimer::singleShot(150, window, [weak, retries] {
        if (weak)
            fitWindowToVisibleFrame(weak, retries - 1);
    });
}

} // namespace kavrit
