#include "app/services/agents/AgentConfigService.h"
#include "app/views/chat/ChatSurfaceView.h"
#include "app/views/chat/composer/ComposerBar.h"
#include "app/views/chat/composer/PastedImages.h"
#include "app/views/chat/ModelPicker.h"
#include "app/views/agents/LauncherKit.h"
#include "app/views/agents/LauncherSheet.h"
#include "app/views/window/panes/PaneView.h"
#include "app/views/window/panes/TerminalContainerView.h"
#include "app/views/window/panes/WorkspaceSurfaceView.h"
#include "app/services/sessions/SessionController.h"
#include "app/views/window/MainWindow.h"
#include "core/workspace/PaneNode.h"
#include "core/workspace/ShellLayout.h"
#include "tests/support/ActiveWindow.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/Screenshots.h"
#include "tests/support/StoreFixture.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QAbstractAnimation>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QTest>

namespace kavrit::test {
namespace {

// No animation of the view's is running (fades, slides): what is painted is what stays.
bool animationsSettled(const QObject &view)
{
    for (const QAbstractAnimation *a : view.findChildren<QAbstractAnimation *>())
        if (a->state() == QAbstractAnimation::Running)
            return false;
    return true;
}

bool isPane(const QWidget *w) { return qobject_cast<const PaneView *>(w) != nullptr; }

const QSize kSizes[] = {{1280, 800}, {900, 700}};

QString sizeName(const QSize &size) { return QStringLiteral("%1x%2").arg(size.width()).arg(size.height()); }

// The main window over a store whose agents are connected, so a chat shows its thread and
// composer; a chat and a shell share the workspace's panes.
class LookHolds : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        QSettings().setValue(QStringLiteral("welcomeTourSeen"), 31);
        AgentConfigService::Options options{env.home(), dataDir(), {}};
        config = std::make_unique<AgentConfigService>(options);
        AppStore::Services services = ownServices.forStore();
        services.agentConfig = config.get();
        store = makeStore(false, services);
        project = store->addProject(projectFolder(QStringLiteral("work")));
        store->select(project);
        tools.binaryPaths = {{QStringLiteral("claude"), QStringLiteral("/usr/bin/claude")}};
        tools.authStates = {{QStringLiteral("claude"), AuthState::connected}};
    }
    void TearDown() override
    {
        window.reset();
        store.reset();
        StoreTest::TearDown();
    }

    // A shell printing a line, then the layout, then a chat in the first empty pane.
    void openWorkspace(const QSize &size, PaneNode (*layout)())
    {
        // A project of its own each time, so nothing of an earlier round shows.
        project = store->addProject(projectFolder(QStringLiteral("work%1").arg(++rounds)));
        store->select(project);
        shell = store->startSession(SessionKind::shell, project, QStringLiteral("echo ready; sleep 30"), {});
        ASSERT_NE(shell, nullptr);
        store->applyLayout(layout(), project.id);
        window = std::make_unique<MainWindow>(store.get());
        showAt(size);
        store->showSurfaceInPane(SurfaceKind::chat, QStringLiteral("Chat"), std::nullopt, project.id);
        ASSERT_TRUE(waitUntil([&] { return (chat = shownChat()) != nullptr; }));
        chat->setToolStates(tools);
        ASSERT_TRUE(waitUntil([&] { return !chat->showsNoAgentPage() && shell->terminalView()->isVisible(); }));
        ASSERT_TRUE(waitUntil([&] { return shell->screenLines(10).join(u'\n').contains(QStringLiteral("ready")); }));
        // The composer shows its hint while another view has the focus.
        shell->terminalView()->setFocus();
        ASSERT_TRUE(waitUntil([&] { return window->focusWidget() == shell->terminalView(); }));
    }

    // Held at the size: the window otherwise grows to the screen's free area when shown.
    void showAt(const QSize &size)
    {
        window->setFixedSize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(waitUntil([&] { return window->size() == size; }));
    }

    ChatSurfaceView *shownChat() const
    {
        for (ChatSurfaceView *c : window->surfaceView()->findChildren<ChatSurfaceView *>())
            if (c->isVisible())
                return c;
        return nullptr;
    }

