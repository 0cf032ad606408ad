/*
 * Checks how AppStore keeps chat plans: opening one, editing it, recording its outcome and handing
 * it to the orchestrator. Results are read back from the plan files and index.json on disk as well
 * as from the store's drafts. After openPlan, a plan is addressed by its string key alone, so each
 * later call depends on the plan having been opened under that key. The fixture gives every test a
 * fresh store, one project and one Claude session that acts as the plan's source chat.
 */
#include "tests/support/StoreFixture.h"

#include "app/base/FeatureUsage.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/services/sessions/SessionController.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kavrit::test {
namespace {

class PlansTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        store = makeStore(false, ownServices.forStore());
        // The project has to exist before the session, because spawnSession places the session in
        // it.
        project = store->addProject(projectFolder("plans"));
        // The chat a plan comes from; a plan is built only while it can take the plan.
        session = store->spawnSession(SessionKind::claude, std::nullopt, project)->id();
    }

    QString folder() const { return store->plansFolder(project.id); }
    // Reads the file anew on each call, so the tests see what was written and not what the store
    // holds in memory. Text that does not parse gives an empty array, which is why most tests
    // check the size before looking at a record.
    QJsonArray index() const
    {
        return QJsonDocument::fromJson(readFile(QDir(folder()).filePath("index.json"))).array();
    }

    // As a member of the derived class, the store is destroyed before anything StoreTest itself
    // owns.
    std::unique_ptr<AppStore> store;
    Project project;
    // Only the id is kept; a test that needs the session looks it up again through the store.
    QUuid session;
};

TEST_F(PlansTest, OpeningAPlanArchivesItOnceAndShowsIt)
{
    const ChatPlan plan{QStringLiteral("Add OAuth login!"), QStringLiteral("s"), QStringLiteral("# Plan\n- [ ] a\n")};
    store->openPlan(plan, QStringLiteral("KEY-ONE-1234"), session, project.id);

    // The folder is named by the lower-case project id, beside the state file.
    EXPECT_EQ(folder(), QDir(dataDir()).filePath("plans/" + project.id.toString(QUuid::WithoutBraces).toLower()));
    const auto draft = store->planDraft("KEY-ONE-1234");
    ASSERT_TRUE(draft);
    // The name joins a slug of the title with a piece of the key. "Add OAuth login!" becomes
    // add-oauth-login, and KEY-ONE-1234 loses its hyphens, goes to lower case and is cut to eight
    // characters, giving keyone12.
    EXPECT_EQ(draft->record.fileName, "add-oauth-login-keyone12.plan.md");
    // The plan file holds the markdown alone, without the title or summary.
    EXPECT_EQ(readFile(*store->planFileURL("KEY-ONE-1234")), plan.markdown.toUtf8());
    ASSERT_EQ(index().size(), 1);
    EXPECT_EQ(index().at(0).toObject().value("outcome").toString(), "pending");
    EXPECT_FALSE(index().at(0).toObject().value("edited").toBool());

    // It is shown in a pane of the workspace tab.
    const auto metas = store->surfaces(project.id);
    const auto planSurface = std::find_if(metas.begin(), metas.end(),
                                          [](const SurfaceMeta &m) { return m.kind == SurfaceKind::plan; });
    ASSERT_NE(planSurface, metas.end());
    // The surface carries the plan's key, which ties the pane to its draft.
    EXPECT_EQ(planSurface->payload, "KEY-ONE-1234");
    EXPECT_TRUE(store->embeddedSurface(planSurface->id, project.id));

    // Proposed again under the same key: nothing changes on disk, the same surface is revealed.
    const QByteArray indexBefore = readFile(QDir(folder()).filePath("index.json"));
    // The second proposal has different markdown on purpose: the text stored first must win.
    store->openPlan(ChatPlan{plan.title, plan.summary, QStringLiteral("other")}, QStringLiteral("KEY-ONE-1234"),
                    session, project.id);
    EXPECT_EQ(readFile(*store->planFileURL("KEY-ONE-1234")), plan.markdown.toUtf8());
    EXPECT_EQ(readFile(QDir(folder()).filePath("index.json")), indexBefore);
    EXPECT_EQ(store->surfaces(project.id).size(), metas.size());
    EXPECT_EQ(store->focusedLeaf(project.id), store->activeTree(project.id).leafID(planSurface->id));
}

