/*
 * Turns a choice of category, period, sort order and model, or a typed text, into a repository
 * search query with its key, and converts repositories between JSON and TrendingRepo. Search
 * answers and stored pages are both read through repoFromJson, so toJson has to write the same
 * field names and date form that it reads. Reading is strict for one repository and lenient for a
 * list: a bad item drops out alone, while a document that does not parse gives no result. The
 * functions keep no state beyond constant tables, and the query builders take the current time
 * from the caller.
 */
#include "core/discover/DiscoverModels.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTimeZone>

namespace kavrit {

namespace {

// Empty parts are skipped, so "/a//b" gives "a" and "b", and a name made only of slashes gives an
// empty list. Callers check for that before taking the first or last part.
QStringList nameParts(const QString &fullName) { return fullName.split(QLatin1Char('/'), Qt::SkipEmptyParts); }

std::optional<qint64> integer(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // Casting drops the fraction, so 12.5 comes back as 12 and is refused, while 12.0 passes as
    // 12.
    if (d != double(qint64(d)))
        return std::nullopt;
    return qint64(d);
}

std::optional<QString> text(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

// Absent or null gives an empty optional; another type fails (`ok` false).
std::optional<QString> optionalText(const QJsonObject &o, const char *key, bool &ok)
{
    // The flag is only ever lowered, never raised, so one `ok` can collect the outcome of several
    // calls.
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString()) {
        ok = false;
        return std::nullopt;
    }
    return v.toString();
}

// A tab is a control character, not a space separator, so it is named on its own. Line breaks do
// not count as blank.
bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

} // namespace

QString TrendingRepo::name() const
{
    const QStringList parts = nameParts(fullName);
    return parts.isEmpty() ? fullName : parts.last();
}

QString TrendingRepo::ownerLogin() const
{
    // An owner that came with the data wins over the name; otherwise "a/b" gives "a".
    if (owner)
        return owner->login;
    const QStringList parts = nameParts(fullName);
    return parts.isEmpty() ? QString() : parts.first();
}

std::optional<QDateTime> parseSearchDate(const QJsonValue &value)
{
    // Qt::ISODate alone also takes looser forms, such as a date without a time. The pattern
    // insists on seconds and a zone and refuses fractions of a second.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (!value.isString() || !form.match(value.toString()).hasMatch())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODate);
    // The pattern checks only the shape; a month 13 gets past it and is stopped here.
    if (!date.isValid())
        return std::nullopt;
    // "2025-03-01T01:30:00+02:00" becomes 2025-02-28 23:30 UTC, so the day can change.
    return date.toUTC();
}

QString searchDateText(const QDateTime &date)
{
    // The "Z" is quoted literal text, so the conversion to UTC has to come first or the written
    // time would be wrong. Milliseconds are dropped, which keeps the text readable by
    // parseSearchDate.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QJsonObject toJson(const TrendingRepo &repo)
{
    QJsonObject o{{QStringLiteral("id"), double(repo.id)},
                  {QStringLiteral("full_name"), repo.fullName},
                  {QStringLiteral("stargazers_count"), double(repo.stars)},
                  {QStringLiteral("forks_count"), double(repo.forks)},
                  {QStringLiteral("html_url"), repo.url},
                  {QStringLiteral("topics"), QJsonArray::fromStringList(repo.topics)},
                  {QStringLiteral("created_at"), searchDateText(repo.createdAt)}};
    // Empty optionals are left out rather than written as null; repoFromJson reads an absent field
    // back as empty.
    if (repo.descriptionText)
        o.insert(QStringLiteral("description"), *repo.descriptionText);
    if (repo.language)
        o.insert(QStringLiteral("language"), *repo.language);
    if (repo.pushedAt)
        o.insert(QStringLiteral("pushed_at"), searchDateText(*repo.pushedAt));
    if (repo.owner)
        o.insert(QStringLiteral("owner"), QJsonObject{{QStringLiteral("login"), repo.owner->login},
                                                      {QStringLiteral("avatar_url"), repo.owner->avatarURL}});
    return o;
}

// All or nothing: a missing or mistyped required field, or an optional field that is present with
// the wrong type, rejects the whole repository.
std::optional<TrendingRepo> repoFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    TrendingRepo r;
    const auto id = integer(o, "id");
    const auto fullName = text(o, "full_name");
    const auto stars = integer(o, "stargazers_count");
    const auto forks = integer(o, "forks_count");
    const auto url = text(o, "html_url");
    const auto created = parseSearchDate(o.value(QLatin1String("created_at")));
    const QJsonValue topics = o.value(QLatin1String("topics"));
    if (!id || !fullName || !stars || !forks || !url || !created || !topics.isArray())
        return std::nullopt;
    for (const QJsonValue &t : topics.toArray()) {
        if (!t.isString())
            return std::nullopt;
        r.topics.append(t.toString());
    }
    bool ok = true;
    r.descriptionText = optionalText(o, "description", ok);
    r.language = optionalText(o, "language", ok);
    const QJsonValue pushed = o.value(QLatin1String("pushed_at"));
    if (!pushed.isUndefined() && !pushed.isNull()) {
        r.pushedAt = parseSearchDate(pushed);
        // A date that is present but malformed is a failure, unlike an absent or null one, which
        // just leaves `pushedAt` empty.
        ok = ok && r.pushedAt.has_value();
    }
    const QJsonValue owner = o.value(QLatin1String("owner"));
    if (!owner.isUndefined() && !owner.isNull()) {
        // toObject() on a value that is no object gives an empty one, so these reads are harmless
        // before the type check below.
        const auto login = text(owner.toObject(), "login");
        const auto avatar = text(owner.toObject(), "avatar_url");
        if (!owner.isObject() || !login || !avatar)
            return std::nullopt;
        r.owner = TrendingRepo::Owner{*login, *avatar};
    }
    if (!ok)
        return std::nullopt;
    r.id = *id;
    r.fullName = *fullName;
    r.stars = *stars;
    r.forks = *forks;
    r.url = *url;
    r.createdAt = *created;
    return r;
}

namespace TimeRanges {
const std::array<TimeRange, 3> &all()
{
    static const std::array<TimeRange, 3> cases{TimeRange::day, TimeRange::week, TimeRange::month};
    return cases;
}
QString toRaw(TimeRange range)
{
    switch (range) {
    case TimeRange::day: return QStringLiteral("day");
    case TimeRange::week: return QStringLiteral("week");
    case TimeRange::month: return QStringLiteral("month");
    }
    return {};
}
// Matches through toRaw over all(), so a new range has to be added to both to be found. The
// comparison is case-sensitive: "Day" gives none.
std::optional<TimeRange> fromRaw(const QString &raw)
{
    for (TimeRange r : all())
        if (toRaw(r) == raw)
            return r;
    return std::nullopt;
}
int daysBack(TimeRange range) { return range == TimeRange::day ? 1 : range == TimeRange::week ? 7 : 30; }
} // namespace TimeRanges

namespace SortModes {
const std::array<SortMode, 3> &all()
{
    static const std::array<SortMode, 3> cases{SortMode::stars, SortMode::fresh, SortMode::active};
    return cases;
}
QString toRaw(SortMode sort)
{
    switch (sort) {
    case SortMode::stars: return QStringLiteral("stars");
    // The text form differs from the enumerator's name. pageKey joins it into its keys, so another
    // spelling would give other keys.
    case SortMode::fresh: return QStringLiteral("new");
    case SortMode::active: return QStringLiteral("active");
    }
    return {};
}
std::optional<SortMode> fromRaw(const QString &raw)
{
    for (SortMode s : all())
        if (toRaw(s) == raw)
            return s;
    return std::nullopt;
}
} // namespace SortModes

namespace ModelFilters {
const std::array<ModelFilter, 4> &all()
{
    static const std::array<ModelFilter, 4> cases{ModelFilter::all, ModelFilter::claude, ModelFilter::openai,
                                                  ModelFilter::local};
    return cases;
}
QString toRaw(ModelFilter model)
{
    switch (model) {
    case ModelFilter::all: return QStringLiteral("all");
    case ModelFilter::claude: return QStringLiteral("claude");
    case ModelFilter::openai: return QStringLiteral("openai");
    case ModelFilter::local: return QStringLiteral("local");
    }
    return {};
}
std::optional<ModelFilter> fromRaw(const QString &raw)
{
    for (ModelFilter m : all())
        if (toRaw(m) == raw)
            return m;
    return std::nullopt;
}
} // namespace ModelFilters

namespace DiscoverQuery {

QString categoryLabelKey(RepoCategory category)
{
    if (category == RepoCategory::mcp)
        return {};
    return QStringLiteral("discover.category.") + RepoCategories::toRaw(category);
}

QString categoryQualifier(RepoCategory category)
{
    switch (category) {
    case RepoCategory::trending: return QStringLiteral("stars:>20");
    case RepoCategory::agents: return QStringLiteral("topic:ai-agents");
    case RepoCategory::mcp: return QStringLiteral("topic:mcp");
    case RepoCategory::llm: return QStringLiteral("topic:llm");
    case RepoCategory::skills: return QStringLiteral("topic:claude-skills");
    case RepoCategory::devtools: return QStringLiteral("ai in:name,description topic:developer-tools");
    }
    return {};
}

// With a local date of 2025-03-01, 7 days back gives "2025-02-22".
QString dayStamp(int days, const QDateTime &now)
{
    // Calendar days in the local zone keep the wall-clock time across a change of the clocks.
    return now.toLocalTime().addDays(-days).date().toString(QStringLiteral("yyyy-MM-dd"));
}

// The order of the parts is fixed; week, fresh and all end the key in "|week|new|all". The date is
// not part of it, so the key stays the same while the query's date moves on from day to day.
QString pageKey(RepoCategory category, TimeRange range, SortMode sort, ModelFilter model)
{
    return QStringList{RepoCategories::toRaw(category), TimeRanges::toRaw(range), SortModes::toRaw(sort),
                       ModelFilters::toRaw(model)}
        .join(QLatin1Char('|'));
}

// Trending, week, stars and claude on 2025-03-10 give "stars:>20 claude in:name,description,readme
// created:>2025-03-03", sorted by stars.
RepoQuery filterQuery(RepoCategory category, TimeRange range, SortMode sort, ModelFilter model, const QDateTime &now)
{
    QStringList terms{categoryQualifier(category)};
    // Indexed by the enum's numeric value, so the slots must follow the order in which ModelFilter
    // declares its cases. The null slot belongs to `all`, which the check below keeps from being
    // read.
    static const char *const modelTerms[] = {nullptr, "claude", "openai", "ollama"};
    if (model != ModelFilter::all)
        terms.append(QLatin1String(modelTerms[int(model)]) + QStringLiteral(" in:name,description,readme"));
    QString field;
    switch (sort) {
    case SortMode::stars:
        // Trending by stars looks at newly created repositories, so old ones with many stars stay
        // out; the other categories only ask for a recent push.
        field = category == RepoCategory::trending ? QStringLiteral("created") : QStringLiteral("pushed");
        break;
    case SortMode::fresh: field = QStringLiteral("created"); break;
    case SortMode::active: field = QStringLiteral("pushed"); break;
    }
    terms.append(field + QStringLiteral(":>") + dayStamp(TimeRanges::daysBack(range), now));
    return {terms.join(QLatin1Char(' ')), sort == SortMode::active ? QStringLiteral("updated") : QStringLiteral("stars"),
            pageKey(category, range, sort, model)};
}

QString trimmedSearch(const QString &text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    // Stopping at `start` makes a text of blanks only come out empty.
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

bool isSearch(const QString &text)
{
    const QString trimmed = trimmedSearch(text);
    // A visible character takes at least one UTF-16 unit, so fewer than two units can be refused
    // without searching for boundaries.
    if (trimmed.size() < 2)
        return false;
    // Counts characters as the user sees them: an emoji stored in two units is still one and does
    // not make a search.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    int count = 0;
    // Each step moves to the end of the next character and gives -1 past the last one; "ab" stops
    // at 1 and 2, so the count is 2. Longer texts are not walked further.
    while (finder.toNextBoundary() >= 0 && count < 2)
        ++count;
    return count >= 2;
}

// Lower case and trimming let "Qt " and "qt" share a key, while the query itself keeps the typed
// case.
QString searchKey(const QString &text) { return QStringLiteral("search|") + trimmedSearch(text).toLower(); }

std::optional<RepoQuery> searchQuery(const QString &text)
{
    if (!isSearch(text))
        return std::nullopt;
    return RepoQuery{trimmedSearch(text) + QStringLiteral(" in:name,description"), QStringLiteral("stars"),
                     searchKey(text)};
}

} // namespace DiscoverQuery

namespace DiscoverCache {

// None means the document itself is unreadable; "{}" gives an empty hash. A page without a
// repository list or a valid refresh date is skipped, and the others are kept.
std::optional<QHash<QString, DiscoverPage>> decode(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    QHash<QString, DiscoverPage> pages;
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QJsonObject page = it.value().toObject();
        const QJsonValue repos = page.value(QLatin1String("repos"));
        const auto refreshed = parseSearchDate(page.value(QLatin1String("refreshedAt")));
        if (!it.value().isObject() || !repos.isArray() || !refreshed)
            continue;
        DiscoverPage p;
        p.refreshedAt = *refreshed;
        // Unreadable repositories are left out but the page stays, even if its list ends up empty.
        for (const QJsonValue &item : repos.toArray())
            if (auto repo = repoFromJson(item))
                p.repos.append(std::move(*repo));
        pages.insert(it.key(), std::move(p));
    }
    return pages;
}

QByteArray encode(const QHash<QString, DiscoverPage> &pages)
{
    QJsonObject root;
    for (auto it = pages.begin(); it != pages.end(); ++it) {
        QJsonArray repos;
        for (const TrendingRepo &r : it.value().repos)
            repos.append(toJson(r));
        root.insert(it.key(), QJsonObject{{QStringLiteral("repos"), repos},
                                          {QStringLiteral("refreshedAt"), searchDateText(it.value().refreshedAt)}});
    }
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<QList<TrendingRepo>> decodeSearchResult(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // A failed parse leaves an empty document, whose object has no "items", so looking it up
    // before the error check does no harm.
    const QJsonValue items = doc.object().value(QLatin1String("items"));
    if (error.error != QJsonParseError::NoError || !items.isArray())
        return std::nullopt;
    QList<TrendingRepo> repos;
    for (const QJsonValue &item : items.toArray())
        if (auto repo = repoFromJson(item))
            repos.append(std::move(*repo));
    // An empty list is a valid answer without hits, distinct from none. It can be shorter than
    // "items", as unreadable entries are dropped.
    return repos;
}

} // namespace DiscoverCache

} // namespace kavrit
