#pragma once

#include <vector>

namespace kavrit {

// One colour sample of the desktop picture, sRGB channels nominally 0..1.
struct RGBSample {
    double r = 0;
    double g = 0;
    double b = 0;

    bool operator==(const RGBSample &) const = default;
};

// How opaque the window must be over the desktop picture to stay readable.
struct WallpaperTier {
    double chromeAlpha = 0;
    double groundAlpha = 0;

    bool operator==(const WallpaperTier &) const = default;
};

namespace Wallpaper {

inline constexpr WallpaperTier dark{0.62, 0.42};
inline constexpr WallpaperTier medium{0.84, 0.62};
inline constexpr WallpaperTier light{0.96, 0.82};
inline constexpr WallpaperTier fallback{0.84, 0.62};   // no samples

// Mean WCAG 2.0 relative luminance; channels clamped to 0..1; 0 without samples.
double luminance(const std::vector<RGBSample> &samples);
// At most 0.15 dark, at most 0.38 medium, else light.
WallpaperTier tier(double luminance);
// The fallback tier without samples, else the tier of their mean luminance.
WallpaperTier tier(const std::vector<RGBSample> &samples);

} // namespace Wallpaper

} // namespace kavrit
