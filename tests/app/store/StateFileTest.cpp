/*
 * Checks how the store reads its JSON state file when it is built and what it writes back. Tests
 * that prepare a file do so before the AppStore exists, because loading happens in the
 * constructor; they then compare the store in memory with the bytes on disk. Saves are delayed, so
 * flushState comes before the file is read again. For damaged or newer input the tests look at
 * three things together: what still loaded, what stateFileIssue or the notice board reports, and
 * whether a state.json.corrupt-* copy holds the original bytes. Maps keyed by UUID are stored as
 * flat arrays of key, value, key, value, which the JSON helpers and the index arithmetic in the
 * tests rely on.
 */
#include "tests/support/ChildRole.h"
#include "tests/support/StoreFixture.h"

#include "app/base/NoticeBoard.h"

#include "app/services/sessions/SessionController.h"
#include "app/base/L10n.h"
#include "core/base/WorkspaceJson.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <sys/stat.h>

namespace kavrit::test {
namespace {

// Ids go through the application's own formatter, so text built by a test and text found in a
// saved file can be compared as plain strings.
QString uuidText(const QUuid &id)
{
    return WorkspaceJson::uuidText(id);
}

// Text that does not parse gives an empty object rather than an error. A check that a key is
// absent therefore proves something only next to one that finds another key.
QJsonObject readState(const QString &path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

// ASSERT_TRUE needs a void function and returns from this helper only: after a failed write the
// test is marked as failed, but the caller runs on.
void writeState(const QString &path, const QJsonObject &root)
{
    ASSERT_TRUE(writeFile(path, QJsonDocument(root).toJson(QJsonDocument::Compact)));
}

// The folder is not created here. Tests that need it to exist pass projectFolder(), the others
// pass a plain path such as /tmp/one.
QJsonObject projectJson(const QUuid &id, const QString &name, const QString &path, int colorIndex = 0)
{
    return {{"id", uuidText(id)}, {"name", name}, {"path", path}, {"colorIndex", colorIndex}};
}

// A pane without a "sessionID" is an empty pane, so a tree made of these has leaves but no
// contents.
QJsonObject leafJson(const QUuid &id)
{
    return {{"leaf", QJsonObject{{"id", uuidText(id)}}}};
}

// Holds kind, title and font size and no command or working directory. An entry with "kind" alone
// is used below as one that must be dropped.
QJsonObject restorableJson(const QString &kind, const QString &title)
{
    return {{"kind", kind}, {"title", title}, {"fontSize", 13}};
}

// Every content id the saved trees of one project's surfaces show.
void collectContents(const QJsonObject &node, QStringList &out)
{
    // A node is either a leaf or a split, and a leaf ends the recursion.
    if (node.contains("leaf")) {
        const QJsonObject leaf = node.value("leaf").toObject();
        // An empty pane has no such key and adds nothing. Despite its name the key also carries
        // surface ids: a chat shown in a pane is found here by its surface id.
        if (leaf.contains("sessionID"))
            out.append(leaf.value("sessionID").toString());
        return;
    }
    // A node that is neither leaf nor split yields an empty array here, so the walk just stops.
    for (const QJsonValue &child : node.value("split").toObject().value("children").toArray())
        collectContents(child.toObject(), out);
}

// Takes the value half of one project's pair in "surfaces", not the whole alternating array. The
// result lists the contents of all its tabs in tab order.
QStringList treeContents(const QJsonArray &savedSurfaces)
{
    QStringList out;
    for (const QJsonValue &surface : savedSurfaces)
        collectContents(surface.toObject().value("node").toObject(), out);
    return out;
}

// Files beside the state file that hold a kept-aside copy.
QStringList keptAside(const QString &dir)
{
    // QDir::Files leaves out folders, so a folder that was moved aside under such a name is not
    // counted here and has to be listed with QDir::Dirs.
    return QDir(dir).entryList({QStringLiteral("state.json.corrupt-*")}, QDir::Files);
}

// A store over a state file (argument 1) in a folder it cannot search: says what the
// notice strip shows and what the store reports, after an edit and a save.
KAVRIT_CHILD_ROLE(loadFromClosedFolder)
{
    // Declared before the store so that it is destroyed after it; the services hold only its
    // address.
    NoticeBoard board;
    AppStore::Options options;
    options.stateFilePath = arguments.value(0);
    options.services.notices = &board;
    AppStore store(options);
    // The edit gives the store something to save, and the flush makes it try now instead of after
    // the delay. Without both, an untouched file would prove nothing.
    store.addProject(arguments.value(1));
    store.flushState();
    for (const Notice &notice : board.notices())
        std::printf("notice %s\n", qPrintable(notice.id));
    // The parent test searches this output for the "notice " and "issue " prefixes, so the two
    // formats must change together.
    std::printf("projects %d\nissue %s\n", int(store.projects().size()), qPrintable(store.stateFileIssue()));
    return 0;
}

using StateFileTest = StoreTest;

// A missing file is a normal first start: nothing is loaded, no issue is reported, and building
// the store alone does not create the file.
TEST_F(StateFileTest, StartsEmptyWithoutAFileAndTheFirstSaveWritesEveryKey)
{
    auto store = makeStore();
    EXPECT_TRUE(store->projects().isEmpty());
    EXPECT_TRUE(store->surfaceMetas().isEmpty());
    EXPECT_FALSE(store->selectedProjectID());
    EXPECT_TRUE(store->stateFileIssue().isEmpty());
    EXPECT_FALSE(QFile::exists(statePath()));

    // saveState only asks for a save; the flush that follows puts it on disk at once.
    store->saveState();

    store->flushState();
    const QJsonObject root = readState(statePath());
    // These keys are written even when their values are empty. The selected project is the
    // exception: with none selected its key is left out.
    for (const char *key : {"projects", "layouts", "templates", "usageCounts", "knownSlashCommands",
                            "collapsedProjects", "restorable", "surfaces", "activeSurfaces"})
        EXPECT_TRUE(root.contains(QLatin1String(key))) << key;
    EXPECT_FALSE(root.contains("selectedProjectID"));
}

// The first store is filled, saved and destroyed in the inner block, then a second one loads the
// same file. What must survive is compared by id, and what must not, the session id and the old
// pane ids, is checked on both sides of the reload.
TEST_F(StateFileTest, RoundTripKeepsTabsTreesFocusAndCountersButNoSessionIDs)
{
    const QString folder = projectFolder("alpha");
    // Kept outside the block because the store and its sessions are gone by the time the reloaded
    // state is compared with them.
    QUuid projectID, chatID, terminalID, leafWithChat;
    {
        auto store = makeStore();
        const Project project = store->addProject(folder);
        projectID = project.id;
        // A terminal tab whose panes show a chat surface and a live session.
        store->setPaneArea(QSizeF(1200, 800));
        chatID = store->showSurfaceInPane(SurfaceKind::chat, QStringLiteral("Chat"), std::nullopt, project.id);
        // Starting this shell session is also what brings the "shell" usage count to the 1
        // expected in the file and after the reload.
        SessionController *session = store->startSession(SessionKind::shell, project, QStringLiteral("sleep 30"),
                                                         QStringLiteral("build"));
        terminalID = store->terminalSurface(project.id)->id;
        // The pane's id before saving, needed at the end to show that the reloaded tree has new
        // pane ids.
        leafWithChat = *store->surfaceTrees().value(terminalID).leafID(chatID);
        ASSERT_TRUE(store->surfaceTrees().value(terminalID).leafID(session->id()));
        store->saveTemplate(QStringLiteral("Mine"), project.id);
        store->setProjectCollapsed(project.id, true);
        store->saveState();
        store->flushState();

        const QJsonObject root = readState(statePath());
        // UUID-keyed maps are arrays alternating key and value.
        const QJsonArray surfaces = root.value("surfaces").toArray();
        // One project makes two elements: its id at index 0 and the array of its tabs at index 1.
        // "restorable" below has the same shape.
        ASSERT_EQ(surfaces.size(), 2);
        EXPECT_EQ(surfaces.at(0).toString(), uuidText(projectID));
        EXPECT_TRUE(root.value("usageCounts").isObject());
        EXPECT_EQ(root.value("usageCounts").toObject().value("shell").toInt(), 1);
        // The tree may name the chat, which is itself saved, but not the live session, whose id
        // would point at nothing after a restart.
        const QStringList contents = treeContents(surfaces.at(1).toArray());
        EXPECT_FALSE(contents.contains(uuidText(session->id()))) << "a session id was saved in a tree";
        EXPECT_TRUE(contents.contains(uuidText(chatID)));
        EXPECT_EQ(root.value("selectedProjectID").toString(), uuidText(projectID));
        // The live session is restorable, without a working directory (it runs in the project).
        const QJsonArray restorable = root.value("restorable").toArray();
        ASSERT_EQ(restorable.size(), 2);
        const QJsonObject entry = restorable.at(1).toArray().at(0).toObject();
        EXPECT_EQ(entry.value("kind").toString(), "shell");
        EXPECT_EQ(entry.value("title").toString(), "build");
        EXPECT_EQ(entry.value("command").toString(), "sleep 30");
        EXPECT_FALSE(entry.contains("workingDirectory"));
        EXPECT_TRUE(entry.contains("visibleSlot"));
    }

    // Built only after the first store was destroyed, so whatever it knows comes from the file.
    auto store = makeStore();
    ASSERT_EQ(store->projects().size(), 1);
    EXPECT_EQ(store->projects().front().path, folder);
    EXPECT_EQ(store->selectedProjectID(), projectID);
    EXPECT_TRUE(store->collapsedProjects().contains(projectID));
    EXPECT_EQ(store->usageCounts().value("shell"), 1);
    ASSERT_EQ(store->templates().size(), 1u);
    EXPECT_EQ(store->templates().front().name, "Mine");
    const auto metas = store->surfaceMetas().value(projectID);
    // The terminal tab and the chat are both saved surfaces, although the chat is shown inside the
    // terminal's pane.
    ASSERT_EQ(metas.size(), 2u);
    EXPECT_EQ(store->activeSurfaceID().value(projectID), terminalID);
    const PaneNode tree = store->surfaceTrees().value(terminalID);
    EXPECT_EQ(tree.leafIDs().size(), 2u);
    // Trees are saved as fresh copies: the chat keeps its pane, the session's pane is empty.
    EXPECT_TRUE(tree.leafID(chatID));
    // Two panes but one content: the pane that held the session is still there, with nothing in
    // it.
    EXPECT_EQ(tree.contentIDs().size(), 1u);
    EXPECT_TRUE(store->focusedPanes().contains(terminalID));
    EXPECT_NE(tree.leafID(chatID), leafWithChat);
    // The session waits for the restore after launch.
    ASSERT_EQ(store->pendingRestore().value(projectID).size(), 1u);
    EXPECT_EQ(store->pendingRestore().value(projectID).front().title, "build");
}

// Broken JSON must cost the user nothing: the store starts empty, and the unread bytes survive
// under another name before anything is saved.
TEST_F(StateFileTest, AFileThatIsNotJsonIsKeptAsideReportedAndNotOverwritten)
{
    // Cut off in the middle of a project's id, as a half-written file would be, so no part of it
    // parses.
    const QByteArray broken = "{\"projects\": [ {\"id\": ";
    ASSERT_TRUE(writeFile(statePath(), broken));

    AppStore::Options options;
    options.stateFilePath = statePath();
    // The report is made while the store is created; the property keeps it for the UI.
    auto store = std::make_unique<AppStore>(options);
    EXPECT_TRUE(store->projects().isEmpty());
    EXPECT_FALSE(store->stateFileIssue().isEmpty());
    const QStringList kept = keptAside(dataDir());
    ASSERT_EQ(kept.size(), 1);
    // The suffix is eight digits, a dash and six digits. The anchors make sure nothing else is
    // appended to the name.
    EXPECT_TRUE(kept.front().contains(QRegularExpression("^state\\.json\\.corrupt-\\d{8}-\\d{6}$")));
    EXPECT_EQ(readFile(QDir(dataDir()).filePath(kept.front())), broken);

    // Saving afterwards writes a valid file and leaves the kept copy alone.
    store->addProject(projectFolder("beta"));
    // No saveState is needed here, since adding a project already asks for a save.
    store->flushState();
    EXPECT_TRUE(QJsonDocument::fromJson(readFile(statePath())).isObject());
    EXPECT_EQ(readFile(QDir(dataDir()).filePath(kept.front())), broken);
}

// When the path is taken by something that cannot be read as a file, it is moved as a whole and
// the path becomes free for a new file.
TEST_F(StateFileTest, AFileThatCannotBeOpenedIsMovedAsideNotWrittenOver)
{
    // A folder in the file's place cannot be opened as a file, whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(statePath()));
    // The content shows later that the folder was moved with what it held, not removed or replaced
    // by an empty one.
    ASSERT_TRUE(writeFile(statePath() + QStringLiteral("/inside"), "keep me"));

    AppStore::Options options;
    options.stateFilePath = statePath();
    auto store = std::make_unique<AppStore>(options);
    EXPECT_FALSE(store->stateFileIssue().isEmpty());
    // Lists folders instead of using keptAside(), because what was moved here is a folder.
    const QStringList kept = QDir(dataDir()).entryList({QStringLiteral("state.json.corrupt-*")}, QDir::Dirs);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readFile(QDir(dataDir()).filePath(kept.front() + QStringLiteral("/inside"))), QByteArray("keep me"));

    store->addProject(projectFolder("beta"));
    store->flushState();
    // Parsing proves that a regular file now stands where the folder was.
    EXPECT_TRUE(QJsonDocument::fromJson(readFile(statePath())).isObject());
}

// A data folder the program cannot read (mode 000) is no empty workspace: it is reported,
// and the file in it is not written over.
TEST_F(StateFileTest, AFolderThatCannotBeReadIsReportedAndNotWrittenOver)
{
    // A valid file, so that only the folder's mode can be the cause of the issue reported below.
    const QByteArray saved = QJsonDocument(QJsonObject{{"projects", QJsonArray{projectJson(QUuid::createUuid(), "alpha", projectFolder("alpha"))}}})
                                 .toJson(QJsonDocument::Compact);
    ASSERT_TRUE(writeFile(statePath(), saved));
    // Without search permission on the folder the path to state.json cannot be followed, even
    // though the file's own mode is unchanged.
    ASSERT_EQ(::chmod(QFile::encodeName(dataDir()).constData(), 0), 0);
    QProcess child;
    // Root is not held back by file modes, so the load runs in a child process that is bound by
    // them. The "beta" folder lies beside the data folder, not in it, and stays reachable.
    startChildRoleBoundByFileModes(child, QStringLiteral("loadFromClosedFolder"), {statePath(), projectFolder("beta")});
    // The result is stored and not asserted yet: an ASSERT would return before the mode is put
    // back, and the temporary home would keep a folder that cannot be read or cleared.
    const bool finished = child.waitForFinished(60000);
    ::chmod(QFile::encodeName(dataDir()).constData(), 0700);
    ASSERT_TRUE(finished);
    EXPECT_EQ(child.exitCode(), 0);
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("notice ") + Notices::unreadable(statePath()).id)) << out.toStdString();
    // The reason in brackets is the system's text for a denied access, so a file reported as
    // missing or broken would not match.
    EXPECT_TRUE(out.contains(QStringLiteral("issue state.json could not be read in full (Permission denied)"))) << out.toStdString();
    EXPECT_EQ(readFile(statePath()), saved);
    // Nothing else may appear in the folder, neither a kept copy nor a leftover of a save. The
    // folder has to be readable again for this listing.
    EXPECT_EQ(QDir(dataDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"state.json"});
}

