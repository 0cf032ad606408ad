#include "app/views/servers/ServerActions.h"

#include "app/base/L10n.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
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

void showMenu(QWidget *anchor, const QPoint &at, const LocalServer &server, std::function<void()> stop)
{
    auto *menu = new QMenu(anchor);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(L("servers.open"), [server] { open(server); });
    menu->addAction(L("servers.copyUrl"), [server] { copyURL(server); });
    menu->addSeparator();
    QAction *stopAction = menu->addAction(L("servers.stop"), std::move(stop));
    stopAction->setObjectName(QStringLiteral("stopServer"));
    menu->popup(anchor->mapToGlobal(at));
}

} // namespace kavrit::ServerActions
