#include "app/base/L10n.h"
#include "app/views/window/MainWindow.h"

#include "app/base/FirstFrame.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/kit/ZoneDivider.h"
#include "app/views/window/rail/SidebarRail.h"
#include "app/store/AppStore.h"
#include "app/views/window/tabs/SurfaceTabBar.h"
#include "app/views/window/WindowChrome.h"
#include "app/services/chrome/ProjectChanges.h"
#include "tests/support/GitRepo.h"
#include "tests/support/StoreFixture.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

namespace kavrit::test {
namespace {

// The sizes a widget's resize events carry.
class ResizeLog : public QObject {
public:
    explicit ResizeLog(QWidget *widget) { widget->installEventFilter(this); }
    std::vector<QSize> seen;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            seen.push_back(static_cast<QResizeEvent *>(event)->size());
        return false;
    }
};

class MainWindowZones : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        QSettings().setValue(QStringLiteral("welcomeTourSeen"), 31);
    }

    // Shows the window at a width and waits until the zones follow it.
    void showAt(MainWindow &window, int width)
    {
        window.resize(width, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(store->shellWindowWidth(), double(width));
    }

    // A press, moves of `dx` in steps of 10 and a release on a divider's hit area.
    static void dragDivider(ZoneDivider *divider, int dx)
    {
        QWidget *hit = divider->hitArea();
        const QPoint start(4, 200);
        const QPointF global = hit->mapToGlobal(QPointF(start));
        QTest::mousePress(hit, Qt::LeftButton, {}, start);
        const int step = dx > 0 ? 10 : -10;
        for (int moved = step; std::abs(moved) <= std::abs(dx); moved += step) {
            QMouseEvent move(QEvent::MouseMove, QPointF(start.x() + moved, start.y()),
                             global + QPointF(moved, 0), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(hit, &move);
        }
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(start.x() + dx, start.y()), global + QPointF(dx, 0),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(hit, &release);
    }
};

TEST_F(MainWindowZones, TheThreeZonesSitSideBySideAtTheirWidths)
{
    QSettings().setValue(QStringLiteral("shell.rail.width"), 500.0);
    QSettings().setValue(QStringLiteral("shell.panel.width"), -1.0);
    MainWindow window(store.get());
    showAt(window, 1600);
    EXPECT_EQ(window.railDrag().committed(), 360);
    EXPECT_EQ(window.panelDrag().committed(), 320);
    QTRY_COMPARE(window.rail()->width(), 360);
    EXPECT_EQ(window.panel()->width(), 320);
    EXPECT_TRUE(window.panel()->isVisible());
    EXPECT_TRUE(window.railDivider()->isVisible());
    EXPECT_EQ(window.rail()->geometry().right() + 2, window.centre()->parentWidget()->x());
    EXPECT_EQ(window.sidebarToggle()->x(), 360 - 44);
    EXPECT_EQ(window.panelToggle()->geometry().right() + 1, window.centralWidget()->width() - 8);
    EXPECT_EQ(window.titlebarGutter(), 0);
}

TEST_F(MainWindowZones, TogglesHideAndShowTheSideZones)
{
    MainWindow window(store.get());
    showAt(window, 1500);
    QTest::mouseClick(window.sidebarToggle(), Qt::LeftButton);
    EXPECT_TRUE(store->shellCollapse().railManual);
    EXPECT_FALSE(window.rail()->isVisible());
    EXPECT_FALSE(window.railDivider()->isVisible());
    EXPECT_EQ(window.sidebarToggle()->x(), 78);
    EXPECT_EQ(window.titlebarGutter(), 118);
    auto *tabs = window.findChild<SurfaceTabBar *>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_TRUE(window.sidebarToggle()->toolTip().startsWith(QStringLiteral("Show Sidebar")));
    QTest::mouseClick(window.sidebarToggle(), Qt::LeftButton);
    EXPECT_TRUE(window.rail()->isVisible());

    QTest::mouseClick(window.panelToggle(), Qt::LeftButton);
    EXPECT_TRUE(store->shellCollapse().panelManual);
    EXPECT_FALSE(window.panel()->isVisible());
    EXPECT_TRUE(window.panelToggle()->toolTip().startsWith(QStringLiteral("Show panel")));
}

TEST_F(MainWindowZones, ANarrowWindowFoldsThePanelAndItsToggleDoesNotReact)
{
    MainWindow window(store.get());
    showAt(window, 900);
    EXPECT_TRUE(store->shellCollapse().panelAuto);
    EXPECT_FALSE(window.panel()->isVisible());
    EXPECT_TRUE(window.panelToggle()->isDisabled());
    EXPECT_EQ(window.panelToggle()->opacity(), 0.35);
    const ShellCollapse before = store->shellCollapse();
    QTest::mouseClick(window.panelToggle(), Qt::LeftButton);
    EXPECT_EQ(store->shellCollapse(), before);
    // Wide again: the panel comes back by itself.
    window.resize(1600, 800);
    QTRY_VERIFY(window.panel()->isVisible());
    EXPECT_FALSE(window.panelToggle()->isDisabled());
}

TEST_F(MainWindowZones, DividerDragsChangeTheWidthLiveAndStoreItAtTheEnd)
{
    MainWindow window(store.get());
    showAt(window, 1600);
    QSignalSpy ends(window.railDivider(), &ZoneDivider::dragEnded);
    dragDivider(window.railDivider(), 40);
    ASSERT_EQ(ends.count(), 1);
    EXPECT_EQ(window.rail()->width(), 288);
    EXPECT_EQ(QSettings().value(QStringLiteral("shell.rail.width")).toDouble(), 288);
    EXPECT_FALSE(window.railDrag().isDragging());

    // The panel's divider sits on its leading edge: dragging left widens it, up to its limit.
    dragDivider(window.panelDivider(), -300);
    EXPECT_EQ(window.panel()->width(), 480);
    EXPECT_EQ(QSettings().value(QStringLiteral("shell.panel.width")).toDouble(), 480);

    // A double click gives the default width back, and writes it.
    QTest::mouseDClick(window.railDivider()->hitArea(), Qt::LeftButton, {}, QPoint(4, 200));
    EXPECT_EQ(window.rail()->width(), 248);
    EXPECT_EQ(QSettings().value(QStringLiteral("shell.rail.width")).toDouble(), 248);

    // A new window starts from what was stored.
    MainWindow next(store.get());
    EXPECT_EQ(next.railDrag().committed(), 248);
    EXPECT_EQ(next.panelDrag().committed(), 480);
}

TEST_F(MainWindowZones, PanelTabsFollowTheStore)
{
    MainWindow window(store.get());
    showAt(window, 1600);
    EXPECT_EQ(window.panel()->tab(), store->panelTab());
    QTest::mouseClick(window.panel()->tabButton(ShellPanelTab::review), Qt::LeftButton);
    EXPECT_EQ(store->panelTab(), ShellPanelTab::review);
    EXPECT_TRUE(window.panel()->tabButton(ShellPanelTab::review)->isSelected());
    EXPECT_EQ(window.panel()->currentContent(), window.panel()->content(ShellPanelTab::review));
    store->setPanelTab(ShellPanelTab::files);
    EXPECT_EQ(window.panel()->tab(), ShellPanelTab::files);
    EXPECT_FALSE(window.panel()->tabButton(ShellPanelTab::review)->isSelected());
    EXPECT_EQ(QSettings().value(QStringLiteral("shell.panel.tab")).toString(), QStringLiteral("files"));
}

// The panel's view comes once, just after the window's first frame, which shows the tabs
// over a plain body.
TEST_F(MainWindowZones, ThePanelsViewComesOnceAfterTheFirstFrame)
{
    FirstFrame::arm(600000);
    MainWindow window(store.get());
    QWidget *plain = window.panel()->currentContent();
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->findChildren<QWidget *>().isEmpty());
    EXPECT_EQ(window.panel()->tab(), store->panelTab());
    window.show();
    ASSERT_TRUE(waitUntil([&] { return !FirstFrame::isWaiting(); }));
    QWidget *view = window.panel()->currentContent();
    EXPECT_NE(view, plain);
    EXPECT_FALSE(view->findChildren<QWidget *>().isEmpty());
    // The window's later syncs keep that view.
    store->setPanelTab(store->panelTab());
    QCoreApplication::processEvents();
    EXPECT_EQ(window.panel()->currentContent(), view);
}

