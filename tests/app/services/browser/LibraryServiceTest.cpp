/*
 * Checks what the browser library takes in, keeps on disk and reads back, with a temporary home
 * for each test. One test builds a small SQLite history and reads it first through ChromeHistory,
 * then through the service's background refresh. The others change favourites or visits through
 * BrowserLibraryService and compare its lists with the JSON files it writes. Writing is delayed,
 * so a test either calls flush or waits for a signal before it opens a file.
 */
#include "tests/app/services/browser/BridgeSupport.h"

#include "app/services/browser/BrowserLibraryService.h"
#include "app/services/browser/ChromeHistory.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file, so the callers
// compare against content they expect.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A small "History" database shaped like Chrome's.
void makeHistory(const QString &path)
{
    // A failed ASSERT returns from this helper alone, which must be void for that; the test that
    // called it carries on.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    // Three of the six rows should survive. The hidden, ftp and NULL rows carry the latest time,
    // so any of them slipping through would come first in the result. The old.example row has a
    // NULL title, no visits and a time that must come back as second 0 of the Unix epoch.
    const char *sql =
        "CREATE TABLE urls(id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, visit_count INTEGER, "
        "typed_count INTEGER, last_visit_time INTEGER, hidden INTEGER);"
        "INSERT INTO urls(url,title,visit_count,last_visit_time,hidden) VALUES"
        "('https://new.example/','New',3,13300000000000000,0),"
        "('https://old.example/',NULL,0,11644473600000000,0),"
        "('HTTP://caps.example/','Caps',2,13200000000000000,0),"
        "('https://hidden.example/','H',9,13400000000000000,1),"
        "('ftp://files.example/','F',9,13400000000000000,0),"
        "(NULL,'none',1,13400000000000000,0);";
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

} // namespace

TEST(ChromeHistoryTest, ReadsVisibleWebRowsNewestFirstFromACopy)
{
    TempHome home;
    const QString profile = home.home() + QStringLiteral("/.config/chromium/Default");
    QDir().mkpath(profile);
    makeHistory(profile + QStringLiteral("/History"));
    const QList<BrowserVisit> rows = ChromeHistory::copyAndRead(profile + QStringLiteral("/History"), 500);
    QStringList urls;
    for (const BrowserVisit &v : rows)
        urls << v.url;
    EXPECT_EQ(urls, (QStringList{"https://new.example/", "HTTP://caps.example/", "https://old.example/"}));
    // The row stores a visit count of 0, yet a listed page counts as visited at least once. Its
    // NULL title reads as an empty string.
    EXPECT_EQ(rows.last().visitCount, 1);
    EXPECT_EQ(rows.last().title, QString());
    EXPECT_EQ(rows.last().lastVisit.toSecsSinceEpoch(), 0);
    EXPECT_EQ(ChromeHistory::copyAndRead(profile + QStringLiteral("/History"), 1).size(), 1);
    EXPECT_TRUE(ChromeHistory::copyAndRead(profile + QStringLiteral("/Missing"), 5).isEmpty());
    // Bookmarks is copied into the profile further down, so at this point the path does not exist
    // and the read must give an empty list.
    EXPECT_TRUE(ChromeHistory::read(profile + QStringLiteral("/Bookmarks"), 5).isEmpty());

    BrowserLibraryService library(home.path(QStringLiteral("data")), home.home());
    QFile::copy(QStringLiteral(KAVRIT_FIXTURES_DIR "/browser/Bookmarks"), profile + QStringLiteral("/Bookmarks"));
    // The refresh runs in the background: chromeLoading is true as soon as the call returns, and
    // the lists are compared after it has turned false.
    library.refreshChromeIfNeeded();
    EXPECT_TRUE(library.chromeLoading());
    ASSERT_TRUE(waitUntil([&] { return !library.chromeLoading(); }));
    EXPECT_EQ(library.chromeBookmarks().size(), 4);
    EXPECT_EQ(library.chromeHistory().size(), 3);
    library.refreshChromeIfNeeded();  // read moments ago: not due
    EXPECT_FALSE(library.chromeLoading());
}

