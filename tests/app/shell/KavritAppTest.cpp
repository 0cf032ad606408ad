#include "app/shell/KavritApp.h"

#include "app/services/agents/AgentConfigService.h"
#include "app/services/chrome/ProjectChanges.h"
#include "app/services/mcp/ClaudeFolderTrust.h"
#include "app/services/chrome/WallpaperGuard.h"
#include "app/services/browser/BrowserBridge.h"
#include "app/services/browser/BrowserWebStore.h"
#include "app/services/chat/surface/ChatSurfaceStateStore.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/services/servers/RemoteServer.h"
#include "app/shell/AppDelegate.h"
#include "app/base/L10n.h"
#include "app/base/LoginEnv.h"
#include "app/base/NoticeBoard.h"
#include "app/store/AppStore.h"
#include "app/services/tools/ToolsManager.h"
#include "app/services/usage/QuotaService.h"
#include "app/services/transcripts/ActivitySheet.h"
#include "app/views/window/MainWindow.h"
#include "app/views/window/WindowChrome.h"
#include "app/services/worktrees/NewWorkspaceRequest.h"
#include "core/workspace/StateFileCodec.h"
#include "tests/support/ChildRole.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/GitRepo.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QSettings>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace kavrit;

TEST(LegacySupportFolder, MovesOnlyWhenTheOldFolderIsAlone)
{
    test::TempHome env;
    const QString base = env.path(QStringLiteral("share"));
    const QString legacy = base + QStringLiteral("/Quorlen");
    const QString current = base + QStringLiteral("/Kavrit");

    // Neither: nothing is created.
    KavritApp::moveLegacySupportFolder(base);
    EXPECT_FALSE(QFileInfo::exists(current));

    // Only the old one: it becomes the new one, files and all.
    ASSERT_TRUE(test::writeFile(legacy + QStringLiteral("/state.json"), "{\"v\":1}"));
    KavritApp::moveLegacySupportFolder(base);
    EXPECT_FALSE(QFileInfo::exists(legacy));
    EXPECT_EQ(test::readFile(current + QStringLiteral("/state.json")), QByteArray("{\"v\":1}"));

    // Both: both stay as they are.
    ASSERT_TRUE(test::writeFile(legacy + QStringLiteral("/state.json"), "old"));
    KavritApp::moveLegacySupportFolder(base);
    EXPECT_EQ(test::readFile(legacy + QStringLiteral("/state.json")), QByteArray("old"));
    EXPECT_EQ(test::readFile(current + QStringLiteral("/state.json")), QByteArray("{\"v\":1}"));
}

TEST(KavritAppServices, EachSlotIsFilledOnceAndWiredWhenTheWindowAppears)
{
    test::TempHome env;
    QSettings().remove(QStringLiteral("remote.enabled"));
    KavritApp app;
    EXPECT_FALSE(app.hasStore());
    EXPECT_EQ(&app.tools(), &app.tools());
    EXPECT_EQ(&app.config(), &app.config());
    EXPECT_EQ(&app.changes(), &ProjectChanges::shared());
    EXPECT_EQ(&app.wallpaper(), &WallpaperGuard::shared());
    EXPECT_EQ(&app.l10n(), &L10n::shared());

    MainWindow &window = app.mainWindow();
    EXPECT_TRUE(app.hasStore());
    EXPECT_EQ(&window, &app.mainWindow());
    EXPECT_EQ(app.appDelegate().store, nullptr);
    window.show();
    EXPECT_EQ(app.appDelegate().store, &app.store());
    EXPECT_EQ(app.store().services().agentConfig, &app.config());
    // The store reaches the app's one instance of each service, and nothing else.
    const AppStore::Services &services = app.store().services();
    EXPECT_EQ(services.browserBridge, &app.browserBridge());
    EXPECT_EQ(services.revozev, &app.revozev());
    EXPECT_EQ(services.webStore, &app.webStore());
    EXPECT_EQ(services.chatSurfaceStates, &app.chatSurfaceStates());
    EXPECT_EQ(services.quota, &app.quota());
    EXPECT_EQ(services.notifier, &app.notifier());
    EXPECT_EQ(services.remote, &app.remoteServer());
    EXPECT_TRUE(app.browserBridge().isListening());
    // Remote control stays off unless it was switched on.
    EXPECT_EQ(app.remoteServer().listener(), nullptr);
    window.hide();
}