// The first show fits the window to the screen before its zones are laid out: the rail is
// laid out once, at the fitted size, not first at the window's old size and then again.
TEST_F(MainWindowZones, TheFirstShowLaysTheRailOutOnceAtTheFittedSize)
{
    // Its first size is no larger than the screen it opens on: nothing of it lies out of reach.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    {
        const MainWindow fresh(store.get());
        EXPECT_LE(fresh.width(), available.width());
        EXPECT_LE(fresh.height(), available.height());
    }

    MainWindow window(store.get());
    // Wide enough for the rail, which a window as narrow as the test screen folds away.
    window.resize(1280, 800);
    ResizeLog sizes(window.rail());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    EXPECT_GE(window.height(), int(0.9 * available.height()));
    ASSERT_EQ(sizes.seen.size(), 1u);
    EXPECT_EQ(sizes.seen.front(), window.rail()->size());
    EXPECT_EQ(window.rail()->height(), window.centralWidget()->height());
}

TEST_F(MainWindowZones, PanelSegmentsShareTheStripAndOnlyChangesCarriesABadge)
{
    TrailingPanel panel;
    panel.resize(320, 600);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    int widths = 0;
    for (ShellPanelTab tab : {ShellPanelTab::files, ShellPanelTab::changes, ShellPanelTab::review}) {
        PanelTabButton *segment = panel.tabButton(tab);
        EXPECT_EQ(segment->height(), 32);
        EXPECT_NEAR(segment->width(), 320 / 3, 1);
        EXPECT_EQ(segment->toolTip(), segment->caption());
        widths += segment->width();
    }
    EXPECT_EQ(widths, 320);

    PanelTabButton *changes = panel.tabButton(ShellPanelTab::changes);
    const struct {
        std::optional<qint64> given;
        std::optional<qint64> shown;
    } cases[] = {{std::nullopt, std::nullopt}, {0, std::nullopt}, {-2, std::nullopt}, {1, 1}, {128, 128}};
    for (const auto &c : cases) {
        panel.setChangesCount(c.given);
        EXPECT_EQ(changes->count(), c.shown);
        EXPECT_FALSE(panel.tabButton(ShellPanelTab::files)->count().has_value());
        EXPECT_FALSE(panel.tabButton(ShellPanelTab::review)->count().has_value());
    }
    // The review label sits 17 points before its segment's middle, the others on it.
    PanelTabButton *files = panel.tabButton(ShellPanelTab::files);
    PanelTabButton *review = panel.tabButton(ShellPanelTab::review);
    EXPECT_NEAR(files->labelRect().center().x(), files->width() / 2.0, 0.5);
    EXPECT_NEAR(review->labelRect().center().x(), review->width() / 2.0 - 17, 0.5);

    // Where a title does not fit a third, each segment takes its title's width: none is cut.
    panel.setChangesCount(12);
    for (const char *language : {"de", "fr", "es", "pt", "ja", "zh-Hans", "en"}) {
        L10n::shared().setPreference(QString::fromLatin1(language));
        int shared = 0;
        for (ShellPanelTab tab : {ShellPanelTab::files, ShellPanelTab::changes, ShellPanelTab::review}) {
            PanelTabButton *segment = panel.tabButton(tab);
            EXPECT_GE(segment->width(), segment->naturalWidth()) << language << " " << segment->caption().toStdString();
            shared += segment->width();
        }
        EXPECT_EQ(shared, 320) << language;
    }
}

