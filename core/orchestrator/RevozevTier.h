#pragma once

#include <QString>

#include <array>
#include <optional>

namespace kavrit {

// How hard a block is: it picks the worker and its model, keys the statistics and weighs the
// critical chain. The order is the order of the list of all tiers.
enum class RevozevTier { deep, standard, quick };

namespace RevozevTiers {
const std::array<RevozevTier, 3> &all();
QString toRaw(RevozevTier tier);
std::optional<RevozevTier> fromRaw(const QString &raw); // exact, case-sensitive
} // namespace RevozevTiers

} // namespace kavrit
