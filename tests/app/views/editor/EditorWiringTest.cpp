/*
 * Runs the editor against a real store: show() has SurfaceViews build the view for the project's
 * active surface, and the test takes one file tab through opening, editing, losing its view and
 * closing. The tab's state sits in the store, so a view can be destroyed and built again while its
 * surface stays open.
 */
#include "app/views/editor/EditorSurfaceView.h"
#include "app/views/window/SurfaceViews.h"
#include "tests/support/StoreFixture.h"

#include <memory>

using namespace kavrit;
using kavrit::test::waitUntil;
using kavrit::test::writeFile;

namespace {

class EditorWiring : public kavrit::test::StoreFixture {
protected:
    // The view is created without a parent, so the returned pointer is its sole owner. A surface
    // of another kind makes the cast null, and the caller gets an empty pointer to assert on.
    std::unique_ptr<EditorSurfaceView> show(SurfaceViews &views)
    {
        const auto active = store->activeSurface(project.id);
        EXPECT_TRUE(active && active->kind == SurfaceKind::file);
        std::unique_ptr<EditorSurfaceView> view(
            qobject_cast<EditorSurfaceView *>(views.createSurfaceView(*active, project, nullptr)));
        EXPECT_TRUE(view);
        if (view) {
            EXPECT_TRUE(waitUntil([&] { return !view->isLoading(); }));
        }
        return view;
    }
};

} // namespace

// A file tab of a worktree's workspace opens the worktree's copy; the first edit makes the
// preview tab permanent, and edits outlive the view until the tab is closed.
TEST_F(EditorWiring, AFileTabIsTheEditorOfItsWorktreesFile)
{
    const QString worktree = projectFolder(QStringLiteral("proj-wt"));
    // The same name in both folders with different text, so the path and the text each show which
    // copy was opened.
    ASSERT_TRUE(writeFile(worktree + QStringLiteral("/notes.md"), "# In the worktree\n"));
    ASSERT_TRUE(writeFile(project.path + QStringLiteral("/notes.md"), "# In the project\n"));
    // Comes before openFile() so that the file tab lands in the worktree's workspace.
    store->openWorkspaceSurface(project.id, QStringLiteral("Isolated"), AppStore::Worktree{worktree, "kavrit/x"});
    const QUuid file = store->openFile(QStringLiteral("notes.md"), QStringLiteral("notes.md"), project, false);

    SurfaceViews views(*store, WindowServices{});
    auto view = show(views);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->filePath(), worktree + QStringLiteral("/notes.md"));
    EXPECT_EQ(view->text(), QStringLiteral("# In the worktree\n"));

    // Looks the tab up afresh on each call, because pinning changes the store's record and not the
    // copy a caller may hold.
    const auto isPreview = [&] {
        for (const SurfaceMeta &meta : store->surfaces(project.id))
            if (meta.id == file)
                return meta.isPreview;
        return false;
    };
    EXPECT_TRUE(isPreview());
    view->setDraft(QStringLiteral("# Edited\n"));
    EXPECT_FALSE(isPreview()) << "the first edit pins the tab";

    // Destroys the view alone; the surface stays open in the store, which is what lets the edits
    // come back.
    view.reset();
    auto again = show(views);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->draft(), QStringLiteral("# Edited\n")) << "edits survive showing another tab";
    again.reset();

    store->closeSurface(file, project);
    store->openFile(QStringLiteral("notes.md"), QStringLiteral("notes.md"), project, false);
    auto reopened = show(views);
    ASSERT_TRUE(reopened);
    // Nothing was saved, so equality means the draft is back at the text on disk.
    EXPECT_EQ(reopened->draft(), reopened->text()) << "a closed tab's edits went with it";
}