// Damage is contained at the smallest level: one bad project costs that project, and one key of
// the wrong type costs that key.
TEST_F(StateFileTest, ABadKeyLoadsTheRestAndKeepsACopyOfTheFile)
{
    const QUuid p1 = QUuid::createUuid();
    const QUuid p2 = QUuid::createUuid();
    // Two separate faults: the middle project has an id that is no UUID and no other keys, and
    // "usageCounts" is a string where an object belongs.
    QJsonObject root{{"projects", QJsonArray{projectJson(p1, "one", "/tmp/one"),
                                             QJsonObject{{"id", "not a uuid"}},
                                             projectJson(p2, "two", "/tmp/two")}},
                     {"usageCounts", "nonsense"}};
    writeState(statePath(), root);
    const QByteArray original = readFile(statePath());

    auto store = makeStore();
    // The broken project is dropped alone; the others load.
    ASSERT_EQ(store->projects().size(), 2);
    // The list closes up, so "two", third in the file, is now at index 1.
    EXPECT_EQ(store->projects().at(1).id, p2);
    EXPECT_TRUE(store->usageCounts().isEmpty());
    EXPECT_FALSE(store->stateFileIssue().isEmpty());
    const QStringList kept = keptAside(dataDir());
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readFile(QDir(dataDir()).filePath(kept.front())), original);
    // The original stays in place until the next save.
    EXPECT_EQ(readFile(statePath()), original);
}

