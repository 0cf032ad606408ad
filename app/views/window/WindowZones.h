#pragma once

#include "core/workspace/OverlayPages.h"
#include "core/workspace/ShellLayout.h"

#include <array>
#include <optional>

namespace kavrit {

// The arithmetic of the main window's three zones that is the window's own (the widths of
// the zones themselves come from ShellLayout). Pure, so the numbers are tested as tables.
namespace WindowZones {

inline constexpr double gutterWidth = 118;   // room for the window buttons and the rail toggle
inline constexpr double pageTopPadding = 14;
inline constexpr double toggleTop = 9;
inline constexpr double panelToggleTrailing = 8;
inline constexpr double panelToggleRoom = 34;   // the hidden panel's toggle at the top trailing corner

// A stored width above 0 is kept within the zone's limits; absent, 0 or negative gives the default.
double railWidth(std::optional<double> stored);
double panelWidth(std::optional<double> stored);

// Points kept free at the top leading corner of the centre column.
double gutter(bool railHidden);
// The rail toggle's leading inset: after the window buttons, or at the rail's trailing edge.
double sidebarToggleLeading(bool railHidden, double rail);

// What the centre column shows, in order of precedence.
enum class Centre { settings, config, quota, shipped, servers, mcp, discover, history, cost, workspace, empty };
// The full-window pages in the order they win over each other.
const std::array<OverlayPage, 9> &pageOrder();
Centre centre(const OverlaySet &pages, bool projectSelected);
bool isPage(Centre centre);

// The leading room each top bar of the centre column keeps for the window buttons and the
// rail toggle: exactly one bar, the topmost shown (the notices, the servers strip, else the
// content's own), leaves the gutter; the notices also keep clear of the hidden panel's toggle.
struct TopBars {
    double noticesLeading = 0;
    double noticesTrailing = 0;
    double servers = 0;
    double content = 0;
};
TopBars topBars(bool noticesShown, bool pageShown, bool serversShown, bool railHidden, bool panelHidden);
// The top padding of the centre column.
double contentTopPadding(bool pageShown, bool railHidden);

} // namespace WindowZones

// One side zone's width while the user drags its divider. The bounds taken at the first
// movement hold for the whole drag, whatever the layout would give for the changing width.
class ZoneDrag {
public:
    ZoneDrag(ShellZone zone, double committed) : m_zone(zone), m_committed(committed) {}

    ShellZone zone() const { return m_zone; }
    double committed() const { return m_committed; }
    const std::optional<double> &live() const { return m_live; }
    bool isDragging() const { return m_base.has_value(); }
    // The width the layout is computed from.
    double effective() const { return m_live.value_or(m_committed); }

    // `distance` is the cumulative translation (positive widens); `width` and `bounds` are
    // the zone's current layout, used only at the first movement.
    void drag(double distance, double width, const ShellWidthRange &bounds);
    // The width to store (within the zone's limits) when a live width was held; the drag
    // state is cleared either way.
    std::optional<double> end();
    // Back to the default width, which is returned for storing; a running drag is left alone.
    double reset();

private:
    struct Base {
        double width;
        ShellWidthRange bounds;
    };
    ShellZone m_zone;
    double m_committed;
    std::optional<double> m_live;
    std::optional<Base> m_base;
};

} // namespace kavrit
