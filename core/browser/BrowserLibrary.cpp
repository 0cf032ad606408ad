/*
 * Stores the browser's history and favourites as JSON and ranks them, together with Chrome's,
 * against a typed text. `BrowserHistoryLog::recording` adds a visit to a copy of the log, and
 * `BrowserSuggest::suggestions` filters and orders the sources. Both compare pages through
 * `browserURLKey`, so what counts as one page is the same when visits are counted and when
 * duplicates are dropped. The functions keep no state: lists come in and new ones go out.
 */
#include "core/browser/BrowserLibrary.h"

#include "core/workspace/WorkspaceJson.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace kavrit {

using WorkspaceJson::dateFromJson;
using WorkspaceJson::dateToJson;
using WorkspaceJson::uuidFromJson;
using WorkspaceJson::uuidText;

QString browserURLKey(const QString &url)
{
    QString key = url.toLower();
    while (key.endsWith(u'/'))
        key.chop(1);
    return key;
}

QString displayURL(const QString &url)
{
    QString text = url;
    if (text.startsWith(u"https://"))
        text.remove(0, 8);
    if (text.startsWith(u"http://"))
        text.remove(0, 7);
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

QJsonValue toJson(const BrowserVisit &visit)
{
    return QJsonObject{{QStringLiteral("url"), visit.url},
                       {QStringLiteral("title"), visit.title},
                       {QStringLiteral("visitCount"), visit.visitCount},
                       {QStringLiteral("lastVisit"), dateToJson(visit.lastVisit)}};
}

QJsonValue toJson(const BrowserFavorite &favorite)
{
    QJsonObject o{{QStringLiteral("id"), uuidText(favorite.id)},
                  {QStringLiteral("url"), favorite.url},
                  {QStringLiteral("title"), favorite.title},
                  {QStringLiteral("createdAt"), dateToJson(favorite.createdAt)}};
    // Left out when there is none, which the reader takes the same way as null.
    if (favorite.folder)
        o.insert(QStringLiteral("folder"), *favorite.folder);
    return o;
}

std::optional<BrowserVisit> browserVisitFromJson(const QJsonValue &value)
{
    const QJsonObject o = value.toObject();
    const QJsonValue url = o.value(u"url"), title = o.value(u"title"), count = o.value(u"visitCount");
    const auto last = dateFromJson(o.value(u"lastVisit"));
    if (!value.isObject() || !url.isString() || !title.isString() || !count.isDouble() || !last)
        return std::nullopt;
    return BrowserVisit{url.toString(), title.toString(), count.toInteger(), *last};
}

std::optional<BrowserFavorite> browserFavoriteFromJson(const QJsonValue &value)
{
    const QJsonObject o = value.toObject();
    const auto id = uuidFromJson(o.value(u"id"));
    const QJsonValue url = o.value(u"url"), title = o.value(u"title"), folder = o.value(u"folder");
    const auto created = dateFromJson(o.value(u"createdAt"));
    if (!value.isObject() || !id || !url.isString() || !title.isString() || !created)
        return std::nullopt;
    // A missing or null folder is allowed, but one of another type rejects the whole favourite.
    if (!folder.isUndefined() && !folder.isNull() && !folder.isString())
        return std::nullopt;
    BrowserFavorite f{*id, url.toString(), title.toString(), std::nullopt, *created};
    if (folder.isString())
        f.folder = folder.toString();
    return f;
}

QJsonArray toJson(const QList<BrowserVisit> &visits)
{
    QJsonArray a;
    for (const BrowserVisit &v : visits)
        a.append(toJson(v));
    return a;
}

QJsonArray toJson(const QList<BrowserFavorite> &favorites)
{
    QJsonArray a;
    for (const BrowserFavorite &f : favorites)
        a.append(toJson(f));
    return a;
}

namespace {

// All or nothing: one item that `decode` refuses makes the result none, so a partly read list is
// not mistaken for the full one. "[]" gives an empty list, which differs from none. The caller has
// to name `T`, as it cannot be deduced from `decode`.
template<typename T, typename F>
std::optional<QList<T>> arrayFromJson(const QByteArray &bytes, F decode)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<T> out;
    for (const QJsonValue &v : doc.array()) {
        const std::optional<T> item = decode(v);
        if (!item)
            return std::nullopt;
        out.append(*item);
    }
    return out;
}

} // namespace

std::optional<QList<BrowserVisit>> browserVisitsFromJson(const QByteArray &bytes)
{
    return arrayFromJson<BrowserVisit>(bytes, browserVisitFromJson);
}

std::optional<QList<BrowserFavorite>> browserFavoritesFromJson(const QByteArray &bytes)
{
    return arrayFromJson<BrowserFavorite>(bytes, browserFavoriteFromJson);
}