    // The layout check of the window's workspace, with the screenshot saved beside it.
    QStringList faultsOf(const QString &name)
    {
        QImage shot;
        // Hover fades and the hint's fade-in have run their course.
        EXPECT_TRUE(waitUntil([&] { return animationsSettled(*window); }));
        shot = window->grab().toImage();
        shot.save(screenshotPath(name + QStringLiteral(".png")));
        return LayoutCheck(window.get(), &isPane).faults();
    }

    std::unique_ptr<AgentConfigService> config;
    std::unique_ptr<AppStore> store;
    std::unique_ptr<MainWindow> window;
    AgentToolStates tools;
    Project project;
    SessionController *shell = nullptr;
    ChatSurfaceView *chat = nullptr;
    int rounds = 0;
};

} // namespace

// A chat beside a shell, and four panes with a chat, a shell and two empty ones: no text
// overlaps another or leaves its box or its pane, wide or narrow.
TEST_F(LookHolds, WorkspacePanesHoldTheirTexts)
{
    const std::pair<const char *, PaneNode (*)()> layouts[] = {{"columns", &PaneNode::twoColumns},
                                                              {"grid", &PaneNode::grid}};
    for (const QSize &size : kSizes)
        for (const auto &[layoutName, layout] : layouts) {
            SCOPED_TRACE(sizeName(size).toStdString() + " " + layoutName);
            openWorkspace(size, layout);
            const QStringList faults =
                faultsOf(QStringLiteral("look-%1-%2").arg(QLatin1String(layoutName), sizeName(size)));
            EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
            window.reset();
            for (SessionController *s : store->sessions())
                store->closeSession(s);
        }
}

// The shell's text keeps a margin from its pane's edge.
TEST_F(LookHolds, ShellTextKeepsClearOfThePaneEdge)
{
    openWorkspace(kSizes[0], &PaneNode::twoColumns);
    auto *container = qobject_cast<TerminalContainerView *>(shell->hostView());
    ASSERT_NE(container, nullptr);
    QWidget *terminal = shell->terminalView();
    const QPoint origin = terminal->mapTo(container, QPoint(0, 0));
    EXPECT_GE(origin.x(), int(ShellSpace::s));
    EXPECT_GE(origin.y(), int(ShellSpace::xs));
}

// The model picker opens inside the chat's pane, narrow or wide.
TEST_F(LookHolds, TheModelPickerStaysInItsPane)
{
    for (const QSize &size : kSizes) {
        SCOPED_TRACE(sizeName(size).toStdString());
        openWorkspace(size, &PaneNode::grid);
        auto *chip = chat->findChild<ChatModelPickerChip *>();
        ASSERT_NE(chip, nullptr);
        chip->present();
        ASSERT_TRUE(waitUntil([&] { return chip->popover() && chip->popover()->isVisible(); }));
        QWidget *pane = chip;
        while (pane && !isPane(pane))
            pane = pane->parentWidget();
        ASSERT_NE(pane, nullptr);
        const QRect paneRect(pane->mapToGlobal(QPoint(0, 0)), pane->size());
        const QRect picker = chip->popover()->frameGeometry();
        chip->popover()->grab().save(screenshotPath(QStringLiteral("model-picker-%1.png").arg(sizeName(size))));
        EXPECT_TRUE(paneRect.contains(picker)) << "picker " << picker.x() << "," << picker.y() << " "
                                               << picker.width() << "x" << picker.height() << " pane " << paneRect.x()
                                               << "," << paneRect.y() << " " << paneRect.width() << "x"
                                               << paneRect.height();
        const QStringList faults = LayoutCheck(chip->popover()).faults();
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        chip->popover()->close();
        window.reset();
        for (SessionController *s : store->sessions())
            store->closeSession(s);
    }
}

