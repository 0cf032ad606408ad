/*
 * Checks the records behind a catalogue of skills: decoding JSON answers, judging and summing up
 * audits, trimming publishers, building keys and query strings, and writing and reading the cache.
 * Decoders return an optional: unset means the whole input was refused, while an empty list is a
 * good answer. Page and search keys share one scheme, a kind and a bar before the name, and the
 * cache's pages are stored under such keys. Times are passed in, so no result hangs on the clock.
 */
#include "core/tools/SkillsHub.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

// The extra text lands inside the object right after url, so it must bring its own leading comma.
// Each arg call fills the lowest marker left, so an id holding %2 would take the place of the
// install count.
QByteArray skillJSON(const QString &id, qint64 installs, const QString &extra = {})
{
    return QStringLiteral(R"({"id":"%1","slug":"s-%1","name":"N %1","source":"o/r","installs":%2,"url":"https://x/%1"%3})")
        .arg(id)
        .arg(installs)
        .arg(extra)
        .toUtf8();
}

// The record that skillJSON describes for the same arguments, its four optional fields unset.
// Values go by position, so a change in the order of the fields must be followed here.
HubSkill skill(const QString &id, qint64 installs)
{
    return HubSkill{id, "s-" + id, "N " + id, "o/r", installs, std::nullopt, std::nullopt, "https://x/" + id, std::nullopt, std::nullopt};
}

QDateTime at(int h, int m, int s, int ms = 0)
{
    return QDateTime(QDate(2026, 3, 1), QTime(h, m, s, ms), QTimeZone::utc());
}

} // namespace

TEST(SkillsHubRecords, ListAnswersDecodeWholeOrNotAtAll)
{
    const QByteArray good = skillJSON("a", 5);
    struct Case {
        const char *name;
        QByteArray body;
        bool decodes;
    };
    // One bad entry refuses the list, even beside a good one. A count must be a whole JSON number:
    // 5.5 and "5" both fail. An optional field may be null or absent, but a wrong type in it fails
    // too.
    const Case cases[] = {
        {"plain", "{\"data\":[" + good + "],\"more\":1}", true},
        {"empty list", R"({"data":[]})", true},
        {"optionals null", "{\"data\":[" + skillJSON("a", 5, R"(,"installsYesterday":null,"sourceType":null)") + "]}", true},
        {"one skill without url",
         "{\"data\":[" + good + R"(,{"id":"b","slug":"b","name":"b","source":"o","installs":1}]})", false},
        {"installs as text", R"({"data":[{"id":"a","slug":"a","name":"a","source":"o","installs":"5","url":"u"}]})", false},
        {"installs fractional", "{\"data\":[" + skillJSON("a", 5).replace("\"installs\":5", "\"installs\":5.5") + "]}", false},
        {"optional of wrong type", "{\"data\":[" + skillJSON("a", 5, R"(,"change":"up")") + "]}", false},
        {"no data", R"({"items":[]})", false},
        {"data not a list", R"({"data":{}})", false},
        {"not JSON", "<html>", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SkillsHub::decodeSkillList(c.body).has_value(), c.decodes) << c.name;

    const auto withNull = SkillsHub::decodeSkillList("{\"data\":[" + skillJSON("a", 5, R"(,"installsYesterday":null)") + "]}");
    const auto without = SkillsHub::decodeSkillList("{\"data\":[" + good + "]}");
    ASSERT_TRUE(withNull && without);
    EXPECT_EQ(*withNull, *without);
    EXPECT_EQ(withNull->at(0).installsYesterday, std::nullopt);

    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold: read through one,
    // it would come back as 9007199254740992.
    const auto full = SkillsHub::decodeSkillList(
        "{\"data\":[" + skillJSON("a", 9007199254740993LL, R"(,"change":-3,"installUrl":"npx x","installsYesterday":7)") + "]}");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->at(0).installs, 9007199254740993LL);
    EXPECT_EQ(full->at(0).change, -3);
    EXPECT_EQ(full->at(0).installUrl, QString("npx x"));
}

TEST(SkillsHubRecords, VerdictFollowsTheWorstKnownStatus)
{
    struct Case {
        QStringList statuses;
        AuditVerdict verdict;
    };
    // Statuses match exactly, so "Pass" counts as unknown. Unknown ones are passed over, not taken
    // as bad: error with pass gives pass, and error alone gives none, the same as no entries.
    const Case cases[] = {
        {{"warn", "fail"}, AuditVerdict::fail}, {{"pass", "warn"}, AuditVerdict::warn},
        {{"pass", "pass"}, AuditVerdict::pass}, {{"Pass"}, AuditVerdict::none},
        {{}, AuditVerdict::none},               {{"error"}, AuditVerdict::none},
        {{"error", "pass"}, AuditVerdict::pass},
    };
    for (const Case &c : cases) {
        QList<SkillAuditEntry> entries;
        for (const QString &status : c.statuses)
            entries.append({"p", status, std::nullopt, std::nullopt});
        EXPECT_EQ(SkillsHub::verdict(entries), c.verdict) << c.statuses.join(',').toStdString();
    }

    // Absent or null audits make an empty list; an entry without its status is a refusal.
    // EXPECT_FALSE looks at the optional, which is set even when its list is empty, so the two
    // stay apart.
    EXPECT_EQ(SkillsHub::decodeAudit(R"({"status":"ok"})"), QList<SkillAuditEntry>());
    EXPECT_EQ(SkillsHub::decodeAudit(R"({"audits":null})"), QList<SkillAuditEntry>());
    EXPECT_FALSE(SkillsHub::decodeAudit(R"({"audits":[{"provider":"p"}]})"));
    const auto entries = SkillsHub::decodeAudit(R"({"audits":[{"provider":"p","status":"warn","riskLevel":"high"}]})");
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->at(0).riskLevel, QString("high"));
}

