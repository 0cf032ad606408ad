/*
 * Checks history joined to the real store and main window instead of a stub. One test raises the
 * store's history flag, finds the page in the window's centre and goes back to the workspace. The
 * other resumes a hand-made record through the store-backed workspace and inspects the session
 * controller that the store then holds.
 */
#include "app/services/history/HistoryService.h"
#include "app/base/AgentFolders.h"
#include "app/views/history/HistoryView.h"
#include "app/store/integration/StoreHistoryWorkspace.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "app/views/window/MainWindow.h"
#include "tests/support/StoreFixture.h"

#include <QDir>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

class HistoryWiring : public test::StoreFixture {};

} // namespace

TEST_F(HistoryWiring, TheRailsHistoryEntryOpensThePage)
{
    HistoryService service(AgentFolders::shared(), dataDir() + QStringLiteral("/history.json"), [] { return QLocale(); });
    MainWindow window(store.get());
    window.setHistoryService(&service);
    window.show();
    // No events are processed before the next line reads the centre, so the page has to be in
    // place when this call returns.
    store->setShowHistory(true);
    auto *page = qobject_cast<HistoryView *>(window.centre()->currentWidget());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(window.historyPage(), page);
    ASSERT_TRUE(test::waitUntil([&] { return !service.indexing(); }));
    store->hideOverlays();
    EXPECT_EQ(window.centre()->currentWidget(), window.workspace());
    // The service and the window are locals, so pool work is finished before they go.
    QThreadPool::globalInstance()->waitForDone();
}

TEST_F(HistoryWiring, ResumeThroughTheStoreStartsInTheSessionsFolder)
{
    // Two levels below the fixture's project, and really created, since resume is given a check
    // for directories.
    const QString inner = project.path + QStringLiteral("/packages/ui");
    ASSERT_TRUE(QDir().mkpath(inner));
    StoreHistoryWorkspace workspace(*store);
    SessionRecord record;
    record.id = QStringLiteral("0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0");
    record.provider = SessionHistory::Provider::claude;
    record.title = QStringLiteral("Fix the ui");
    record.projectPath = inner;
    // This test writes no file here; resume works from the record's fields.
    record.filePath = env.home() + QStringLiteral("/.claude/projects/x/y.jsonl");
    store->setShowHistory(true);
    ASSERT_TRUE(HistoryResume::resume(workspace, record, HistoryResume::isDirectory));
    EXPECT_FALSE(store->isOverlayShown());
    ASSERT_EQ(store->projects().size(), 1) << "the enclosing project is used, none added";
    // QList::last() needs a non-empty list, hence the guard.
    SessionController *started = store->sessions().isEmpty() ? nullptr : store->sessions().last();
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(started->kind(), SessionKind::claude);
    EXPECT_EQ(started->projectID(), project.id);
    // The session belongs to the enclosing project by id, yet its path is the record's own folder,
    // packages/ui.
    EXPECT_EQ(started->projectPath(), inner);
    EXPECT_EQ(started->command(), QStringLiteral("claude --resume '0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0'"));

    // The session now shows the record: resuming again brings it forward.
    EXPECT_EQ(HistoryResume::decide(workspace, record, HistoryResume::isDirectory).state, HistoryResume::State::open);
    // Closed only after the check above, which needs the session still open.
    store->closeSession(started);
}
