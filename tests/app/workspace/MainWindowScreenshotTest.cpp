/*
 * Renders the main window with live shell sessions and saves an image for each pairing of two
 * palettes and two sizes, four files in total. The sessions and the layout are set up once in the
 * store, and a new window is then built on that store for each pairing. Before each grab the test
 * waits until the panes exist and the shells' output is on screen, so an image does not catch a
 * half-filled window.
 */
#include "app/workspace/MainWindow.h"

#include "app/chrome/Theme.h"
#include "app/panes/PaneView.h"
#include "app/panes/TerminalHosts.h"
#include "app/panes/WorkspaceSurfaceView.h"
#include "app/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "tests/support/StoreFixture.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSettings>
#include <QStyle>
#include <QTest>

namespace kavrit::test {
namespace {

using MainWindowScreenshot = StoreFixture;

QString screenshotDir()
{
    // The environment variable takes precedence over a screenshots folder under the current
    // directory. mkpath also succeeds on an existing folder, so calling this for each image is
    // fine.
    const QString dir = qEnvironmentVariableIsSet("KAVRIT_SCREENSHOT_DIR")
                            ? qEnvironmentVariable("KAVRIT_SCREENSHOT_DIR")
                            : QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// The window with two projects and a workspace split in three shell panes, at the two usual
// screen sizes, under a dark and a light desktop palette, saved for a look. The window keeps
// its own dark scheme under both.
TEST_F(MainWindowScreenshot, TwoProjectsAndASplitWorkspace)
{
    QSettings().setValue(QStringLiteral("welcomeTourSeen"), 31);
    store->addProject(projectFolder(QStringLiteral("second")));
    // The shells below belong to the fixture's project, so it is the one selected once the second
    // has been added.
    store->select(project);
    QList<SessionController *> shells;
    for (const char *word : {"left", "top", "bottom"}) {
        // The sleep keeps the shell's command running after its word is printed, while the windows
        // are built and grabbed.
        shells << store->startSession(SessionKind::shell, project,
                                      QStringLiteral("echo %1; sleep 30").arg(QLatin1String(word)), {});
        ASSERT_NE(shells.last(), nullptr);
    }
    store->applyLayout(PaneNode::onePlusTwo(), project.id);

    // The palette is shared by the whole application, so it is copied here and put back after the
    // last image.
    const QPalette before = QApplication::palette();
    struct Look {
        const char *name;
        QPalette palette;
    };
    const Look looks[] = {{"dark", ThemePalette::windowPalette()},
                          {"light", QApplication::style()->standardPalette()}};
    const QSize sizes[] = {{1280, 800}, {1920, 1080}};
    for (const Look &look : looks) {
        QApplication::setPalette(look.palette);
        for (const QSize &size : sizes) {
            MainWindow window(store.get());
            window.resize(size);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            QTRY_COMPARE(window.surfaceView()->findChildren<PaneView *>().size(), 3);
            // Each pane shows its shell's screen with the word it printed.
            const auto words = [&window] {
                QStringList shown;
                for (SessionScreen *screen : window.findChildren<SessionScreen *>())
                    if (screen->isVisible())
                        shown << screen->toPlainText().trimmed();
                // findChildren follows the object tree, not the position on screen, so the words
                // are sorted and compared with an alphabetical list.
                shown.sort();
                return shown;
            };
            const QStringList expected{QStringLiteral("bottom"), QStringLiteral("left"), QStringLiteral("top")};
            // The shells are real processes, hence the wait of up to 20 seconds. Equality also
            // demands that each visible screen holds its word and nothing else.
            QTRY_COMPARE_WITH_TIMEOUT(words(), expected, 20000);
            QTRY_VERIFY(window.panel()->isVisible());
            // The window's own scheme holds under a light desktop palette.
            EXPECT_EQ(window.palette().color(QPalette::Window), ThemePalette::ground());

            const QImage shot = window.grab().toImage();
            // A grab is measured in device pixels: at a ratio of 2, a 1280x800 window gives a
            // 2560x1600 image.
            EXPECT_EQ(shot.size(), size * window.devicePixelRatio());
            const QString file = QStringLiteral("%1/main-window-%2x%3-%4.png")
                                     .arg(screenshotDir())
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(QLatin1String(look.name));
            EXPECT_TRUE(shot.save(file)) << file.toStdString();
        }
    }
    QApplication::setPalette(before);
}

} // namespace
} // namespace kavrit::test
