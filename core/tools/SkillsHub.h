#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace kavrit {

// One skill of the product site's catalogue; its identity is `id`.
struct HubSkill {
    QString id;
    QString slug;     // the name of its folder once installed
    QString name;
    QString source;   // where it is published
    qint64 installs = 0;
    std::optional<QString> sourceType;
    std::optional<QString> installUrl;
    QString url;      // its catalogue page
    std::optional<qint64> installsYesterday;
    std::optional<qint64> change;
    bool operator==(const HubSkill &) const = default;
};

// One curated publisher with its skills; its identity is `owner`.
struct HubPublisher {
    QString owner;
    qint64 totalInstalls = 0;
    QList<HubSkill> skills;
    bool operator==(const HubPublisher &) const = default;
};

// One audit provider's finding about a skill. "pass", "warn" and "fail" decide the verdict;
// any other status is kept and shown as it came.
struct SkillAuditEntry {
    QString provider;
    QString status;
    std::optional<QString> summary;
    std::optional<QString> riskLevel;
    bool operator==(const SkillAuditEntry &) const = default;
};

enum class AuditVerdict { pass, warn, fail, none };

// The audit kept for one skill id.
struct SkillAuditRecord {
    AuditVerdict verdict = AuditVerdict::none;
    QList<SkillAuditEntry> entries;   // as received
    QDateTime fetchedAt;

    // The badge's help text, with `text` looking up localised keys: the verdict's label when
    // there are no entries, else one line per entry ("provider : status · summary") with an
    // empty line between two.
    QString summary(const std::function<QString(const QString &)> &text) const;
    bool operator==(const SkillAuditRecord &) const = default;
};

// The views of the skills tab, in the order they are offered.
enum class SkillsHubView { habits, verified, hot, trending, top };

// One catalogue page: a view's chart or a search.
struct SkillsHubPage {
    QList<HubSkill> skills;   // in the hub's order
    QDateTime refreshedAt;
    bool operator==(const SkillsHubPage &) const = default;
};

// What the hub service keeps on disk between runs.
struct SkillsHubCache {
    QHash<QString, SkillsHubPage> pages;          // by page key
    QList<HubPublisher> publishers;
    std::optional<QDateTime> publishersRefreshedAt;
    QHash<QString, SkillAuditRecord> audits;      // by skill id
    bool operator==(const SkillsHubCache &) const = default;
};

// The rules that work on the hub's records alone: keys and queries, verdicts, trimming, and
// the JSON of the hub's answers and of the cache file.
namespace SkillsHub {

inline constexpr qint64 pageFreshSeconds = 900;
inline constexpr qint64 publishersFreshSeconds = 900;
inline constexpr qint64 auditFreshSeconds = 86400;
inline constexpr int pageLimit = 30;
inline constexpr int curatedLimit = 40;
inline constexpr int keptPublishers = 15;
inline constexpr int keptSkillsPerPublisher = 6;
// The loading key of the curated publishers.
inline const QString curatedKey = QStringLiteral("curated");

const std::array<SkillsHubView, 5> &allViews();
QString rawValue(SkillsHubView view);                             // "habits", ..., "top"
std::optional<SkillsHubView> viewFromRaw(const QString &raw);
QString labelKey(SkillsHubView view);                             // "skills.view.hot"
QString rawValue(AuditVerdict verdict);                           // "pass", ..., "none"
std::optional<AuditVerdict> verdictFromRaw(const QString &raw);
QString labelKey(AuditVerdict verdict);                           // "skills.audit.pass"

// The page key of a view with a chart ("view|hot", "view|top"); none for habits and verified.
std::optional<QString> pageKey(SkillsHubView view);
// The query of a view's chart: the hub calls `top` "all-time". None without a chart.
std::optional<QString> viewQuery(SkillsHubView view);
// The search text without blanks and tabs at either end (line breaks stay).
QString trimmedSearch(const QString &text);
// Whether a search is sent at all: two or more user-perceived characters once trimmed.
bool isSearchable(const QString &text);
// "search|" and the trimmed text in lower case: texts that differ in case share a page.
QString searchKey(const QString &text);
// The key of the page a skills list shows: the search's while its text is searchable, else
// "view|" and the selected view's raw value.
QString shownKey(SkillsHubView view, const QString &searchText);
// "q=" and the trimmed text as typed, percent-encoded, then the limit.
QString searchQuery(const QString &text);
// The curated publishers' whole suffix.
QString curatedSuffix();
// The audit query of a skill id, percent-encoded so that no id can add to the query.
QString auditSuffix(const QString &skillID);

// Stored `at`, is it younger than `seconds` at `now`? A time in the future counts as fresh.
bool isFresh(const QDateTime &at, const QDateTime &now, qint64 seconds);

AuditVerdict verdict(const QList<SkillAuditEntry> &entries);
// The first 15 publishers as given, each with its 6 skills of most installs (equal counts
// in the given order).
QList<HubPublisher> trimmedPublishers(const QList<HubPublisher> &publishers);

// The hub's answers; none when the body does not decode as a whole.
std::optional<QList<HubSkill>> decodeSkillList(const QByteArray &body);
std::optional<QList<HubPublisher>> decodePublishers(const QByteArray &body);
// An audit answer's entries: none listed gives an empty list.
std::optional<QList<SkillAuditEntry>> decodeAudit(const QByteArray &body);

// The cache file: compact JSON, dates as "2026-03-01T12:00:00Z" (whole seconds, UTC).
QByteArray encodeCache(const SkillsHubCache &cache);
std::optional<SkillsHubCache> decodeCache(const QByteArray &bytes);

} // namespace SkillsHub
} // namespace kavrit
