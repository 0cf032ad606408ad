#pragma once

#include "core/usage/QuotaWindow.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace kavrit {

// The colour a quota window is shown in; the views map it to the theme.
enum class QuotaTint { neutral, amber, red };

// The rules behind the rail's quota row: which windows get a gauge, how a percent is
// written, and which colour a window takes.
namespace QuotaRules {

constexpr size_t maxShownWindows = 3;

// The first three of the live windows (already highest percent first), all when fewer.
std::vector<QuotaWindow> shownWindows(const std::vector<QuotaWindow> &liveWindows);

// Among the windows whose reset time has not passed, the one with the highest percent; the
// first of equals. None when there is none.
std::optional<QuotaWindow> topLiveWindow(const std::vector<QuotaWindow> &windows, const QDateTime &now);

// Percent rounded half away from zero, then "%": 87.5 -> "88%". A percent that is not finite
// or does not fit reads "–%".
QString percentText(double percent);

// A window already reset is neutral whatever its percent; else red from 90, amber from 75.
QuotaTint tint(const QuotaWindow &window, const QDateTime &now);

// The fraction of a gauge bar: percent / 100 within 0...1, 0 for a percent that is no number.
double gaugeFraction(double percent);

struct QuotaHeadline {
    QString label;
    QuotaTint tint = QuotaTint::neutral;
    bool operator==(const QuotaHeadline &) const = default;
};
std::optional<QuotaHeadline> headline(const std::vector<QuotaWindow> &windows, const QDateTime &now);

} // namespace QuotaRules
} // namespace kavrit
