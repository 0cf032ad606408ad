/*
 * Fetches pages of repositories from a search API, keeps them by key in memory and in a cache
 * file, and clones single repositories through Git. load and search skip a key whose page is still
 * fresh, while refresh always goes on to run. run sends at most one request per key at a time;
 * when the reply finishes, either the page is stored and the cache rewritten, or an error may be
 * set. Clone states live apart from the pages, by repository id, and are not cached. Listeners
 * hear a signal and read the state back through the getters.
 */
#include "app/services/discover/DiscoverService.h"

#include "app/base/KeepAside.h"
#include "app/base/L10n.h"
#include "app/base/WhenReady.h"
#include "app/platform/AtomicFile.h"
#include "app/services/git/GitQueries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace kavrit {

DiscoverService::DiscoverService(QNetworkAccessManager &network, QUrl apiBase, QString cacheFile, Clock clock,
                                 QObject *parent)
    : QObject(parent), m_network(network), m_base(std::move(apiBase)), m_cacheFile(std::move(cacheFile)),
      m_clock(std::move(clock))
{
    QDir().mkpath(QFileInfo(m_cacheFile).absolutePath());
    readCache();
}

QDateTime DiscoverService::now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }

const DiscoverPage *DiscoverService::page(const QString &key) const
{
    auto it = m_pages.constFind(key);
    return it == m_pages.constEnd() ? nullptr : &it.value();
}

std::optional<CloneState> DiscoverService::cloneState(qint64 repoID) const
{
    auto it = m_clones.constFind(repoID);
    if (it == m_clones.constEnd())
        return std::nullopt;
    return it.value();
}

bool DiscoverService::isFresh(const QString &key) const
{
    // A key without a page is not fresh. A page fetched at 12:00:00 is fresh at 12:14:59 (899
    // seconds) and stale at 12:15:00 (900).
    const DiscoverPage *held = page(key);
    // A date in the future counts as fresh.
    return held && held->refreshedAt.secsTo(now()) < freshSeconds;
}

void DiscoverService::load(RepoCategory category, TimeRange range, SortMode sort, ModelFilter model)
{
    if (!isFresh(DiscoverQuery::pageKey(category, range, sort, model)))
        refresh(category, range, sort, model);
}

void DiscoverService::refresh(RepoCategory category, TimeRange range, SortMode sort, ModelFilter model)
{
    // The page is stored under the key inside this query, while load looks it up under pageKey;
    // the two must agree, or load would fetch on each call.
    run(DiscoverQuery::filterQuery(category, range, sort, model, now()));
}

void DiscoverService::search(const QString &text)
{
    // A text that yields no query ends here without a signal.
    const std::optional<RepoQuery> query = DiscoverQuery::searchQuery(text);
    if (query && !isFresh(query->key))
        run(*query);
}

void DiscoverService::setError(std::optional<QString> error)
{
    if (m_error == error)
        return;
    m_error = std::move(error);
    emit errorChanged();
}

