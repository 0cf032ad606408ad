// Every store operation that changes what "state.json" holds writes it by itself: no caller
// asks for a save.
#include "tests/support/StoreFixture.h"

#include "core/base/WorkspaceJson.h"

#include <functional>

namespace kavrit::test {
namespace {

// A project with a terminal tab split in two (a shell on the left, a chat pane on the right),
// a file tab and a second project that has no surface yet.
struct Scene {
    // Not owned: the fixture's unique_ptr holds the store, and this pointer and the two session
    // pointers are not to be used once TearDown has reset it.
    AppStore *store = nullptr;
    Project project;
    Project other;
    SessionController *shell = nullptr;
    SessionController *talker = nullptr;
    QUuid terminal;
    // Leaf ids of the terminal tab's pane tree, in the order leafIDs() gives them. They name
    // panes, while terminal, chat and file name surfaces.
    QUuid left;
    QUuid right;
    QUuid chat;
    QUuid file;
    QUuid extra;   // what a case's preparation made
};

// One row of the table: the operation under test and, where it needs one, a preparation. Both get
// the same Scene by reference, so an id that prepare stores in extra is there for action to use.
struct Case {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores only, as GoogleTest requires.
    const char *name;
    std::function<void(Scene &)> action;
    // Rows with two elements leave this empty, and the test checks for that because calling an
    // empty std::function throws.
    std::function<void(Scene &)> prepare = {};
};

// GoogleTest finds this through the namespace of Case and uses it to print the parameter; without
// it a failure would show the raw bytes of the struct.
void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

// Each action has to change the saved content, not just repeat it, since the test compares the
// file's bytes. The file tab opens with the title "f", for example, so renaming it to "Notes"
// counts, while renaming it to "f" could leave the bytes as they were. Whatever must happen first
// goes into the preparation, which is flushed before the comparison starts.
const Case kCases[] = {
    {"addProject", [](Scene &s) { s.store->addProject(s.project.path + QStringLiteral("-more")); }},
    {"setSelectedProjectID", [](Scene &s) { s.store->setSelectedProjectID(s.other.id); }},
    {"selectProject", [](Scene &s) { s.store->select(s.other); }},
    {"renameProject", [](Scene &s) { s.store->renameProject(s.project.id, QStringLiteral("api")); }},
    {"setProjectColor", [](Scene &s) { s.store->setProjectColor(s.project.id, 5); }},
    {"setProjectCustomColor", [](Scene &s) { s.store->setProjectCustomColor(s.project.id, QStringLiteral("#112233"), true); }},
    {"setProjectCollapsed", [](Scene &s) { s.store->setProjectCollapsed(s.project.id, true); }},
    {"toggleProjectCollapsed", [](Scene &s) { s.store->toggleProjectCollapsed(s.project.id); }},
    {"setAllProjectsCollapsed", [](Scene &s) { s.store->setAllProjectsCollapsed(true); }},
    {"moveProject", [](Scene &s) { s.store->moveProject(s.other.id, s.project.id); }},
    {"closeAndRemoveProject", [](Scene &s) { s.store->closeAndRemoveProject(s.other.id); }},
    {"runInSetupProject", [](Scene &s) { s.store->runInSetupProject({QStringLiteral("true")}, QStringLiteral("Setup")); }},
    {"startSession", [](Scene &s) { s.store->startSession(SessionKind::shell, s.project, QStringLiteral("sleep 30"), {}); }},
    {"spawnSession", [](Scene &s) { s.store->spawnSession(SessionKind::codex, std::nullopt, s.project); }},
    {"openShellInPane", [](Scene &s) { s.store->openShellInPane(s.project); }},
    {"closeSession", [](Scene &s) { s.store->closeSession(s.shell); }},
    {"closePane", [](Scene &s) { s.store->closePane(s.left, s.project); }},
    {"removeLeaf", [](Scene &s) { s.store->removeLeaf(s.right, s.project); }},
    {"dropSession", [](Scene &s) { s.store->dropSession(s.shell->id(), s.right, PaneDropZone::bottom, s.project.id); }},
    {"placeSession", [](Scene &s) { s.store->placeSession(s.shell->id(), s.right, s.project.id); }},
    {"saveTemplate", [](Scene &s) { s.store->saveTemplate(QStringLiteral("Two"), s.project.id); }},
    {"splitPane", [](Scene &s) { s.store->splitPane(s.left, PaneAxis::vertical, s.project.id); }},
    {"setSplitFractions",
     [](Scene &s) { s.store->setSplitFractions(s.store->surfaceTrees().value(s.terminal).id(), {0.3, 0.7}, s.project.id); }},
    {"hideFromPane", [](Scene &s) { s.store->hideFromPane(s.left, s.project.id); }},
    {"recordChatHistory",
     [](Scene &s) { s.store->recordChatHistory(QStringLiteral("/t/a.jsonl"), SessionKind::claude, s.chat, s.project.id); }},
    {"recordModelMark", [](Scene &s) { s.store->recordModelMark(std::nullopt, QStringLiteral("opus"), s.chat, s.project.id); }},
    {"addChatNote", [](Scene &s) { s.store->addChatNote(QStringLiteral("note"), s.chat, s.project.id); }},
    {"pinSurface", [](Scene &s) { s.store->pinSurface(s.extra, s.project.id); },
     [](Scene &s) { s.extra = s.store->openSurface(SurfaceKind::diff, "d", std::nullopt, s.project, true); }},
    {"openSurface", [](Scene &s) { s.store->openSurface(SurfaceKind::diff, "Diff", std::nullopt, s.project, false); }},
    {"openFile", [](Scene &s) { s.store->openFile("/g", "g", s.project, true); }},
    {"openRevozevTask", [](Scene &s) { s.store->openRevozevTask("b1", "Task", QUuid::createUuid(), s.project); }},
    {"activateSurface", [](Scene &s) { s.store->activateSurface(s.file, s.project); }},
    {"renameSurface", [](Scene &s) { s.store->renameSurface(s.file, QStringLiteral("Notes"), s.project.id); }},
    {"setAutoTitle", [](Scene &s) { s.store->setAutoTitle(s.chat, QStringLiteral("Auto"), s.project.id); }},
    {"setSurfacePayload", [](Scene &s) { s.store->setSurfacePayload(QStringLiteral("x"), s.extra, s.project.id); },
     [](Scene &s) { s.extra = s.store->openSurface(SurfaceKind::diff, "d", std::nullopt, s.project, false); }},
    {"moveSurface", [](Scene &s) { s.store->moveSurface(s.file, s.terminal, s.project.id); }},
    {"setFocusedLeaf", [](Scene &s) { s.store->setFocusedLeaf(s.left, s.project.id); }},
    {"focusPane", [](Scene &s) { s.store->focusPane(s.left, s.project.id); }},
    {"setActiveTree", [](Scene &s) { s.store->setActiveTree(PaneNode::twoRows(), s.project.id); }},
    {"ensureSessionShown", [](Scene &s) { s.store->ensureSessionShown(s.store->session(s.extra), s.project.id, true); },
     [](Scene &s) { s.extra = s.store->spawnSession(SessionKind::claude, std::nullopt, s.project)->id(); }},
    {"placeInFirstEmptyLeaf",
     [](Scene &s) { s.store->placeInFirstEmptyLeaf(s.talker, s.extra, s.project.id); },
     [](Scene &s) { s.extra = s.store->openRevozev(s.project.id); }},
    {"removeTreeEntries", [](Scene &s) { s.store->removeTreeEntries(s.terminal); },
     [](Scene &s) { s.store->hideFromPane(s.left, s.project.id); }},
    {"applyLayout", [](Scene &s) { s.store->applyLayout(PaneNode::grid(), s.project.id); }},
    {"openWorkspaceSurface", [](Scene &s) { s.store->openWorkspaceSurface(s.project.id, QStringLiteral("W"), std::nullopt); }},
    {"addTerminalSurface", [](Scene &s) { s.store->addTerminalSurface(s.other.id); }},
    {"ensureTerminalSurface", [](Scene &s) { s.store->ensureTerminalSurface(s.other.id); }},
    {"showSurfaceInPane", [](Scene &s) { s.store->showSurfaceInPane(SurfaceKind::browser, "B", std::nullopt, s.project.id); }},
    {"openBrowserTab", [](Scene &s) { s.store->openBrowserTab(s.terminal, QStringLiteral("https://a.test"), s.project.id); }},
    {"openAgentBrowserTab", [](Scene &s) { s.store->openAgentBrowserTab(s.project.id); }},
    {"openRevozev", [](Scene &s) { s.store->openRevozev(s.project.id); }},
    {"openChatInPane",
     [](Scene &s) { s.store->openChatInPane(SessionKind::claude, std::nullopt, QStringLiteral("Fork"), std::nullopt, s.project); }},
    {"clearSurfaceWorktree", [](Scene &s) { s.store->clearSurfaceWorktree(QStringLiteral("/wt")); },
     [](Scene &s) { s.store->openWorkspaceSurface(s.project.id, QStringLiteral("iso"), AppStore::Worktree{"/wt", "topic"}); }},
    {"selectSession", [](Scene &s) { s.store->select(s.talker); }, [](Scene &s) { s.store->select(s.other); }},
    {"focusNeighbourPane", [](Scene &s) { s.store->focusNeighbourPane(1); }},
    {"selectNeighbourTab", [](Scene &s) { s.store->selectNeighbourTab(1); }},
    {"selectTab", [](Scene &s) { s.store->selectTab(2); }},
    {"closeCurrent", [](Scene &s) { s.store->closeCurrent(); }},
    {"newWorkspaceTab", [](Scene &s) { s.store->newWorkspaceTab(s.project); }},
    {"newTerminalSurface", [](Scene &s) { s.store->newTerminalSurface(s.project); }},
    {"requestCloseSurface", [](Scene &s) { s.store->requestCloseSurface(s.file, s.project); }},
    {"closeSurface", [](Scene &s) { s.store->closeSurface(s.file, s.project); }},
    {"closeEmbeddedSurface",
     [](Scene &s) {
         // closeEmbeddedSurface takes the whole SurfaceMeta, so the chat's entry is looked up by
         // id. If none matched, nothing would be called and the test's revision check would fail.
         for (const SurfaceMeta &meta : s.store->surfaces(s.project.id))
             if (meta.id == s.chat)
                 s.store->closeEmbeddedSurface(meta, s.project);
     }},
    {"confirmCloseSurface", [](Scene &s) { s.store->confirmCloseSurface(false); },
     [](Scene &s) {
         s.store->openWorkspaceSurface(s.project.id, QStringLiteral("iso"), AppStore::Worktree{"/wt", "topic"});
         // Relies on the surface opened just above being the active one. Its close is expected to
         // wait for an answer, which is the state the action then confirms.
         s.store->requestCloseSurface(s.store->activeSurface(s.project.id)->id, s.project);
         // A failed assertion returns from this lambda only; the test body still goes on to the
         // action, already marked as failed.
         ASSERT_TRUE(s.store->surfacePendingClose());
     }},
    {"sessionTitle", [](Scene &s) { s.shell->setUserTitle(QStringLiteral("Build")); }},
    {"sessionTint", [](Scene &s) { s.shell->setTintIndex(2); }},
    {"sessionFontSize", [](Scene &s) { s.shell->setFontSize(s.shell->fontSize() + 2); }},
    {"slashCommandsReported", [](Scene &s) { emit s.talker->slashCommandsReported({QStringLiteral("/x")}); }},
};

// Combines the parameter interface with StoreTest instead of deriving from TestWithParam, which
// would bring in a second ::testing::Test base.
class EditsSaveTest : public StoreTest, public ::testing::WithParamInterface<Case> {
protected:
    // Builds the same scene anew for each row, so that no operation sees what another one left
    // behind. The order counts: ids are read only after the call that creates what they name.
    void SetUp() override
    {
        StoreTest::SetUp();
        store = makeStore(false, ownServices.forStore());
        scene.store = store.get();
        scene.project = store->addProject(projectFolder(QStringLiteral("proj")));
        scene.other = store->addProject(projectFolder(QStringLiteral("other")));
        store->select(scene.project);
        // The long sleep keeps the shell's process running while the case works on it.
        scene.shell = store->startSession(SessionKind::shell, scene.project, QStringLiteral("sleep 30"), {});
        scene.talker = store->spawnSession(SessionKind::claude, std::nullopt, scene.project);
        scene.terminal = store->terminalSurface(scene.project.id)->id;
        // The chat surface carries the talker's id as its payload, which ties the pane to that
        // session.
        scene.chat = store->showSurfaceInPane(SurfaceKind::chat, QStringLiteral("Chat"),
                                              WorkspaceJson::uuidText(scene.talker->id()), scene.project.id);
        scene.file = store->openFile("/f", "f", scene.project, true);
        // Brings the terminal tab back to the front after the file was opened. Rows such as
        // closeCurrent, focusNeighbourPane and selectTab name no project or surface and so depend
        // on what is in front.
        store->activateSurface(scene.terminal, scene.project);
        const std::vector<QUuid> leaves = store->surfaceTrees().value(scene.terminal).leafIDs();
        // Guards the two index reads below. A fatal failure in SetUp also makes GoogleTest skip
        // the test body, so no action runs on a half-built scene.
        ASSERT_EQ(leaves.size(), 2u);
        scene.left = leaves[0];
        scene.right = leaves[1];
    }

