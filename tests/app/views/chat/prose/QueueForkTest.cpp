#include "app/views/chat/prose/QueueFork.h"
#include "app/base/FeatureUsage.h"
#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/services/servers/ServerMonitor.h"
#include "app/services/sessions/SessionController.h"
#include "app/services/worktrees/WorktreeService.h"
#include "tests/app/services/worktrees/WorktreeTestSupport.h"
#include "tests/support/GitRepo.h"
#include "tests/support/Screenshots.h"
#include "tests/support/StoreFixture.h"

#include <QGraphicsOpacityEffect>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace kavrit::test {
namespace {

class QueueForkTest : public StoreTest {
protected:
    static QString detail(QueueForkPopover &popover, const char *card)
    {
        return popover.findChild<QPushButton *>(card)->findChild<QLabel *>("detail")->text();
    }
    static double opacity(QueueForkPopover &popover, const char *card)
    {
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(popover.findChild<QPushButton *>(card)->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    }
    static void save(QueueForkPopover &popover, const QString &name)
    {
        popover.setPalette(ThemePalette::windowPalette()); // as the application sets it
        popover.adjustSize();
        // The layouts settle as the event loop would before the next paint.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_TRUE(popover.grab().save(screenshotPath(name)));
    }
};

TEST_F(QueueForkTest, AlongsideForkHandsThePromptToANewChatThenTellsTheQueue)
{
    auto store = makeStore();
    const Project project = store->addProject(projectFolder("one"));
    const qint64 uses = featureUseCount("queue_fork_pane");
    const QString prompt = QStringLiteral("Look at the parser\nand its tests");
    int forked = 0;
    QueueForkPopover popover({store.get(), nullptr, nullptr},
                             {project, prompt, prompt, std::nullopt, SessionKind::claude, std::nullopt, [&] { ++forked; }, {}});
    const size_t sessionsBefore = store->sessions().size();

    // Without the worktree service the isolated card waits and does nothing.
    EXPECT_FALSE(popover.findChild<QPushButton *>("card2")->isEnabled());
    popover.forkIsolated();
    EXPECT_EQ(forked, 0);
    // Neither an active worktree nor a known branch: the chip holds a single space.
    EXPECT_EQ(detail(popover, "card1"), " ");

    popover.findChild<QPushButton *>("card1")->click();
    EXPECT_EQ(forked, 1);
    ASSERT_EQ(store->sessions().size(), sessionsBefore + 1);
    SessionController *session = store->sessions().back();
    EXPECT_EQ(session->kind(), SessionKind::claude);
    bool named = false;
    for (const SurfaceMeta &surface : store->surfaces(project.id))
        named = named || (surface.kind == SurfaceKind::chat
                          && surface.payload == session->id().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_TRUE(named);
    EXPECT_EQ(featureUseCount("queue_fork_pane"), uses + 1);

    // A second press cannot send it again.
    popover.forkAlongside();
    EXPECT_EQ(forked, 1);
    EXPECT_EQ(store->sessions().size(), sessionsBefore + 1);
}

TEST_F(QueueForkTest, PlanNeedsAReadingAndATaskCutToEightyCharacters)
{
    WorktreeService::PlanContext context;
    context.repositoryPath = QStringLiteral("/work/demo");
    context.baseBranch = QStringLiteral("main");
    EXPECT_FALSE(QueueFork::plan(QStringLiteral("fix the parser"), std::nullopt));
    EXPECT_FALSE(QueueFork::plan(QStringLiteral("  \n\t "), context));
    const auto plan = QueueFork::plan(QStringLiteral("  fix the parser \n"), context);
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->branch.startsWith(Worktree::branchPrefix)) << plan->branch.toStdString();
    EXPECT_EQ(plan->baseBranch, QStringLiteral("main"));
    // What lies past the 80th character never reaches the branch name.
    const QString head = QStringLiteral("a").repeated(79) + QStringLiteral(" ");
    EXPECT_EQ(QueueFork::plan(head + QStringLiteral("one"), context)->branch,
              QueueFork::plan(head + QStringLiteral("two"), context)->branch);
}

// The isolated fork on a real repository: the popover reads it, the card names the new
// branch, and the fork creates the worktree and starts the new session inside it.
class IsolatedForkTest : public QueueForkTest {
protected:
    void SetUp() override
    {
        QueueForkTest::SetUp();
        repo = std::make_unique<GitRepo>();
        store = makeStore();
        project = store->addProject(repo->path());
        service = std::make_unique<WorktreeService>(plainShell(tools));
    }
    void TearDown() override
    {
        popover.reset();
        store.reset();
        service.reset();
        repo.reset();
        QueueForkTest::TearDown();
    }

