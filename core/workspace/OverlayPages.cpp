/*
 * Decides which pages count as full-window overlays, names the feature key of a page, and edits
 * sets of open pages held as one bit per page. The set operations work on values: with and
 * withoutOverlays change a copy and return it, so the caller has to store the result.
 * withoutOverlays asks isOverlay about each page in turn, and anyOverlay in the header compares
 * the set with that result.
 */
#include "core/workspace/OverlayPages.h"

namespace kavrit {

namespace OverlayPages {

std::optional<QString> featureKey(OverlayPage page)
{
    // Some keys differ from the enumerator: welcome gives "tour", discover gives "radar" and quota
    // gives "quotas".
    switch (page) {
    case OverlayPage::launcher: return QStringLiteral("launcher");
    case OverlayPage::palette: return QStringLiteral("palette");
    case OverlayPage::welcome: return QStringLiteral("tour");
    case OverlayPage::discover: return QStringLiteral("radar");
    case OverlayPage::config: return QStringLiteral("config");
    case OverlayPage::settings: return QStringLiteral("settings");
    case OverlayPage::quota: return QStringLiteral("quotas");
    case OverlayPage::servers: return QStringLiteral("servers");
    case OverlayPage::mcp: return QStringLiteral("mcp");
    case OverlayPage::shipped: return QStringLiteral("shipped");
    case OverlayPage::history: return QStringLiteral("history");
    case OverlayPage::cost: return QStringLiteral("cost");
    case OverlayPage::quitConfirmation: break;
    }
    return std::nullopt;
}

bool isOverlay(OverlayPage page)
{
    switch (page) {
    case OverlayPage::discover:
    case OverlayPage::config:
    case OverlayPage::settings:
    case OverlayPage::quota:
    case OverlayPage::servers:
    case OverlayPage::mcp:
    case OverlayPage::shipped:
    case OverlayPage::history:
    case OverlayPage::cost: return true;
    case OverlayPage::launcher:
    case OverlayPage::palette:
    case OverlayPage::welcome:
    case OverlayPage::quitConfirmation: break;
    }
    return false;
}

} // namespace OverlayPages

OverlaySet OverlaySet::with(OverlayPage page, bool shown) const
{
    OverlaySet result = *this;
    if (shown)
        result.m_bits |= bit(page);
    else
        result.m_bits &= ~bit(page);
    return result;
}

OverlaySet OverlaySet::withoutOverlays() const
{
    OverlaySet result = *this;
    // quitConfirmation has to stay the last enumerator: a page added after it would not be reached
    // here and would stay in the set.
    for (int p = 0; p <= int(OverlayPage::quitConfirmation); ++p)
        if (OverlayPages::isOverlay(OverlayPage(p)))
            result = result.with(OverlayPage(p), false);
    return result;
}

} // namespace kavrit
