/*
 * Answers from memory where it can and goes to the network otherwise. The loading calls compare a
 * stored time with now(), skip a key whose request is running, and hand the rest to request(),
 * which delivers either a body or nullopt. A decoded answer replaces its entry in memory, is
 * stamped with the current time and is saved with the whole cache before changed() goes out. A
 * failed answer leaves older data in place, so stale results stay readable. The constructor
 * restores the cache before any request can start.
 */
#include "app/services/tools/SkillsHubService.h"

#include "app/base/AgentFolders.h"
#include "app/base/DataPaths.h"
#include "app/base/KeepAside.h"
#include "app/base/L10n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace kavrit {

SkillsHubService::SkillsHubService(QObject *parent) : SkillsHubService(Options{}, parent) {}

SkillsHubService::SkillsHubService(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_network(new QNetworkAccessManager(this))
{
    // Set before loadCache(), which reads this path; saveCache() later writes to the same one.
    m_cacheFile = m_options.cacheFile.isEmpty() ? DataPaths::dataFile(QStringLiteral("skillshub-cache.json"))
                                                : m_options.cacheFile;
    QDir().mkpath(QFileInfo(m_cacheFile).absolutePath());
    loadCache();
    refreshInstalled();
    // A change of folders can move the skills folder, so the installed names are listed again.
    connect(m_options.folders ? m_options.folders : &AgentFolders::shared(), &AgentFolders::changed, this,
            &SkillsHubService::refreshInstalled);
}

SkillsHubService::~SkillsHubService() = default;

QDateTime SkillsHubService::now() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentDateTimeUtc();
}

void SkillsHubService::load(SkillsHubView view)
{
    if (view == SkillsHubView::habits)
        return;
    if (view == SkillsHubView::verified) {
        // An empty list counts as missing even when its time is recent, so an answer without
        // publishers is asked for again on the next load.
        if (m_publishersRefreshedAt && !m_publishers.isEmpty()
            && SkillsHub::isFresh(*m_publishersRefreshedAt, now(), SkillsHub::publishersFreshSeconds))
            return;
        loadCurated();
        return;
    }
    // The two views without a page of their own have returned by here; the key is dereferenced
    // unchecked.
    const auto it = m_pages.constFind(*SkillsHub::pageKey(view));
    // With the 900 s limit, a page received 600 s ago is kept and one received 1200 s ago is
    // requested again.
    if (it != m_pages.cend() && SkillsHub::isFresh(it->refreshedAt, now(), SkillsHub::pageFreshSeconds))
        return;
    refresh(view);
}

void SkillsHubService::refresh(SkillsHubView view)
{
    if (view == SkillsHubView::habits || view == SkillsHubView::verified) {
        loadCurated();
        return;
    }
    fetch(*SkillsHub::viewQuery(view), *SkillsHub::pageKey(view));
}

void SkillsHubService::search(const QString &text)
{
    if (!SkillsHub::isSearchable(text))
        return;
    const QString key = SkillsHub::searchKey(text);
    const auto it = m_pages.constFind(key);
    if (it != m_pages.cend() && SkillsHub::isFresh(it->refreshedAt, now(), SkillsHub::pageFreshSeconds))
        return;
    fetch(SkillsHub::searchQuery(text), key);
}

void SkillsHubService::fetch(const QString &query, const QString &key)
{
    if (m_loadingKeys.contains(key))
        return;
    // Marked before changed(), so a listener sees the key as loading and a call it makes for the
    // same key stops at the check above.
    m_loadingKeys.insert(key);
    // Pages and publishers share this one message, so starting either clears what the other left.
    m_error.reset();
    Q_EMIT changed();
    request(u'?' + query, [this, key](std::optional<QByteArray> body) {
        // A failed request and a body that does not decode both end as nullopt and are treated
        // alike.
        const auto skills = body ? SkillsHub::decodeSkillList(*body) : std::nullopt;
        if (skills) {
            m_pages.insert(key, Page{*skills, now()});
            // When a refresh fails over an older page, that page keeps its old time and no error
            // is set, so the next load tries again.
            saveCache();
        } else if (!m_pages.contains(key)) {
            m_error = L("discover.networkError");
        }
        // Done on success and failure alike; a key left here would block its later requests.
        m_loadingKeys.remove(key);
        Q_EMIT changed();
    });
}

void SkillsHubService::loadCurated()
{
    if (m_loadingKeys.contains(SkillsHub::curatedKey))
        return;
    // Shares the set of page keys, so publishers show as loading in the same way as a page.
    m_loadingKeys.insert(SkillsHub::curatedKey);
    m_error.reset();
    Q_EMIT changed();
    request(SkillsHub::curatedSuffix(), [this](std::optional<QByteArray> body) {
        const auto publishers = body ? SkillsHub::decodePublishers(*body) : std::nullopt;
        if (publishers) {
            m_publishers = SkillsHub::trimmedPublishers(*publishers);
            m_publishersRefreshedAt = now();
            saveCache();
        } else if (m_publishers.isEmpty()) {
            m_error = L("discover.networkError");
        }
        m_loadingKeys.remove(SkillsHub::curatedKey);
        Q_EMIT changed();
    });
}