TEST(LibraryServiceTest, FavouritesPersistAndFoldersFollowTheRules)
{
    TempHome home;
    const QString folder = home.path(QStringLiteral("data"));
    {
        BrowserLibraryService library(folder, home.home());
        // The null title makes the service use the host, a.example. The about:blank entry is
        // refused, which is why three favourites remain from four calls.
        library.toggleFavorite(QStringLiteral("https://a.example/x"), QString());
        library.toggleFavorite(QStringLiteral("about:blank"), QStringLiteral("no"));
        library.toggleFavorite(QStringLiteral("https://b.example"), QStringLiteral("B"));
        library.toggleFavorite(QStringLiteral("https://c.example"), QStringLiteral("C"));
        ASSERT_EQ(library.favorites().size(), 3);
        EXPECT_EQ(library.favorites()[0].title, u"a.example");
        library.moveFavorite(library.favorites()[0].id, QStringLiteral("beta"));
        library.moveFavorite(library.favorites()[1].id, QStringLiteral("Alpha"));
        // An empty folder name means no folder, so the list below has two names. They come back
        // sorted, although beta was assigned first.
        library.moveFavorite(library.favorites()[2].id, QStringLiteral(""));
        EXPECT_EQ(library.folders(), (QStringList{"Alpha", "beta"}));
        // The new name is trimmed to "Gamma". The next rename trims to nothing and is ignored, so
        // Gamma stays.
        library.renameFolder(QStringLiteral("beta"), QStringLiteral("  Gamma "));
        library.renameFolder(QStringLiteral("Gamma"), QStringLiteral("   "));
        EXPECT_EQ(library.folders(), (QStringList{"Alpha", "Gamma"}));
        // Deleting a folder keeps the favourites that were in it: all three are still there after
        // the reload below.
        library.deleteFolder(QStringLiteral("Alpha"));
        EXPECT_EQ(library.folders(), QStringList{"Gamma"});
        EXPECT_TRUE(library.isFavorite(QStringLiteral("https://b.example")));
        // Addresses are compared as written, so a trailing slash makes a different one.
        EXPECT_FALSE(library.isFavorite(QStringLiteral("https://b.example/")));
        // The second service reads the same folder, so the changes must be on disk before it is
        // built.
        library.flush();
    }
    BrowserLibraryService again(folder, home.home());
    ASSERT_EQ(again.favorites().size(), 3);
    EXPECT_EQ(again.favorites()[0].folder, u"Gamma");
    EXPECT_EQ(again.suggestions(QStringLiteral("b.ex")).value(0).url, u"https://b.example");
}

TEST(LibraryServiceTest, UnreadableFileIsKeptAsideAndReported)
{
    TempHome home;
    const QString folder = home.path(QStringLiteral("data"));
    // The broken file has to exist before the service is built, since the service reads it without
    // being asked.
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/browser-favorites.json"), "{not json"));
    BrowserLibraryService library(folder, home.home());
    QString reported;
    // The connection is made after the constructor has returned, so the test depends on the signal
    // being sent later, from the event loop.
    QObject::connect(&library, &BrowserLibraryService::fileKeptAside, [&](const QString &, const QString &kept) { reported = kept; });
    ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty(); }));
    EXPECT_TRUE(library.favorites().isEmpty());
    EXPECT_EQ(readAll(reported), "{not json");
    EXPECT_EQ(library.keptAside(), QStringList{reported});
    library.toggleFavorite(QStringLiteral("https://a.example"), QStringLiteral("A"));
    library.flush();
    // New favourites go to the usual path, and the file kept aside still holds its old bytes.
    EXPECT_EQ(browserFavoritesFromJson(readAll(library.favoritesPath()))->size(), 1);
    EXPECT_EQ(readAll(reported), "{not json");
}

TEST(LibraryServiceTest, BurstOfVisitsIsWrittenOnceAfterTheDelay)
{
    TempHome home;
    BrowserLibraryService library(home.path(QStringLiteral("data")), home.home());
    int writes = 0;
    QObject::connect(&library, &BrowserLibraryService::historySaved, [&] { ++writes; });
    for (int i = 0; i < 10; ++i)
        library.recordVisit(QStringLiteral("https://v%1.example").arg(i % 3), QStringLiteral("V"));
    library.recordVisit(QStringLiteral("HTTPS://caps.example"), std::nullopt);
    library.recordVisit(QStringLiteral("file:///etc"), std::nullopt);
    EXPECT_EQ(library.history().size(), 3);
    ASSERT_TRUE(waitUntil([&] { return writes == 1; }, 10000));
    EXPECT_EQ(browserVisitsFromJson(readAll(library.historyPath()))->size(), 3);
    EXPECT_EQ(library.history().first().visitCount, 4);
}