    void TearDown() override
    {
        // The store was built on services from the base fixture, so it goes before the base is
        // torn down. Left to the member's destructor, it would outlive StoreTest::TearDown.
        store.reset();
        StoreTest::TearDown();
    }

    std::unique_ptr<AppStore> store;
    Scene scene;
};

TEST_P(EditsSaveTest, TheOperationWritesTheStateFileByItself)
{
    if (GetParam().prepare)
        GetParam().prepare(scene);
    // Writes out what SetUp and the preparation changed. Otherwise their late save could arrive
    // after the action and be taken for its own.
    store->flushState();
    const QByteArray before = readFile(statePath());
    // An empty baseline would let any first write pass as the action's.
    ASSERT_FALSE(before.isEmpty());
    const quint64 revision = store->revision();

    GetParam().action(scene);
    // Checked without waiting: the revision must already have risen when the operation returns. If
    // it was 12 before, 12 fails and 13 or more passes.
    EXPECT_GT(store->revision(), revision);
    // No flushState here, since that would write the file itself and hide an operation that fails
    // to schedule its save. The wait leaves up to three seconds for a delayed write.
    EXPECT_TRUE(waitUntil([&] { return readFile(statePath()) != before; }, 3000));
}

// Names each test after its row, so one can be run alone by a filter ending in, say, /splitPane,
// and rows can be reordered without changing test names.
INSTANTIATE_TEST_SUITE_P(Operations, EditsSaveTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

using QuietEditsTest = StoreFixture;

// A change signal over the same content, or a colour still being dragged, writes nothing.
TEST_F(QuietEditsTest, UnchangedContentAndPreviewsAreNotWritten)
{
    // Makes the project the selected one whatever the fixture left selected, so that the same call
    // on the next line changes nothing.
    store->select(project);
    EXPECT_FALSE(saves([&] { store->select(project); }));
    EXPECT_FALSE(saves([&] { store->setProjectCustomColor(project.id, QStringLiteral("#445566"), false); }));
    // The same colour as in the preview above, now with true as the last argument. It must still
    // be saved, so a preview may not count as the value already stored.
    EXPECT_TRUE(saves([&] { store->setProjectCustomColor(project.id, QStringLiteral("#445566"), true); }));
}

} // namespace
} // namespace kavrit::test
