#pragma once

#include "tests/support/Wait.h"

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

// Runs `copy` until the X server lets this process hold the clipboard. Qt claims it with the
// time of the last X event it saw, and on a display shared with tests running at once the
// server refuses a claim older than another process's; Qt only says so in its log (it goes on
// believing it owns the clipboard). Retitling the shown `window` brings a property event, and
// with it the server's time, before the next try.
inline bool copyHoldingClipboard(QWindow *window, const std::function<void()> &copy)
{
    using namespace clipboard_detail;
    previous = qInstallMessageHandler(notice);
    int tries = 0;
    const bool held = waitUntil([&] {
        refused = false;
        copy();
        if (!refused)
            return true;
        if (window)
            window->setTitle(QStringLiteral("clipboard try %1").arg(++tries));
        return false;
    });
    qInstallMessageHandler(previous);
    return held;
}

} // namespace kavrit::test
