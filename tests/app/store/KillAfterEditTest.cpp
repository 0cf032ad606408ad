// An edit survives the program being killed a moment later: the store writes it by itself.
#include "tests/support/ChildRole.h"
#include "tests/support/StoreFixture.h"

#include "app/base/L10n.h"
#include "core/base/WorkspaceJson.h"
#include "core/workspace/StateFileCodec.h"

#include <QApplication>

#include <cstdio>

namespace kavrit::test {
namespace {

// A store over the state file (argument 1) with a project (argument 2) whose pane shows a shell
// session; hides the session from its pane, says so and runs until it is killed (the shell
// goes with the terminal's hang-up).
KAVRIT_CHILD_ROLE(hideFromPaneAndWait)
{
    AppStore::Options options;
    options.stateFilePath = arguments.value(0);
    AppStore store(options);
    const Project project = store.addProject(arguments.value(1));
    store.select(project);
    SessionController *session = store.startSession(SessionKind::shell, project, QStringLiteral("sleep 30"), {});
    store.flushState();
    const auto leaf = store.activeTree(project.id).leafID(session->id());
    if (!leaf)
        return 1;
    store.hideFromPane(*leaf, project.id);
    std::printf("hidden\n");
    std::fflush(stdout);
    return QApplication::exec();
}

using KillAfterEditTest = StoreTest;

// The pane of a saved session (its slot in the layout), as the file has it; none when hidden.
std::optional<std::optional<qint64>> savedSlot(const QByteArray &bytes)
{
    const StateFileCodec::Titles titles{L10n::shared().text(QStringLiteral("shell.tab.terminal")),
                                        L10n::shared().text(QStringLiteral("shell.tab.workspace"))};
    const auto contents = StateFileCodec::decode(bytes, titles).contents;
    if (!contents || contents->restorable.size() != 1 || contents->restorable.begin()->size() != 1)
        return std::nullopt;
    return contents->restorable.begin()->front().visibleSlot;
}

TEST_F(KillAfterEditTest, HideFromPaneSurvivesAKillOneSecondLater)
{
    QProcess child;
    startChildRole(child, QStringLiteral("hideFromPaneAndWait"), {statePath(), projectFolder(QStringLiteral("proj"))});
    ASSERT_TRUE(waitUntil([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; }));
    ASSERT_EQ(child.readLine().trimmed(), QByteArray("hidden"));

    // Written without anyone asking, well within the second.
    const bool written = waitUntil(
        [&] {
            const auto slot = savedSlot(readFile(statePath()));
            return slot && !*slot;
        },
        1000);
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(written) << readFile(statePath()).toStdString();

    // The next start brings the session back, in no pane.
    auto store = makeStore();
    ASSERT_EQ(store->pendingRestore().size(), 1);
    ASSERT_EQ(store->pendingRestore().begin()->size(), 1u);
    EXPECT_FALSE(store->pendingRestore().begin()->front().visibleSlot);
}

} // namespace
} // namespace kavrit::test
