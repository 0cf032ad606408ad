/*
 * Gives quota windows their text ids and merges both providers' windows into one list of live
 * ones. The raw names form the id, so changing one changes the ids built from it: a model window
 * reads "claude.weeklyModel.Opus".
 */
#include "core/usage/QuotaWindow.h"

#include <algorithm>

namespace kavrit {

QString QuotaWindow::id() const
{
    QString text = QuotaWindows::toRaw(provider) + u'.' + QuotaWindows::toRaw(kind);
    if (modelName)
        text += u'.' + *modelName;
    return text;
}

namespace QuotaWindows {

QString toRaw(QuotaWindow::Provider provider)
{
    return provider == QuotaWindow::Provider::claude ? QStringLiteral("claude") : QStringLiteral("codex");
}

QString toRaw(QuotaWindow::Kind kind)
{
    switch (kind) {
    case QuotaWindow::Kind::session: return QStringLiteral("session");
    case QuotaWindow::Kind::weekly: return QStringLiteral("weekly");
    case QuotaWindow::Kind::weeklyOpus: return QStringLiteral("weeklyOpus");
    case QuotaWindow::Kind::weeklySonnet: return QStringLiteral("weeklySonnet");
    case QuotaWindow::Kind::weeklyModel: return QStringLiteral("weeklyModel");
    }
    // Reached only by a value outside the enum. Without a default branch, compilers that check
    // enum switches can report a kind that has no name yet.
    return {};
}

std::vector<QuotaWindow> live(const std::vector<QuotaWindow> &claude, const std::vector<QuotaWindow> &codex,
                              const QDateTime &now)
{
    std::vector<QuotaWindow> out;
    for (const auto *list : {&claude, &codex})
        for (const QuotaWindow &window : *list)
            if (!window.resetsAt || *window.resetsAt >= now)
                out.push_back(window);
    // Stable, so on equal percents Claude stays before Codex.
    std::stable_sort(out.begin(), out.end(),
                     [](const QuotaWindow &a, const QuotaWindow &b) { return a.percent > b.percent; });
    return out;
}

} // namespace QuotaWindows
} // namespace kavrit