// The launcher's add-agent form shows every preset chip whole.
TEST_F(LookHolds, TheAddAgentFormShowsItsPresets)
{
    for (const QSize &size : kSizes) {
        SCOPED_TRACE(sizeName(size).toStdString());
        window = std::make_unique<MainWindow>(store.get());
        showAt(size);
        store->setShowLauncher(true);
        LauncherSheet *sheet = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (LauncherSheet *s : window->findChildren<LauncherSheet *>())
                if (s->isVisible())
                    sheet = s;
            return sheet != nullptr;
        }));
        sheet->state().beginAddingAgent();
        ASSERT_TRUE(waitUntil([&] {
            const QList<PresetChip *> shown = sheet->findChildren<PresetChip *>();
            return !shown.isEmpty() && shown.front()->isVisible() && animationsSettled(*sheet);
        }));
        sheet->grab().save(screenshotPath(QStringLiteral("add-agent-%1.png").arg(sizeName(size))));
        QStringList faults = LayoutCheck(sheet).faults();
        // The chips are painted: each must lie whole inside the sheet and what shows it.
        const QList<PresetChip *> chips = sheet->findChildren<PresetChip *>();
        EXPECT_FALSE(chips.isEmpty());
        for (PresetChip *chip : chips) {
            if (!chip->isVisible())
                continue;
            for (QWidget *up = chip->parentWidget(); up && up != sheet; up = up->parentWidget()) {
                const QRect inUp(chip->mapTo(up, QPoint(0, 0)), chip->size());
                if (!up->rect().contains(inUp))
                    faults << QStringLiteral("preset chip %1 is cut by %2")
                                  .arg(chip->spec().name, QString::fromLatin1(up->metaObject()->className()));
            }
        }
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        store->setShowLauncher(false);
        window.reset();
    }
}

} // namespace kavrit::test

namespace kavrit::test {

// The check itself: a label cut by its box, one cut by its container and two on one spot.
TEST(LayoutCheck, FindsCutAndOverlappingTexts)
{
    QWidget root;
    root.resize(300, 100);
    auto *narrow = new QLabel(QStringLiteral("A title much wider than its box"), &root);
    narrow->setGeometry(0, 0, 60, 20);
    auto *box = new QWidget(&root);
    box->setGeometry(0, 30, 80, 20);
    auto *spilling = new QLabel(QStringLiteral("Spills out of its box"), box);
    spilling->setGeometry(0, 0, 200, 20);
    auto *first = new QLabel(QStringLiteral("First"), &root);
    first->setGeometry(100, 60, 60, 20);
    auto *second = new QLabel(QStringLiteral("Second"), &root);
    second->setGeometry(120, 60, 60, 20);
    root.show();
    const QString faults = LayoutCheck(&root).faults().join(u'\n');
    EXPECT_TRUE(faults.contains(QStringLiteral("\"A title much wider than its box\" does not fit its box"))) << faults.toStdString();
    EXPECT_TRUE(faults.contains(QStringLiteral("\"Spills out of its box\" is cut by QWidget"))) << faults.toStdString();
    EXPECT_TRUE(faults.contains(QStringLiteral("\"First\" overlaps QLabel \"Second\""))) << faults.toStdString();
}

// An unfocused composer shows its focus hint only where the placeholder ends clear of it.
TEST_F(LookHolds, TheComposerHintNeverCoversThePlaceholder)
{
    PastedImageStore images{env.path(QStringLiteral("runtime/attachments"))};
    QWidget holder;
    auto *elsewhere = new QLineEdit(&holder);
    auto *bar = new ChatComposerBar(ChatComposerBar::Services{config.get(), &images}, &holder);
    auto *column = new QVBoxLayout(&holder);
    column->addWidget(elsewhere);
    column->addWidget(bar);
    for (const int width : {760, 340}) {
        SCOPED_TRACE(width);
        holder.setFixedSize(width, 220);
        holder.show();
        holder.activateWindow();
        ASSERT_TRUE(kavrit::test::waitForActive(&holder));
        elsewhere->setFocus();
        QLabel *hint = bar->findChild<QLabel *>(QStringLiteral("hintText"));
        ASSERT_NE(hint, nullptr);
        ASSERT_TRUE(waitUntil([&] { return hint->isVisible() == (width > 400); }));
        holder.grab().save(screenshotPath(QStringLiteral("composer-%1.png").arg(width)));
        const QStringList faults = LayoutCheck(bar).faults();
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    }
}

} // namespace kavrit::test
