#include "core/git/DiffTarget.h"

namespace kavrit {

namespace {

const QChar mark(u'\0');

QString sideName(DiffTarget::Side side)
{
    return side == DiffTarget::Side::staged ? QStringLiteral("staged") : QStringLiteral("unstaged");
}

} // namespace

QString DiffTarget::payload() const
{
    if (side == Side::all)
        return path;
    return mark + sideName(side) + mark + path;
}

DiffTarget DiffTarget::fromPayload(const QString &payload)
{
    if (!payload.startsWith(mark))
        return {payload, Side::all};
    const qsizetype end = payload.indexOf(mark, 1);
    const QString name = end < 0 ? QString() : payload.mid(1, end - 1);
    const QString path = end < 0 ? QString() : payload.mid(end + 1);
    for (const Side side : {Side::staged, Side::unstaged})
        if (name == sideName(side))
            return {path, side};
    return {end < 0 ? payload.mid(1) : path, Side::all};
}

} // namespace kavrit
