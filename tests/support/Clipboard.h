#pragma once

#include "tests/support/Wait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>
#include <QWindow>
#include <QtGlobal>

#include <functional>

namespace kavrit::test {

namespace clipboard_detail {
inline bool refused = false;
inline QtMessageHandler previous = nullptr;
inline void notice(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("Cannot set X11 selection owner")))
        refused = true;
    if (previous)
        previous(type, context, message);
}
} // namespace clipboard_detail

// Runs `copy` until the clipboard, read back, `holds` what the test expects. The X clipboard
// is one for every test on the shared display: another test's copy can take it between this
// copy and its reading, and the server refuses a claim made with a time older than another
// process's (Qt claims with the time of the last X event it saw, says so only in its log and
// goes on believing it owns the clipboard). Retitling the shown `window` brings a property
// event, and with it the server's time, before the next try. A copy that puts the wrong thing
// there fails at the wait's limit.
inline bool copyUntil(QWindow *window, const std::function<void()> &copy,
                      const std::function<bool(const QMimeData *)> &holds)
{
    using namespace clipboard_detail;
    previous = qInstallMessageHandler(notice);
    int tries = 0;
    const bool held = waitUntil([&] {
        refused = false;
        copy();
        if (!refused) {
            const QMimeData *data = QGuiApplication::clipboard()->mimeData();
            if (data && holds(data))
                return true;
        }
        if (window)
            window->setTitle(QStringLiteral("clipboard try %1").arg(++tries));
        return false;
    });
    qInstallMessageHandler(previous);
    return held;
}

// What the clipboard read after `copy`, tried again until it reads `expected`: compare it
// with `expected`, so that a failure shows what was there.
inline QString copiedText(QWindow *window, const std::function<void()> &copy, const QString &expected)
{
    QString read;
    copyUntil(window, copy, [&](const QMimeData *) {
        read = QGuiApplication::clipboard()->text();
        return read == expected;
    });
    return read;
}

} // namespace kavrit::test