TEST_F(PlansTest, EditsAndOutcomesRewriteTheFileAndTheIndex)
{
    store->openPlan(ChatPlan{"A", "", "alpha"}, QStringLiteral("A-1"), session, project.id);
    store->openPlan(ChatPlan{"B", "", "beta"}, QStringLiteral("B-2"), session, project.id);
    ASSERT_EQ(index().size(), 2);
    EXPECT_EQ(index().at(0).toObject().value("id").toString(), "A-1");

    const QByteArray before = readFile(QDir(folder()).filePath("index.json"));
    // Saving the text the plan already has is not an edit, so the index stays the same byte for
    // byte and no edited text is recorded.
    store->setPlanEdited(QStringLiteral("A-1"), QStringLiteral("alpha"));
    EXPECT_EQ(readFile(QDir(folder()).filePath("index.json")), before);
    EXPECT_FALSE(store->editedPlanText("A-1"));

    store->setPlanEdited(QStringLiteral("A-1"), QStringLiteral("alpha, edited"));
    EXPECT_EQ(store->editedPlanText("A-1"), "alpha, edited");
    EXPECT_EQ(readFile(*store->planFileURL("A-1")), QByteArray("alpha, edited"));
    store->setPlanOutcome(QStringLiteral("A-1"), PlanRecord::Outcome::built);
    // The most recently written record comes last.
    ASSERT_EQ(index().size(), 2);
    // The order has turned round: writing A-1 again moved it from position 0 to 1 and B-2 slid to
    // the front. The size is still two, so the record was moved and not added a second time.
    EXPECT_EQ(index().at(0).toObject().value("id").toString(), "B-2");
    const QJsonObject a = index().at(1).toObject();
    EXPECT_EQ(a.value("outcome").toString(), "built");
    EXPECT_TRUE(a.value("edited").toBool());
    // No temporary files are left behind by the atomic writes.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), 3);
}

TEST_F(PlansTest, ACorruptIndexIsKeptAsideAndReported)
{
    QDir().mkpath(folder());
    const QString indexPath = QDir(folder()).filePath("index.json");
    // The JSON breaks off after a key, so it cannot be parsed.
    ASSERT_TRUE(writeFile(indexPath, "[{\"id\": \"old\", \"title\": "));
    // Recording has to begin before openPlan, since the signal is expected during that call.
    auto kept = record(store.get(), &AppStore::fileKeptAside);
    store->openPlan(ChatPlan{"New", "", "text"}, QStringLiteral("NEW-1"), session, project.id);

    ASSERT_EQ(kept->size(), 1u);
    EXPECT_EQ(std::get<0>(kept->at(0)), indexPath);
    const QString keptPath = std::get<1>(kept->at(0));
    EXPECT_TRUE(keptPath.startsWith(indexPath + ".corrupt-"));
    EXPECT_EQ(readFile(keptPath), QByteArray("[{\"id\": \"old\", \"title\": "));
    // The new index starts with the new plan alone; nothing is salvaged from the broken text.
    ASSERT_EQ(index().size(), 1);
    EXPECT_EQ(index().at(0).toObject().value("id").toString(), "NEW-1");
}

TEST_F(PlansTest, AnIndexThatCannotBeOpenedIsKeptAsideToo)
{
    // A folder in the index's place cannot be opened as a file, whoever runs the test.
    const QString indexPath = QDir(folder()).filePath("index.json");
    ASSERT_TRUE(QDir().mkpath(indexPath));
    auto kept = record(store.get(), &AppStore::fileKeptAside);
    store->openPlan(ChatPlan{"New", "", "text"}, QStringLiteral("NEW-2"), session, project.id);

    ASSERT_EQ(kept->size(), 1u);
    // The folder is moved aside whole, which frees the path for a real index file.
    EXPECT_TRUE(QFileInfo(std::get<1>(kept->at(0))).isDir());
    ASSERT_EQ(index().size(), 1);
    EXPECT_EQ(index().at(0).toObject().value("id").toString(), "NEW-2");
}

