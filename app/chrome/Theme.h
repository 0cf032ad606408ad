#pragma once

#include "core/shell/HexColor.h"
#include "core/shell/SessionModels.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <array>
#include <optional>

namespace kavrit {

// Six upper-case hex digits without a number sign, as the colour picker stores them.
QString hexString(const QColor &color);

namespace ThemePalette {
QColor neutral();  // sRGB (0.58, 0.60, 0.65)
QColor accent();   // sRGB (0.82, 0.996, 0.09)
// The ten project colours in order.
const std::array<QColor, 10> &projectPalette();
} // namespace ThemePalette

QColor toColor(const Rgb &rgb);
// The project's colour: its custom colour when it parses, else its palette entry.
QColor projectColor(const Project &project);

namespace SessionKinds {
QColor tint(SessionKind kind);
} // namespace SessionKinds

// The terminal font of a point size, of the family in the "terminal.font" setting
// ("system" means the system's fixed-width font).
QFont terminalFont(double pointSize);

} // namespace kavrit
