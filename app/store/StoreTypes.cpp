/*
 * Converts the trailing panel's tabs to and from text; fromRaw compares against what toRaw
 * returns, so each spelling stands in one place.
 */
#include "app/store/StoreTypes.h"

#include "core/base/WorkspaceJson.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace kavrit {

namespace ShellPanelTabs {

QString toRaw(ShellPanelTab tab)
{
    switch (tab) {
    case ShellPanelTab::files: return QStringLiteral("files");
    case ShellPanelTab::changes: return QStringLiteral("changes");
    case ShellPanelTab::review: return QStringLiteral("review");
    }
    return {};
}

std::optional<ShellPanelTab> fromRaw(const QString &raw)
{
    // A new tab must join this list too, or its text reads back as none.
    for (ShellPanelTab tab : {ShellPanelTab::files, ShellPanelTab::changes, ShellPanelTab::review})
        if (toRaw(tab) == raw)
            return tab;
    return std::nullopt;
}

} // namespace ShellPanelTabs

} // namespace kavrit