QList<BrowserVisit> BrowserHistoryLog::recording(const QList<BrowserVisit> &log, const QString &url,
                                                 const std::optional<QString> &title, const QDateTime &at)
{
    QList<BrowserVisit> out = log;
    const QString key = browserURLKey(url);
    const auto it = std::find_if(out.begin(), out.end(),
                                 [&](const BrowserVisit &v) { return browserURLKey(v.url) == key; });
    // A repeat visit keeps the stored spelling of the URL and its place in the list, and a visit
    // without a title leaves the known one.
    if (it != out.end()) {
        it->visitCount += 1;
        it->lastVisit = at;
        if (title && !title->isEmpty())
            it->title = *title;
    } else {
        out.append(BrowserVisit{url, title.value_or(QString()), 1, at});
    }
    if (out.size() > cap) {
        // Sorting happens only when the log outgrows the cap, so the order of the result is
        // nothing to rely on. Since `lastVisit` decides, a visit recorded with an old `at` can
        // itself be the one dropped.
        std::stable_sort(out.begin(), out.end(),
                         [](const BrowserVisit &a, const BrowserVisit &b) { return a.lastVisit > b.lastVisit; });
        out.resize(cap);
    }
    return out;
}

// Makes matching ignore accents and case: "É" becomes "E" plus a mark, loses the mark and ends as
// "e". The KD form also splits compatibility characters, so the ligature "ﬁ" is found by "fi".
QString BrowserSuggest::fold(const QString &text)
{
    // Canonical decomposition, then drop the combining marks and fold the case.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing || c.category() == QChar::Mark_SpacingCombining
            || c.category() == QChar::Mark_Enclosing)
            continue;
        out.append(c);
    }
    return out.toCaseFolded();
}

namespace {

// The upper bounds are inclusive: exactly 4 days gives 100, 4.5 days gives 70. A visit dated after
// `now` has a negative age and lands in the first step.
double recencyWeight(double ageDays)
{
    if (ageDays <= 4)
        return 100;
    if (ageDays <= 14)
        return 70;
    if (ageDays <= 31)
        return 50;
    if (ageDays <= 90)
        return 30;
    return 10;
}

} // namespace

QList<BrowserSuggestion> BrowserSuggest::suggestions(const QString &typed,
                                                     const QList<BrowserFavorite> &favorites,
                                                     const QList<ChromeBookmark> &chromeBookmarks,
                                                     const QList<BrowserVisit> &history,
                                                     const QList<BrowserVisit> &chromeHistory,
                                                     const QDateTime &now, int limit)
{
    QList<BrowserSuggestion> result;
    if (limit <= 0)
        return result;
    QString cleaned = typed.trimmed();
    // A bare scheme would match by substring whatever URLs contain it, so it counts as nothing
    // typed.
    if (cleaned == u"https://" || cleaned == u"http://")
        cleaned.clear();
    const QString query = fold(cleaned);
    const auto matches = [&](const QString &title, const QString &url) {
        return query.isEmpty() || fold(title).contains(query) || fold(url).contains(query);
    };
    QSet<QString> seen;
    const auto add = [&](const QString &url, const QString &title, BrowserSuggestion::Source source) {
        if (result.size() >= limit)
            return;
        // The first source to offer a page keeps it, so the order of the passes below is also the
        // order of precedence.
        const QString key = browserURLKey(url);
        if (seen.contains(key))
            return;
        seen.insert(key);
        result.append(BrowserSuggestion{url, title, source});
    };

    for (const BrowserFavorite &f : favorites) {
        if (matches(f.title, f.url))
            add(f.url, f.title, BrowserSuggestion::Source::favorite);
    }
    // With nothing typed `matches` accepts everything; this guard keeps the bookmarks from filling
    // the result ahead of the history.
    if (!query.isEmpty()) {
        for (const ChromeBookmark &b : chromeBookmarks) {
            if (matches(b.title, b.url))
                add(b.url, b.title, BrowserSuggestion::Source::chromeBookmark);
        }
    }
    struct Scored {
        // Points into the caller's lists, which must stay unchanged until the ranking is done.
        const BrowserVisit *visit;
        BrowserSuggestion::Source source;
        double score;
    };
    QList<Scored> scored;
    const auto collect = [&](const QList<BrowserVisit> &visits, BrowserSuggestion::Source source) {
        for (const BrowserVisit &v : visits) {
            if (!matches(v.title, v.url))
                continue;
            const double ageDays = double(v.lastVisit.msecsTo(now)) / 1000.0 / 86400.0;
            // Three visits, the last 2 days ago, score 300; five, the last 20 days ago, score 250;
            // forty, the last 100 days ago, score 400 and come first.
            scored.append({&v, source, recencyWeight(ageDays) * double(v.visitCount)});
        }
    };
    collect(history, BrowserSuggestion::Source::history);
    collect(chromeHistory, BrowserSuggestion::Source::chromeHistory);
    // The sort is stable, so on equal scores `history` stays ahead of `chromeHistory`. Visits of a
    // page in both are not summed: `add` keeps the higher-scored entry and drops the other.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const Scored &a, const Scored &b) { return a.score > b.score; });
    for (const Scored &s : scored)
        add(s.visit->url, s.visit->title, s.source);
    return result;
}

} // namespace kavrit
