/*
 * Turns the JSON text of a Chrome bookmarks file into a flat list, and supplies the profile
 * folders, query and time conversion for reading its history. parseBookmarks checks the outer
 * structure and hands each root folder to collect, which walks the tree recursively and appends to
 * one shared output list. Malformed parts are skipped without an error being reported.
 */
#include "core/browser/ChromeLibrary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

namespace kavrit {

namespace {

// The path holds the folder names above the node. A root's own name is left out, so a bookmark
// directly in the bar has no folder, while one in Work and then Docs gets both names joined.
void collect(const QJsonObject &node, const QStringList &path, bool isRoot, QList<ChromeBookmark> &into)
{
    const QJsonValue type = node.value(u"type");
    if (!type.isString())
        return;
    if (type.toString() == u"url") {
        const QJsonValue url = node.value(u"url");
        if (!url.isString() || url.toString().isEmpty())
            return;
        const QString u = url.toString();
        const QJsonValue guid = node.value(u"guid"), name = node.value(u"name");
        // The address stands in for a missing guid or name, so id and title are filled either way.
        ChromeBookmark b{guid.isString() ? guid.toString() : u, u, name.isString() ? name.toString() : u,
                         std::nullopt};
        if (!path.isEmpty())
            b.folder = path.join(QStringLiteral(" \u203A "));
        into.append(b);
    } else if (type.toString() == u"folder") {
        const QJsonValue children = node.value(u"children");
        if (!children.isArray())
            return;
        const QJsonArray array = children.toArray();
        // Checked before any child is visited: one element that is not an object drops this
        // folder's whole content, while its sibling folders are still read.
        for (const QJsonValue &child : array) {
            if (!child.isObject())
                return;
        }
        QStringList childPath = path;
        if (!isRoot) {
            const QJsonValue name = node.value(u"name");
            childPath.append(name.isString() ? name.toString() : QString());
        }
        for (const QJsonValue &child : array)
            collect(child.toObject(), childPath, false, into);
    }
}

} // namespace

QStringList ChromeLibrary::defaultProfiles(const QString &home)
{
    return {home + QStringLiteral("/.config/google-chrome/Default"),
            home + QStringLiteral("/.config/chromium/Default")};
}

QList<ChromeBookmark> ChromeLibrary::parseBookmarks(const QByteArray &bytes)
{
    QList<ChromeBookmark> out;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return out;
    const QJsonValue roots = doc.object().value(u"roots");
    if (!roots.isObject())
        return out;
    for (const char *key : {"bookmark_bar", "other", "synced"}) {
        const QJsonValue root = roots.toObject().value(QLatin1String(key));
        if (root.isObject())
            collect(root.toObject(), {}, true, out);
    }
    return out;
}

QDateTime ChromeLibrary::chromeTime(qint64 microseconds)
{
    // 11644473600 is the number of seconds from 1601-01-01 to 1970-01-01. An input of
    // 13000000000000000 becomes 1355526400 seconds after 1970; fractions of a millisecond are cut
    // off.
    const double seconds = double(microseconds) / 1000000.0 - 11644473600.0;
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), QTimeZone::utc());
}

QString ChromeLibrary::historyQuery()
{
    // The pattern admits both http and https addresses. Newest rows come first, so the limit cuts
    // off the oldest visits; last_visit_time comes back raw and needs chromeTime.
    return QStringLiteral("SELECT url, title, visit_count, last_visit_time FROM urls\n"
                          "WHERE hidden = 0 AND url LIKE 'http%'\n"
                          "ORDER BY last_visit_time DESC LIMIT ?;");
}

} // namespace kavrit
