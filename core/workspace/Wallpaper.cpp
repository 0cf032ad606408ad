/*
 * Averages the luminance of colour samples from the desktop picture and picks the window's opacity
 * tier from it by two thresholds.
 */
#include "core/workspace/Wallpaper.h"

#include <cmath>

namespace kavrit::Wallpaper {

namespace {

double linear(double channel)
{
    // NaN counts as 0 along with everything not above 0.
    const double c = !(channel > 0) ? 0.0 : (channel > 1 ? 1.0 : channel);
    // Undoes the sRGB curve so that the average is taken over light, not encoded values: 0.5
    // becomes about 0.214.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

double luminance(const std::vector<RGBSample> &samples)
{
    if (samples.empty())
        return 0;
    double sum = 0;
    for (const RGBSample &sample : samples)
        sum += 0.2126 * linear(sample.r) + 0.7152 * linear(sample.g) + 0.0722 * linear(sample.b);
    return sum / static_cast<double>(samples.size());
}

WallpaperTier tier(double luminance)
{
    if (luminance <= 0.15)
        return dark;
    if (luminance <= 0.38)
        return medium;
    return light;
}

WallpaperTier tier(const std::vector<RGBSample> &samples)
{
    // Without this check, the luminance of 0 for no samples would select dark.
    if (samples.empty())
        return fallback;
    return tier(luminance(samples));
}

} // namespace kavrit::Wallpaper
