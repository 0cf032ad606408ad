#pragma once

#include "app/base/Shortcuts.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kavrit {

// What an empty pane or an empty workspace offers to open, with the keycaps of the File
// menu item that opens the same kind of surface.
struct OpenShortcut {
    QString symbol;     // also names the action: "terminal", "bubble.left", "globe"
    QString titleKey;
    QString action;     // the row of the shortcut table
    QStringList keys;   // keycap labels, in order
};

inline std::vector<OpenShortcut> openShortcuts()
{
    const auto open = [](const char *symbol, const char *titleKey, const char *action) {
        const QString name = QString::fromLatin1(action);
        return OpenShortcut{QString::fromLatin1(symbol), QString::fromLatin1(titleKey), name,
                            Shortcuts::keycaps(name)};
    };
    return {
        open("terminal", "shell.empty.openTerminal", "action.terminal"),
        open("bubble.left", "shell.empty.openChat", "action.chat"),
        open("globe", "shell.empty.openBrowser", "action.browser"),
    };
}

} // namespace kavrit
