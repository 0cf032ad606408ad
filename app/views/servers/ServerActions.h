#pragma once

#include "core/browser/ServerScan.h"

#include <QPoint>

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
// Open, Copy URL, a divider and the destructive Stop, as the anchor's own menu, run while
// the caller waits: Open and Copy URL are done here; true when Stop was chosen, which the
// caller asks about first. A view that goes while the menu is open takes the menu with it:
// nothing is chosen, and the caller must touch nothing of the view.
bool menuChoosesStop(QWidget *anchor, const QPoint &at, LocalServer server);
} // namespace ServerActions

} // namespace kavrit
