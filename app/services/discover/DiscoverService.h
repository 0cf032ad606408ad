#pragma once

#include "core/discover/DiscoverModels.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace kavrit {

// Where a clone of one repository stands. `failed` says why, so the card can tell a folder
// that already exists from any other failure.
struct CloneState {
    enum class Kind { cloning, done, failed };
    enum class Failure { none, badAddress, folderExists, git };
    Kind kind = Kind::cloning;
    QString path;  // the clone's folder once done
    Failure failure = Failure::none;
    bool operator==(const CloneState &) const = default;
};

// Pages of public repositories from the repository search, one per filter combination or
// search text, kept in memory and in "discover-cache.json" and reused for 15 minutes. Also
// clones a repository into ~/dev; the application adds the clone as a project when it hears
// `cloned`.
class DiscoverService : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    static constexpr qint64 freshSeconds = 900;
    static constexpr int requestTimeoutMs = 60000;

    // `apiBase`: the search API's address ("https://api.github.com"); `cacheFile`: the page
    // cache, read once here.
    DiscoverService(QNetworkAccessManager &network, QUrl apiBase, QString cacheFile, Clock clock = {},
                    QObject *parent = nullptr);

    const QHash<QString, DiscoverPage> &pages() const { return m_pages; }
    const DiscoverPage *page(const QString &key) const;
    const QSet<QString> &loadingKeys() const { return m_loading; }
    bool isLoading(const QString &key) const { return m_loading.contains(key); }
    const std::optional<QString> &error() const { return m_error; }
    std::optional<CloneState> cloneState(qint64 repoID) const;
    const QString &cacheFile() const { return m_cacheFile; }
    // Where a cache file that did not decode was kept aside at start; empty when none was.
    const QString &cacheKeptAs() const { return m_cacheKeptAs; }

    // The page of a filter combination, unless one younger than 15 minutes is held.
    void load(RepoCategory category, TimeRange range, SortMode sort, ModelFilter model);
    // The page of a filter combination, whatever its age.
    void refresh(RepoCategory category, TimeRange range, SortMode sort, ModelFilter model);
    // A free-text search of at least two characters, unless its page is fresh.
    void search(const QString &text);

    // Clones the repository into ~/dev/<name> (a failed clone may be retried). Only a name of
    // letters, digits, ".", "_" and "-" and an address on https://github.com/ are cloned, and
    // never into a folder that exists.
    void clone(const TrendingRepo &repo);
    // The folder a repository clones into.
    static QString cloneTarget(const TrendingRepo &repo);
    static bool isCloneable(const TrendingRepo &repo);

Q_SIGNALS:
    void pagesChanged();
    void loadingChanged();
    void errorChanged();
    void cloneStatesChanged();
    // A clone finished into `path`.
    void cloned(const QString &path);

private:
    QDateTime now() const;
    bool isFresh(const QString &key) const;
    void run(const RepoQuery &query);
    void setError(std::optional<QString> error);
    void writeCache();
    void readCache();

    QNetworkAccessManager &m_network;
    QUrl m_base;
    QString m_cacheFile;
    QString m_cacheKeptAs;
    Clock m_clock;
    QHash<QString, DiscoverPage> m_pages;
    QSet<QString> m_loading;
    std::optional<QString> m_error;
    QHash<qint64, CloneState> m_clones;
};

} // namespace kavrit
