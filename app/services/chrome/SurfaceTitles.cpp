/*
 * Gives each surface kind its default title and its symbol name. The title shown and the test for
 * a default title both start from the same key, so a stored title is judged against the very texts
 * that defaultTitle can hand out.
 */
#include "app/services/chrome/SurfaceTitles.h"

#include "app/base/L10n.h"

namespace kavrit {

namespace {

const char *defaultTitleKey(SurfaceKind kind)
{
    switch (kind) {
    case SurfaceKind::terminal: return "shell.tab.workspace";
    case SurfaceKind::chat: return "shell.tab.chat";
    case SurfaceKind::browser: return "shell.tab.browser";
    case SurfaceKind::diff: return "shell.panel.changes";
    case SurfaceKind::file: return "shell.panel.files";
    case SurfaceKind::revozev: return "sidebar.revozev";
    case SurfaceKind::revozevTask: return "revozev.task.tab";
    case SurfaceKind::plan: return "shell.tab.plan";
    }
    // The switch has no default label, so a compiler can warn about a kind without a case; a value
    // outside the enumerators ends up here.
    return "shell.tab.workspace";
}

} // namespace

QString defaultTitle(SurfaceKind kind) { return L(defaultTitleKey(kind)); }

bool isDefaultTitle(SurfaceKind kind, const QString &title)
{
    // A title someone typed that equals the default in one language also counts as the default.
    return L10n::textsInEveryLanguage(QString::fromLatin1(defaultTitleKey(kind))).contains(title);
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
