#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace kavrit {

struct BrowserVisit {
    QString url;
    QString title;
    qint64 visitCount = 1;
    QDateTime lastVisit;
    bool operator==(const BrowserVisit &) const = default;
};

struct BrowserFavorite {
    QUuid id;
    QString url;
    QString title;
    std::optional<QString> folder;
    QDateTime createdAt;
    bool operator==(const BrowserFavorite &) const = default;
};

struct ChromeBookmark {
    QString id;
    QString url;
    QString title;
    std::optional<QString> folder;
    bool operator==(const ChromeBookmark &) const = default;
};

struct BrowserSuggestion {
    enum class Source { favorite, chromeBookmark, history, chromeHistory };
    QString url;
    QString title;
    Source source = Source::history;
    bool operator==(const BrowserSuggestion &) const = default;
};

// Lower-cased, trailing slashes removed: two addresses with one key are one entry.
QString browserURLKey(const QString &url);

// The short address of a suggestion row: "https://" and "http://" and trailing slashes off.
QString displayURL(const QString &url);

QJsonValue toJson(const BrowserVisit &visit);
QJsonValue toJson(const BrowserFavorite &favorite);
std::optional<BrowserVisit> browserVisitFromJson(const QJsonValue &value);
std::optional<BrowserFavorite> browserFavoriteFromJson(const QJsonValue &value);
// Whole arrays: none when any element does not decode.
QJsonArray toJson(const QList<BrowserVisit> &visits);
QJsonArray toJson(const QList<BrowserFavorite> &favorites);
std::optional<QList<BrowserVisit>> browserVisitsFromJson(const QByteArray &bytes);
std::optional<QList<BrowserFavorite>> browserFavoritesFromJson(const QByteArray &bytes);

namespace BrowserHistoryLog {
inline constexpr qsizetype cap = 2000;
QList<BrowserVisit> recording(const QList<BrowserVisit> &log, const QString &url,
                              const std::optional<QString> &title, const QDateTime &at);
} // namespace BrowserHistoryLog

namespace BrowserSuggest {
QList<BrowserSuggestion> suggestions(const QString &typed, const QList<BrowserFavorite> &favorites,
                                     const QList<ChromeBookmark> &chromeBookmarks,
                                     const QList<BrowserVisit> &history,
                                     const QList<BrowserVisit> &chromeHistory, const QDateTime &now,
                                     int limit);
// Case- and diacritic-insensitive form used for matching.
QString fold(const QString &text);
} // namespace BrowserSuggest

} // namespace kavrit
