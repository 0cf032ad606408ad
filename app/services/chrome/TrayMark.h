#pragma once

#include <QPixmap>

#include <optional>

namespace kavrit::TrayMark {

// The program's tray mark at `side` pixels: a circle holding a small grid of hexagons; filled
// draws the disc and cuts the hexagons out, and a count sits on a lime badge.
QPixmap draw(int side, bool filled, std::optional<int> count);

} // namespace kavrit::TrayMark
