#pragma once

#include <array>
#include <optional>
#include <vector>

namespace kavrit {

// Which side zone of the main window an action concerns.
enum class ShellZone { rail, panel };

// Why the side zones are hidden: folded by the window width (auto) or hidden by the user.
struct ShellCollapse {
    bool railAuto = false;
    bool panelAuto = false;
    bool railManual = false;
    bool panelManual = false;

    bool railHidden() const { return railAuto || railManual; }
    bool panelHidden() const { return panelAuto || panelManual; }

    bool operator==(const ShellCollapse &) const = default;
};

// A closed range of widths.
struct ShellWidthRange {
    double lower = 0;
    double upper = 0;

    bool operator==(const ShellWidthRange &) const = default;
};

// The main window laid out: side widths (0 when hidden), how far each may be dragged, the centre.
struct ShellZones {
    double rail = 0;
    double panel = 0;
    ShellWidthRange railBounds;
    ShellWidthRange panelBounds;
    double center = 0;

    bool operator==(const ShellZones &) const = default;
};

// Widths of the rail, centre and context panel, in points.
namespace ShellLayout {

inline constexpr double railDefault = 248;
inline constexpr double railMin = 216;
inline constexpr double railMax = 360;
inline constexpr double panelDefault = 320;
inline constexpr double panelMin = 272;
inline constexpr double panelMax = 480;
inline constexpr double centerMin = 520;
inline constexpr double hysteresis = 40;
inline constexpr double railThreshold = 860;
inline constexpr double panelThreshold = 1080;
inline constexpr double panelFreeWidth = 1240;

double clampRail(double width);
double clampPanel(double width);
double panelCap(double windowWidth);
// The lower bounds win over the centre's minimum when the window is too narrow.
double maxRail(double windowWidth, double panelWidth);
double maxPanel(double windowWidth, double railWidth);
ShellWidthRange railBounds(double windowWidth, double panelWidth);
ShellWidthRange panelBounds(double windowWidth, double railWidth);
// Raised to the lower bound, then lowered to the upper one.
double fit(double value, const ShellWidthRange &in);
// The panel is sized first against the stored rail width, the rail takes what is left.
ShellZones zones(double windowWidth, bool railHidden, bool panelHidden, double storedRail, double storedPanel);
// Fresh automatic flags with hysteresis; the manual flags are kept.
ShellCollapse collapse(double windowWidth, const ShellCollapse &current);
// The user shows or hides a zone; a hidden zone comes back only when the window is wide enough.
ShellCollapse toggle(ShellZone zone, const ShellCollapse &in, double windowWidth);

} // namespace ShellLayout

// Design tokens of the window chrome, in points.
namespace ShellType {
inline constexpr double micro = 9.5;
inline constexpr double data = 10.5;
inline constexpr double caption = 11;
inline constexpr double body = 12.5;
inline constexpr double strong = 13;
inline constexpr double title = 15;
inline constexpr double display = 20;
inline constexpr double reading = 14;
inline constexpr double readingLeading = 5;   // extra line spacing of reading text
inline constexpr std::array<double, 7> all{micro, data, caption, body, strong, title, display};
} // namespace ShellType

namespace ShellSpace {
inline constexpr double xxs = 2;
inline constexpr double xs = 4;
inline constexpr double s = 6;
inline constexpr double m = 8;
inline constexpr double l = 12;
inline constexpr double xl = 16;
inline constexpr double xxl = 24;
inline constexpr double xxxl = 32;
inline constexpr double huge = 48;
inline constexpr std::array<double, 9> all{xxs, xs, s, m, l, xl, xxl, xxxl, huge};
} // namespace ShellSpace

namespace ShellRadius {
inline constexpr double chip = 4;
inline constexpr double row = 6;
inline constexpr double panel = 8;
inline constexpr double sheet = 12;
} // namespace ShellRadius

namespace ShellRowHeight {
inline constexpr double railAction = 28;
inline constexpr double railProject = 30;
inline constexpr double railSurface = 26;
inline constexpr double account = 40;
inline constexpr double brand = 46;
inline constexpr double tree = 24;
inline constexpr double sectionHeader = 26;
inline constexpr double toolbar = 28;
inline constexpr double panelTabBar = 32;
inline constexpr double surfaceTab = 32;
inline constexpr double preset = 24;
inline constexpr double presetBar = 28;
inline constexpr double paneChrome = 28;
inline constexpr double menu = 26;
} // namespace ShellRowHeight

// Status levels ordered by urgency; enum order is the raw value order, so < compares urgency.
namespace ShellStatus {
enum class Level { ready = 0, done = 1, working = 2, waiting = 3, failed = 4 };
const std::array<Level, 5> &all();
int toRaw(Level level);
std::optional<Level> fromRaw(int raw);   // 0..4 only
// The most urgent level; none for an empty list.
std::optional<Level> aggregate(const std::vector<Level> &levels);
} // namespace ShellStatus

} // namespace kavrit
