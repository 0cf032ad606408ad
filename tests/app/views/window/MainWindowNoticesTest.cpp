// Problems with the program's own files reach the main window's notice strip.
#include "app/views/window/MainWindow.h"

#include "app/base/L10n.h"
#include "app/base/NoticeBoard.h"
#include "app/views/kit/NoticeStrip.h"
#include "app/store/AppStore.h"
#include "tests/support/StoreFixture.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <QUrl>

namespace kavrit::test {

// Stands in for the file manager: the URLs the desktop was asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
    Q_INVOKABLE void open(const QUrl &url) { urls.append(url); }
};

namespace {

class MainWindowNotices : public StoreTest {
protected:
    std::unique_ptr<AppStore> storeWithBoard()
    {
        AppStore::Services services = ownServices.forStore();
        services.notices = &board;
        return makeStore(false, services);
    }

    void TearDown() override
    {
        L10n::shared().setPreference(QStringLiteral("en"));
        StoreTest::TearDown();
    }

    NoticeBoard board;
};

TEST_F(MainWindowNotices, AStateFileKeptAsideAtStartIsShownOnceTheWindowIsThere)
{
    ASSERT_TRUE(writeFile(statePath(), "{ not json"));
    auto store = storeWithBoard();
    // Raised while the store was made, before any window.
    ASSERT_EQ(board.notices().size(), 1);
    const Notice notice = board.notices().front();
    EXPECT_TRUE(QFileInfo::exists(notice.file));

    MainWindow window(store.get());
    window.setNoticeBoard(&board);
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    NoticeStrip *strip = window.noticeStrip();
    ASSERT_NE(strip, nullptr);
    NoticeRow *row = strip->row(notice.id);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(waitUntil([&] { return row->isVisible(); }));
    EXPECT_TRUE(row->text().contains(QStringLiteral("state.json")));
    EXPECT_TRUE(row->text().contains(QFileInfo(notice.file).fileName()));
    EXPECT_TRUE(row->folderButton()->isVisible());
    // Above the workspace, not over it.
    EXPECT_LE(strip->mapTo(&window, QPoint(0, strip->height())).y(),
              window.workspace()->mapTo(&window, QPoint(0, 0)).y());
    if (qEnvironmentVariableIsSet("KAVRIT_SCREENSHOT_DIR"))
        window.grab().save(qEnvironmentVariable("KAVRIT_SCREENSHOT_DIR") + QStringLiteral("/notice-strip.png"));

    // In the user's language, in place.
    const QString english = row->text();
    L10n::shared().setPreference(QStringLiteral("de"));
    EXPECT_EQ(strip->row(notice.id), row);
    EXPECT_NE(row->text(), english);
    EXPECT_TRUE(row->text().contains(QFileInfo(notice.file).fileName()));

    // The button opens the folder the copy is in.
    UrlCatcher files;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &files, "open");
    QTest::mouseClick(row->folderButton(), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(files.urls, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(notice.file).absolutePath())});

    QTest::mouseClick(row->dismissButton(), Qt::LeftButton);
    EXPECT_TRUE(board.notices().isEmpty());
    EXPECT_FALSE(strip->row(notice.id));
    EXPECT_FALSE(strip->isVisible());
}

// A custom-agents file that does not read was kept aside before any window existed: the
// notice strip tells of it once the window has its board.
TEST_F(MainWindowNotices, AnUnreadableAgentsFileIsShownInTheStrip)
{
    ASSERT_TRUE(writeFile(QDir(dataDir()).filePath(QStringLiteral("agents.json")), "{ not json"));
    auto store = storeWithBoard();
    MainWindow window(store.get());
    EXPECT_TRUE(board.notices().isEmpty()) << "nothing is told before a view asks";
    window.setNoticeBoard(&board);
    ASSERT_EQ(board.notices().size(), 1);
    const Notice notice = board.notices().front();
    EXPECT_TRUE(QFileInfo::exists(notice.file));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    NoticeRow *row = window.noticeStrip()->row(notice.id);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->text().contains(QStringLiteral("agents.json"))) << row->text().toStdString();
    EXPECT_TRUE(row->text().contains(QFileInfo(notice.file).fileName()));
}

// With the rail and the panel hidden, their toggles float at the window's top corners, where
// the strip's rows are: the toggles, the text and the dismiss button can all be reached.
TEST_F(MainWindowNotices, WithTheSideZonesHiddenTheTogglesAndTheNoticeCanAllBeReached)
{
    auto store = storeWithBoard();
    store->addProject(projectFolder(QStringLiteral("api")));
    store->toggleRail();
    store->togglePanel();
    MainWindow window(store.get());
    window.setNoticeBoard(&board);
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(store->shellCollapse().railHidden() && store->shellCollapse().panelHidden());
    const Notice notice = Notices::unreadable(QDir(dataDir()).filePath(QStringLiteral("agents.json")));
    board.post(notice);
    NoticeRow *row = window.noticeStrip()->row(notice.id);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(waitUntil([&] { return row->isVisible(); }));
    const auto inWindow = [&](const QWidget *w) { return QRect(w->mapTo(&window, QPoint(0, 0)), w->size()); };
    auto *text = row->findChild<QLabel *>(QStringLiteral("noticeText"));
    ASSERT_NE(text, nullptr);
    // The text drawn and the buttons each get the point under them.
    const auto reaches = [&](QWidget *w, const QPoint &at) {
        QWidget *hit = window.childAt(at);
        return hit && (hit == w || w->isAncestorOf(hit));
    };
    QWidget *toggles[] = {window.sidebarToggle(), window.panelToggle()};
    const auto clear = [&] {
        const QRect drawn(inWindow(text).topLeft(), text->fontMetrics().size(0, text->text()).boundedTo(text->size()));
        bool ok = reaches(row->dismissButton(), inWindow(row->dismissButton()).center());
        for (QWidget *toggle : toggles)
            ok = ok && toggle->isVisible() && !inWindow(toggle).intersects(drawn)
                 && !inWindow(toggle).intersects(inWindow(row->dismissButton())) && reaches(toggle, inWindow(toggle).center());
        return ok;
    };
    // Once the strip's layout has settled.
    EXPECT_TRUE(waitUntil(clear));
    if (qEnvironmentVariableIsSet("KAVRIT_SCREENSHOT_DIR"))
        window.grab().save(qEnvironmentVariable("KAVRIT_SCREENSHOT_DIR") + QStringLiteral("/notice-strip-rail-hidden.png"));
}

TEST_F(MainWindowNotices, AFailedSaveIsShownUntilASaveGetsThrough)
{
    auto store = storeWithBoard();
    MainWindow window(store.get());
    window.setNoticeBoard(&board);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(window.noticeStrip()->isVisible());

    // A folder where the file should be: no write can replace it.
    ASSERT_TRUE(QDir().mkpath(statePath()));
    store->addProject(projectFolder(QStringLiteral("late")));
    const QString id = Notices::unsavedID();
    ASSERT_TRUE(waitUntil([&] { return window.noticeStrip()->row(id) != nullptr; }));
    EXPECT_TRUE(window.noticeStrip()->row(id)->text().contains(QStringLiteral("state.json")));

    ASSERT_TRUE(QDir().rmdir(statePath()));
    store->renameProject(store->projects().front().id, QStringLiteral("later"));
    ASSERT_TRUE(waitUntil([&] { return window.noticeStrip()->row(id) == nullptr; }));
    EXPECT_TRUE(readFile(statePath()).contains("later"));
}

} // namespace
} // namespace kavrit::test

#include "MainWindowNoticesTest.moc"
