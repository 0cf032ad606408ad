/*
 * Saves a workspace to bytes with StateFileCodec and reads it back, both untouched and after
 * damaging the JSON by hand. decode returns optional contents, a list of named problems and a flag
 * for files from a newer version. The tests separate two kinds of failure: a bad entry costs only
 * itself and adds a problem, while data that is not a JSON object gives no contents at all.
 * Damaged files are made either from scratch with the small helpers or by editing what encode
 * wrote.
 */
#include "core/base/WorkspaceJson.h"
#include "core/workspace/StateFileCodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kavrit {
namespace {

const StateFileCodec::Titles titles{QStringLiteral("Terminal"), QStringLiteral("Workspace")};

QString text(const QUuid &id) { return WorkspaceJson::uuidText(id); }

QByteArray bytes(const QJsonObject &root) { return QJsonDocument(root).toJson(QJsonDocument::Compact); }

// Holds just enough for decode to accept the project without reporting a problem. Tests can then
// blame any problem on the entry they damaged.
QJsonObject projectJson(const QUuid &id, const QString &name)
{
    return {{"id", text(id)}, {"name", name}, {"path", "/src/" + name}, {"colorIndex", 1}};
}

TEST(StateFileCodec, AWorkspaceComesBackAsItWasSavedWithoutSessionIDsInTrees)
{
    WorkspaceState state;
    Project project{QUuid::createUuid(), QStringLiteral("api"), QStringLiteral("/src/api"), 2, std::nullopt};
    state.projects = {project};
    state.selectedProjectID = project.id;
    SurfaceMeta terminal;
    terminal.id = QUuid::createUuid();
    terminal.kind = SurfaceKind::terminal;
    terminal.title = QStringLiteral("Workspace");
    SurfaceMeta chat;
    chat.id = QUuid::createUuid();
    chat.kind = SurfaceKind::chat;
    chat.title = QStringLiteral("Chat");
    state.surfaceMetas.insert(project.id, {terminal, chat});
    const QUuid chatLeaf = QUuid::createUuid();
    const QUuid sessionLeaf = QUuid::createUuid();
    const QUuid session = QUuid::createUuid();
    // One leaf shows the chat tab and the other a session. The session's id belongs to no tab,
    // which is what makes the two leaves come back differently.
    state.surfaceTrees.insert(terminal.id, PaneNode::split(QUuid::createUuid(), PaneAxis::horizontal,
                                                           {PaneNode::leaf(chatLeaf, chat.id),
                                                            PaneNode::leaf(sessionLeaf, session)},
                                                           {0.4, 0.6}));
    state.surfaceTrees.insert(chat.id, PaneNode());
    state.activeSurfaceID.insert(project.id, terminal.id);
    // The focus is on the second leaf, the one that loses its content, so this also shows that an
    // emptied pane can keep the focus.
    state.focusedPanes.insert(terminal.id, sessionLeaf);
    state.templates.push_back(PaneTemplate{QUuid::createUuid(), QStringLiteral("Two"), PaneNode::twoColumns()});
    state.collapsedProjects.insert(project.id);
    state.usageCounts.insert(QStringLiteral("claude"), 3);
    state.knownSlashCommands.insert(QStringLiteral("claude"), {QStringLiteral("/review")});
    RestorableSession restorable;
    restorable.kind = SessionKind::shell;
    restorable.title = QStringLiteral("build");
    const StateFileCodec::Restorable sessions{{project.id, {restorable}}};

    const StateFileCodec::Decoded decoded =
        StateFileCodec::decode(StateFileCodec::encode(state, sessions), titles);
    // The contents are dereferenced below, so the test must stop here if there are none.
    ASSERT_TRUE(decoded.contents);
    EXPECT_TRUE(decoded.problems.isEmpty()) << decoded.problems.join(", ").toStdString();
    EXPECT_FALSE(decoded.fromNewerVersion);
    const WorkspaceState &back = decoded.contents->workspace;
    // Trees are saved as fresh copies of their shape: the chat stays shown, the session's
    // leaf comes back empty, and the focus stays on the same pane.
    const PaneNode tree = back.surfaceTrees.value(terminal.id);
    EXPECT_EQ(tree.contentIDs(), std::vector<QUuid>{chat.id});
    ASSERT_EQ(tree.leafIDs().size(), 2u);
    // The leaves get new ids when saved, so the focus can only be compared by position: index 1
    // before and after.
    EXPECT_EQ(back.focusedPanes.value(terminal.id), tree.leafIDs()[1]);
    // Trees and focus are expected to differ and were checked above, so they are copied over from
    // the original. The rest is then compared in one go. A field that the state above leaves at
    // its default proves nothing here, so a newly saved field should also be given a value there.
    WorkspaceState rest = back;
    rest.surfaceTrees = state.surfaceTrees;
    rest.focusedPanes = state.focusedPanes;
    EXPECT_EQ(rest, state);
    EXPECT_EQ(decoded.contents->restorable, sessions);
}

TEST(StateFileCodec, BadEntriesAreDroppedAloneAndNamed)
{
    const QUuid one = QUuid::createUuid();
    const QUuid two = QUuid::createUuid();
    struct Case {
        const char *key;
        QJsonValue value;
        const char *problem;
    };
    // The wording tells how much was lost. A single bad entry is named in the singular, as in "a
    // layout template", and a value of the wrong type for the whole key in the plural, as in
    // "layout templates". The restorable row is a flat list in which a project id is followed by
    // its sessions.
    const Case cases[] = {
        {"templates", QJsonArray{QJsonObject{{"name", 3}}}, "a layout template"},
        {"templates", "no", "layout templates"},
        {"usageCounts", "no", "session counters"},
        {"knownSlashCommands", 7, "slash commands"},
        {"collapsedProjects", "no", "collapsed projects"},
        {"restorable", QJsonArray{text(one), QJsonArray{QJsonObject{{"kind", "teleporter"}}}}, "a restorable session"},
        {"surfaces", "no", "tabs"},
        {"activeSurfaces", 1, "active tabs"},
    };
    for (const Case &c : cases) {
        // The bad project stands between two good ones, so the test also shows that reading goes
        // on after a failure.
        QJsonObject root{{"projects", QJsonArray{projectJson(one, "one"), QJsonObject{{"id", "bad"}},
                                                 projectJson(two, "two")}},
                         {"selectedProjectID", text(QUuid::createUuid())}};
        root.insert(QLatin1String(c.key), c.value);
        const auto decoded = StateFileCodec::decode(bytes(root), titles);
        ASSERT_TRUE(decoded.contents) << c.key;
        // Compares the whole list, so it also fixes the order, with the project before the row's
        // own problem, and rules out further reports.
        EXPECT_EQ(decoded.problems, (QStringList{"a project", QString::fromLatin1(c.problem)})) << c.key;
        ASSERT_EQ(decoded.contents->workspace.projects.size(), 2) << c.key;
        // An unknown selection falls back to the first project.
        EXPECT_EQ(decoded.contents->workspace.selectedProjectID, one) << c.key;
    }
}

// One tab of a kind this version does not know used to send every tab of the file to the
// legacy layouts (six tabs became one); it is dropped alone, and so is its pane's content.
TEST(StateFileCodec, ATabThatDoesNotReadIsDroppedAlone)
{
    // Four tabs: a terminal as host, a chat that will become unreadable, a browser and a second
    // chat. Each has a different job in the checks below.
    WorkspaceState state;
    const Project project{QUuid::createUuid(), QStringLiteral("api"), QStringLiteral("/src/api"), 0, std::nullopt};
    state.projects = {project};
    std::vector<SurfaceMeta> metas;
    for (const SurfaceKind kind : {SurfaceKind::terminal, SurfaceKind::chat, SurfaceKind::browser, SurfaceKind::chat}) {
        SurfaceMeta meta;
        meta.id = QUuid::createUuid();
        meta.kind = kind;
        meta.title = QStringLiteral("tab %1").arg(metas.size());
        metas.push_back(meta);
    }
    state.surfaceMetas.insert(project.id, metas);
    const QUuid host = metas[0].id;
    const QUuid unknown = metas[1].id;
    // The host shows both chats side by side. Only the first is damaged, so the second proves that
    // the tree itself survives.
    state.surfaceTrees.insert(host, PaneNode::split(QUuid::createUuid(), PaneAxis::horizontal,
                                                    {PaneNode::leaf(QUuid::createUuid(), unknown),
                                                     PaneNode::leaf(QUuid::createUuid(), metas[3].id)},
                                                    {0.5, 0.5}));
    // The active tab is neither the host nor the damaged one, so it has to come through unchanged.
    state.activeSurfaceID.insert(project.id, metas[2].id);

    // A newer version's kind for the embedded chat.
    QJsonObject root = QJsonDocument::fromJson(StateFileCodec::encode(state, {})).object();
    // Surfaces are a flat list of project id and tab list in turn. Index 1 is therefore the tab
    // list of the only project, and index 1 within that is the first chat.
    QJsonArray surfaces = root.value("surfaces").toArray();
    QJsonArray list = surfaces.at(1).toArray();
    QJsonObject entry = list.at(1).toObject();
    QJsonObject meta = entry.value("meta").toObject();
    meta.insert("kind", "hologram");
    // The Qt JSON calls above return copies, so the change has to be written back level by level
    // from the inside out. Leaving out one step would decode the undamaged file.
    entry.insert("meta", meta);
    list.replace(1, entry);
    surfaces.replace(1, list);
    root.insert("surfaces", surfaces);

    const auto decoded = StateFileCodec::decode(bytes(root), titles);
    ASSERT_TRUE(decoded.contents);
    // One problem only: the pane that showed the dropped tab is emptied without a report of its
    // own.
    EXPECT_EQ(decoded.problems, QStringList{"a tab"});
    const WorkspaceState &back = decoded.contents->workspace;
    std::vector<QUuid> kept;
    for (const SurfaceMeta &m : back.surfaceMetas.value(project.id))
        kept.push_back(m.id);
    // The remaining tabs keep their order, with no placeholder where the dropped one was.
    EXPECT_EQ(kept, (std::vector<QUuid>{host, metas[2].id, metas[3].id}));
    EXPECT_EQ(back.surfaceTrees.value(host).contentIDs(), std::vector<QUuid>{metas[3].id});
    EXPECT_EQ(back.activeSurfaceID.value(project.id), metas[2].id);
}

// What a newer version wrote is told apart before this one saves over it: a higher version,
// or a key this version does not know. Files without a version (older ones) are this format.
TEST(StateFileCodec, AFileOfANewerVersionIsToldApart)
{
    const QJsonObject ours = QJsonDocument::fromJson(StateFileCodec::encode({}, {})).object();
    EXPECT_EQ(ours.value("version").toInt(), StateFileCodec::formatVersion);
    // The first row is the control and writes the same version again. The last row leaves the
    // version alone, so there the unknown key by itself marks the file as newer.
    const struct {
        const char *key;
        QJsonValue value;
        bool newer;
    } cases[] = {{"version", StateFileCodec::formatVersion, false},
                 {"version", StateFileCodec::formatVersion + 1, true},
                 {"workspaceGroups", QJsonArray{}, true}};
    for (const auto &c : cases) {
        QJsonObject root = ours;
        root.insert(QLatin1String(c.key), c.value);
        const auto decoded = StateFileCodec::decode(bytes(root), titles);
        // A newer file is still read. The flag only tells the caller, and the contents are there
        // either way.
        ASSERT_TRUE(decoded.contents);
        EXPECT_EQ(decoded.fromNewerVersion, c.newer) << c.key;
    }
    QJsonObject older = ours;
    older.remove("version");
    EXPECT_FALSE(StateFileCodec::decode(bytes(older), titles).fromNewerVersion);
}

TEST(StateFileCodec, AFileThatIsNotAJsonObjectIsUnreadableAsAWhole)
{
    // Three different ways to fail: JSON that is cut off, valid JSON whose top level is an array,
    // and no data at all.
    for (const QByteArray &data : {QByteArray("{\"projects\": ["), QByteArray("[1, 2]"), QByteArray("")}) {
        const auto decoded = StateFileCodec::decode(data, titles);
        EXPECT_FALSE(decoded.contents) << data.constData();
        // Exactly one problem is given for the whole file, with no list of everything that could
        // not be found in it.
        EXPECT_EQ(decoded.problems.size(), 1) << data.constData();
    }
}

} // namespace
} // namespace kavrit
