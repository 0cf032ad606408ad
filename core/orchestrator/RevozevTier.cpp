/*
 * Turns tiers into text and back; fromRaw tries toRaw on each entry of all(), so a new tier needs
 * both a case and a place in that list to be read back.
 */
#include "core/orchestrator/RevozevTier.h"

namespace kavrit::RevozevTiers {

const std::array<RevozevTier, 3> &all()
{
    static const std::array<RevozevTier, 3> tiers{RevozevTier::deep, RevozevTier::standard, RevozevTier::quick};
    return tiers;
}

QString toRaw(RevozevTier tier)
{
    switch (tier) {
    case RevozevTier::deep: return QStringLiteral("deep");
    case RevozevTier::standard: return QStringLiteral("standard");
    case RevozevTier::quick: return QStringLiteral("quick");
    }
    return {};
}

std::optional<RevozevTier> fromRaw(const QString &raw)
{
    for (RevozevTier tier : all()) {
        if (toRaw(tier) == raw)
            return tier;
    }
    return std::nullopt;
}

} // namespace kavrit::RevozevTiers