void SkillsHubService::ensureAudit(const HubSkill &skill)
{
    const auto it = m_audits.constFind(skill.id);
    if (it != m_audits.cend() && SkillsHub::isFresh(it->fetchedAt, now(), SkillsHub::auditFreshSeconds))
        return;
    if (m_auditsInFlight.contains(skill.id))
        return;
    m_auditsInFlight.insert(skill.id);
    // The id is copied because the caller's skill may be gone when the answer arrives.
    request(SkillsHub::auditSuffix(skill.id), [this, id = skill.id](std::optional<QByteArray> body) {
        // Removed before decoding, so a failed audit can be asked for again; the failure itself
        // sets no error and emits nothing.
        m_auditsInFlight.remove(id);
        const auto entries = body ? SkillsHub::decodeAudit(*body) : std::nullopt;
        if (!entries)
            return;
        m_audits.insert(id, SkillAuditRecord{SkillsHub::verdict(*entries), *entries, now()});
        saveCache();
        Q_EMIT changed();
    });
}

void SkillsHubService::request(const QString &suffix, std::function<void(std::optional<QByteArray>)> done)
{
    // The suffix is built of escaped parts only, so it is taken as it stands.
    const QUrl url = QUrl::fromEncoded(m_options.endpoint.toEncoded() + suffix.toLatin1(), QUrl::StrictMode);
    QNetworkRequest request(url);
    // A stalled transfer is aborted and still finishes, with an error, so the callback runs and
    // the loading mark is released.
    request.setTransferTimeout(m_options.timeoutMs);
    QNetworkReply *reply = m_network->get(request);
    // With this object as context, the callback cannot run after the service is destroyed.
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Only status 200 passes: a 204 reply has no network error but still gives nullopt.
        if (reply->error() == QNetworkReply::NoError && status.isValid() && status.toInt() == 200)
            done(reply->readAll());
        else
            done(std::nullopt);
    });
}

std::optional<SkillsHubService::Page> SkillsHubService::page(const QString &key) const
{
    const auto it = m_pages.constFind(key);
    if (it == m_pages.cend())
        return std::nullopt;
    return *it;
}

std::optional<SkillAuditRecord> SkillsHubService::auditRecord(const HubSkill &skill) const
{
    const auto it = m_audits.constFind(skill.id);
    if (it == m_audits.cend())
        return std::nullopt;
    return *it;
}

void SkillsHubService::refreshInstalled()
{
    const QDir folder((m_options.folders ? *m_options.folders : AgentFolders::shared()).at().claude + QStringLiteral("/skills"));
    QSet<QString> slugs;
    // Folders and files alike; hidden names are not skills.
    for (const QString &name : folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
        slugs.insert(name);
    // Listing the same names again stays silent; a missing folder lists as empty and so clears the
    // set.
    if (slugs == m_installedSlugs)
        return;
    m_installedSlugs = slugs;
    Q_EMIT changed();
}

QString SkillsHubService::label(SkillsHubView view) { return L10n::shared().text(SkillsHub::labelKey(view)); }

QString SkillsHubService::label(AuditVerdict verdict) { return L10n::shared().text(SkillsHub::labelKey(verdict)); }

QString SkillsHubService::summary(const SkillAuditRecord &record)
{
    return record.summary([](const QString &key) { return L10n::shared().text(key); });
}

void SkillsHubService::loadCache()
{
    QFile file(m_cacheFile);
    // No file leaves the cache unlocked, so the first answer creates it.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_cacheLocked = true;
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (const auto cache = SkillsHub::decodeCache(bytes)) {
        // Stored times come back with the data, so age counts across runs and old pages stay
        // readable until replaced.
        m_pages = cache->pages;
        m_publishers = SkillsHub::trimmedPublishers(cache->publishers);
        m_publishersRefreshedAt = cache->publishersRefreshedAt;
        m_audits = cache->audits;
        return;
    }
    // Kept aside rather than written over by the next answer.
    m_cacheKeptAs = keepFileAside(m_cacheFile);
    // An empty name means the undecodable file is still in place, so saving is off for this run.
    m_cacheLocked = m_cacheKeptAs.isEmpty();
}

void SkillsHubService::saveCache()
{
    if (m_cacheLocked)
        return;
    // All four parts are written together on each save. A failed write does not lock the cache, so
    // the next answer tries again.
    const platform::WriteOutcome outcome = platform::writeFileAtomically(
        m_cacheFile, SkillsHub::encodeCache({m_pages, m_publishers, m_publishersRefreshedAt, m_audits}));
    if (!outcome.ok())
        Q_EMIT cacheWriteFailed(m_cacheFile, outcome);
}

} // namespace kavrit
