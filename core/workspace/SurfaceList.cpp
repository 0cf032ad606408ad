/*
 * Works out a new tab list and the tab to activate from a given list, which it leaves unchanged,
 * and computes how tabs share the width of the strip. opening either reuses the tab of a file or
 * builds a new one and hands it to replacingPreview for its place. overflow takes the cut between
 * drawn tabs and the rest from visibleCount.
 */
#include "core/workspace/SurfaceList.h"

#include <algorithm>
#include <cmath>

namespace kavrit {

namespace {

using Metas = std::vector<SurfaceMeta>;

Metas::const_iterator findID(const Metas &metas, const QUuid &id)
{
    return std::find_if(metas.begin(), metas.end(), [&](const SurfaceMeta &meta) { return meta.id == id; });
}

} // namespace

namespace SurfaceList {

SurfaceSelection closing(const QUuid &id, const Metas &from, const std::optional<QUuid> &active)
{
    const auto found = findID(from, id);
    if (found == from.end())
        return {from, active};
    const auto position = static_cast<std::size_t>(found - from.begin());
    Metas metas = from;
    metas.erase(metas.begin() + static_cast<std::ptrdiff_t>(position));
    if (active != id)
        return {std::move(metas), active};
    // After the erase, position is the index of the right-hand neighbour. Closing B in A, B, C
    // leaves A, C with position 1, so C takes over; closing C gives position 2, past the end, and
    // B does.
    std::optional<QUuid> next;
    if (position < metas.size())
        next = metas[position].id;
    else if (!metas.empty())
        next = metas.back().id;
    return {std::move(metas), next};
}

Metas moving(const QUuid &id, const QUuid &before, const Metas &in)
{
    const auto found = findID(in, id);
    // A tab dropped on itself must stop here: once erased it could not be found as the target and
    // would land at the end.
    if (id == before || found == in.end())
        return in;
    const SurfaceMeta moved = *found;
    Metas metas = in;
    metas.erase(metas.begin() + (found - in.begin()));
    // Searched after the erase, which shifts the tabs behind it. Moving A before C in A, B, C
    // finds C at 1 in B, C and gives B, A, C.
    const auto target = findID(metas, before);
    metas.insert(metas.begin() + (target - metas.cbegin()), moved);
    return metas;
}

SurfaceSelection replacingPreview(const SurfaceMeta &meta, const Metas &in)
{
    Metas metas = in;
    const auto preview = std::find_if(metas.begin(), metas.end(), [](const SurfaceMeta &m) { return m.isPreview; });
    // The old preview is overwritten whole, so its id leaves the list too.
    if (meta.isPreview && preview != metas.end())
        *preview = meta;
    else
        metas.push_back(meta);
    return {std::move(metas), meta.id};
}

SurfaceSelection opening(const QString &file, const QString &title, const Metas &in, bool pin)
{
    const auto found = std::find_if(in.begin(), in.end(), [&](const SurfaceMeta &meta) {
        return meta.kind == SurfaceKind::file && meta.payload == file;
    });
    if (found != in.end()) {
        Metas metas = in;
        auto &existing = metas[static_cast<std::size_t>(found - in.begin())];
        // Opening without pin never turns a permanent tab back into a preview.
        if (pin)
            existing.isPreview = false;
        // Copied first, because existing refers into metas, which is moved from next.
        const QUuid id = existing.id;
        return {std::move(metas), id};
    }
    SurfaceMeta meta;
    meta.id = QUuid::createUuid();
    meta.kind = SurfaceKind::file;
    meta.title = title;
    meta.payload = file;
    meta.isPreview = !pin;
    meta.isAutoTitle = true;
    return replacingPreview(meta, in);
}

std::optional<QUuid> at(int index, const Metas &in)
{
    if (index < 1 || static_cast<std::size_t>(index) > in.size())
        return std::nullopt;
    return in[static_cast<std::size_t>(index - 1)].id;
}

std::optional<QUuid> neighbour(const QUuid &of, const Metas &in, int offset)
{
    const auto found = findID(in, of);
    if (found == in.end())
        return std::nullopt;
    const auto n = static_cast<long long>(in.size());
    const long long i = found - in.begin();
    // A C++ remainder keeps the sign of the dividend, hence the added n. From index 0 of 3 with
    // offset -1: -1 % 3 is -1, plus 3 is 2, the last tab.
    const long long wrapped = ((i + offset) % n + n) % n;
    return in[static_cast<std::size_t>(wrapped)].id;
}

} // namespace SurfaceList

namespace SurfaceTabs {

double width(int count, double available)
{
    if (count < 1)
        return maxWidth;
    // There is one gap fewer than tabs: 3 tabs in 604 get (604 - 4) / 3 = 200 each.
    const double shared = (available - spacing * (count - 1)) / count;
    return std::min(std::max(shared, minWidth), maxWidth);
}

int visibleCount(int count, double available)
{
    if (count < 1)
        return 0;
    const double shared = (available - spacing * (count - 1)) / count;
    if (shared >= minWidth)
        return count;
    // k tabs need 96k + 2(k - 1), or 98k - 2, so the width plus one spacing is divided by 98. A
    // width of 300 gives 302 / 98 = 3.08, so 3 tabs.
    const double fitting = std::floor((available + spacing) / (minWidth + spacing));
    // Compared as doubles first so a huge or NaN width cannot overflow the cast.
    if (!(fitting >= 1))
        return 1;
    return fitting >= count ? count : static_cast<int>(fitting);
}

std::vector<SurfaceMeta> overflow(const Metas &metas, double available)
{
    const auto visible = static_cast<std::size_t>(visibleCount(static_cast<int>(metas.size()), available));
    if (visible >= metas.size())
        return {};
    return Metas(metas.begin() + static_cast<std::ptrdiff_t>(visible), metas.end());
}

QString title(const QString &given, const std::optional<QString> &payload, const QString &fallback)
{
    const QString trimmed = given.trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    // Empty pieces are skipped, so a trailing slash does no harm: "src/app/" gives "app".
    const QStringList pieces = payload.value_or(QString()).trimmed().split(u'/', Qt::SkipEmptyParts);
    if (!pieces.isEmpty())
        return pieces.last();
    return fallback;
}

} // namespace SurfaceTabs

} // namespace kavrit
