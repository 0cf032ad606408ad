/*
 * Checks how repository JSON becomes records and back, how category filters and typed text become
 * search queries with cache keys, and how cached pages survive a round trip. The decoding tests
 * start from one complete sample item and alter a copy of it, so a case differs from good input
 * only in what it changes. Tests that depend on the date first pin the process time zone and then
 * build local times, in that order, because the meaning of a local time depends on the zone in
 * force.
 */
#include "core/discover/DiscoverModels.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <cstdlib>
#include <ctime>

using namespace kavrit;

namespace {

// Malformed text gives a null document and so an empty object, which means a typo in a literal
// shows up later as missing fields, not as a parse error.
QJsonObject parse(const char *json) { return QJsonDocument::fromJson(json).object(); }

// The two dates use different offset forms, and "extra" is a key the decoder has to tolerate.
const char *const fullItem = R"({"id": 7, "full_name": "acme/tool", "description": "A tool", "stargazers_count": 1200,
  "forks_count": 3, "language": "Rust", "html_url": "https://github.com/acme/tool", "topics": ["mcp", "llm"],
  "created_at": "2026-12-01T10:00:00Z", "pushed_at": "2026-12-10T08:30:00+02:00",
  "owner": {"login": "acme", "avatar_url": "https://avatars.example/acme"}, "extra": 1})";

// Runs with the process in a time zone, putting the old one back.
class InZone {
public:
    // Unset and empty TZ are kept apart in m_had, since an empty TZ means UTC to the C library
    // while an unset one means the system's zone. The old value is copied into a string because
    // the pointer from getenv may not survive the setenv below.
    explicit InZone(const char *zone) : m_had(std::getenv("TZ") != nullptr), m_old(m_had ? std::getenv("TZ") : "")
    {
        setenv("TZ", zone, 1);
        // Changing the variable alone is not enough: tzset makes the C library read it again.
        tzset();
    }
    ~InZone()
    {
        // Writing back an empty string for a variable that was never set would leave later tests
        // in UTC.
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Must stay declared before m_old, whose initializer reads it; members are initialized in
    // declaration order.
    bool m_had;
    std::string m_old;
};

} // namespace

TEST(TrendingRepo, DecodesAndReencodesWithOptionalFieldsLeftOut)
{
    const auto full = repoFromJson(parse(fullItem));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->stars, 1200);
    EXPECT_EQ(full->topics, QStringList({"mcp", "llm"}));
    // 08:30 at +02:00 is 06:30 UTC, so the offset has to be applied, not dropped.
    EXPECT_EQ(full->pushedAt, QDateTime(QDate(2026, 12, 10), QTime(6, 30), QTimeZone::utc()));
    // Compares two optionals, so a second decode that fails is caught here as well.
    EXPECT_EQ(repoFromJson(toJson(*full)), full);

    QJsonObject bare = parse(fullItem);
    bare.remove("description");
    // An explicit null has to decode the same way as a key that is absent; both forms are mixed in
    // this object.
    bare.insert("language", QJsonValue::Null);
    bare.remove("pushed_at");
    bare.insert("owner", QJsonValue::Null);
    const auto minimal = repoFromJson(bare);
    ASSERT_TRUE(minimal);
    EXPECT_FALSE(minimal->descriptionText || minimal->language || minimal->pushedAt || minimal->owner);
    const QJsonObject written = toJson(*minimal);
    // Empty optionals are left out of the output altogether, not written as null.
    for (const char *key : {"description", "language", "pushed_at", "owner"})
        EXPECT_FALSE(written.contains(QLatin1String(key))) << key;
    // Dates are written in UTC with "Z" and without fractional seconds, the form the decoder
    // accepts; with ".5" added it would refuse its own output.
    EXPECT_EQ(written.value("created_at").toString(), "2026-12-01T10:00:00Z");
}

