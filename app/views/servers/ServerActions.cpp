/*
 * Acts on one scanned server for the chips and rows: the menu runs Open and Copy URL itself
 * through the functions above it, and hands a chosen Stop back to its caller as true.
 */
#include "app/views/servers/ServerActions.h"

#include "app/base/L10n.h"
#include "app/views/kit/OwnedMenu.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

namespace kavrit::ServerActions {

void open(const LocalServer &server)
{
    QDesktopServices::openUrl(QUrl(server.url()));
}

void copyURL(const LocalServer &server)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(QUrl(server.url()).toString());
    }
}

QString address(const LocalServer &server)
{
    return QStringLiteral("localhost:") + QString::number(server.port);
}

// The server comes by value, so opening or copying after the menu closes reads nothing of the
// view. A null choice matches no action and returns false.
bool menuChoosesStop(QWidget *anchor, const QPoint &at, LocalServer server)
{
    OwnedMenu menu(anchor);
    QAction *openAction = menu->addAction(L("servers.open"));
    QAction *copyAction = menu->addAction(L("servers.copyUrl"));
    menu->addSeparator();
    QAction *stopAction = menu->addAction(L("servers.stop"));
    stopAction->setObjectName(QStringLiteral("stopServer"));
    const QAction *chosen = menu.exec(anchor->mapToGlobal(at));
    if (chosen == openAction)
        open(server);
    else if (chosen == copyAction)
        copyURL(server);
    return chosen && chosen == stopAction;
}

} // namespace kavrit::ServerActions
