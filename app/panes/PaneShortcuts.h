#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace kavrit {

// What an empty pane or an empty workspace offers to open, with the keys the File menu binds
// to each (Command is Ctrl+Shift here, Shift+Command is Ctrl+Alt).
struct OpenShortcut {
    QString symbol;     // also names the action: "terminal", "bubble.left", "globe"
    QString titleKey;
    QStringList keys;   // keycap labels, in order
};

inline std::vector<OpenShortcut> openShortcuts()
{
    const QString ctrl = QStringLiteral("Ctrl");
    return {
        {QStringLiteral("terminal"), QStringLiteral("shell.empty.openTerminal"),
         {ctrl, QStringLiteral("⇧"), QStringLiteral("T")}},
        {QStringLiteral("bubble.left"), QStringLiteral("shell.empty.openChat"),
         {ctrl, QStringLiteral("Alt"), QStringLiteral("T")}},
        {QStringLiteral("globe"), QStringLiteral("shell.empty.openBrowser"),
         {ctrl, QStringLiteral("Alt"), QStringLiteral("B")}},
    };
}

} // namespace kavrit
