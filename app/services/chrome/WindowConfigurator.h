#pragma once

#include <QPointer>
#include <QWidget>

namespace kavrit {

// Configures the main window once and remembers it for the code that must find it later
// (bringing it forward on activation, the self-test).
namespace WindowConfigurator {

// The window last configured; null before the first and after that window has gone.
QPointer<QWidget> &mainWindow();

// Makes `window` the main window and fits it to its screen, retrying while it settles.
void configure(QWidget *window);

// The title-bar double-click action on `window` by the "AppleActionOnDoubleClick" setting:
// "Minimize" minimises, "None" does nothing, anything else or nothing zooms (maximises or
// restores). Our own top strips call it from their double clicks.
void performTitlebarDoubleClick(QWidget *window);
// The same on the active window, else the main window; nothing when there is neither.
void performTitlebarDoubleClick();

} // namespace WindowConfigurator

// When the window is narrower or lower than 0.9 of its screen's available area (the primary
// screen when it has none), sets it to that area. With retries left it looks again 150 ms
// later, as long as the window still exists.
void fitWindowToVisibleFrame(QWidget *window, int retries);

} // namespace kavrit