    QueueForkPopover &open(const QString &preview)
    {
        popover = std::make_unique<QueueForkPopover>(
            QueueForkServices{store.get(), service.get(), nullptr},
            QueueFork::Request{project, preview, preview, std::nullopt, SessionKind::codex, std::nullopt,
                               [this] { ++forked; }, [this](bool held) { holds.append(held); }});
        popover->show();
        EXPECT_TRUE(waitUntil([&] { return popover->plan().has_value(); }));
        return *popover;
    }

    QTemporaryDir tools;
    std::unique_ptr<GitRepo> repo;
    std::unique_ptr<AppStore> store;
    Project project;
    std::unique_ptr<WorktreeService> service;
    std::unique_ptr<QueueForkPopover> popover;
    int forked = 0;
    QList<bool> holds; // the queue holds the prompt while the worktree is made
};

TEST_F(IsolatedForkTest, CreatesTheWorktreeAndForksIntoItWhileTheAlongsideCardIsDimmed)
{
    const qint64 uses = featureUseCount("queue_fork_branch");
    QueueForkPopover &p = open(QStringLiteral("Rename the parser module"));
    const WorktreePlan plan = *p.plan();
    EXPECT_EQ(detail(p, "card2"), plan.branch);
    // The alongside card follows the project's branch as the store learns it.
    store->refreshGitBranches();
    EXPECT_TRUE(waitUntil([&] { return detail(p, "card1") == QStringLiteral("main"); }));
    save(p, QStringLiteral("queue-fork-ready.png"));

    QList<WorktreeService::Step::Kind> steps;
    QObject::connect(service.get(), &WorktreeService::stepChanged, service.get(),
                     [&](const QUuid &id) { steps.append(service->step(id)->kind); });
    p.findChild<QPushButton *>("card2")->click();
    ASSERT_TRUE(p.isWorking());
    // While it works both cards are disabled, only the alongside one dimmed, and the status
    // line shows the step; a second press (or the other card) starts nothing.
    EXPECT_FALSE(p.findChild<QPushButton *>("card1")->isEnabled());
    EXPECT_FALSE(p.findChild<QPushButton *>("card2")->isEnabled());
    EXPECT_DOUBLE_EQ(opacity(p, "card1"), 0.5);
    EXPECT_DOUBLE_EQ(opacity(p, "card2"), 1.0);
    EXPECT_TRUE(p.findChild<QWidget *>("status")->isVisible());
    EXPECT_FALSE(p.findChild<QPushButton *>("card2")->findChild<QLabel *>("keyCap")->isVisible());
    save(p, QStringLiteral("queue-fork-working.png"));
    const size_t sessionsBefore = store->sessions().size();
    p.forkIsolated();
    p.forkAlongside();
    EXPECT_EQ(store->sessions().size(), sessionsBefore);

    ASSERT_TRUE(waitUntil([&] { return forked > 0; }));
    EXPECT_EQ(forked, 1);
    EXPECT_EQ(holds, QList<bool>{true});
    EXPECT_FALSE(p.isWorking());
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(steps.first(), WorktreeService::Step::Kind::creating);
    EXPECT_TRUE(QFileInfo(QDir(plan.path).filePath(QStringLiteral(".git"))).exists());
    EXPECT_EQ(gitIn(plan.path, {QStringLiteral("branch"), QStringLiteral("--show-current")}).text.trimmed(),
              plan.branch);
    ASSERT_EQ(store->sessions().size(), sessionsBefore + 1);
    SessionController *session = store->sessions().back();
    EXPECT_EQ(session->kind(), SessionKind::codex);
    EXPECT_EQ(session->projectPath(), plan.path);
    EXPECT_EQ(store->activeWorktree(project.id), (AppStore::Worktree{plan.path, plan.branch}));
    EXPECT_EQ(featureUseCount("queue_fork_branch"), uses + 1);
}

TEST_F(IsolatedForkTest, TheForkCompletesWhenThePopoverGoesDuringTheCreation)
{
    QueueForkPopover &p = open(QStringLiteral("Profile the start-up"));
    const WorktreePlan plan = *p.plan();
    const size_t sessionsBefore = store->sessions().size();
    p.forkIsolated();
    ASSERT_TRUE(p.isWorking());
    // The queue row (and its popover) can go while git works.
    popover.reset();
    ASSERT_TRUE(waitUntil([&] { return forked > 0; }));
    ASSERT_EQ(store->sessions().size(), sessionsBefore + 1);
    EXPECT_EQ(store->sessions().back()->projectPath(), plan.path);
}

TEST_F(IsolatedForkTest, AFailedCreationKeepsThePromptQueuedAndSaysWhyInRed)
{
    QueueForkPopover &p = open(QStringLiteral("Add a cache"));
    const WorktreePlan plan = *p.plan();
    // A folder in the way: git refuses to make the worktree there.
    ASSERT_TRUE(writeFile(QDir(plan.path).filePath(QStringLiteral("in-the-way.txt")), "x"));
    const size_t sessionsBefore = store->sessions().size();
    p.forkIsolated();
    ASSERT_TRUE(waitUntil([&] { return !p.isWorking(); }));
    EXPECT_EQ(forked, 0);
    // Held while git worked, given back to the queue when it failed.
    EXPECT_EQ(holds, (QList<bool>{true, false}));
    EXPECT_EQ(store->sessions().size(), sessionsBefore);
    EXPECT_TRUE(p.isVisible());
    EXPECT_TRUE(p.findChild<QPushButton *>("card1")->isEnabled());
    EXPECT_TRUE(p.findChild<QPushButton *>("card2")->isEnabled());
    EXPECT_DOUBLE_EQ(opacity(p, "card1"), 1.0);
    auto *status = p.findChild<QLabel *>("statusText");
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), L10n::format(L("worktree.error.alreadyThere"), {plan.path}));
    // git's reason under the pointer, not its progress line.
    EXPECT_TRUE(status->toolTip().startsWith(QLatin1String("fatal:"))) << status->toolTip().toStdString();
    EXPECT_EQ(status->palette().color(QPalette::WindowText), ThemePalette::red());
    save(p, QStringLiteral("queue-fork-failed.png"));
}

