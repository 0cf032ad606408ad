#pragma once

#include "core/shell/SessionModels.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace kavrit {

// One public repository as the repository search answers it and as the page cache keeps it;
// the JSON keys are the search API's own.
struct TrendingRepo {
    struct Owner {
        QString login;
        QString avatarURL;
        bool operator==(const Owner &) const = default;
    };

    qint64 id = 0;
    QString fullName;
    std::optional<QString> descriptionText;
    qint64 stars = 0;
    qint64 forks = 0;
    std::optional<QString> language;
    QString url;
    QStringList topics;
    QDateTime createdAt;
    std::optional<QDateTime> pushedAt;
    std::optional<Owner> owner;

    bool operator==(const TrendingRepo &) const = default;

    // The last non-empty piece of the full name; the full name itself when it has none.
    QString name() const;
    // The owner's login, else the first piece of the full name, else "".
    QString ownerLogin() const;
};

QJsonObject toJson(const TrendingRepo &repo);
// Fails on a missing required key, a value of the wrong type or a date in another form.
std::optional<TrendingRepo> repoFromJson(const QJsonValue &value);

// Internet date-time without fractional seconds; written in UTC with "Z".
std::optional<QDateTime> parseSearchDate(const QJsonValue &value);
QString searchDateText(const QDateTime &date);

enum class TimeRange { day, week, month };
enum class SortMode { stars, fresh, active };  // "fresh" has the raw value "new"
enum class ModelFilter { all, claude, openai, local };

namespace TimeRanges {
const std::array<TimeRange, 3> &all();
QString toRaw(TimeRange range);
std::optional<TimeRange> fromRaw(const QString &raw);
int daysBack(TimeRange range);
} // namespace TimeRanges

namespace SortModes {
const std::array<SortMode, 3> &all();
QString toRaw(SortMode sort);
std::optional<SortMode> fromRaw(const QString &raw);
} // namespace SortModes

namespace ModelFilters {
const std::array<ModelFilter, 4> &all();
QString toRaw(ModelFilter model);
std::optional<ModelFilter> fromRaw(const QString &raw);
} // namespace ModelFilters

// What one request of the repository search asks and the key its page is cached under.
struct RepoQuery {
    QString q;
    QString sort;
    QString key;
    bool operator==(const RepoQuery &) const = default;
};

namespace DiscoverQuery {

// The category's localisation key; mcp has none (its label is the fixed "MCP").
QString categoryLabelKey(RepoCategory category);
QString categoryQualifier(RepoCategory category);

// The calendar day `days` before `now` in the local time zone, as "yyyy-MM-dd".
QString dayStamp(int days, const QDateTime &now);

// "category|range|sort|model".
QString pageKey(RepoCategory category, TimeRange range, SortMode sort, ModelFilter model);
RepoQuery filterQuery(RepoCategory category, TimeRange range, SortMode sort, ModelFilter model,
                      const QDateTime &now);

// The text without leading and trailing spaces and tabs (line breaks stay).
QString trimmedSearch(const QString &text);
// At least two user-perceived characters once trimmed.
bool isSearch(const QString &text);
// "search|" + the trimmed text in lower case.
QString searchKey(const QString &text);
// None for fewer than two characters; the query keeps the text as typed.
std::optional<RepoQuery> searchQuery(const QString &text);

} // namespace DiscoverQuery

// A cached page of results.
struct DiscoverPage {
    QList<TrendingRepo> repos;
    QDateTime refreshedAt;
    bool operator==(const DiscoverPage &) const = default;
};

namespace DiscoverCache {
// The cache file: page key -> {"repos": [...], "refreshedAt": date}. None when it is no JSON
// object; a malformed page or repository drops only itself.
std::optional<QHash<QString, DiscoverPage>> decode(const QByteArray &json);
QByteArray encode(const QHash<QString, DiscoverPage> &pages);
// The "items" of a search answer; none when the answer has no list of items. An item that
// fails to decode drops only itself.
std::optional<QList<TrendingRepo>> decodeSearchResult(const QByteArray &json);
} // namespace DiscoverCache

} // namespace kavrit
