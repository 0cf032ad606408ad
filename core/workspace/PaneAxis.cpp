/*
 * Converts split axes to and from the text that PaneNode's JSON stores. toRaw and fromRaw have to
 * change together, since paneNodeFromJson rejects a split whose axis text is not matched.
 */
#include "core/workspace/PaneAxis.h"

namespace kavrit::PaneAxes {

const std::array<PaneAxis, 2> &all()
{
    static const std::array<PaneAxis, 2> axes{PaneAxis::horizontal, PaneAxis::vertical};
    return axes;
}

QString toRaw(PaneAxis axis)
{
    return axis == PaneAxis::horizontal ? QStringLiteral("horizontal") : QStringLiteral("vertical");
}

std::optional<PaneAxis> fromRaw(const QString &raw)
{
    if (raw == u"horizontal")
        return PaneAxis::horizontal;
    if (raw == u"vertical")
        return PaneAxis::vertical;
    return std::nullopt;
}

} // namespace kavrit::PaneAxes
