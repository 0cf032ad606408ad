/*
 * Turns a diff target into one string and back. A payload that opens with a NUL carries a marker
 * name, another NUL and then the rest; any other string is a bare path. Both directions share the
 * mark and the names, so changing one changes how saved payloads are read.
 */
#include "core/git/DiffTarget.h"

namespace kavrit {

namespace {

const QChar mark(u'\0');

QString sideName(DiffTarget::Side side)
{
    return side == DiffTarget::Side::staged ? QStringLiteral("staged") : QStringLiteral("unstaged");
}

} // namespace

const QString checkoutName = QStringLiteral("checkout");

DiffTarget DiffTarget::ofCheckout(const QString &checkout, const QString &ref)
{
    DiffTarget target;
    target.checkout = checkout;
    target.ref = ref;
    return target;
}

QString DiffTarget::payload() const
{
    // Tested first, so path and side are not written when a checkout is set.
    if (checkout)
        return mark + checkoutName + mark + *checkout + mark + ref;
    if (side == Side::all)
        return path;
    return mark + sideName(side) + mark + path;
}

DiffTarget DiffTarget::fromPayload(const QString &payload)
{
    if (!payload.startsWith(mark))
        return {payload, Side::all, std::nullopt, {}};
    const qsizetype end = payload.indexOf(mark, 1);
    const QString name = end < 0 ? QString() : payload.mid(1, end - 1);
    const QString path = end < 0 ? QString() : payload.mid(end + 1);
    if (name == checkoutName) {
        // The first NUL ends the checkout: "/w/a", NUL, "main" gives checkout "/w/a" and ref
        // "main". Without it the ref is empty.
        const qsizetype split = path.indexOf(mark);
        return ofCheckout(split < 0 ? path : path.left(split), split < 0 ? QString() : path.mid(split + 1));
    }
    for (const Side side : {Side::staged, Side::unstaged})
        if (name == sideName(side))
            return {path, side, std::nullopt, {}};
    // An unknown marker name falls back to all sides of the path.
    return {end < 0 ? payload.mid(1) : path, Side::all, std::nullopt, {}};
}

} // namespace kavrit
