#include "app/workspace/MainWindow.h"

#include "app/chrome/Theme.h"
#include "app/panes/WorkspaceSurfaceView.h"
#include "app/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "tests/support/StoreFixture.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>

namespace kavrit::test {
namespace {

using MainWindowScreenshot = StoreFixture;

// The window with two projects and a split workspace of shell sessions, saved for a look.
TEST_F(MainWindowScreenshot, TwoProjectsAndASplitWorkspace)
{
    const QPalette before = QApplication::palette();
    QApplication::setPalette(ThemePalette::windowPalette());
    store->addProject(projectFolder(QStringLiteral("second")));
    store->select(project);
    SessionController *left = store->startSession(SessionKind::shell, project, QStringLiteral("echo left; sleep 30"), {});
    SessionController *right = store->startSession(SessionKind::shell, project, QStringLiteral("echo right; sleep 30"), {});
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);

    MainWindow window(store.get());
    window.resize(1280, 800);
    window.show();
    ASSERT_NE(window.surfaceView(), nullptr);
    // The shells have printed their line.
    QTRY_VERIFY_WITH_TIMEOUT(left->screenLines(40).join(u'\n').contains(QStringLiteral("left")), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(right->screenLines(40).join(u'\n').contains(QStringLiteral("right")), 20000);
    QCoreApplication::processEvents();

    const QImage shot = window.grab().toImage();
    EXPECT_EQ(shot.size(), window.size() * window.devicePixelRatio());
    const QString dir = QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + QStringLiteral("/main-window.png")));
    QApplication::setPalette(before);
}

} // namespace
} // namespace kavrit::test