// One bad field rejects the whole item. That includes optional fields: description may be missing,
// but a description that is present as a number fails, and an owner object needs its login.
TEST(TrendingRepo, RejectsMissingRequiredFieldsWrongTypesAndOtherDateForms)
{
    struct Case {
        const char *name;
        std::function<void(QJsonObject &)> change;
    };
    const Case cases[] = {
        {"no topics", [](QJsonObject &o) { o.remove("topics"); }},
        {"no created_at", [](QJsonObject &o) { o.remove("created_at"); }},
        {"fractional seconds", [](QJsonObject &o) { o.insert("created_at", "2026-12-01T10:00:00.5Z"); }},
        {"date only", [](QJsonObject &o) { o.insert("created_at", "2026-12-01"); }},
        {"stars as text", [](QJsonObject &o) { o.insert("stargazers_count", "12"); }},
        {"description a number", [](QJsonObject &o) { o.insert("description", 3); }},
        {"topic not text", [](QJsonObject &o) { o.insert("topics", QJsonArray{1}); }},
        {"owner without login", [](QJsonObject &o) { o.insert("owner", QJsonObject{{"avatar_url", "x"}}); }},
    };
    for (const Case &c : cases) {
        // Parsed anew for each case, so that one case's change cannot be the reason the next one
        // is rejected.
        QJsonObject o = parse(fullItem);
        c.change(o);
        EXPECT_FALSE(repoFromJson(o)) << c.name;
    }
}

// Empty parts between slashes are skipped: the name is the last remaining part and the owner the
// first, so "owner/" gives "owner" for both. With no part left, as in "//", the name falls back to
// the full text and the owner to nothing.
TEST(TrendingRepo, NameAndOwnerLogin)
{
    struct Case {
        const char *fullName;
        const char *name;
        const char *owner;
    };
    const Case cases[] = {{"a/b/c", "c", "a"}, {"tool", "tool", "tool"}, {"owner/", "owner", "owner"},
                          {"", "", ""},        {"//", "//", ""},        {"acme/tool", "tool", "acme"}};
    for (const Case &c : cases) {
        TrendingRepo r;
        r.fullName = QString::fromUtf8(c.fullName);
        EXPECT_EQ(r.name(), QString::fromUtf8(c.name)) << c.fullName;
        EXPECT_EQ(r.ownerLogin(), QString::fromUtf8(c.owner)) << c.fullName;
    }
    TrendingRepo withOwner;
    withOwner.fullName = "acme/tool";
    // A decoded owner takes precedence over the prefix of the full name, so the result is
    // "someone" and not "acme".
    withOwner.owner = TrendingRepo::Owner{"someone", ""};
    EXPECT_EQ(withOwner.ownerLogin(), "someone");
}

TEST(DiscoverQuery, FilterQueriesKeysAndSorts)
{
    // Has to come before now, which carries no zone of its own and is read as local time.
    InZone zone("Europe/Berlin");
    const QDateTime now(QDate(2026, 12, 15), QTime(12, 0));
    struct Case {
        RepoCategory category;
        TimeRange range;
        SortMode sort;
        ModelFilter model;
        const char *q;
        // Named with an underscore because sort already holds the SortMode; this is the sort word
        // sent with the query.
        const char *sort_;
        const char *key;
    };
    // Counting back from 15 December, day gives 12-14, week 12-08 and month 11-15. The date
    // qualifier depends on more than the range: sorting by stars uses created for trending but
    // pushed for agents. Only active sorts by "updated". The key holds the four choices and no
    // date, so the same choice keeps its key from one day to the next, and fresh is spelled "new"
    // in it.
    const Case cases[] = {
        {RepoCategory::trending, TimeRange::day, SortMode::stars, ModelFilter::all, "stars:>20 created:>2026-12-14",
         "stars", "trending|day|stars|all"},
        {RepoCategory::mcp, TimeRange::week, SortMode::active, ModelFilter::claude,
         "topic:mcp claude in:name,description,readme pushed:>2026-12-08", "updated", "mcp|week|active|claude"},
        {RepoCategory::devtools, TimeRange::month, SortMode::fresh, ModelFilter::local,
         "ai in:name,description topic:developer-tools ollama in:name,description,readme created:>2026-11-15", "stars",
         "devtools|month|new|local"},
        {RepoCategory::agents, TimeRange::week, SortMode::stars, ModelFilter::openai,
         "topic:ai-agents openai in:name,description,readme pushed:>2026-12-08", "stars", "agents|week|stars|openai"},
        {RepoCategory::skills, TimeRange::day, SortMode::fresh, ModelFilter::all,
         "topic:claude-skills created:>2026-12-14", "stars", "skills|day|new|all"},
    };
    for (const Case &c : cases) {
        const RepoQuery q = DiscoverQuery::filterQuery(c.category, c.range, c.sort, c.model, now);
        EXPECT_EQ(q, (RepoQuery{c.q, c.sort_, c.key})) << c.key;
    }
}