// Of four waiting sessions the second has an unknown kind and the third has no title. The first
// and last must load in their order, and the two faults together make one kept copy.
TEST_F(StateFileTest, ABadRestorableEntryIsDroppedAlone)
{
    const QUuid p = QUuid::createUuid();
    QJsonObject root{{"projects", QJsonArray{projectJson(p, "one", projectFolder("one"))}},
                     {"restorable", QJsonArray{uuidText(p), QJsonArray{restorableJson("claude", "first"),
                                                                       restorableJson("teleporter", "bad kind"),
                                                                       QJsonObject{{"kind", "shell"}},
                                                                       restorableJson("shell", "last")}}}};
    writeState(statePath(), root);

    auto store = makeStore();
    const auto pending = store->pendingRestore().value(p);
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending.at(0).title, "first");
    // The kind is checked as well as the title, to show that the text in the file was mapped to
    // its own enum value and not to a default.
    EXPECT_EQ(pending.at(0).kind, SessionKind::claude);
    EXPECT_EQ(pending.at(1).title, "last");
    EXPECT_FALSE(store->stateFileIssue().isEmpty());
    EXPECT_EQ(keptAside(dataDir()).size(), 1);

    // A save while they still wait keeps them.
    store->saveState();
    store->flushState();
    const QJsonArray saved = readState(statePath()).value("restorable").toArray();
    ASSERT_EQ(saved.size(), 2);
    // Index 1 is the project's list. Its two entries are the ones that loaded: sessions not yet
    // restored are written back, and the dropped ones do not return.
    EXPECT_EQ(saved.at(1).toArray().size(), 2);
}

