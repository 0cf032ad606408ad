/*
 * Checks that forking a queued prompt from the popover creates one new chat session and reports
 * its progress in order. The popover works on a store built by the fixture, and the results are
 * read from its signals, the store's sessions and surfaces, and a usage counter. A second case
 * covers a project for which no branch is found.
 */
#include "app/chatview/QueueFork.h"
#include "app/base/FeatureUsage.h"
#include "app/sessions/SessionController.h"
#include "tests/support/StoreFixture.h"

#include <QLabel>
#include <QPushButton>

namespace kavrit::test {
namespace {

class QueueForkTest : public StoreTest {};

TEST_F(QueueForkTest, AlongsideForkReservesThePromptThenHandsItToANewChat)
{
    auto store = makeStore();
    const Project project = store->addProject(projectFolder("one"));
    // The counter may not start at zero, so only the difference is compared.
    const qint64 uses = featureUseCount("queue_fork_pane");
    const QString prompt = QStringLiteral("Look at the parser\nand its tests");
    QueueForkPopover popover(store.get(), {project, prompt, prompt, std::nullopt, SessionKind::claude, std::nullopt});
    // Both signals write to one list, which makes their relative order visible.
    QStringList order;
    QObject::connect(&popover, &QueueForkPopover::reserved, [&] { order.append("reserved"); });
    QObject::connect(&popover, &QueueForkPopover::forked, [&] { order.append("forked"); });
    const size_t sessionsBefore = store->sessions().size();

    // The isolated card has no plan to work from: it is disabled and does nothing.
    EXPECT_FALSE(popover.findChild<QPushButton *>("card2")->isEnabled());
    // Called directly because a disabled button ignores clicks; the action itself has to refuse as
    // well.
    popover.forkIsolated();
    EXPECT_TRUE(order.isEmpty());

    popover.findChild<QPushButton *>("card1")->click();
    EXPECT_EQ(order, (QStringList{"reserved", "forked"}));
    ASSERT_EQ(store->sessions().size(), sessionsBefore + 1);
    SessionController *session = store->sessions().back();
    EXPECT_EQ(session->kind(), SessionKind::claude);
    bool named = false;
    // A chat surface points to its session by id, without braces and in upper case. The comparison
    // is case-sensitive, so it fails without toUpper().
    for (const SurfaceMeta &surface : store->surfaces(project.id))
        named = named || (surface.kind == SurfaceKind::chat
                          && surface.payload == session->id().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_TRUE(named);
    EXPECT_EQ(featureUseCount("queue_fork_pane"), uses + 1);

    // A second press cannot send it again.
    popover.forkAlongside();
    EXPECT_EQ(order.size(), 2);
    EXPECT_EQ(store->sessions().size(), sessionsBefore + 1);
}

TEST_F(QueueForkTest, CurrentBranchFallsBackToNothing)
{
    auto store = makeStore();
    const Project project = store->addProject(projectFolder("two"));
    EXPECT_EQ(QueueFork::currentBranch(*store, project.id), QString());
    QueueForkPopover popover(store.get(), {project, "p", "p", std::nullopt, SessionKind::codex, std::nullopt});
    // With no branch to show, the label holds a single space, not an empty text.
    EXPECT_EQ(popover.findChild<QPushButton *>("card1")->findChild<QLabel *>("detail")->text(), " ");
}

} // namespace
} // namespace kavrit::test
