#include "app/base/NoticeBoard.h"

#include "app/base/L10n.h"

#include <QFileInfo>

namespace kavrit {

QString Notice::text() const
{
    return L10n::format(L10n::shared().text(textKey), args);
}

namespace Notices {

Notice keptAside(const QString &path, const QString &keptAs)
{
    return {QStringLiteral("read:") + path, QStringLiteral("notice.keptAside"),
            {QFileInfo(path).fileName(), QFileInfo(keptAs).fileName()}, keptAs};
}

Notice unreadable(const QString &path)
{
    return {QStringLiteral("read:") + path, QStringLiteral("notice.unreadable"), {QFileInfo(path).fileName()}, path};
}

Notice writeFailed(const QString &path, const QString &reason)
{
    return {writeFailedID(path), QStringLiteral("notice.writeFailed"), {QFileInfo(path).fileName(), reason}, path};
}

QString writeFailedID(const QString &path) { return QStringLiteral("write:") + path; }

} // namespace Notices

void NoticeBoard::post(const Notice &notice)
{
    for (Notice &shown : m_notices) {
        if (shown.id != notice.id)
            continue;
        if (shown == notice)
            return;
        shown = notice;
        Q_EMIT changed();
        return;
    }
    m_notices.append(notice);
    Q_EMIT changed();
}

void NoticeBoard::dismiss(const QString &id)
{
    if (m_notices.removeIf([&](const Notice &n) { return n.id == id; }) > 0)
        Q_EMIT changed();
}

} // namespace kavrit