// Started from a desktop launcher (or a terminal with another value), the program's
// CLAUDE_CONFIG_DIR is not the CLIs': the login profile sets it, and every child gets it from
// there. The trust reads the file claude keeps there, and nothing before the capture has ended:
// a stale entry of the home folder's file, or of the program's own folder, counts for nothing.
TEST(KavritAppServices, ClaudesFileIsTheOneTheLoginEnvironmentNames)
{
    test::TempHome env;
    const QString config = env.path(QStringLiteral("claude-config"));
    const QString programs = env.path(QStringLiteral("programs-config"));
    test::ScopedEnv own("CLAUDE_CONFIG_DIR", programs.toUtf8());
    const QString stale = env.home() + QStringLiteral("/stale");
    const QString trusted = env.home() + QStringLiteral("/trusted");
    QDir().mkpath(stale);
    QDir().mkpath(trusted);
    const auto accepting = [](const QString &folder) {
        return "{\"projects\": {\"" + folder.toUtf8() + "\": {\"hasTrustDialogAccepted\": true}}}";
    };
    ASSERT_TRUE(test::writeFile(env.home() + QStringLiteral("/.claude.json"), accepting(stale)));
    ASSERT_TRUE(test::writeFile(programs + QStringLiteral("/.claude.json"), accepting(stale)));
    ASSERT_TRUE(test::writeFile(config + QStringLiteral("/.claude.json"), accepting(trusted)));
    // The profile is read only once `gate` is there: the capture is still running till then.
    const QString gate = env.path(QStringLiteral("gate"));
    const QString shell = env.path(QStringLiteral("bin/user-shell"));
    ASSERT_TRUE(test::writeFile(shell, "#!/bin/sh\nwhile [ ! -e '" + gate.toUtf8() + "' ]; do sleep 0.05; done\n"
                                           "export CLAUDE_CONFIG_DIR='" + config.toUtf8() + "'\neval \"$4\"\n"));
    QFile::setPermissions(shell, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    LoginEnv::resetForTesting();
    LoginEnv::setShellForTesting(shell);
    const auto restore = qScopeGuard([] {
        LoginEnv::setShellForTesting(QStringLiteral("/bin/false"));
        LoginEnv::resetForTesting();
    });
    LoginEnv::prewarm();

    KavritApp app;
    ClaudeFolderTrust &trust = app.claudeTrust();
    EXPECT_FALSE(trust.trusts(stale));
    const QFuture<bool> later = trust.trustsLater(trusted);
    QCoreApplication::processEvents();
    EXPECT_FALSE(later.isFinished());
    ASSERT_TRUE(test::writeFile(gate, ""));
    ASSERT_TRUE(test::waitUntil([&] { return later.isFinished(); }));
    EXPECT_TRUE(later.result());
    EXPECT_TRUE(trust.trusts(trusted));
    EXPECT_FALSE(trust.trusts(stale));
}

// A hand-edited value that is not a Boolean never opens remote access to the network.
TEST(KavritAppServices, RemoteAccessSetToAnythingButTrueStaysClosed)
{
    test::TempHome env;
    for (const QVariant &value : {QVariant(QStringLiteral("perhaps")), QVariant(QStringLiteral("1")),
                                  QVariant(QStringLiteral("True")), QVariant(QStringLiteral(" true"))}) {
        QSettings().setValue(QStringLiteral("remote.enabled"), value);
        KavritApp app;
        MainWindow &window = app.mainWindow();
        window.show();
        EXPECT_EQ(app.remoteServer().listener(), nullptr) << value.toString().toStdString();
        window.hide();
    }
    QSettings().remove(QStringLiteral("remote.enabled"));
}

// With no room in the settings folder, not even for Qt's lock file, a changed setting (and
// the run's usage counters) stays in memory: the notice of unsaved files names the settings,
// a quit asks first, one that does not ask ends with status 1, and the change is written
// once there is room.
TEST(KavritAppSettings, ASettingThatFindsNoRoomIsToldAskedAboutAndWrittenLater)
{
    test::TempHome env;
    KavritApp app;
    AppDelegate &delegate = app.appDelegate();
    delegate.store = &app.store();
    delegate.setQuitForTesting([] {});
    int asked = 0;
    delegate.setQuitAlertForTesting([&](int) {
        ++asked;
        return false;
    });
    const QString path = QSettings().fileName();
    {
        test::FileSizeLimit limit(16);
        QSettings().setValue(QStringLiteral("terminal.font"), QStringLiteral("Iosevka"));
        EXPECT_TRUE(test::waitUntil([&] { return app.notices().unsavedFiles().contains(path); }, 15000));
        const std::optional<Notice> told = app.notices().unsavedNotice();
        ASSERT_TRUE(told.has_value());
        EXPECT_TRUE(told->text().contains(QStringLiteral("Kavrit.conf"))) << told->text().toStdString();

        delegate.requestQuit();
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(delegate.isTerminating());
        delegate.quitWithoutAsking();   // SIGTERM
        EXPECT_TRUE(delegate.isTerminating());
        EXPECT_EQ(delegate.exitStatus(), 1);
    }
    EXPECT_FALSE(test::readFile(path).contains("Iosevka"));
    app.notices().retryUnsaved();
    EXPECT_TRUE(app.notices().unsavedFiles().isEmpty());
    EXPECT_TRUE(test::readFile(path).contains("terminal.font=Iosevka"));
    QSettings().remove(QStringLiteral("terminal.font"));
}

namespace {

// The leaves of the layout state.json holds for the project's tab.
int savedLeaves(const QString &statePath, const QUuid &projectID)
{
    const auto decoded = StateFileCodec::decode(test::readFile(statePath), {});
    if (!decoded.contents)
        return -1;
    const WorkspaceState &saved = decoded.contents->workspace;
    const QUuid surface = saved.activeSurfaceID.value(projectID);
    return int(saved.surfaceTrees.value(surface).leafIDs().size());
}

} // namespace

// In a mount namespace of its own: the data folder is a tiny file system, filled, then freed.
KAVRIT_CHILD_ROLE(dataDiskFilledThenFreed)
{
    const QByteArray data = QFile::encodeName(qEnvironmentVariable("KAVRIT_DATA_DIR"));
    if (::mount("kavrit-test", data.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") != 0) {
        std::printf("cannot mount a file system: %s\n", std::strerror(errno));
        return test::childRoleCannotRun;
    }
    const auto unmount = qScopeGuard([&] { ::umount2(data.constData(), MNT_DETACH); });
    std::printf("mounted\n");
    int failures = 0;
    const auto check = [&](bool ok, const char *what) {
        if (!ok) {
            std::printf("FAILED: %s\n", what);
            ++failures;
        }
    };
    const QString project = QDir::home().filePath(QStringLiteral("proj"));
    QDir().mkpath(project);
    KavritApp app;
    AppDelegate &delegate = app.appDelegate();
    AppStore &store = app.store();
    delegate.store = &store;
    delegate.setQuitForTesting([] {});
    int asked = 0;
    delegate.setQuitAlertForTesting([&](int) {
        ++asked;
        return false;
    });
    const QUuid id = store.addProject(project).id;
    store.addTerminalSurface(id);
    store.flushState();
    const QString statePath = store.stateFilePath();
    check(savedLeaves(statePath, id) == 1, "the first layout saved");

    // Filled to the last byte.
    const QString filler = QFile::decodeName(data) + QStringLiteral("/filler");
    {
        QFile fill(filler);
        fill.open(QIODevice::WriteOnly);
        const QByteArray block(4096, 'x');
        while (fill.write(block) == block.size() && fill.flush()) {
        }
    }
    store.applyLayout(PaneNode::grid(), id);
    check(test::waitUntil([&] { return app.notices().unsavedFiles() == QStringList{statePath}; }),
          "state.json named as not saved");
    const std::optional<Notice> told = app.notices().unsavedNotice();
    check(told && told->textKey == QLatin1String("notice.cannotSave.full"), "the disk said full");
    check(savedLeaves(statePath, id) == 1, "the last good file kept");
    delegate.requestQuit();
    check(asked == 1, "a quit that would lose the change asks");

    // Room again: the board's own retry writes it, with no other edit or quit.
    QFile::remove(filler);
    check(test::waitUntil([&] { return app.notices().unsavedFiles().isEmpty(); }, 2 * NoticeBoard::retryMs),
          "every file written once there is room");
    check(savedLeaves(statePath, id) == 4, "state.json holds the new layout");
    check(app.notices().notices().isEmpty(), "the notice gone");
    check(!app.notices().isRetrying(), "nothing left to retry");
    delegate.requestQuit();
    check(asked == 1 && delegate.isTerminating() && delegate.exitStatus() == 0, "the quit no longer asks");
    return failures == 0 ? 0 : 1;
}

// A full disk under the data folder, then room again: the layout changed meanwhile is written
// by the one retry of every unsaved file, the notice goes and a quit no longer asks. It used
// to stay in memory until the next change (the file's trees get fresh ids each time they are
// encoded, so the failed write's bytes never matched again and the retry took it as saved).
TEST(KavritAppSaving, AChangeMadeOnAFullDiskIsWrittenOnceThereIsRoom)
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        GTEST_SKIP() << "needs unshare for a file system of the test's own";
    // Root mounts in a namespace of its own; another user as root of a user namespace.
    QStringList launcher{unshare, QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private")};
    if (::geteuid() != 0)
        launcher.insert(1, QStringLiteral("--user"));
    if (::geteuid() != 0)
        launcher.insert(2, QStringLiteral("--map-root-user"));
    QProcess child;
    test::startChildRoleThrough(child, launcher, QStringLiteral("dataDiskFilledThenFreed"), {});
    ASSERT_TRUE(test::waitForChildRole(child, 90000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    if (!out.contains(QStringLiteral("mounted")))
        GTEST_SKIP() << "no file system of the test's own here: " << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
}

// A first start greets with the tour; once skipped it stays closed on the next start.
TEST(KavritAppServices, TheTourOpensByItselfOnlyUntilItHasBeenSeen)
{
    test::TempHome env;
    QSettings().clear();
    {
        KavritApp app;
        MainWindow &window = app.mainWindow();
        window.show();
        EXPECT_TRUE(app.store().showWelcome());
        ASSERT_NE(window.tourOverlay(), nullptr);
        window.finishTour();
        EXPECT_EQ(QSettings().value(QStringLiteral("welcomeTourSeen")).toInt(), 31);
        window.hide();
    }
    KavritApp again;
    MainWindow &window = again.mainWindow();
    window.show();
    EXPECT_FALSE(again.store().showWelcome());
    EXPECT_EQ(window.tourOverlay(), nullptr);
    window.hide();
    QSettings().clear();
}

// A quit with a sheet, page or layer open tears the window down with it: nothing on screen
// outlives what it reads (the sanitizer build catches a view that does).
TEST(KavritAppQuit, ASignalQuitWithAnySheetOrPageOpenEndsCleanly)
{
    test::TempHome env;
    QSettings().clear();
    const test::GitRepo repo;
    using Shown = std::function<QWidget *(MainWindow &)>;
    struct Open {
        const char *name;
        std::function<void(KavritApp &, const Project &)> open;
        Shown shown;
    };
    const auto page = [](OverlayPage p) { return [p](KavritApp &app, const Project &) { app.store().setShown(p, true); }; };
    const auto panel = [](ShellPanelTab tab) { return [tab](KavritApp &app, const Project &) { app.store().setPanelTab(tab); }; };
    const Shown panelView = [](MainWindow &w) -> QWidget * {
        QWidget *content = w.panel()->currentContent();
        return content && content->metaObject() != &QWidget::staticMetaObject ? content : nullptr;
    };
    const Shown centrePage = [](MainWindow &w) { return w.centre()->currentWidget() != w.workspace() ? w.centre()->currentWidget() : nullptr; };
    SessionController *session = nullptr;
    const Open cases[] = {
        {"launcher", page(OverlayPage::launcher), &MainWindow::launcherSheet},
        {"palette", page(OverlayPage::palette), [](MainWindow &w) -> QWidget * { return w.paletteOverlay(); }},
        {"tour", page(OverlayPage::welcome), [](MainWindow &w) -> QWidget * { return w.tourOverlay(); }},
        {"discover", page(OverlayPage::discover), centrePage},
        {"config", page(OverlayPage::config), centrePage},
        {"settings", page(OverlayPage::settings), centrePage},
        {"quota", page(OverlayPage::quota), centrePage},
        {"servers", page(OverlayPage::servers), centrePage},
        {"mcp", page(OverlayPage::mcp), centrePage},
        {"shipped", page(OverlayPage::shipped), centrePage},
        {"history", page(OverlayPage::history), centrePage},
        {"cost", page(OverlayPage::cost), centrePage},
        {"quit confirmation", page(OverlayPage::quitConfirmation), &MainWindow::quitConfirmation},
        {"files", panel(ShellPanelTab::files), panelView},
        {"review", panel(ShellPanelTab::review), panelView},
        {"new workspace",
         [](KavritApp &app, const Project &) {
             app.store().setWorkspaceRequest(NewWorkspaceRequest{QUuid::createUuid(), std::nullopt, true});
         },
         &MainWindow::newWorkspaceSheet},
        {"close session",
         [&](KavritApp &app, const Project &project) {
             session = app.store().spawnSession(SessionKind::claude, std::nullopt, project);
             app.store().setSessionPendingClose(session);
         },
         &MainWindow::closeSessionSheet},
        {"close tab",
         [](KavritApp &app, const Project &project) {
             app.store().newWorkspaceTab(project);
             const auto surface = app.store().activeSurface(project.id);
             ASSERT_TRUE(surface);
             app.store().setSurfacePendingClose(SurfaceCloseRequest{surface->id, project.id, surface->title, surface->kind, std::nullopt, std::nullopt});
         },
         &MainWindow::closeSurfaceSheet},
        {"activity",
         [&](KavritApp &app, const Project &project) {
             session = app.store().spawnSession(SessionKind::claude, std::nullopt, project);
             app.mainWindow().showActivity(session);
         },
         [&](MainWindow &w) -> QWidget * { return w.findChild<ActivitySheet *>(); }},
    };
    for (const Open &c : cases) {
        SCOPED_TRACE(c.name);
        int quits = 0;
        KavritApp app;
        MainWindow &window = app.mainWindow();
        window.show();
        app.appDelegate().setQuitForTesting([&] { ++quits; });
        const Project project = app.store().addProject(repo.path());
        app.store().setSelectedProjectID(project.id);
        c.open(app, project);
        EXPECT_TRUE(test::waitUntil([&] { return c.shown(window) != nullptr; }));
        app.appDelegate().quitWithoutAsking();
        EXPECT_TRUE(test::waitUntil([&] { return quits == 1; }));
    }
    QSettings().clear();
}
