/*
 * Drives the history page by keyboard over one recorded session from each of three CLIs, laid out
 * in a temporary home. The service indexes the files, the view lists its rows, and the preview
 * pane loads the prompts of the selected row. Indexing and loading finish later than the calls
 * that start them, so the test waits on a condition before it reads their results. The selection
 * carries over from step to step, so the order of the key presses matters.
 */
#include "app/services/history/HistoryService.h"
#include "app/base/AgentFolders.h"
#include "app/views/history/HistoryView.h"
#include "tests/support/StoreFixture.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace kavrit;
using test::waitUntil;
using test::writeFile;

namespace {

// Offers no projects and no live sessions and ignores requests to start, select or close, so the
// page is tested on the service's rows alone.
class NoWorkspace : public HistoryWorkspace {
public:
    std::vector<Project> projects() const override { return {}; }
    std::vector<HistoryLiveSession> liveSessions() const override { return {}; }
    // Returns a new id at each call and stores nothing, so projects() stays empty afterwards.
    Project addProject(const QString &path) override { return {QUuid::createUuid(), path, path, 0, std::nullopt}; }
    void startSession(SessionKind, const Project &, const QString &, const QString &, const std::optional<QString> &) override
    {
    }
    void selectSession(const QUuid &) override {}
    void closePages() override {}
};

// The folder is a macro joined to the literal beside it at compile time. A file that cannot be
// opened gives an empty string and is not reported here.
QString fixture(const char *name)
{
    QFile file(QStringLiteral(KAVRIT_FIXTURES_DIR "/history/") + QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString screenshotPath()
{
    // The folder is made first because QImage::save does not create missing ones.
    const QString dir = QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir + QStringLiteral("/history-page.png");
}

} // namespace

TEST(HistoryPage, ShowsTheTableAndThePreviewOfTheSelectedSession)
{
    test::TempHome env;
    const QString h = env.home();
    const QString project = h + QStringLiteral("/work/proj");
    ASSERT_TRUE(QDir().mkpath(project));
    // The recorded shapes of the three CLIs, in their folders.
    QString claude = fixture("claude-session.jsonl");
    // The recording names the folder it was made in; the swap points the record at one that exists
    // in this home.
    claude.replace(QStringLiteral("/tmp/h4rec/claude/proj"), project);
    ASSERT_TRUE(writeFile(h + QStringLiteral("/.claude/projects/-work-proj/daba9f3c-9ce5-4ea1-b582-dbcfd4ded56f.jsonl"),
                          claude.toUtf8()));
    ASSERT_TRUE(writeFile(h + QStringLiteral("/.codex/sessions/2026/12/26/rollout-2026-12-26T16-34-33-01a2b334-210c-7ba3-a147-2df3a5a01c9e.jsonl"),
                          fixture("codex-rollout.jsonl").toUtf8()));
    ASSERT_TRUE(writeFile(h + QStringLiteral("/.gemini/tmp/proj/.project_root"), project.toUtf8()));
    ASSERT_TRUE(writeFile(h + QStringLiteral("/.gemini/tmp/proj/chats/session-2026-12-26T16-36-288e354f.jsonl"),
                          fixture("gemini-session.jsonl").toUtf8()));
    QDir().mkpath(env.dataDir());

    HistoryService service(AgentFolders::shared(), env.dataDir() + QStringLiteral("/history.json"), [] { return QLocale(QLocale::English); });
    NoWorkspace workspace;
    // Declared after the service and the workspace it is given, so it is destroyed before them.
    HistoryView page(service, workspace);
    page.resize(1180, 640);
    // A Qt style sheet writes the namespace separator as two dashes, so this selects
    // kavrit::HistoryView.
    page.setStyleSheet(QStringLiteral("kavrit--HistoryView { background: #0b0c0e; }"));
    page.setAutoFillBackground(true);
    QPalette pal = page.palette();
    pal.setColor(QPalette::Window, QColor(12, 12, 15));
    page.setPalette(pal);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Later checks pick rows by index, so indexing must be over as well as the count reached.
    ASSERT_TRUE(waitUntil([&] { return service.rows().size() == 3 && !service.indexing(); }));
    EXPECT_EQ(page.contentShown(), QStringLiteral("table"));
    EXPECT_EQ(service.rows().front().record.provider, SessionHistory::Provider::claude);

    // The list has the keys at once: Down selects the first row, Escape lets go.
    QTest::keyClick(page.list(), Qt::Key_Down);
    EXPECT_EQ(page.selectedID(), service.rows().front().record.filePath);
    ASSERT_TRUE(waitUntil([&] { return page.preview()->prompts().size() == 2; }));
    EXPECT_EQ(page.preview()->prompts().front(), QStringLiteral("fix the flaky build"));
    EXPECT_EQ(page.preview()->actionText(), QStringLiteral("Resume"));
    // Already on the first row: Up neither wraps round nor clears the selection.
    QTest::keyClick(page.list(), Qt::Key_Up);
    EXPECT_EQ(page.selectedID(), service.rows().front().record.filePath);

    QCoreApplication::processEvents();
    const QImage image = page.grab().toImage();
    ASSERT_TRUE(image.save(screenshotPath()));

    // Two rows on: the first row's load is superseded and never shows.
    auto loads = test::record(page.preview(), &HistoryPreviewPane::promptsLoaded);
    // The selection goes from index 0 through 1 to 2 with no wait between. The recorder was
    // attached after the first preview had arrived, so that one is not counted.
    QTest::keyClick(page.list(), Qt::Key_Down);
    QTest::keyClick(page.list(), Qt::Key_Down);
    EXPECT_EQ(page.selectedID(), service.rows().at(2).record.filePath);
    ASSERT_TRUE(waitUntil([&] { return !loads->empty(); }));
    // Draining the pool and then the event queue lets a superseded load deliver whatever it would;
    // only then does a count of one prove it stayed silent.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(loads->size(), 1u);
    EXPECT_EQ(page.preview()->prompts(),
              SessionHistory::prompts(HistoryService::readHead(service.rows().at(2).record.filePath),
                                      HistoryService::readTail(service.rows().at(2).record.filePath),
                                      service.rows().at(2).record.provider));
    // Two empty lists would pass the comparison above as well.
    EXPECT_FALSE(page.preview()->prompts().isEmpty());

    QTest::keyClick(page.list(), Qt::Key_Escape);
    EXPECT_EQ(page.selectedID(), std::nullopt);
    EXPECT_FALSE(page.preview()->isVisible());

    // A search that matches nothing shows the no-results state with its clear button.
    page.searchField()->setFocus();
    QTest::keyClicks(page.searchField(), QStringLiteral("nothing like it"));
    ASSERT_TRUE(waitUntil([&] { return service.rows().empty(); }));
    EXPECT_EQ(page.contentShown(), QStringLiteral("noResults"));
    // Called on the service, not through the button, so the emptied field shows that the view
    // follows the service.
    service.clearFilters();
    ASSERT_TRUE(waitUntil([&] { return service.rows().size() == 3; }));
    EXPECT_TRUE(page.searchField()->text().isEmpty());
    // Pool work ends before the page, the service and the temporary home are destroyed.
    QThreadPool::globalInstance()->waitForDone();
}
