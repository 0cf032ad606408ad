/*
 * Sends one asynchronous call to the file manager over the session bus, and opens a folder through
 * QDesktopServices instead when the bus is not connected or the call ends in an error. The two
 * public functions differ only in the method they call and the folder they fall back to.
 */
#include "app/platform/FileReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace kavrit {
namespace {

// No reply within this time finishes the watcher with an error, which opens the fallback folder.
constexpr int replyTimeoutMs = 2000;

void callFileManager(const QString &method, const QString &path, const QString &fallbackFolder)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"), method);
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(fallbackFolder));
        return;
    }
    // The watcher has no parent and outlives this function, so its finished handler must delete
    // it, after a reply and an error alike.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, replyTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, fallbackFolder] {
        if (watcher->isError())
            QDesktopServices::openUrl(QUrl::fromLocalFile(fallbackFolder));
        watcher->deleteLater();
    });
}

} // namespace

void revealFileInFileManager(const QString &filePath)
{
    callFileManager(QStringLiteral("ShowItems"), filePath, QFileInfo(filePath).absolutePath());
}

void revealFolderInFileManager(const QString &folder)
{
    callFileManager(QStringLiteral("ShowFolders"), folder, folder);
}

} // namespace kavrit
