/*
 * Exercises the browser's visit log, its address suggestions, the JSON form of its records, and
 * the reading of Chrome's bookmarks and times. Log and suggestions are given their lists and the
 * current time as arguments, so one fixed clock makes ages and rankings repeatable. Addresses that
 * differ only in host case or trailing slashes count as the same page, which drives both the
 * merging of visits and the removal of duplicate suggestions.
 */
#include "core/browser/BrowserLibrary.h"
#include "core/browser/ChromeLibrary.h"

#include <QFile>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kavrit;
using Source = BrowserSuggestion::Source;

namespace {

const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, QTimeZone::utc());

BrowserVisit visit(const QString &url, qint64 count, double daysAgo, const QString &title = {})
{
    // A day is 86400000 milliseconds, so 3 means exactly three days before now; fractions work
    // too, 0.01 being 864 seconds.
    return {url, title, count, now.addMSecs(qint64(-daysAgo * 86400000))};
}

BrowserFavorite favorite(const QString &url, const QString &title = {})
{
    return {QUuid::createUuid(), url, title, std::nullopt, now};
}

} // namespace

TEST(BrowserLibraryTest, RecordingMergesByKeyAndTrimsToTheCap)
{
    QList<BrowserVisit> log = {visit(QStringLiteral("https://A.example/"), 1, 3, QStringLiteral("A"))};
    log = BrowserHistoryLog::recording(log, QStringLiteral("https://a.example//"), QString(), now);
    ASSERT_EQ(log.size(), 1);
    // The two spellings merge into one entry that keeps the first address. The count rises to 2,
    // the time moves to now, and the empty title does not erase "A".
    EXPECT_EQ(log[0], (BrowserVisit{QStringLiteral("https://A.example/"), QStringLiteral("A"), 2, now}));
    log = BrowserHistoryLog::recording(log, QStringLiteral("https://b.example"), std::nullopt, now);
    // A visit recorded with no title is stored with an empty one, and this new entry comes after
    // the merged one of the same time.
    EXPECT_EQ(log[1].title, QString());

    QList<BrowserVisit> full;
    // h0 is the oldest and each following entry is 0.01 day newer, so h0 is the one to go when a
    // further address passes the cap. The newest then stands first.
    for (int i = 0; i < BrowserHistoryLog::cap; ++i)
        full.append(visit(QStringLiteral("https://h%1.example").arg(i), 1, 100 - i * 0.01));
    full = BrowserHistoryLog::recording(full, QStringLiteral("https://new.example"), std::nullopt, now);
    ASSERT_EQ(full.size(), BrowserHistoryLog::cap);
    EXPECT_EQ(full.first().url, u"https://new.example");
    EXPECT_FALSE(std::any_of(full.begin(), full.end(), [](const BrowserVisit &v) { return v.url == u"https://h0.example"; }));
}

TEST(BrowserLibraryTest, SuggestionsRankSourcesAndDeduplicate)
{
    const QList<BrowserFavorite> favorites = {favorite(QStringLiteral("https://cafe.example"), QStringLiteral("Caf\u00e9 Menu")),
                                              favorite(QStringLiteral("https://CAFE.example/"))};
    const QList<ChromeBookmark> bookmarks = {{QStringLiteral("g"), QStringLiteral("https://cafe-book.example"),
                                              QStringLiteral("cafe book"), std::nullopt}};
    const QList<BrowserVisit> history = {visit(QStringLiteral("https://cafe.example"), 9, 1),
                                         visit(QStringLiteral("https://old-cafe.example"), 5, 20),
                                         visit(QStringLiteral("https://new-cafe.example"), 3, 2)};
    const QList<BrowserVisit> chrome = {visit(QStringLiteral("https://chrome-cafe.example"), 3, 2)};

    // The query is trimmed and matched without regard to case.
    const auto s = BrowserSuggest::suggestions(QStringLiteral("  CAFE "), favorites, bookmarks, history, chrome, now, 8);
    QStringList got;
    for (const BrowserSuggestion &x : s)
        got << x.url;
    // Favourites lead, then bookmarks, then both histories ranked together. The second favourite
    // and the history's cafe.example are duplicates of the first and vanish. old-cafe has 5 visits
    // but is 20 days old, so it falls behind the two addresses with 3 visits from 2 days ago.
    EXPECT_EQ(got, (QStringList{"https://cafe.example", "https://cafe-book.example", "https://new-cafe.example",
                                "https://chrome-cafe.example", "https://old-cafe.example"}));
    EXPECT_EQ(s[0].source, Source::favorite);
    EXPECT_EQ(s[3].source, Source::chromeHistory);

    // A bare scheme counts as empty: favourites and history, never Chrome bookmarks.
    const auto empty = BrowserSuggest::suggestions(QStringLiteral(" https:// "), favorites, bookmarks, history, chrome, now, 8);
    EXPECT_TRUE(std::none_of(empty.begin(), empty.end(), [](const BrowserSuggestion &x) { return x.source == Source::chromeBookmark; }));
    // In capitals the scheme is a query like any other and matches every https address.
    EXPECT_EQ(BrowserSuggest::suggestions(QStringLiteral("HTTPS://"), favorites, bookmarks, history, chrome, now, 8).size(), 5);
    // The last argument caps the result, and a cap of zero gives an empty list.
    EXPECT_EQ(BrowserSuggest::suggestions(QString(), favorites, {}, history, {}, now, 1).size(), 1);
    EXPECT_TRUE(BrowserSuggest::suggestions(QString(), favorites, {}, history, {}, now, 0).isEmpty());
}

