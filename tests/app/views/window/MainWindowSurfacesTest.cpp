/*
 * Checks what the window shows for plan and file surfaces opened through the store, and for the
 * activity sheet, which is asked of the window itself. A plan's draft lives in the store under a
 * key: the view shows it, writes the user's edits and verdict back, and then follows the stored
 * state. Surface views are polled for, since they may appear only once events have run.
 */
#include "app/views/window/MainWindow.h"

#include "app/views/window/panes/WorkspaceSurfaceView.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "app/services/transcripts/ActivitySheet.h"
#include "app/services/transcripts/PlanViews.h"
#include "app/views/editor/EditorSurfaceView.h"
#include "app/views/editor/MarkdownPreview.h"
#include "tests/support/Screenshots.h"
#include "tests/support/StoreFixture.h"

#include <QPlainTextEdit>
#include <QSettings>
#include <QTest>

namespace kavrit::test {
namespace {

class MainWindowSurfaces : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        // Written before a test body builds its window, so the window finds the setting already in
        // place.
        QSettings().setValue(QStringLiteral("welcomeTourSeen"), 31);
    }
};

TEST_F(MainWindowSurfaces, APlanTabShowsItsDraftAndWritesTheUsersAnswersToTheStore)
{
    MainWindow window(store.get());
    window.show();
    const QString key = QStringLiteral("plan-1");
    ChatPlanDraft draft;
    draft.plan = ChatPlan{QStringLiteral("Tidy the parser"), QStringLiteral("Short"),
                          QStringLiteral("# Tidy the parser\n\n- [ ] split the reader\n")};
    draft.projectID = project.id;
    // The draft goes in before the surface opens, and under the same key, which is all that ties
    // the tab to it.
    store->putPlanDraft(key, draft);
    store->openSurface(SurfaceKind::plan, QStringLiteral("Tidy the parser"), key, project, false);

    PlanSurfaceView *view = nullptr;
    QTRY_VERIFY((view = window.surfaceView()->findChild<PlanSurfaceView *>()) != nullptr);
    ASSERT_TRUE(view->draft().has_value());
    EXPECT_EQ(view->draft()->title, QStringLiteral("Tidy the parser"));
    EXPECT_FALSE(view->draft()->awaitingApproval) << "no session waits for this plan";

    // The first call starts editing and the second ends it; the typed text is expected in the
    // store after the second.
    view->toggleEditing();
    view->editor()->setPlainText(QStringLiteral("# Tidy the parser\n\n- [ ] split the reader\n- [ ] test it\n"));
    view->toggleEditing();
    ASSERT_TRUE(store->planDraft(key).has_value());
    EXPECT_EQ(store->editedPlanText(key), QStringLiteral("# Tidy the parser\n\n- [ ] split the reader\n- [ ] test it\n"));
    EXPECT_TRUE(view->draft()->edited) << "the view follows the store";

    view->buildHere();
    // No session took the plan, so it is not recorded as built.
    EXPECT_EQ(store->planDraft(key)->record.outcome, PlanRecord::Outcome::pending);
    view->feedbackField()->setText(QStringLiteral("smaller steps"));
    // Sending back settles the plan as revised even with no session waiting, whereas buildHere()
    // above left it pending.
    view->sendBack();
    EXPECT_EQ(store->planDraft(key)->record.outcome, PlanRecord::Outcome::revised);
}

TEST_F(MainWindowSurfaces, AFileTabShowsTheFileInTheEditor)
{
    ASSERT_TRUE(writeFile(project.path + QStringLiteral("/NOTES.md"),
                          "# Notes\n\nOpened in a **tab** of its own.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n"));
    MainWindow window(store.get());
    window.resize(1280, 800);
    window.show();
    store->openFile(QStringLiteral("NOTES.md"), QStringLiteral("NOTES.md"), project, false);

    EditorSurfaceView *editor = nullptr;
    QTRY_VERIFY((editor = window.surfaceView()->findChild<EditorSurfaceView *>()) != nullptr);
    // Loading can outlast the view's creation, so the path and body are checked only once it has
    // ended.
    QTRY_VERIFY(!editor->isLoading());
    EXPECT_EQ(editor->filePath(), project.path + QStringLiteral("/NOTES.md"));
    // For this .md file the body is the rendered preview, not a plain text editor.
    EXPECT_NE(qobject_cast<MarkdownPreview *>(editor->body()), nullptr);
    QApplication::processEvents();
    EXPECT_TRUE(window.grab().save(screenshotPath(QStringLiteral("main-window-file-tab.png"))));
}

TEST_F(MainWindowSurfaces, TheActivitySheetOpensForASessionOverTheWindow)
{
    MainWindow window(store.get());
    window.show();
    SessionController *session = liveSession();
    ActivitySheet *sheet = window.showActivity(session);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget(), &window);
    // A second request replaces the first.
    QPointer<ActivitySheet> first(sheet);
    // A QPointer turns null when its object is destroyed, so the check below shows that the first
    // sheet is deleted by the time this call returns, not merely hidden. The raw `sheet` pointer
    // must not be used from here on.
    ActivitySheet *second = window.showActivity(session);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second->isVisible());
}

} // namespace
} // namespace kavrit::test