// An older file has one pane tree per project under "layouts" and no "surfaces". Each tree becomes
// the only tab of its project and keeps its panes.
TEST_F(StateFileTest, LegacyLayoutsBecomeOneWorkspaceTabPerProject)
{
    const QUuid p1 = QUuid::createUuid();
    const QUuid p2 = QUuid::createUuid();
    const QUuid leaf1 = QUuid::createUuid();
    const QUuid leafA = QUuid::createUuid();
    const QUuid leafB = QUuid::createUuid();
    // A split of two equal halves, so the second project has two leaves where the first has one
    // and a mix-up between them would show.
    const QJsonObject split{{"split", QJsonObject{{"id", uuidText(QUuid::createUuid())},
                                                  {"axis", "horizontal"},
                                                  {"children", QJsonArray{leafJson(leafA), leafJson(leafB)}},
                                                  {"fractions", QJsonArray{0.5, 0.5}}}}};
    QJsonObject root{{"projects", QJsonArray{projectJson(p1, "one", "/tmp/one"), projectJson(p2, "two", "/tmp/two")}},
                     {"layouts", QJsonArray{uuidText(p1), leafJson(leaf1), uuidText(p2), split}},
                     {"selectedProjectID", uuidText(QUuid::createUuid())}};
    writeState(statePath(), root);

    auto store = makeStore();
    // Neither the old form nor the unknown selected id counts as damage.
    EXPECT_TRUE(store->stateFileIssue().isEmpty());
    // A selected project that no longer exists falls back to the first.
    EXPECT_EQ(store->selectedProjectID(), p1);
    // Pairs each project with its expected number of panes: 1 for the single leaf, 2 for the
    // split.
    for (const auto &[project, leaves] : {std::pair{p1, 1u}, std::pair{p2, 2u}}) {
        const auto metas = store->surfaceMetas().value(project);
        ASSERT_EQ(metas.size(), 1u);
        EXPECT_EQ(metas.front().kind, SurfaceKind::terminal);
        // "Terminal" became "Workspace" when the loaded tabs were brought to the workspace form.
        EXPECT_EQ(metas.front().title, L10n::shared().text("shell.tab.workspace"));
        EXPECT_EQ(store->surfaceTrees().value(metas.front().id).leafIDs().size(), leaves);
        EXPECT_EQ(store->activeSurfaceID().value(project), metas.front().id);
    }
}

