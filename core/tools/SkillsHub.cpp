/*
 * Builds the keys and query strings for the skills hub, decodes its JSON answers, and turns the
 * local cache into JSON and back. A view or a search text gives both a cache key and a query, and
 * the answer's bytes go through `topObject` and then a fresh `Reader`. The cache is read by the
 * same `Reader` methods as the answers, so the writers here must use the key names and the date
 * form that it accepts. The raw names of views and verdicts are shared by the cache, the label
 * keys and the queries.
 */
#include "core/tools/SkillsHub.h"

#include "core/base/WorkspaceJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace kavrit {
namespace {

// Decoding fails as a whole on the first missing required key or value of the wrong type;
// `ok` turns false and stays so.
struct Reader {
    // Shared by all nested reads of one document. The methods go on with empty or zero values
    // after a failure, so what they return may be used only once this has been checked at the end.
    bool ok = true;

    QJsonObject object(const QJsonValue &value)
    {
        // A missing key arrives here as an undefined value and fails like a wrong type. The empty
        // object returned then makes the required reads on it fail as well, without a special
        // case.
        if (!value.isObject())
            ok = false;
        return value.toObject();
    }
    QJsonArray array(const QJsonValue &value)
    {
        if (!value.isArray())
            ok = false;
        return value.toArray();
    }
    QString string(const QJsonObject &o, const char *key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isString())
            ok = false;
        return v.toString();
    }
    std::optional<QString> optionalString(const QJsonObject &o, const char *key)
    {
        std::optional<QString> text;
        if (!WorkspaceJson::readOptionalText(o.value(QLatin1String(key)), text))
            ok = false;
        return text;
    }
    std::optional<qint64> integerValue(const QJsonValue &v)
    {
        if (v.isDouble()) {
            const QVariant var = v.toVariant();
            // A number the JSON parser kept as an integer is taken directly, because a double is
            // exact only up to 2^53: 9007199254740993 would come back as 9007199254740992.
            if (var.typeId() == QMetaType::LongLong)
                return var.toLongLong();
            const double d = v.toDouble();
            // 2^63 as a double: anything at or above it does not fit.
            if (std::isfinite(d) && std::floor(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
                return static_cast<qint64>(d);
        }
        ok = false;
        return std::nullopt;
    }
    qint64 integer(const QJsonObject &o, const char *key)
    {
        // The 0 only fills the gap after a failure: `ok` is already false then, so it does not
        // pass for a real count.
        return integerValue(o.value(QLatin1String(key))).value_or(0);
    }
    std::optional<qint64> optionalInteger(const QJsonObject &o, const char *key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        // An absent value gives none and leaves `ok` alone, while one that is present but not a
        // whole number, such as "12" or 1.5, fails the document.
        if (WorkspaceJson::isAbsent(v))
            return std::nullopt;
        return integerValue(v);
    }
    QDateTime date(const QJsonValue &v)
    {
        // Only whole seconds in UTC are accepted, the form `dateText` writes:
        // "2024-05-01T10:00:00Z" passes, while a fraction or an offset such as "+02:00" does not.
        // The digits are not checked for range here, so month 13 gets through and is caught by
        // `isValid` below.
        static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
        const QString text = v.toString();
        QDateTime at;
        if (v.isString() && form.match(text).hasMatch())
            at = QDateTime::fromString(text.chopped(1), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        if (!at.isValid()) {
            ok = false;
            return {};
        }
        // The text was parsed without its "Z", so the date has no UTC mark yet. Setting the zone
        // keeps the clock reading, 10:00 staying 10:00, where a conversion would shift it by the
        // local offset.
        at.setTimeZone(QTimeZone::utc());
        return at;
    }

    // One bad skill fails the whole list it is in, and with it the document, since `ok` is shared.
    // Only the four fields read with the optional methods may be missing.
    HubSkill skill(const QJsonValue &value)
    {
        const QJsonObject o = object(value);
        HubSkill s;
        s.id = string(o, "id");
        s.slug = string(o, "slug");
        s.name = string(o, "name");
        s.source = string(o, "source");
        s.installs = integer(o, "installs");
        s.sourceType = optionalString(o, "sourceType");
        s.installUrl = optionalString(o, "installUrl");
        s.url = string(o, "url");
        s.installsYesterday = optionalInteger(o, "installsYesterday");
        s.change = optionalInteger(o, "change");
        return s;
    }
    QList<HubSkill> skills(const QJsonValue &value)
    {
        QList<HubSkill> list;
        for (const QJsonValue &v : array(value))
            list.append(skill(v));
        return list;
    }
    QList<HubPublisher> publishers(const QJsonValue &value)
    {
        QList<HubPublisher> list;
        for (const QJsonValue &v : array(value)) {
            const QJsonObject o = object(v);
            list.append(HubPublisher{string(o, "owner"), integer(o, "totalInstalls"), skills(o.value(QLatin1String("skills")))});
        }
        return list;
    }
    QList<SkillAuditEntry> entries(const QJsonValue &value)
    {
        QList<SkillAuditEntry> list;
        for (const QJsonValue &v : array(value)) {
            const QJsonObject o = object(v);
            list.append(SkillAuditEntry{string(o, "provider"), string(o, "status"), optionalString(o, "summary"),
                                        optionalString(o, "riskLevel")});
        }
        return list;
    }
};

std::optional<QJsonObject> topObject(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // A valid document whose top is an array is refused too, as the decoders look up their keys in
    // an object.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// The inverse of `Reader::date`, with anything below a second dropped. The date must be valid: an
// invalid one would give just "Z", which `Reader::date` refuses, and one such date makes the whole
// cache undecodable.
QString dateText(const QDateTime &at)
{
    return at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z';
}

QJsonObject skillJson(const HubSkill &s)
{
    QJsonObject o{{QStringLiteral("id"), s.id},         {QStringLiteral("slug"), s.slug},
                  {QStringLiteral("name"), s.name},     {QStringLiteral("source"), s.source},
                  {QStringLiteral("installs"), s.installs}, {QStringLiteral("url"), s.url}};
    // An unset optional leaves its key out, so that none stays different from an empty string or a
    // zero.
    if (s.sourceType)
        o.insert(QStringLiteral("sourceType"), *s.sourceType);
    if (s.installUrl)
        o.insert(QStringLiteral("installUrl"), *s.installUrl);
    if (s.installsYesterday)
        o.insert(QStringLiteral("installsYesterday"), *s.installsYesterday);
    if (s.change)
        o.insert(QStringLiteral("change"), *s.change);
    return o;
}

QJsonArray skillsJson(const QList<HubSkill> &skills)
{
    QJsonArray a;
    for (const HubSkill &s : skills)
        a.append(skillJson(s));
    return a;
}

QJsonObject recordJson(const SkillAuditRecord &record)
{
    QJsonArray entries;
    for (const SkillAuditEntry &e : record.entries) {
        QJsonObject o{{QStringLiteral("provider"), e.provider}, {QStringLiteral("status"), e.status}};
        if (e.summary)
            o.insert(QStringLiteral("summary"), *e.summary);
        if (e.riskLevel)
            o.insert(QStringLiteral("riskLevel"), *e.riskLevel);
        entries.append(o);
    }
    return {{QStringLiteral("verdict"), SkillsHub::rawValue(record.verdict)},
            {QStringLiteral("entries"), entries},
            {QStringLiteral("fetchedAt"), dateText(record.fetchedAt)}};
}

// Counts what a reader sees as characters, not UTF-16 units: an "e" followed by a combining accent
// is one. The finder returns -1 past the end, which stops the loop and gives 0 for an empty text.
int graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace

QString SkillAuditRecord::summary(const std::function<QString(const QString &)> &text) const
{
    // Without entries there is no provider line to show, so the label of the verdict stands in for
    // them.
    if (entries.isEmpty())
        return text(SkillsHub::labelKey(verdict));
    QStringList lines;
    for (const SkillAuditEntry &e : entries) {
        // The label key is built from the status as the provider sent it, so `text` may be asked
        // for a key that belongs to no `AuditVerdict`.
        QString line = e.provider + QStringLiteral(" : ") + text(QStringLiteral("skills.audit.") + e.status);
        if (e.summary && !e.summary->isEmpty())
            line += QStringLiteral(" \u00B7 ") + *e.summary;
        lines.append(line);
    }
    return lines.join(QStringLiteral("\n\n"));
}

namespace SkillsHub {

const std::array<SkillsHubView, 5> &allViews()
{
    // `viewFromRaw` searches this list, so a view left out of it could be written by `rawValue`
    // but not read back. The array's size is part of the type and has to change with it.
    static const std::array<SkillsHubView, 5> views{SkillsHubView::habits, SkillsHubView::verified, SkillsHubView::hot,
                                                    SkillsHubView::trending, SkillsHubView::top};
    return views;
}

// These names end up in page keys, label keys and, except for `top`, the hub's query. Renaming one
// also orphans the pages already cached under the old name.
QString rawValue(SkillsHubView view)
{
    switch (view) {
    case SkillsHubView::habits: return QStringLiteral("habits");
    case SkillsHubView::verified: return QStringLiteral("verified");
    case SkillsHubView::hot: return QStringLiteral("hot");
    case SkillsHubView::trending: return QStringLiteral("trending");
    case SkillsHubView::top: return QStringLiteral("top");
    }
    return {};
}

std::optional<SkillsHubView> viewFromRaw(const QString &raw)
{
    for (SkillsHubView view : allViews())
        if (rawValue(view) == raw)
            return view;
    return std::nullopt;
}

QString labelKey(SkillsHubView view) { return QStringLiteral("skills.view.") + rawValue(view); }

QString rawValue(AuditVerdict verdict)
{
    switch (verdict) {
    case AuditVerdict::pass: return QStringLiteral("pass");
    case AuditVerdict::warn: return QStringLiteral("warn");
    case AuditVerdict::fail: return QStringLiteral("fail");
    case AuditVerdict::none: return QStringLiteral("none");
    }
    return {};
}

std::optional<AuditVerdict> verdictFromRaw(const QString &raw)
{
    // "none" is a verdict of its own and is returned as such; an unknown name gives an empty
    // optional, which `decodeCache` treats as a failure.
    for (AuditVerdict v : {AuditVerdict::pass, AuditVerdict::warn, AuditVerdict::fail, AuditVerdict::none})
        if (rawValue(v) == raw)
            return v;
    return std::nullopt;
}

QString labelKey(AuditVerdict verdict) { return QStringLiteral("skills.audit.") + rawValue(verdict); }

// `habits` and `verified` have no hub page, so they get no key here, and `viewQuery` relies on
// that to give them no query either.
std::optional<QString> pageKey(SkillsHubView view)
{
    if (view == SkillsHubView::habits || view == SkillsHubView::verified)
        return std::nullopt;
    return QStringLiteral("view|") + rawValue(view);
}

std::optional<QString> viewQuery(SkillsHubView view)
{
    if (!pageKey(view))
        return std::nullopt;
    // The hub's name for `top` differs from the raw one: its query starts with "view=all-time"
    // while its page key stays "view|top".
    const QString hubName = view == SkillsHubView::top ? QStringLiteral("all-time") : rawValue(view);
    return QStringLiteral("view=") + hubName + QStringLiteral("&limit=") + QString::number(pageLimit);
}

QString trimmedSearch(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Only spaces and tabs are cut, at the ends; a line break or a blank between words stays part
    // of the search.
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Counted after trimming, so "a " is one character and not searchable, while "ab" is.
bool isSearchable(const QString &text) { return graphemeCount(trimmedSearch(text)) >= 2; }

// Lower case makes " PDF" and "pdf" share the key "search|pdf". `searchQuery` trims in the same
// way but sends the case as typed.
QString searchKey(const QString &text) { return QStringLiteral("search|") + trimmedSearch(text).toLower(); }

QString shownKey(SkillsHubView view, const QString &searchText)
{
    // A search too short to run leaves the view in place. Unlike `pageKey`, this gives a key for
    // every view, "view|habits" included, so having a key does not mean that a hub page exists for
    // it.
    return isSearchable(searchText) ? searchKey(searchText) : QStringLiteral("view|") + rawValue(view);
}

QString searchQuery(const QString &text)
{
    // Everything but the unreserved characters is escaped, so that "&", "=", "+" and "#"
    // in a search stay part of the text instead of ending or changing the query.
    return QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(trimmedSearch(text)))
         + QStringLiteral("&limit=") + QString::number(pageLimit);
}

QString curatedSuffix() { return QStringLiteral("?curated=1&limit=") + QString::number(curatedLimit); }

QString auditSuffix(const QString &skillID)
{
    // The escaping covers "/" as well, so an id like "a/b" goes out as "a%2Fb" and stays a single
    // value.
    return QStringLiteral("?audit=") + QString::fromLatin1(QUrl::toPercentEncoding(skillID));
}

bool isFresh(const QDateTime &at, const QDateTime &now, qint64 seconds)
{
    // The limit itself is already stale: with 60 seconds, an age of 59 is fresh and one of 60 is
    // not. An invalid date is tested first and is never fresh.
    return at.isValid() && at.secsTo(now) < seconds;
}

AuditVerdict verdict(const QList<SkillAuditEntry> &entries)
{
    if (entries.isEmpty())
        return AuditVerdict::none;
    const auto any = [&](const char *status) {
        return std::any_of(entries.begin(), entries.end(),
                           [&](const SkillAuditEntry &e) { return e.status == QLatin1String(status); });
    };
    // The worst status wins, so the order of these tests matters: "pass", "warn", "pass" gives
    // `warn`. Statuses compare exactly, and entries with only unknown ones end as `none`, like an
    // empty list.
    if (any("fail"))
        return AuditVerdict::fail;
    if (any("warn"))
        return AuditVerdict::warn;
    if (any("pass"))
        return AuditVerdict::pass;
    return AuditVerdict::none;
}

QList<HubPublisher> trimmedPublishers(const QList<HubPublisher> &publishers)
{
    // `first` must not be asked for more than the list holds, hence the minimum. Publishers keep
    // the order they came in and are cut from the end; the caller's list is not changed, as the
    // sorting below works on this copy.
    QList<HubPublisher> kept = publishers.first(std::min<qsizetype>(publishers.size(), keptPublishers));
    for (HubPublisher &p : kept) {
        // Sorting has to come before the cut, or the skills kept would be the first listed instead
        // of the most installed. The stable sort leaves skills with equal installs in the order
        // received.
        std::stable_sort(p.skills.begin(), p.skills.end(),
                         [](const HubSkill &a, const HubSkill &b) { return a.installs > b.installs; });
        if (p.skills.size() > keptSkillsPerPublisher)
            p.skills.resize(keptSkillsPerPublisher);
    }
    return kept;
}

std::optional<QList<HubSkill>> decodeSkillList(const QByteArray &body)
{
    const auto top = topObject(body);
    if (!top)
        return std::nullopt;
    Reader r;
    // A missing "data" is an undefined value and fails the decoding, while an empty array succeeds
    // with an empty list, so a caller can tell a bad answer from one without results.
    QList<HubSkill> skills = r.skills(top->value(QLatin1String("data")));
    return r.ok ? std::optional(skills) : std::nullopt;
}

std::optional<QList<HubPublisher>> decodePublishers(const QByteArray &body)
{
    const auto top = topObject(body);
    if (!top)
        return std::nullopt;
    Reader r;
    QList<HubPublisher> publishers = r.publishers(top->value(QLatin1String("data")));
    return r.ok ? std::optional(publishers) : std::nullopt;
}

std::optional<QList<SkillAuditEntry>> decodeAudit(const QByteArray &body)
{
    const auto top = topObject(body);
    if (!top)
        return std::nullopt;
    Reader r;
    // The value is not used; the call is there for its effect on `ok`, so that a "status" of the
    // wrong type fails the answer.
    r.optionalString(*top, "status");
    const QJsonValue audits = top->value(QLatin1String("audits"));
    QList<SkillAuditEntry> entries;
    // An answer without audits is valid and gives an empty list, for which `verdict` returns
    // `none`. Only a present value that is no array of entries fails.
    if (!WorkspaceJson::isAbsent(audits))
        entries = r.entries(audits);
    return r.ok ? std::optional(entries) : std::nullopt;
}

// Every key `decodeCache` requires is written even when its collection is empty, since a missing
// "pages", "publishers" or "audits" would make it refuse the cache. Only the publishers' date may
// be left out.
QByteArray encodeCache(const SkillsHubCache &cache)
{
    QJsonObject pages;
    for (auto it = cache.pages.begin(); it != cache.pages.end(); ++it)
        pages.insert(it.key(), QJsonObject{{QStringLiteral("skills"), skillsJson(it->skills)},
                                           {QStringLiteral("refreshedAt"), dateText(it->refreshedAt)}});
    QJsonArray publishers;
    for (const HubPublisher &p : cache.publishers)
        publishers.append(QJsonObject{{QStringLiteral("owner"), p.owner},
                                      {QStringLiteral("totalInstalls"), p.totalInstalls},
                                      {QStringLiteral("skills"), skillsJson(p.skills)}});
    QJsonObject audits;
    for (auto it = cache.audits.begin(); it != cache.audits.end(); ++it)
        audits.insert(it.key(), recordJson(*it));
    QJsonObject top{{QStringLiteral("pages"), pages},
                    {QStringLiteral("publishers"), publishers},
                    {QStringLiteral("audits"), audits}};
    if (cache.publishersRefreshedAt)
        top.insert(QStringLiteral("publishersRefreshedAt"), dateText(*cache.publishersRefreshedAt));
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

// All or nothing: one bad page, publisher or audit record discards the whole cache, so a caller
// never gets a part of it. A new required field would therefore make caches written before it
// unreadable.
std::optional<SkillsHubCache> decodeCache(const QByteArray &bytes)
{
    const auto top = topObject(bytes);
    if (!top)
        return std::nullopt;
    Reader r;
    SkillsHubCache cache;
    const QJsonObject pages = r.object(top->value(QLatin1String("pages")));
    for (auto it = pages.begin(); it != pages.end(); ++it) {
        const QJsonObject page = r.object(it.value());
        cache.pages.insert(it.key(), SkillsHubPage{r.skills(page.value(QLatin1String("skills"))),
                                                   r.date(page.value(QLatin1String("refreshedAt")))});
    }
    cache.publishers = r.publishers(top->value(QLatin1String("publishers")));
    const QJsonValue refreshed = top->value(QLatin1String("publishersRefreshedAt"));
    if (!WorkspaceJson::isAbsent(refreshed))
        cache.publishersRefreshedAt = r.date(refreshed);
    const QJsonObject audits = r.object(top->value(QLatin1String("audits")));
    for (auto it = audits.begin(); it != audits.end(); ++it) {
        const QJsonObject o = r.object(it.value());
        SkillAuditRecord record;
        const QJsonValue verdict = o.value(QLatin1String("verdict"));
        // The verdict is taken as stored and not worked out again from the entries, so a change to
        // the rules in `verdict` does not reach records already in the cache.
        if (const auto v = verdictFromRaw(verdict.toString()); v && verdict.isString())
            record.verdict = *v;
        else
            r.ok = false;
        // Reading goes on after a bad verdict; the half-filled record is harmless because the
        // check of `ok` at the end drops it with the rest.
        record.entries = r.entries(o.value(QLatin1String("entries")));
        record.fetchedAt = r.date(o.value(QLatin1String("fetchedAt")));
        cache.audits.insert(it.key(), record);
    }
    return r.ok ? std::optional(cache) : std::nullopt;
}

} // namespace SkillsHub
} // namespace kavrit