// The button of a queue row at the bottom of the screen: its popover opens above it, wholly
// on the screen, and stays there as the failure line makes it taller.
TEST_F(IsolatedForkTest, ThePopoverOfARowAtTheBottomOfTheScreenOpensAboveItAndStaysOnIt)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.setPalette(ThemePalette::windowPalette());
    window.setAutoFillBackground(true);
    window.setGeometry(area.left() + 200, area.top() + area.height() - 60, 600, 60);
    const QString preview = QStringLiteral("Split the parser");
    auto *button = new QueueForkButton({store.get(), service.get(), nullptr},
                                       {project, preview, preview, std::nullopt, SessionKind::codex, std::nullopt,
                                        [this] { ++forked; }, [this](bool held) { holds.append(held); }},
                                       &window);
    button->move(280, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(button, Qt::LeftButton);
    QueueForkPopover *p = button->popover();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(waitUntil([&] { return p->isVisible() && p->plan().has_value(); }));
    p->setPalette(ThemePalette::windowPalette());
    const QRect anchor(button->mapToGlobal(QPoint(0, 0)), button->size());
    const auto onScreenAbove = [&] {
        const QRect shown = p->frameGeometry();
        return area.contains(shown) && shown.bottom() < anchor.top();
    };
    EXPECT_TRUE(onScreenAbove()) << p->frameGeometry().y() << " " << p->frameGeometry().height();
    auto *isolated = p->findChild<QPushButton *>("card2");
    EXPECT_TRUE(isolated->isEnabled());
    EXPECT_TRUE(area.contains(QRect(isolated->mapToGlobal(QPoint(0, 0)), isolated->size())));

    // git refuses a folder in the way; the popover grows by the reason and is placed again.
    ASSERT_TRUE(writeFile(QDir(p->plan()->path).filePath(QStringLiteral("in-the-way.txt")), "x"));
    const int before = p->height();
    QTest::mouseClick(isolated, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !p->isWorking() && p->findChild<QWidget *>("status")->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return p->height() > before && onScreenAbove(); }))
        << p->frameGeometry().y() << " " << p->frameGeometry().height();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(screenshotPath("queue-fork-bottom.png")));
    EXPECT_EQ(forked, 0);
}

} // namespace
} // namespace kavrit::test
