#pragma once

#include "core/browser/ServerScan.h"

#include <QPoint>

#include <functional>

class QMenu;
class QWidget;

namespace kavrit {

class ServerMonitor;

// What the chips and rows do with a server: open it in the user's default browser (not the
// integrated one), copy its address, and the context menu offering both and stop.
namespace ServerActions {
void open(const LocalServer &server);
void copyURL(const LocalServer &server);
// "localhost:<port>", no grouping of digits.
QString address(const LocalServer &server);
// Open, Copy URL, a divider and the destructive Stop, which calls `stop`.
void showMenu(QWidget *anchor, const QPoint &at, const LocalServer &server, std::function<void()> stop);
} // namespace ServerActions

} // namespace kavrit
