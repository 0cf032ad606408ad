#pragma once

#include "KavritVersion.h"
#include "app/platform/AtomicFile.h"
#include "core/tools/SkillsHub.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace kavrit {

class AgentFolders;

// The client of the product site's skills catalogue: the charts of most-installed skills,
// searches, the curated publishers and each skill's security audit, and which skills the
// Claude CLI has installed. Everything it received is kept in a cache file between runs.
// Loading calls return at once; their answers show later in the published state, each change
// announced by changed(). Fresh pages and publishers (900 s) and audits (a day) are not asked
// for again, and a key already loading is not requested twice.
class SkillsHubService : public QObject {
    Q_OBJECT
public:
    using Page = SkillsHubPage;

    struct Options {
        // The product site's skills endpoint; only tests point it elsewhere (a loopback server).
        QUrl endpoint = QUrl(QString::fromLatin1(kSiteUrl) + QStringLiteral("/api/skills"));
        const AgentFolders *folders = nullptr;   // where claude keeps its skills; none: the shared one
        QString cacheFile;                   // empty: "skillshub-cache.json" in the data folder
        std::function<QDateTime()> clock;    // none: the system clock
        int timeoutMs = 20000;
    };

    explicit SkillsHubService(QObject *parent = nullptr);
    explicit SkillsHubService(Options options, QObject *parent = nullptr);
    ~SkillsHubService() override;

    // Published state.
    const QHash<QString, Page> &pages() const { return m_pages; }
    const QList<HubPublisher> &publishers() const { return m_publishers; }
    const std::optional<QDateTime> &publishersRefreshedAt() const { return m_publishersRefreshedAt; }
    const QHash<QString, SkillAuditRecord> &audits() const { return m_audits; }
    const QSet<QString> &installedSlugs() const { return m_installedSlugs; }
    // Page keys (and "curated") whose request is running.
    const QSet<QString> &loadingKeys() const { return m_loadingKeys; }
    // The localised message of the last page or publisher request that failed with nothing
    // to show; cleared when one starts.
    const std::optional<QString> &error() const { return m_error; }

    // Loads a view's data only when it is missing or older than 900 s: habits nothing,
    // verified the curated publishers, the charts their page.
    void load(SkillsHubView view);
    // Loads a view's data now, fresh or not: habits and verified the curated publishers.
    void refresh(SkillsHubView view);
    // Loads the search page of a text unless it is fresh; under two characters, nothing.
    void search(const QString &text);
    // Loads the curated publishers now, unless they are already loading.
    void loadCurated();
    // Loads a skill's audit unless a record younger than a day is held or it is on its way.
    void ensureAudit(const HubSkill &skill);

    // The page under a key ("view|hot", "search|react"), whatever its age.
    std::optional<Page> page(const QString &key) const;
    // The record held for a skill's id, whatever its age.
    std::optional<SkillAuditRecord> auditRecord(const HubSkill &skill) const;
    // Lists the names in ~/.claude/skills again into installedSlugs.
    void refreshInstalled();

    // A view's label and an audit record's help text, in the interface language.
    static QString label(SkillsHubView view);
    static QString label(AuditVerdict verdict);
    static QString summary(const SkillAuditRecord &record);

    const QString &cacheFile() const { return m_cacheFile; }
    // Where a cache file that did not decode was kept aside at start; empty when none was.
    const QString &cacheKeptAs() const { return m_cacheKeptAs; }

Q_SIGNALS:
    // Any published value changed.
    void changed();
    // The cache could not be written; the published state stands.
    void cacheWriteFailed(const QString &path, const platform::WriteOutcome &why);

private:
    QDateTime now() const;
    void fetch(const QString &query, const QString &key);
    void request(const QString &suffix, std::function<void(std::optional<QByteArray>)> done);
    void loadCache();
    void saveCache();

    Options m_options;
    QString m_cacheFile;
    QString m_cacheKeptAs;
    // A cache that could be neither read nor kept aside is never written over.
    bool m_cacheLocked = false;
    QNetworkAccessManager *m_network = nullptr;
    QHash<QString, Page> m_pages;
    QList<HubPublisher> m_publishers;
    std::optional<QDateTime> m_publishersRefreshedAt;
    QHash<QString, SkillAuditRecord> m_audits;
    QSet<QString> m_installedSlugs;
    QSet<QString> m_loadingKeys;
    QSet<QString> m_auditsInFlight;
    std::optional<QString> m_error;
};

} // namespace kavrit