void DiscoverService::run(const RepoQuery &query)
{
    if (m_loading.contains(query.key))
        return;
    // Marked before the request goes out and removed when it finishes, so a repeated call for the
    // same key is dropped while other keys load side by side.
    m_loading.insert(query.key);
    // One error is shared by all keys: starting any fetch clears what an earlier one reported.
    setError(std::nullopt);
    emit loadingChanged();

    QUrl url = m_base;
    url.setPath(url.path() + QStringLiteral("/search/repositories"));
    // Every reserved character is encoded, so "+" and ":" reach the search as typed.
    const auto item = [](const char *name, const QString &value) {
        return QLatin1String(name) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    url.setQuery(QStringList{item("q", query.q), item("sort", query.sort), item("order", QStringLiteral("desc")),
                             item("per_page", QStringLiteral("30"))}
                     .join(QLatin1Char('&')),
                 QUrl::StrictMode);
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/vnd.github+json");
    request.setTransferTimeout(requestTimeoutMs);
    QNetworkReply *reply = m_network.get(request);
    // Copied, because the query is a reference that may be gone when the reply arrives.
    const QString key = query.key;
    connect(reply, &QNetworkReply::finished, this, [this, reply, key] {
        reply->deleteLater();
        const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int status = statusValue.isValid() ? statusValue.toInt() : 0;
        // Read before a new page is stored: a network failure stays silent when an older page can
        // still be shown.
        const bool held = page(key) != nullptr;
        const auto networkFailure = [&] {
            if (!held)
                setError(L("discover.networkError"));
        };
        // The status decides first. Qt also reports an error for answers such as 403, which must
        // reach the branches below instead of counting as a network failure.
        if (!statusValue.isValid() && reply->error() != QNetworkReply::NoError) {
            networkFailure();
        } else if (status == 403 || status == 429) {
            setError(L("discover.rateLimited"));
        } else if (status == 200) {
            std::optional<QList<TrendingRepo>> repos = DiscoverCache::decodeSearchResult(reply->readAll());
            if (!repos) {
                networkFailure();
            } else {
                // Stamped with the time of arrival, from which the 15 minutes run.
                m_pages.insert(key, DiscoverPage{std::move(*repos), now()});
                writeCache();
                emit pagesChanged();
            }
        } else {
            setError(L10n::format(L("discover.githubError"), {status}));
        }
        // Reached after success and failure alike; a key left in the set would block each later
        // fetch of that page.
        m_loading.remove(key);
        emit loadingChanged();
    });
}

void DiscoverService::readCache()
{
    QFile file(m_cacheFile);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    // Closed before the file may be moved aside below.
    file.close();
    std::optional<QHash<QString, DiscoverPage>> pages = DiscoverCache::decode(bytes);
    if (pages) {
        m_pages = std::move(*pages);
        return;
    }
    // Not ours to throw away: kept beside it, and the next fetch writes a fresh cache.
    m_cacheKeptAs = keepFileAside(m_cacheFile);
}

void DiscoverService::writeCache()
{
    // A cache: one that cannot be written now is written anew by the next fetch.
    platform::writeFileAtomically(m_cacheFile, DiscoverCache::encode(m_pages));
}

QString DiscoverService::cloneTarget(const TrendingRepo &repo)
{
    return QDir::homePath() + QStringLiteral("/dev/") + repo.name();
}

bool DiscoverService::isCloneable(const TrendingRepo &repo)
{
    // The name becomes a folder under ~/dev, so a slash must not get in. "." and ".." fit the
    // pattern and are refused separately.
    static const QRegularExpression nameForm(QStringLiteral("^[A-Za-z0-9._-]+$"));
    const QString name = repo.name();
    if (!nameForm.match(name).hasMatch() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return false;
    const QUrl url(repo.url, QUrl::StrictMode);
    // The prefix is compared with the raw text, so a host written "GitHub.com" is refused although
    // QUrl would lower its case. Port -1 means that the address names none.
    return repo.url.startsWith(QStringLiteral("https://github.com/")) && url.isValid() &&
           url.scheme() == QStringLiteral("https") && url.host() == QStringLiteral("github.com") &&
           url.userInfo().isEmpty() && url.port() == -1 && !url.path().contains(QStringLiteral(".."));
}

void DiscoverService::clone(const TrendingRepo &repo)
{
    const std::optional<CloneState> state = cloneState(repo.id);
    // A clone that runs or is done is not started again; only a failed one gets past this.
    if (state && state->kind != CloneState::Kind::failed)
        return;
    const auto fail = [this, &repo](CloneState::Failure why) {
        m_clones.insert(repo.id, CloneState{CloneState::Kind::failed, {}, why});
        emit cloneStatesChanged();
    };
    if (!isCloneable(repo))
        return fail(CloneState::Failure::badAddress);
    const QString target = cloneTarget(repo);
    if (QFileInfo::exists(target))
        return fail(CloneState::Failure::folderExists);
    // Recorded before Git starts, so a second call meanwhile stops at the check above.
    m_clones.insert(repo.id, CloneState{CloneState::Kind::cloning, {}, CloneState::Failure::none});
    emit cloneStatesChanged();
    const qint64 id = repo.id;
    // The one clone operation: it names the folder from the address and checks it is free.
    const QString parent = QFileInfo(target).path();
    QDir().mkpath(parent);
    whenReady(Git::clone(repo.url, parent), this, [this, id](const Git::CloneResult &out) {
        switch (out.kind) {
        case Git::CloneResult::Kind::cloned:
            // The path is the one the clone reports, not the one cloneTarget worked out. The state
            // is set before cloned is emitted, so its listeners already find it done.
            m_clones.insert(id, CloneState{CloneState::Kind::done, out.value, CloneState::Failure::none});
            emit cloneStatesChanged();
            emit cloned(out.value);
            return;
        case Git::CloneResult::Kind::exists:
            m_clones.insert(id, CloneState{CloneState::Kind::failed, {}, CloneState::Failure::folderExists});
            break;
        case Git::CloneResult::Kind::failed:
            m_clones.insert(id, CloneState{CloneState::Kind::failed, {}, CloneState::Failure::git});
            break;
        }
        emit cloneStatesChanged();
    });
}

} // namespace kavrit
