#include "app/views/window/MainWindow.h"

#include "app/services/chrome/Theme.h"
#include "app/views/window/panes/PaneFooter.h"
#include "app/views/window/panes/PaneSplitView.h"
#include "app/views/window/panes/PaneView.h"
#include "app/views/window/panes/TerminalContainerView.h"
#include "app/views/window/panes/WorkspaceSurfaceView.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "core/workspace/PaneNode.h"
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
    const QString dir = qEnvironmentVariableIsSet("KAVRIT_SCREENSHOT_DIR")
                            ? qEnvironmentVariable("KAVRIT_SCREENSHOT_DIR")
                            : QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// Whether some pixel of the image part is light, as text on the dark terminal ground is.
bool hasLightPixel(const QImage &part)
{
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            if (qGray(part.pixel(x, y)) > 160)
                return true;
    return false;
}

// The window with two projects and a workspace split in three panes of live terminals (an
// agent and two shells), at the two usual screen sizes, under a dark and a light desktop
// palette, saved for a look. The window keeps its own dark scheme under both, and each new
// window's panes take the same terminal views.
TEST_F(MainWindowScreenshot, TwoProjectsAndASplitWorkspace)
{
    QSettings().setValue(QStringLiteral("welcomeTourSeen"), 31);
    store->addProject(projectFolder(QStringLiteral("second")));
    store->select(project);
    SessionController *agent = store->startSession(
        SessionKind::claude, project, QStringLiteral("'" KAVRIT_FIXTURES_DIR "/bin/claude-screens'"), {});
    ASSERT_NE(agent, nullptr);
    agent->setModel(QStringLiteral("claude-sonnet-4-5"));
    agent->setEffort(QStringLiteral("high"));
    agent->setPermissionMode(QStringLiteral("default"));
    agent->setContextUsage(64000, 200000);
    QList<SessionController *> sessions{agent};
    for (const char *word : {"top", "bottom"}) {
        sessions << store->startSession(SessionKind::shell, project,
                                        QStringLiteral("echo %1; sleep 30").arg(QLatin1String(word)), {});
        ASSERT_NE(sessions.last(), nullptr);
    }
    store->applyLayout(PaneNode::onePlusTwo(), project.id);
    QList<QWidget *> terminals;
    for (SessionController *s : sessions)
        terminals << s->terminalView();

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
            // Each session's one terminal sits in the container of a pane of this window.
            const auto hosted = [&] {
                for (SessionController *s : sessions) {
                    auto *container = qobject_cast<TerminalContainerView *>(s->hostView());
                    if (!container || container->window() != &window || !s->terminalView()->isVisible())
                        return false;
                }
                return true;
            };
            ASSERT_TRUE(waitUntil(hosted));
            for (int i = 0; i < sessions.size(); ++i)
                EXPECT_EQ(sessions[i]->terminalView(), terminals[i]);
            ASSERT_TRUE(waitUntil([&] {
                return sessions[0]->screenLines(40).join(u'\n').contains(QStringLiteral("Claude Code"))
                    && sessions[1]->screenLines(40).join(u'\n').contains(QStringLiteral("top"))
                    && sessions[2]->screenLines(40).join(u'\n').contains(QStringLiteral("bottom"));
            }));
            QTRY_VERIFY(window.panel()->isVisible());
            // The window's own scheme holds under a light desktop palette.
            EXPECT_EQ(window.palette().color(QPalette::Window), ThemePalette::ground());

            // The terminals paint on their frame tick: wait until each shows its text.
            QImage shot;
            const auto painted = [&](SessionController *s) {
                QWidget *container = s->hostView();
                const QRect area(container->mapTo(&window, QPoint(0, 0)) * window.devicePixelRatio(),
                                 container->size() * window.devicePixelRatio());
                return hasLightPixel(shot.copy(area));
            };
            ASSERT_TRUE(waitUntil([&] {
                shot = window.grab().toImage();
                return std::all_of(sessions.begin(), sessions.end(), painted);
            }));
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
