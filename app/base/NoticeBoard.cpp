/*
 * Builds the notices shown to the user and tracks the files whose last save failed. A save result
 * enters through reportSave(), which updates m_unsaved and then lets showUnsaved() turn that list
 * into a single notice by way of post() or dismiss(). A failure starts the timer, whose ticks run
 * the stored retries; it stops once no failed file is left.
 */
#include "app/base/NoticeBoard.h"

#include "app/base/L10n.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace kavrit {

QString Notice::text() const
{
    return L10n::format(L10n::shared().text(textKey), args);
}

namespace Notices {

Notice keptAside(const QString &path, const QString &keptAs)
{
    // The id is built from the path alone and shared by all three read notices, so a later one
    // about the same file replaces the earlier one instead of adding a second.
    return {QStringLiteral("read:") + path, QStringLiteral("notice.keptAside"),
            {QFileInfo(path).fileName(), QFileInfo(keptAs).fileName()}, keptAs};
}

Notice unreadable(const QString &path)
{
    return {QStringLiteral("read:") + path, QStringLiteral("notice.unreadable"), {QFileInfo(path).fileName()}, path};
}

Notice newerKeptAside(const QString &path, const QString &keptAs)
{
    return {QStringLiteral("read:") + path, QStringLiteral("notice.newerKeptAside"),
            {QFileInfo(path).fileName(), QFileInfo(keptAs).fileName()}, keptAs};
}

QString unsavedID() { return QStringLiteral("unsaved"); }

Notice unsaved(const QStringList &paths, const platform::WriteOutcome &why)
{
    QStringList names;
    for (const QString &path : paths)
        names.append(QFileInfo(path).fileName());
    const QString files = names.join(QStringLiteral(", "));
    // An empty list gives an empty file rather than a call to front(), which needs at least one
    // element.
    const QString file = paths.isEmpty() ? QString() : paths.front();
    // The common causes in the user's words; the rest in the system's.
    switch (why.error) {
    case ENOSPC: return {unsavedID(), QStringLiteral("notice.cannotSave.full"), {files}, file};
    case EDQUOT: return {unsavedID(), QStringLiteral("notice.cannotSave.quota"), {files}, file};
    case EROFS: return {unsavedID(), QStringLiteral("notice.cannotSave.readOnly"), {files}, file};
    case EACCES:
    case EPERM: return {unsavedID(), QStringLiteral("notice.cannotSave.denied"), {files}, file};
    default: return {unsavedID(), QStringLiteral("notice.cannotSave"), {files, why.reason}, file};
    }
}

} // namespace Notices

NoticeBoard::NoticeBoard(QObject *parent) : QObject(parent)
{
    m_retry.setInterval(retryMs);
    connect(&m_retry, &QTimer::timeout, this, &NoticeBoard::retryUnsaved);
}

void NoticeBoard::post(const Notice &notice)
{
    for (Notice &shown : m_notices) {
        if (shown.id != notice.id)
            continue;
        // An identical notice emits nothing, so listeners are not woken without a change; a
        // differing one takes over the old one's place in the list.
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

void NoticeBoard::reportSave(const QString &path, const platform::WriteOutcome &outcome, const QObject *context,
                             std::function<void()> retry)
{
    if (outcome.ok())
        saved(path);
    else
        saveFailed(path, outcome, context, std::move(retry));
}

void NoticeBoard::saveFailed(const QString &path, const platform::WriteOutcome &why, const QObject *context,
                             std::function<void()> retry)
{
    // Whether a context was given is stored apart, because the QPointer turns null when the object
    // dies and would then look like no context at all.
    Unsaved entry{path, why, context, context != nullptr, std::move(retry)};
    const auto it = std::find_if(m_unsaved.begin(), m_unsaved.end(), [&](const Unsaved &u) { return u.path == path; });
    if (it != m_unsaved.end())
        *it = std::move(entry);
    else
        m_unsaved.append(std::move(entry));
    // Starting a running timer begins its interval anew, so the next retry comes a full 15 seconds
    // after the latest failure.
    m_retry.start();
    showUnsaved();
}

void NoticeBoard::saved(const QString &path)
{
    // A file saved means writing works again: what no retry rewrites is let go too.
    if (m_unsaved.removeIf([&](const Unsaved &u) { return u.path == path || !u.retry; }) == 0)
        return;
    showUnsaved();
}

QStringList NoticeBoard::unsavedFiles() const
{
    QStringList paths;
    for (const Unsaved &u : m_unsaved)
        paths.append(u.path);
    return paths;
}

std::optional<Notice> NoticeBoard::unsavedNotice() const
{
    if (m_unsaved.isEmpty())
        return std::nullopt;
    return Notices::unsaved(unsavedFiles(), m_unsaved.back().why);
}

void NoticeBoard::retryUnsaved()
{
    // A retry reports back through saved() or saveFailed(), which change the list.
    QList<std::function<void()>> retries;
    // The callbacks are copied out first, since running one may change m_unsaved during the loop.
    // An entry whose context has died is passed over.
    for (const Unsaved &u : std::as_const(m_unsaved))
        if (u.retry && (!u.hasContext || u.context))
            retries.append(u.retry);
    for (const auto &retry : retries)
        retry();
}

void NoticeBoard::showUnsaved()
{
    if (m_unsaved.isEmpty()) {
        m_retry.stop();
        // Forgetting the last notice lets the same failure be announced again after a good save.
        m_unsavedShown.reset();
        dismiss(Notices::unsavedID());
        return;
    }
    const Notice notice = *unsavedNotice();
    // If a.conf fails twice for the same reason, the second pass stops here; if b.conf then fails
    // too, the names differ and the notice is posted again.
    if (m_unsavedShown == notice)
        return;
    m_unsavedShown = notice;
    post(notice);
}

} // namespace kavrit
