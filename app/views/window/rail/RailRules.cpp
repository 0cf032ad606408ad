/*
 * Holds the rail's rules as plain functions without shared state: session status to row state,
 * urgency, pane order, drag texts and the place of a status word. The rail's widgets feed them
 * store data and measured widths and draw what comes back.
 */
#include "app/views/window/rail/RailRules.h"

#include <algorithm>

namespace kavrit {

int toRaw(RailPaneState state)
{
    return static_cast<int>(state);
}

std::optional<RailPaneState> railPaneStateFromRaw(int raw)
{
    // The bounds are the enum's first and last raw values, so -1 and 4 give nothing. A further
    // state needs a wider bound here.
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<RailPaneState>(raw);
}

RailPaneState railPaneState(const std::optional<SessionStatus> &status)
{
    if (!status)
        return RailPaneState::neutral;
    switch (status->value) {
    case SessionStatus::Case::ready: return RailPaneState::neutral;
    case SessionStatus::Case::working: return RailPaneState::working;
    case SessionStatus::Case::waiting:
    case SessionStatus::Case::failed: return RailPaneState::attention;
    case SessionStatus::Case::idle:
    case SessionStatus::Case::done: return RailPaneState::completed;
    }
    return RailPaneState::neutral;
}

int statusUrgency(const SessionStatus &status)
{
    switch (status.value) {
    case SessionStatus::Case::failed: return 4;
    case SessionStatus::Case::waiting: return 3;
    case SessionStatus::Case::working: return 2;
    case SessionStatus::Case::idle:
    case SessionStatus::Case::done: return 1;
    case SessionStatus::Case::ready: return 0;
    }
    return 0;
}

std::optional<SessionStatus> mostUrgentStatus(const std::vector<std::optional<SessionStatus>> &statuses)
{
    std::optional<SessionStatus> best;
    for (const auto &status : statuses) {
        // The strict comparison keeps the earlier of two equals: for waiting, failed, failed the
        // first failed wins. Panes without a session are passed over.
        if (status && (!best || statusUrgency(*status) > statusUrgency(*best)))
            best = status;
    }
    return best;
}

std::vector<RailPaneItem> sortedPaneItems(std::vector<RailPaneItem> items)
{
    // For working at 0, attention at 1 and working at 2 the order becomes 1, 0, 2.
    std::stable_sort(items.begin(), items.end(), [](const RailPaneItem &a, const RailPaneItem &b) {
        if (a.state != b.state)
            return toRaw(a.state) < toRaw(b.state);
        return a.originalIndex < b.originalIndex;
    });
    return items;
}

namespace {

QString canonical(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parsePrefixed(const QString &text, QLatin1StringView prefix)
{
    if (!text.startsWith(prefix))
        return std::nullopt;
    const QString rest = text.mid(prefix.size());
    // Exactly the canonical form: 36 characters, no braces, nothing around it.
    if (rest.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(rest);
    // A null id covers both text that does not parse and the all-zero UUID; neither is accepted as
    // a payload.
    if (id.isNull())
        return std::nullopt;
    return id;
}

} // namespace

QString projectDragPayload(const QUuid &id)
{
    return QStringLiteral("project:") + canonical(id);
}

QString surfaceDragPayload(const QUuid &id)
{
    return QStringLiteral("surface:") + canonical(id);
}

std::optional<QUuid> projectFromDragPayload(const QString &text)
{
    return parsePrefixed(text, QLatin1StringView("project:"));
}

std::optional<QUuid> surfaceFromDragPayload(const QString &text)
{
    return parsePrefixed(text, QLatin1StringView("surface:"));
}

RailWordPlace railWordPlace(int titleWidth, int wordWidth, int room, bool chat)
{
    if (wordWidth <= 0)
        return RailWordPlace::none;
    // With a room of 100 and a word of 30, a title of up to 66 pixels leaves the word beside it.
    // At 67 a chat's word drops below and another row shows none.
    if (room - wordWidth - kRailWordGap >= titleWidth)
        return RailWordPlace::beside;
    return chat ? RailWordPlace::below : RailWordPlace::none;
}

} // namespace kavrit
