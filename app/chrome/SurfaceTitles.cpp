/*
 * Maps a surface kind to its localized title and to its symbol name, through two separate switches
 * that have to be extended together when a kind is added.
 */
#include "app/chrome/SurfaceTitles.h"

#include "app/base/L10n.h"

namespace kavrit {

QString defaultTitle(SurfaceKind kind)
{
    // There is no default case, so a compiler with switch warnings enabled can point out an
    // enumerator that has no title.
    switch (kind) {
    case SurfaceKind::terminal: return L("shell.tab.workspace");
    case SurfaceKind::chat: return L("shell.tab.chat");
    case SurfaceKind::browser: return L("shell.tab.browser");
    case SurfaceKind::diff: return L("shell.panel.changes");
    case SurfaceKind::file: return L("shell.panel.files");
    case SurfaceKind::revozev: return L("sidebar.revozev");
    case SurfaceKind::revozevTask: return L("revozev.task.tab");
    case SurfaceKind::plan: return L("shell.tab.plan");
    }
    // Reached just for a value outside the enumerators, which then gets the terminal's title;
    // surfaceSymbol() falls back to the terminal in the same way.
    return L("shell.tab.workspace");
}

QString surfaceSymbol(SurfaceKind kind)
{
    switch (kind) {
    case SurfaceKind::terminal: return QStringLiteral("terminal");
    case SurfaceKind::chat: return QStringLiteral("bubble.left");
    case SurfaceKind::browser: return QStringLiteral("globe");
    case SurfaceKind::diff: return QStringLiteral("arrow.triangle.branch");
    case SurfaceKind::file: return QStringLiteral("doc.text");
    case SurfaceKind::revozev: return QStringLiteral("wand.and.stars");
    case SurfaceKind::revozevTask: return QStringLiteral("square.text.square");
    case SurfaceKind::plan: return QStringLiteral("list.bullet.rectangle");
    }
    return QStringLiteral("terminal");
}

} // namespace kavrit