TEST(BrowserLibraryTest, RecordsRoundTripThroughJson)
{
    BrowserFavorite filed = favorite(QStringLiteral("https://x.example"), QStringLiteral("X"));
    filed.folder = QStringLiteral("Dev");
    const QList<BrowserFavorite> favorites = {filed, favorite(QStringLiteral("https://y.example"))};
    const QByteArray bytes = QJsonDocument(toJson(favorites)).toJson(QJsonDocument::Compact);
    EXPECT_EQ(browserFavoritesFromJson(bytes), favorites);
    // The folder key is written just for the favourite that has a folder; the other leaves it out,
    // and reading restores that as no value.
    EXPECT_EQ(bytes.count("\"folder\""), 1);
    // One record with missing fields makes the whole read fail, which tells a damaged file from an
    // empty list.
    EXPECT_FALSE(browserFavoritesFromJson("[{\"url\":\"x\"}]"));
    EXPECT_FALSE(browserVisitsFromJson("not json"));
    const QList<BrowserVisit> visits = {visit(QStringLiteral("https://v.example"), 2, 1, QStringLiteral("V"))};
    EXPECT_EQ(browserVisitsFromJson(QJsonDocument(toJson(visits)).toJson()), visits);
}

TEST(BrowserLibraryTest, DisplayAddresses)
{
    // Both lower-case schemes are removed, even when stacked, along with the slashes at the end; a
    // port stays. A scheme in capitals is left alone, and slashes alone shrink to nothing.
    const std::pair<const char *, const char *> cases[] = {
        {"https://host.example///", "host.example"}, {"http://host:8080", "host:8080"},
        {"https://http://x", "x"}, {"HTTPS://x", "HTTPS://x"}, {"///", ""}};
    for (const auto &[in, out] : cases)
        EXPECT_EQ(displayURL(QString::fromLatin1(in)), QString::fromLatin1(out));
}

TEST(ChromeLibraryTest, BookmarksInRootOrderDepthFirstWithFolderPaths)
{
    QFile file(QStringLiteral(KAVRIT_FIXTURES_DIR "/browser/Bookmarks"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<ChromeBookmark> marks = ChromeLibrary::parseBookmarks(file.readAll());
    // A nested folder's path is joined with an angle mark, and entries directly under a root have
    // no folder. An address can serve as title or as id, and an empty title stays empty.
    const QList<ChromeBookmark> expected = {
        {QStringLiteral("g1"), QStringLiteral("https://top.example/"), QStringLiteral("Top"), std::nullopt},
        {QStringLiteral("g2"), QStringLiteral("https://dev.example/"), QStringLiteral("https://dev.example/"),
         QStringLiteral("Work \u203a Dev")},
        {QStringLiteral("https://work.example/"), QStringLiteral("https://work.example/"), QString(), QStringLiteral("Work")},
        {QStringLiteral("g3"), QStringLiteral("https://other.example/"), QStringLiteral("O"), std::nullopt},
    };
    EXPECT_EQ(marks, expected);
    // Broken JSON and JSON without bookmark roots both give an empty list, not an error.
    EXPECT_TRUE(ChromeLibrary::parseBookmarks("{]").isEmpty());
    EXPECT_TRUE(ChromeLibrary::parseBookmarks("{\"x\":1}").isEmpty());
    // Chrome counts microseconds from the start of 1601, which is 11644473600 seconds before the
    // Unix epoch, so this value maps to second 0.
    EXPECT_EQ(ChromeLibrary::chromeTime(11644473600000000LL), QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc()));
}
