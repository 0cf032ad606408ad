/*
 * Sizes the main window's rail, panel and centre, decides when a side zone folds or comes back,
 * and ranks status levels. The sizing chain in zones() goes from panel bounds to panel, then rail
 * bounds to rail, and the centre takes the remainder. collapse() and toggle() take the current
 * flags and return a changed copy. Nothing here keeps mutable state, so window width, stored
 * widths and flags all arrive as arguments.
 */
#include "core/workspace/ShellLayout.h"

#include <algorithm>

namespace kavrit {

namespace ShellLayout {

namespace {

// Lowered to the upper bound first, then raised, so the lower bound wins.
double lowerThenRaise(double value, double lower, double upper)
{
    return std::max(std::min(value, upper), lower);
}

} // namespace

double clampRail(double width)
{
    return std::min(std::max(width, railMin), railMax);
}

double clampPanel(double width)
{
    return std::min(std::max(width, panelMin), panelMax);
}

double panelCap(double windowWidth)
{
    return windowWidth >= panelFreeWidth ? panelMax : panelDefault;
}

double maxRail(double windowWidth, double panelWidth)
{
    return lowerThenRaise(windowWidth - panelWidth - centerMin, railMin, railMax);
}

double maxPanel(double windowWidth, double railWidth)
{
    return lowerThenRaise(windowWidth - railWidth - centerMin, panelMin, panelMax);
}

ShellWidthRange railBounds(double windowWidth, double panelWidth)
{
    return {railMin, maxRail(windowWidth, panelWidth)};
}

ShellWidthRange panelBounds(double windowWidth, double railWidth)
{
    return {panelMin, std::min(maxPanel(windowWidth, railWidth), panelCap(windowWidth))};
}

double fit(double value, const ShellWidthRange &in)
{
    return std::min(std::max(value, in.lower), in.upper);
}

ShellZones zones(double windowWidth, bool railHidden, bool panelHidden, double storedRail, double storedPanel)
{
    ShellZones result;
    // For a window of 1100 with 248 and 400 stored, the room is 1100 - 248 - 520 = 332 but
    // panelCap() allows 320, so the panel gets 320. The rail may then reach 1100 - 320 - 520 = 260
    // and keeps its 248, leaving 532 for the centre.
    result.panelBounds = panelBounds(windowWidth, railHidden ? 0 : storedRail);
    result.panel = panelHidden ? 0 : fit(storedPanel, result.panelBounds);
    result.railBounds = railBounds(windowWidth, result.panel);
    result.rail = railHidden ? 0 : fit(storedRail, result.railBounds);
    result.center = windowWidth - result.rail - result.panel;
    return result;
}

ShellCollapse collapse(double windowWidth, const ShellCollapse &current)
{
    ShellCollapse next = current;
    // A folded zone needs 40 more to unfold: the rail folds below 860 and returns at 900, so
    // resizing around one width doesn't make it flicker.
    next.railAuto = windowWidth < railThreshold + (current.railAuto ? hysteresis : 0);
    next.panelAuto = windowWidth < panelThreshold + (current.panelAuto ? hysteresis : 0);
    return next;
}

ShellCollapse toggle(ShellZone zone, const ShellCollapse &in, double windowWidth)
{
    ShellCollapse next = in;
    const bool rail = zone == ShellZone::rail;
    bool &automatic = rail ? next.railAuto : next.panelAuto;
    bool &manual = rail ? next.railManual : next.panelManual;
    if (!automatic && !manual) {
        manual = true;
        return next;
    }
    const double threshold = (rail ? railThreshold : panelThreshold) + (automatic ? hysteresis : 0);
    // Both flags are cleared together, since either one alone keeps the zone hidden. In a narrower
    // window the flags come back unchanged.
    if (windowWidth >= threshold) {
        automatic = false;
        manual = false;
    }
    return next;
}

} // namespace ShellLayout

namespace ShellStatus {

const std::array<Level, 5> &all()
{
    static const std::array<Level, 5> levels{Level::ready, Level::done, Level::working, Level::waiting,
                                             Level::failed};
    return levels;
}

int toRaw(Level level)
{
    return static_cast<int>(level);
}

std::optional<Level> fromRaw(int raw)
{
    if (raw < 0 || raw > 4)
        return std::nullopt;
    return static_cast<Level>(raw);
}

std::optional<Level> aggregate(const std::vector<Level> &levels)
{
    if (levels.empty())
        return std::nullopt;
    return *std::max_element(levels.begin(), levels.end());
}

} // namespace ShellStatus

} // namespace kavrit
