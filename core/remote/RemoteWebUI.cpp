/*
 * Holds the phone's page and translates it by plain text replacement. The included text is decoded
 * once and kept; each translation starts from a copy of it and walks the table of English texts,
 * looking up each one's key in the caller's map.
 */
#include "core/remote/RemoteWebUI.h"

namespace kavrit::RemoteWebUI {
namespace {

#include "core/remote/RemotePage.inc"

} // namespace

const QString &html()
{
    static const QString page = QString::fromUtf8(pageText);
    return page;
}

const std::vector<Localizable> &localizable()
{
    // Each source must match the page's wording exactly, down to the "…" character, or its
    // translation finds nothing to replace.
    static const std::vector<Localizable> table{
        {"Approve", "remote.page.approve"},
        {"Deny", "remote.page.deny"},
        {"Interrupt", "remote.page.interrupt"},
        {"Pair this phone", "remote.page.pair"},
        {"Send a follow-up…", "remote.page.followUp"},
        {"Disconnected. Reconnecting…", "remote.page.offline"},
        {"Open Remote control in Kavrit on your computer and scan the QR code. Everything stays on your network.",
         "remote.page.pairHint"},
        {"No sessions running.", "remote.page.empty"},
        {"Loading…", "remote.page.loading"},
        {"All projects", "remote.page.allProjects"},
        {"Conversation", "remote.page.conversation"},
        {"Terminal", "remote.page.terminal"},
        {"Model", "remote.page.model"},
        {"Effort", "remote.page.effort"},
        {"Permissions", "remote.page.permissions"},
        {"Usage limits", "remote.page.limits"},
        {"Resets at", "remote.page.resets"},
        {"Nothing to show yet.", "remote.page.noContent"},
        {"Waiting for you", "remote.page.needsYou"},
        {"Screen is empty.", "remote.page.noScreen"},
        {"You", "remote.page.roleYou"},
        {"Agent", "remote.page.roleAgent"},
    };
    return table;
}

QString localized(const QHash<QString, QString> &texts)
{
    QString out = html();
    for (const Localizable &each : localizable()) {
        const QString source = QString::fromUtf8(each.source);
        const auto it = texts.constFind(QString::fromLatin1(each.key));
        // A missing key leaves the English text in place, while an empty translation counts as one
        // and removes it.
        if (it == texts.constEnd() || *it == source)
            continue;
        QString text = *it;
        text.replace(u'\'', QChar(0x2019));
        // Replaces every case-sensitive occurrence in the document as translated so far, markup
        // and script included, so a new source must be distinctive and the table's order can
        // matter.
        out.replace(source, text);
    }
    return out;
}

} // namespace kavrit::RemoteWebUI