// A newer version's file used to be rewritten within seconds, before any edit, without its
// new keys and with its six tabs collapsed to one because one was of a kind unknown here. A
// copy is kept before the first save and the notice says why; the one tab is dropped alone.
TEST_F(StateFileTest, ANewerVersionsFileIsKeptAsideBeforeTheFirstSave)
{
    // The file is valid JSON throughout; what sets it apart is the higher version, a key this
    // version does not know and one tab of an unknown kind.
    const QUuid p = QUuid::createUuid();
    QJsonArray tabs;
    std::vector<QUuid> ids;
    // The unknown kind stands at index 3, between known ones, so both a stop at the first bad tab
    // and a wrong order would be noticed.
    for (const char *kind : {"terminal", "browser", "browser", "hologram", "browser", "browser"}) {
        ids.push_back(QUuid::createUuid());
        tabs.append(QJsonObject{{"meta", QJsonObject{{"id", uuidText(ids.back())}, {"kind", kind}, {"title", kind}}},
                                {"node", leafJson(QUuid::createUuid())}});
    }
    const QJsonObject root{{"version", 99},
                           {"workspaceGroups", QJsonArray{"kept only in the copy"}},
                           {"projects", QJsonArray{projectJson(p, "one", projectFolder("one"))}},
                           {"surfaces", QJsonArray{uuidText(p), tabs}}};
    writeState(statePath(), root);
    const QByteArray original = readFile(statePath());

    // Outlives the store, which gets only its address.
    NoticeBoard board;
    AppStore::Services services = ownServices.forStore();
    services.notices = &board;
    auto store = makeStore(false, services);
    // Checked before any save is asked for: loading alone must already have made the copy.
    const QStringList kept = keptAside(dataDir());
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readFile(QDir(dataDir()).filePath(kept.front())), original);
    ASSERT_EQ(board.notices().size(), 1);
    EXPECT_EQ(board.notices().front().textKey, QStringLiteral("notice.newerKeptAside"));
    EXPECT_EQ(board.notices().front().file, QDir(dataDir()).filePath(kept.front()));

    std::vector<QUuid> loaded;
    for (const SurfaceMeta &meta : store->surfaceMetas().value(p))
        loaded.push_back(meta.id);
    // Removes "hologram" from the expected ids. The other five must be there in file order, with
    // no tab added, since a terminal tab is already among them.
    ids.erase(ids.begin() + 3);
    EXPECT_EQ(loaded, ids);

    store->saveState();
    store->flushState();
    const QJsonObject saved = readState(statePath());
    // The store saves in its own version, 1, and drops the key it does not know, which is why the
    // copy of the version 99 file matters.
    EXPECT_EQ(saved.value("version").toInt(), 1);
    EXPECT_FALSE(saved.contains("workspaceGroups"));
    EXPECT_EQ(keptAside(dataDir()), kept) << "one copy, made once";
}

