#include "app/chrome/SurfaceTitles.h"

#include "app/base/L10n.h"

namespace kavrit {

QString defaultTitle(SurfaceKind kind)
{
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
    return L("shell.tab.workspace");
}

} // namespace kavrit