TEST_F(MainWindowZones, TheChangesSegmentCountsTheSelectedProjectsChangedFiles)
{
    GitRepo repo;
    repo.write(QStringLiteral("one.txt"), "a\n");
    repo.write(QStringLiteral("two.txt"), "b\nc\n");
    const Project counted = store->addProject(repo.path());
    store->select(counted);
    MainWindow window(store.get());
    showAt(window, 1600);
    QTRY_COMPARE(window.panel()->tabButton(ShellPanelTab::changes)->count(), std::optional<qint64>(2));
    // The count follows the change tree the changes tab reads for the newly selected project.
    store->select(project);
    QTRY_VERIFY(!window.panel()->tabButton(ShellPanelTab::changes)->count().has_value());
}

// The rail's project edits reach the store: rename, colours, order and removal.
TEST_F(MainWindowZones, TheRailsProjectEditsReachTheStore)
{
    const Project second = store->addProject(projectFolder(QStringLiteral("second")));
    MainWindow window(store.get());
    showAt(window, 1400);
    SidebarRail *rail = window.rail();
    ASSERT_TRUE(rail);
    emit rail->renameProjectRequested(project.id, QStringLiteral("Renamed"));
    EXPECT_EQ(store->project(project.id)->name, QStringLiteral("Renamed"));
    emit rail->projectPresetChosen(project.id, 3);
    EXPECT_EQ(store->project(project.id)->colorIndex, 3);
    emit rail->projectCustomColorChosen(project.id, QStringLiteral("#336699"), true);
    EXPECT_EQ(store->project(project.id)->customColorHex, std::optional<QString>(QStringLiteral("#336699")));
    emit rail->moveProjectRequested(second.id, project.id);
    EXPECT_EQ(store->projects().front().id, second.id);
    emit rail->removeProjectRequested(second.id);
    EXPECT_FALSE(store->project(second.id).has_value());
    EXPECT_EQ(store->projects().size(), 1);
}

} // namespace
} // namespace kavrit::test