TEST(SkillsHubRecords, TrimmingKeepsFifteenPublishersAndTheirSixBiggestSkills)
{
    // Totals rise with the index, so the first publisher has the least, 0. It still comes out
    // first and the last one kept is "14": publishers are cut in received order, not ranked by
    // total.
    QList<HubPublisher> publishers;
    for (int i = 0; i < 20; ++i)
        publishers.append({QString::number(i), i, {}});
    // Installs 5, 9, 5, 1, 9, 3, 7, 5, 2: highest first, equal counts in received order.
    const qint64 installs[] = {5, 9, 5, 1, 9, 3, 7, 5, 2};
    for (int i = 0; i < 9; ++i)
        publishers[0].skills.append(skill(QString(QChar(u'a' + i)), installs[i]));
    publishers[1].skills = {skill("x", 1), skill("y", 3), skill("z", 2)};

    const QList<HubPublisher> trimmed = SkillsHub::trimmedPublishers(publishers);
    ASSERT_EQ(trimmed.size(), 15);
    EXPECT_EQ(trimmed.last().owner, "14");
    QStringList order;
    for (const HubSkill &s : trimmed[0].skills)
        order.append(s.id);
    // The nines b and e come first, then g with 7, then the fives a, c and h. That makes six, so
    // f, i and d drop out.
    EXPECT_EQ(order, QStringList({"b", "e", "g", "a", "c", "h"}));
    EXPECT_EQ(trimmed[1].skills, QList<HubSkill>({skill("y", 3), skill("z", 2), skill("x", 1)}));
    // The total stays as received, though the skills kept add up to 40.
    EXPECT_EQ(trimmed[0].totalInstalls, 0);
}

TEST(SkillsHubRecords, SummaryHasOneLinePerEntryOrTheVerdictLabel)
{
    // An unknown key comes back as itself, so the entry with status error shows how the label key
    // is built: skills.audit. and then the status.
    const auto text = [](const QString &key) {
        if (key == "skills.audit.pass")
            return QString("Audited");
        if (key == "skills.audit.warn")
            return QString("Warnings");
        if (key == "skills.audit.none")
            return QString("Not audited");
        return key;
    };
    // A summary follows the label only when it has text, so the empty one of Other adds no dot.
    // The "high" of Socket is not shown.
    SkillAuditRecord record{AuditVerdict::warn,
                            {{"Snyk", "pass", QString("Uses network"), std::nullopt},
                             {"Socket", "warn", std::nullopt, QString("high")},
                             {"Other", "error", QString(""), std::nullopt}},
                            at(12, 0, 0)};
    EXPECT_EQ(record.summary(text),
              QString::fromUtf8("Snyk : Audited \u00B7 Uses network\n\nSocket : Warnings\n\nOther : skills.audit.error"));
    EXPECT_EQ(SkillAuditRecord{}.summary(text), "Not audited");
}

