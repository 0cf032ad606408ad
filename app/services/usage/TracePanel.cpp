/*
 * Reduces a session's tool events to a fixed snapshot, and maps categories, durations and counts
 * to the icons, colours and texts that show them. The constructor does all the reduction once: it
 * cuts the lists to their limits but keeps the full numbers of alerts and events beside them, so a
 * view can tell how many were left out. traceBadges() builds on the category helpers and
 * translates at the time of the call, so badges must be made again after a language change.
 */
#include "app/services/usage/TracePanel.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"

#include <cmath>

namespace kavrit {

namespace P = ThemePalette;

// In the initialisers `awaiting` and `live` name the parameters, so summarize() does not read the
// members of the same name, which are initialised after `summary`.
TracePanel::TracePanel(const std::vector<ToolEvent> &events, const std::optional<QString> &relativeTo,
                       const QSet<QString> &awaiting, bool live)
    : summary(ToolTrace::summarize(events, topToolCount, awaiting, live)),
      files(ToolTrace::filesTouched(events, relativeTo)),
      totalEvents(static_cast<int>(events.size())),
      awaiting(awaiting),
      live(live)
{
    if (files.size() > maxFiles)
        files.resize(maxFiles);
    const std::vector<ToolEvent> sensitive = ToolTrace::sensitiveTouches(events);
    alertCount = static_cast<int>(sensitive.size());
    // Ids are taken from the full list, before the cut below, so a timeline row is flagged even
    // when its call is not among the alerts shown.
    for (const ToolEvent &e : sensitive)
        alertIDs.insert(e.id);
    // With 9 sensitive calls alertCount is 9 and 6 are kept; with 2, both are.
    alerts.assign(sensitive.begin(), sensitive.begin() + std::min<std::ptrdiff_t>(maxAlerts, alertCount));
    const std::vector<ToolEvent> recent = ToolTrace::recent(events, maxTimeline);
    timeline.assign(recent.rbegin(), recent.rend());
}

QString traceCategoryIcon(ToolCategory category)
{
    switch (category) {
    case ToolCategory::read: return QStringLiteral("doc.text");
    case ToolCategory::edit: return QStringLiteral("pencil");
    case ToolCategory::write: return QStringLiteral("square.and.pencil");
    case ToolCategory::execute: return QStringLiteral("terminal");
    case ToolCategory::search: return QStringLiteral("magnifyingglass");
    case ToolCategory::web: return QStringLiteral("globe");
    case ToolCategory::task: return QStringLiteral("person.2");
    case ToolCategory::todo: return QStringLiteral("checklist");
    case ToolCategory::other: break;
    }
    return QStringLiteral("wrench.and.screwdriver");
}

QColor traceCategoryTint(ToolCategory category)
{
    switch (category) {
    case ToolCategory::edit:
    case ToolCategory::write: return P::amber();
    case ToolCategory::execute:
    case ToolCategory::web: return P::blue();
    case ToolCategory::task: return P::accent();
    default: return P::textSecondary();
    }
}

QString traceCategoryLabel(ToolCategory category)
{
    return L10n::shared().text(QStringLiteral("trace.category.") + ToolCategories::toRaw(category));
}

QString traceDurationText(double seconds)
{
    // Must come first: std::llround has no defined result for NaN or infinity.
    if (!std::isfinite(seconds) || seconds < 0)
        return {};
    if (seconds < 1)
        return QString::number(std::llround(seconds * 1000)) + QStringLiteral(" ms");
    if (seconds < 60)
        return QString::number(std::llround(seconds)) + QStringLiteral(" s");
    // Rounded before the split so the seconds stay below 60: 119.6 becomes 120 and reads "2 min 0
    // s", not "1 min 60 s".
    const double rounded = std::round(seconds);
    // Past the 64-bit range the whole number of seconds stays a double; its minutes still show.
    if (rounded < 9.0e18) {
        const qint64 n = static_cast<qint64>(rounded);
        return QStringLiteral("%1 min %2 s").arg(n / 60).arg(n % 60);
    }
    return QStringLiteral("%1 min %2 s")
        .arg(QString::number(std::floor(rounded / 60), 'f', 0), QString::number(std::fmod(rounded, 60), 'f', 0));
}

std::vector<TraceBadgeSpec> traceBadges(const TraceSummary &summary)
{
    std::vector<TraceBadgeSpec> badges;
    for (ToolCategory c : ToolCategories::allCases()) {
        const int n = summary.count(c);
        if (n >= 1)
            badges.push_back({ToolCategories::toRaw(c), traceCategoryIcon(c), traceCategoryTint(c),
                              QString::number(n) + u' ' + traceCategoryLabel(c)});
    }
    struct Extra {
        const char *key;
        const char *icon;
        QColor tint;
        const char *text;
        int count;
    };
    // Built on each call, since the counts belong to this summary. `text` holds a translation key,
    // looked up only for the badges that are shown.
    const Extra extras[] = {
        {"failures", "xmark.octagon.fill", P::red(), "trace.summary.failures", summary.failures},
        {"denied", "hand.raised.fill", P::textSecondary(), "trace.summary.denied", summary.denied},
        {"refused", "lock.shield", P::textSecondary(), "trace.summary.refused", summary.refused},
        {"waiting", "clock", P::amber(), "trace.summary.waiting", summary.waiting},
        {"stopped", "stop.fill", P::textSecondary(), "trace.summary.stopped", summary.stopped},
        {"running", "hourglass", P::blue(), "trace.summary.running", summary.running},
        {"subagents", "person.2.fill", P::accent(), "trace.summary.subagents", summary.subagents},
        {"files", "folder", P::textSecondary(), "trace.summary.files", summary.distinctFiles},
    };
    for (const Extra &x : extras)
        if (x.count >= 1)
            badges.push_back({QString::fromLatin1(x.key), QString::fromLatin1(x.icon), x.tint,
                              L10n::format(L(x.text), {x.count})});
    return badges;
}

} // namespace kavrit
