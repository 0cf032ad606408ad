#pragma once

#include "core/usage/QuotaWindow.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace kavrit {

// The one warning the chat composer shows above its field, if any.
struct ComposerWarning {
    enum class Kind { quotaExhausted, quotaCritical, quotaWarning, costCeiling, none, agentNotConnected };

    Kind kind = Kind::none;
    std::optional<QuotaWindow> window;   // the quota cases
    double spent = 0;                    // costCeiling
    double ceiling = 0;

    bool operator==(const ComposerWarning &) const = default;
};

namespace ChatComposer {
constexpr double warningThreshold = 75.0;
constexpr double criticalThreshold = 90.0;

// The running window of the provider that matters for the model, busiest first.
std::optional<QuotaWindow> relevantWindow(const std::vector<QuotaWindow> &windows,
                                          const std::optional<QuotaWindow::Provider> &provider,
                                          const std::optional<QString> &model, const QDateTime &now);

ComposerWarning warning(const std::vector<QuotaWindow> &windows, const std::optional<QuotaWindow::Provider> &provider,
                        const std::optional<QString> &model, bool connected, double spent,
                        const std::optional<double> &ceiling, const QDateTime &now);
} // namespace ChatComposer

} // namespace kavrit
