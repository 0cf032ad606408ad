/*
 * Finds the changed paths that lie outside a block's zones: violations brings both sides to one
 * form through normalised, because contains compares plain text.
 */
#include "core/orchestrator/RevozevZones.h"

#include <algorithm>

namespace kavrit::RevozevZones {

QString normalised(const QString &path)
{
    QStringView view(path);
    if (view.startsWith(u"./"))
        view = view.mid(2);
    while (view.endsWith(u'/'))
        view.chop(1);
    return view.toString();
}

bool contains(const QString &zone, const QString &path)
{
    // Size is compared first, so at() stays in range. The "/" check keeps siblings apart: zone
    // "src/ui" holds "src/ui/a.cpp" but not "src/uikit/a.cpp", where a "k" follows.
    return path.size() == zone.size() ? path == zone
                                      : path.size() > zone.size() && path.at(zone.size()) == u'/' && path.startsWith(zone);
}

QStringList violations(const QStringList &changed, const QStringList &allowed)
{
    if (allowed.isEmpty())
        return {};
    const QStringList zones = normalised(allowed);
    QStringList out;
    for (const QString &path : changed) {
        const QString file = normalised(path);
        const bool inside = std::any_of(zones.cbegin(), zones.cend(), [&](const QString &zone) { return contains(zone, file); });
        if (!inside)
            out.append(path);
    }
    return out;
}

QStringList normalised(const QStringList &paths)
{
    QStringList out;
    out.reserve(paths.size());
    for (const QString &path : paths)
        out.append(normalised(path));
    return out;
}

} // namespace kavrit::RevozevZones