TEST_F(PlansTest, APlanIdCannotLeadOutOfThePlansFolder)
{
    store->openPlan(ChatPlan{"x", "", "text"}, QStringLiteral("../../../x"), session, project.id);
    // Lookups still use the key exactly as given; only the file name derived from it is cleaned.
    const auto file = store->planFileURL("../../../x");
    ASSERT_TRUE(file);
    // absolutePath leaves off the file name, so equality means the file lies directly in the plans
    // folder, not above it or in a subfolder.
    EXPECT_EQ(QFileInfo(*file).absolutePath(), QFileInfo(folder()).absoluteFilePath());
    EXPECT_EQ(readFile(*file), QByteArray("text"));
    EXPECT_FALSE(store->planDraft("../../../x")->record.fileName.contains(u'/'));
}

TEST_F(PlansTest, HandingAPlanToTheOrchestratorFillsItsComposer)
{
    store->openPlan(ChatPlan{"Team", "", "build it"}, QStringLiteral("T-1"), session, project.id);
    // The plan is edited first so that the test can tell which text is handed over: the composer
    // must receive the edited one.
    store->setPlanEdited(QStringLiteral("T-1"), QStringLiteral("build it together"));
    store->handPlanToRevozev(QStringLiteral("T-1"));
    const auto active = store->activeSurface(project.id);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->kind, SurfaceKind::revozev);
    EXPECT_EQ(ownServices.revozev.draft(active->id), "build it together");
    EXPECT_EQ(store->planDraft("T-1")->record.outcome, PlanRecord::Outcome::built);
    EXPECT_EQ(featureUseCount("chat_plan_team"), 1);

    // A draft whose project has gone is left alone.
    store->openPlan(ChatPlan{"Lost", "", "x"}, QStringLiteral("L-1"), session, QUuid::createUuid());
    store->handPlanToRevozev(QStringLiteral("L-1"));
    EXPECT_EQ(store->planDraft("L-1")->record.outcome, PlanRecord::Outcome::pending);
    EXPECT_EQ(featureUseCount("chat_plan_team"), 1);
}

TEST_F(PlansTest, APlanIsBuiltOnlyWhenItReachedItsBuilder)
{
    store->openPlan(ChatPlan{"Gone", "", "x"}, QStringLiteral("G-1"), session, project.id);
    // Two ways to lack a builder: G-1 names a chat that is closed below, U-1 an id that never had
    // a session.
    store->openPlan(ChatPlan{"Unknown", "", "y"}, QStringLiteral("U-1"), QUuid::createUuid(), project.id);
    // Attached after both plans are opened, so that only signals from the refused outcomes would
    // be counted.
    auto changes = record(store.get(), &AppStore::plansChanged);

    // The chat has ended (or never was): building there delivers nothing, so nothing is recorded.
    store->closeSession(store->session(session));
    for (const QString &key : {QStringLiteral("G-1"), QStringLiteral("U-1")}) {
        store->setPlanOutcome(key, PlanRecord::Outcome::built);
        EXPECT_EQ(store->planDraft(key)->record.outcome, PlanRecord::Outcome::pending) << key.toStdString();
    }
    EXPECT_TRUE(changes->empty());
    EXPECT_EQ(index().at(0).toObject().value("outcome").toString(), "pending");

    // Sending it back needs no builder; handing it to the orchestrator delivers it.
    store->setPlanOutcome(QStringLiteral("G-1"), PlanRecord::Outcome::revised);
    EXPECT_EQ(store->planDraft("G-1")->record.outcome, PlanRecord::Outcome::revised);
    store->handPlanToRevozev(QStringLiteral("U-1"));
    EXPECT_EQ(store->planDraft("U-1")->record.outcome, PlanRecord::Outcome::built);

    // A store with no orchestrator to take the plan delivers nothing.
    store.reset();
    store = makeStore();
    store->openPlan(ChatPlan{"Alone", "", "z"}, QStringLiteral("A-1"), QUuid::createUuid(), project.id);
    store->handPlanToRevozev(QStringLiteral("A-1"));
    EXPECT_EQ(store->planDraft("A-1")->record.outcome, PlanRecord::Outcome::pending);
}

} // namespace
} // namespace kavrit::test