TEST(DiscoverQuery, DayStampFollowsTheLocalCalendar)
{
    {
        // 00:30 on the day after the clocks went forward: one calendar day back is the day of
        // the change, where 86,400 s back would be the day before.
        InZone zone("Europe/Berlin");
        // 29 March has only 23 hours here, so 24 hours before 00:30 on the 30th is 23:30 on the
        // 28th.
        const QDateTime afterChange(QDate(2026, 3, 30), QTime(0, 30));
        EXPECT_EQ(DiscoverQuery::dayStamp(1, afterChange), "2026-03-29");
        // Confirms that the chosen moment really tells the two ways of counting apart.
        EXPECT_EQ(afterChange.addSecs(-86400).date().toString(Qt::ISODate), "2026-03-28");
    }
    {
        // 20:00 in New York is already the next day in UTC; the stamp keeps the local day.
        InZone zone("America/New_York");
        const QDateTime evening = QDateTime(QDate(2026, 12, 15), QTime(20, 0));
        // A precondition of the case: 20:00 in New York is 01:00 UTC on the 16th, and counting
        // seven days from that date would give 2026-12-09.
        ASSERT_EQ(evening.toUTC().date(), QDate(2026, 12, 16));
        EXPECT_EQ(DiscoverQuery::dayStamp(7, evening), "2026-12-08");
    }
}

// A search needs at least two user-perceived characters after trimming. The query text keeps its
// case while the key is lowercased, so "AI agents" and "ai agents" share one cached page.
TEST(DiscoverQuery, SearchTextsTrimKeepCaseAndShareKeys)
{
    struct Case {
        const char *text;
        bool search;
        const char *q;
        const char *key;
    };
    const Case cases[] = {
        {"  a  ", false, "", ""},
        {"\tAI agents ", true, "AI agents in:name,description", "search|ai agents"},
        {"ai agents", true, "ai agents in:name,description", "search|ai agents"},
        {" Go ", true, "Go in:name,description", "search|go"},
        {"e\u0301", false, "", ""},  // one user-perceived character
        {"\nx", true, "\nx in:name,description", "search|\nx"},  // line breaks are not trimmed
    };
    for (const Case &c : cases) {
        const auto q = DiscoverQuery::searchQuery(QString::fromUtf8(c.text));
        // Stops on a mismatch; for texts too short to search, the expected q and key are left
        // empty and not compared.
        ASSERT_EQ(q.has_value(), c.search) << c.text;
        if (q) {
            EXPECT_EQ(*q, (RepoQuery{QString::fromUtf8(c.q), "stars", QString::fromUtf8(c.key)})) << c.text;
        }
    }
}

TEST(DiscoverCache, RoundTripAndABadEntryDropsOnlyItself)
{
    const auto repo = repoFromJson(parse(fullItem));
    ASSERT_TRUE(repo);
    // The second page holds no repositories, so an empty result has to survive the round trip with
    // its time and not vanish.
    QHash<QString, DiscoverPage> pages{
        {"trending|week|stars|all", {{*repo}, QDateTime(QDate(2026, 12, 15), QTime(9, 0), QTimeZone::utc())}},
        {"search|mcp", {{}, QDateTime(QDate(2026, 12, 14), QTime(9, 0), QTimeZone::utc())}}};
    EXPECT_EQ(DiscoverCache::decode(DiscoverCache::encode(pages)), pages);

    // The second item lacks required fields such as topics and is dropped, while the first is
    // kept. The total_count of 2 does not have to match the one item left.
    const QByteArray answer = QByteArray(R"({"total_count": 2, "items": [)") + fullItem +
                              R"(, {"id": 8, "full_name": "x/y"}]})";
    const auto items = DiscoverCache::decodeSearchResult(answer);
    ASSERT_TRUE(items);
    EXPECT_EQ(*items, QList<TrendingRepo>{*repo});
    // An object without items is a failure, which callers can tell from a search that found
    // nothing.
    EXPECT_FALSE(DiscoverCache::decodeSearchResult("{\"message\": \"nope\"}"));
    EXPECT_FALSE(DiscoverCache::decodeSearchResult("not json"));
    EXPECT_FALSE(DiscoverCache::decode("[1, 2]"));
}