// A project whose only saved tab is a chat gets a terminal tab for its workspace in front of it,
// and the chat stays active.
TEST_F(StateFileTest, AChatTabStaysATabBesideANewWorkspaceTab)
{
    const QUuid p = QUuid::createUuid();
    const QUuid chat = QUuid::createUuid();
    const QJsonObject chatSurface{{"meta", QJsonObject{{"id", uuidText(chat)}, {"kind", "chat"}, {"title", "Chat"}}},
                                  {"node", leafJson(QUuid::createUuid())}};
    QJsonObject root{{"projects", QJsonArray{projectJson(p, "one", "/tmp/one")}},
                     {"surfaces", QJsonArray{uuidText(p), QJsonArray{chatSurface}}},
                     {"activeSurfaces", QJsonArray{uuidText(p), uuidText(chat)}}};
    writeState(statePath(), root);

    // Loaded again and again, the chat never moves into the workspace's panes.
    for (int load = 0; load < 3; ++load) {
        // Each pass loads what the pass before it saved. The first adds the workspace tab; the
        // second and third must find it and still count two tabs.
        auto store = makeStore();
        const auto metas = store->surfaceMetas().value(p);
        ASSERT_EQ(metas.size(), 2u);
        EXPECT_EQ(metas.front().kind, SurfaceKind::terminal);
        const PaneNode workspace = store->surfaceTrees().value(metas.front().id);
        // The new workspace holds one empty pane. The chat must not be in it, or it would be shown
        // both as a tab and as a pane.
        EXPECT_EQ(workspace.leafIDs().size(), 1u);
        EXPECT_FALSE(workspace.leafID(chat));
        EXPECT_EQ(store->tabSurfaces(p).size(), 2u);
        EXPECT_EQ(store->activeSurfaceID().value(p), chat);
        store->saveState();
        store->flushState();
    }
}