TEST(SkillsHubRecords, KeysAndQueries)
{
    EXPECT_EQ(SkillsHub::pageKey(SkillsHubView::top), QString("view|top"));
    EXPECT_EQ(SkillsHub::viewQuery(SkillsHubView::top), QString("view=all-time&limit=30"));
    EXPECT_EQ(SkillsHub::viewQuery(SkillsHubView::trending), QString("view=trending&limit=30"));
    EXPECT_EQ(SkillsHub::pageKey(SkillsHubView::verified), std::nullopt);
    EXPECT_EQ(SkillsHub::pageKey(SkillsHubView::habits), std::nullopt);
    EXPECT_EQ(SkillsHub::curatedSuffix(), "?curated=1&limit=40");

    struct Search {
        QString text;
        bool searchable;
        QString key, query;
    };
    // Two characters are needed after trimming, counted as a reader sees them. Spaces and tabs are
    // trimmed but a line break is not: it stays in the key and goes out as %0A. The key is
    // lower-cased, so React and react share a page, while the query keeps the case typed.
    const Search searches[] = {
        {" a ", false, {}, {}},
        {"\te\u0301 ", false, {}, {}},   // one character of two code points
        {" React ", true, "search|react", "q=React&limit=30"},
        {"\tab\n", true, "search|ab\n", "q=ab%0A&limit=30"},
        // The text stays text: "&", "+", "=" and "#" cannot end or change the query.
        {"a+b & c", true, "search|a+b & c", "q=a%2Bb%20%26%20c&limit=30"},
        {"x=1#y", true, "search|x=1#y", "q=x%3D1%23y&limit=30"},
        {"Grüße", true, "search|grüße", "q=Gr%C3%BC%C3%9Fe&limit=30"},
    };
    for (const Search &s : searches) {
        EXPECT_EQ(SkillsHub::isSearchable(s.text), s.searchable) << s.text.toStdString();
        if (!s.searchable)
            continue;
        EXPECT_EQ(SkillsHub::searchKey(s.text), s.key);
        EXPECT_EQ(SkillsHub::searchQuery(s.text), s.query);
    }

    // A text too short to search, such as a single x, leaves the view's page shown; a searchable
    // one wins over the view.
    EXPECT_EQ(SkillsHub::shownKey(SkillsHubView::top, " x "), "view|top");
    EXPECT_EQ(SkillsHub::shownKey(SkillsHubView::top, " PDF "), "search|pdf");

    EXPECT_EQ(SkillsHub::auditSuffix("owner/repo/skill"), "?audit=owner%2Frepo%2Fskill");
    EXPECT_EQ(SkillsHub::auditSuffix("a&curated=1#x y"), "?audit=a%26curated%3D1%23x%20y");

    const QDateTime now = at(12, 0, 0);
    // Fresh means an age under the limit: 899 seconds is, 900 is not. A time ahead of now counts
    // as fresh, an invalid one does not.
    EXPECT_TRUE(SkillsHub::isFresh(now.addSecs(-899), now, 900));
    EXPECT_FALSE(SkillsHub::isFresh(now.addSecs(-900), now, 900));
    EXPECT_TRUE(SkillsHub::isFresh(now.addSecs(3600), now, 900));
    EXPECT_FALSE(SkillsHub::isFresh(QDateTime(), now, 900));
}

TEST(SkillsHubRecords, CacheRoundTripsWithWholeSeconds)
{
    HubSkill full = skill("a", 4);
    full.sourceType = "github";
    full.change = 2;
    SkillsHubCache cache;
    // Rounded, 5.750 seconds would become 6; the 11:00:05 expected below shows that fractions are
    // cut off.
    cache.pages.insert("view|hot", {{full, skill("b", 1)}, at(11, 0, 5, 750)});
    cache.pages.insert("search|x", {{}, at(10, 0, 0)});
    cache.publishers = {{"acme", 12, {skill("c", 3)}}};
    cache.publishersRefreshedAt = at(9, 30, 0, 1);
    cache.audits.insert("a", {AuditVerdict::fail, {{"p", "fail", QString("bad"), QString("high")}}, at(8, 0, 0)});

    const QByteArray bytes = SkillsHub::encodeCache(cache);
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_TRUE(bytes.contains(R"("refreshedAt":"2026-03-01T11:00:05Z")"));
    EXPECT_FALSE(bytes.contains("installsYesterday"));
    const auto read = SkillsHub::decodeCache(bytes);
    ASSERT_TRUE(read);
    SkillsHubCache expected = cache;
    expected.pages["view|hot"].refreshedAt = at(11, 0, 5);
    expected.publishersRefreshedAt = at(9, 30, 0);
    EXPECT_EQ(*read, expected);

    SkillsHubCache bare;
    const auto empty = SkillsHub::decodeCache(SkillsHub::encodeCache(bare));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, bare);
}

TEST(SkillsHubRecords, ACacheThatDoesNotDecodeIsRefusedWhole)
{
    const QByteArray audit = R"({"verdict":"pass","entries":[],"fetchedAt":"2026-03-01T08:00:00Z"})";
    const auto file = [](const QByteArray &audits, const QByteArray &extra = {}) {
        return R"({"pages":{},"publishers":[],"audits":{)" + audits + "}" + extra + "}";
    };
    struct Case {
        const char *name;
        QByteArray bytes;
        bool decodes;
    };
    // One unknown verdict beside a good audit refuses everything. Times must have whole seconds
    // and a Z, and 30 February has that form but is no date. chopped(3) takes off the three
    // closing braces.
    const Case cases[] = {
        {"good", file("\"a\":" + audit), true},
        {"unknown verdict", file("\"a\":" + audit + R"(,"b":{"verdict":"maybe","entries":[],"fetchedAt":"2026-03-01T08:00:00Z"})"), false},
        {"date with offset", file(QByteArray("\"a\":" + audit).replace("08:00:00Z", "08:00:00+01:00")), false},
        {"date with fraction", file(QByteArray("\"a\":" + audit).replace("08:00:00Z", "08:00:00.5Z")), false},
        {"not a date", file(QByteArray("\"a\":" + audit).replace("2026-03-01T08:00:00Z", "2026-02-30T08:00:00Z")), false},
        {"publishers time null", file({}, R"(,"publishersRefreshedAt":null)"), true},
        {"no audits", R"({"pages":{},"publishers":[]})", false},
        {"truncated", file("\"a\":" + audit).chopped(3), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SkillsHub::decodeCache(c.bytes).has_value(), c.decodes) << c.name;
}
