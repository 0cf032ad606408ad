/*
 * Works out the numbers behind the window's rail, centre column and side panel, and holds one side
 * zone's width while its divider is dragged. The free functions depend on their arguments alone,
 * so the caller passes in what is hidden, shown or stored. A drag is repeated drag() calls closed
 * by one end(), whose result is the width to store.
 */
#include "app/views/window/WindowZones.h"

#include <algorithm>

namespace kavrit {
namespace WindowZones {

double railWidth(std::optional<double> stored)
{
    if (stored && *stored > 0)
        return ShellLayout::clampRail(*stored);
    return ShellLayout::railDefault;
}

double panelWidth(std::optional<double> stored)
{
    if (stored && *stored > 0)
        return ShellLayout::clampPanel(*stored);
    return ShellLayout::panelDefault;
}

double gutter(bool railHidden)
{
    return railHidden ? gutterWidth : 0;
}

double sidebarToggleLeading(bool railHidden, double rail)
{
    // With the rail shown the inset follows its width: a rail of 240 gives 196.
    return railHidden ? 78 : rail - 44;
}

const std::array<OverlayPage, 9> &pageOrder()
{
    static const std::array<OverlayPage, 9> order{OverlayPage::settings, OverlayPage::config,  OverlayPage::quota,
                                                  OverlayPage::shipped,  OverlayPage::servers, OverlayPage::mcp,
                                                  OverlayPage::discover, OverlayPage::history, OverlayPage::cost};
    return order;
}

Centre centre(const OverlaySet &pages, bool projectSelected)
{
    const auto &order = pageOrder();
    for (size_t i = 0; i < order.size(); ++i) {
        // The index is cast straight to Centre, so pageOrder() and the first nine Centre values
        // must keep the same order: index 4 is servers in both.
        if (pages.contains(order[i]))
            return Centre(i);
    }
    return projectSelected ? Centre::workspace : Centre::empty;
}

bool isPage(Centre centre)
{
    return centre != Centre::workspace && centre != Centre::empty;
}

TopBars topBars(bool noticesShown, bool pageShown, bool serversShown, bool railHidden, bool panelHidden)
{
    TopBars bars;
    const double room = gutter(railHidden);
    if (noticesShown) {
        bars.noticesLeading = room;
        bars.noticesTrailing = panelHidden ? panelToggleRoom : 0;
    } else {
        // The strip keeps it also while hidden, for the moment it comes.
        bars.servers = room;
        bars.content = !pageShown && serversShown ? 0 : room;
    }
    return bars;
}

double contentTopPadding(bool pageShown, bool railHidden)
{
    return pageShown && railHidden ? pageTopPadding : 0;
}

} // namespace WindowZones

void ZoneDrag::drag(double distance, double width, const ShellWidthRange &bounds)
{
    // The distance counts from the start of the drag, so it is added to the first width and not to
    // the live one: 200 with distances 10 and then 25 gives 225, not 235.
    if (!m_base)
        m_base = Base{width, bounds};
    m_live = std::min(std::max(m_base->width + distance, m_base->bounds.lower), m_base->bounds.upper);
}

std::optional<double> ZoneDrag::end()
{
    std::optional<double> stored;
    if (m_live) {
        // The committed width is the one last shown, while the returned one passes through the
        // zone's own clamp.
        m_committed = *m_live;
        stored = m_zone == ShellZone::rail ? ShellLayout::clampRail(*m_live) : ShellLayout::clampPanel(*m_live);
    }
    m_base.reset();
    m_live.reset();
    return stored;
}

double ZoneDrag::reset()
{
    m_committed = m_zone == ShellZone::rail ? ShellLayout::railDefault : ShellLayout::panelDefault;
    return m_committed;
}

} // namespace kavrit