// When another instance owns the file, this store neither reads nor writes it, so the owner's
// saves cannot be overwritten with an empty or older state.
TEST_F(StateFileTest, ASecondCopyLoadsNothingAndNeverWrites)
{
    const QUuid p = QUuid::createUuid();
    writeState(statePath(), QJsonObject{{"projects", QJsonArray{projectJson(p, "one", "/tmp/one")}}});
    const QByteArray original = readFile(statePath());

    auto store = makeStore(true);
    EXPECT_TRUE(store->projects().isEmpty());
    // The periodic branch check stays off as well in this mode.
    EXPECT_FALSE(store->isBranchTimerRunning());
    store->addProject(projectFolder("two"));
    // In a store that owns its file this call writes the last edit, so it is the strongest chance
    // for an unwanted write.
    store->prepareForTermination();
    EXPECT_EQ(readFile(statePath()), original);
}

// A tab can outlive its worktree: if the folder is gone, the path and the branch are cleared
// together and the tab stays in its place.
TEST_F(StateFileTest, MissingWorktreeFoldersAreDroppedButTheTabsStay)
{
    const QUuid p = QUuid::createUuid();
    const QUuid gone = QUuid::createUuid();
    const QUuid kept = QUuid::createUuid();
    const QString existing = projectFolder("wt-kept");
    const auto surface = [](const QUuid &id, const QString &path) {
        return QJsonObject{{"meta", QJsonObject{{"id", uuidText(id)}, {"kind", "terminal"}, {"title", "W"},
                                                {"worktreePath", path}, {"worktreeBranch", "feature"}}},
                           {"node", leafJson(QUuid::createUuid())}};
    };
    // "wt-gone" is only named and never created, while "wt-kept" was made above. The two tabs
    // differ in nothing else but their ids.
    writeState(statePath(),
               QJsonObject{{"projects", QJsonArray{projectJson(p, "one", "/tmp/one")}},
                           {"surfaces", QJsonArray{uuidText(p), QJsonArray{surface(gone, env.path("wt-gone")),
                                                                           surface(kept, existing)}}}});
    auto store = makeStore();
    const auto metas = store->surfaceMetas().value(p);
    ASSERT_EQ(metas.size(), 2u);
    EXPECT_FALSE(metas.at(0).worktreePath);
    EXPECT_FALSE(metas.at(0).worktreeBranch);
    EXPECT_EQ(metas.at(1).worktreePath, existing);
    EXPECT_EQ(metas.at(1).worktreeBranch, "feature");
}

} // namespace
} // namespace kavrit::test
