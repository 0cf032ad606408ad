// The road a new user walks, on the real main window under the X server: a fresh profile,
// the agent CLIs only on the PATH the program was started with (an npm project's
// node_modules/.bin, and a folder a .bashrc put there). It is walked twice: with fake CLIs
// replaying recorded lines, and with the real CLIs offline, as a user without network sees them.

#include "app/base/L10n.h"
#include "app/base/SessionText.h"
#include "app/base/Shortcuts.h"
#include "app/browser/BrowserWebStore.h"
#include "app/browserview/BrowserSurfaceView.h"
#include "app/chatsurfaceview/ChatSurfaceView.h"
#include "app/composer/ComposerBar.h"
#include "app/composer/ComposerParts.h"
#include "app/kit/KitBlocks.h"
#include "app/launcher/LauncherSheet.h"
#include "app/rail/SidebarRail.h"
#include "app/servers/ServerMonitor.h"
#include "app/serversview/ServersStrip.h"
#include "app/sessions/SessionController.h"
#include "app/sessions/SessionTerminalView.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/CommandMenus.h"
#include "app/shell/KavritApp.h"
#include "app/store/AppStore.h"
#include "app/workspace/MainWindow.h"
#include "app/workspace/WindowChrome.h"
#include "tests/support/FakeAgent.h"
#include "tests/support/GlDriverLeak.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"
#include "tests/app/realcli/RealCliSupport.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <QProcess>
#include <QScreen>

#include <iostream>

#include <gtest/gtest.h>

#include <functional>

extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n"
           "leak:libQt6WebEngineCore.so\n"
           "leak:libfontconfig.so\n"
           "leak:libudev.so\n"
           "leak:_dri.so\n"
           "leak:libGLX_mesa.so\n";
}

namespace kavrit::test {
namespace {

bool writeScript(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!writeFile(path, text))
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A menu command, through its action as the menu bar runs it.
void trigger(KavritApp &app, const char *name)
{
    QAction *action = app.commandMenus()->action(QString::fromLatin1(name));
    ASSERT_NE(action, nullptr) << name;
    action->trigger();
}

// A command by its key, pressed where the window's focus is, as a user would. The X focus is
// shared with the window tests beside this one, so the window is made Qt's active one first.
void press(QWidget &window, const char *name)
{
    const QList<QKeySequence> keys = Shortcuts::keys(QString::fromLatin1(name));
    ASSERT_FALSE(keys.isEmpty()) << name;
    const QKeyCombination c = keys.front()[0];
    QApplication::setActiveWindow(&window);
    QWidget *target = window.focusWidget() ? window.focusWidget() : &window;
    QTest::keyClick(target, c.key(), c.keyboardModifiers());
}

template <typename T>
T *shown(QWidget &root, const std::function<bool(T *)> &also = {})
{
    for (T *candidate : root.findChildren<T *>())
        if (candidate->isVisible() && (!also || also(candidate)))
            return candidate;
    return nullptr;
}

QStringList dialogTexts()
{
    QStringList texts;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isVisible())
            for (QLabel *label : dialog->findChildren<QLabel *>())
                texts << label->text();
    return texts;
}

// What differs between the two walks: where the CLIs come from and what they answer.
struct Walk {
    const char *name;
    bool real;
};

class Road : public ::testing::TestWithParam<Walk> {
protected:
    void SetUp() override
    {
        QSettings().clear();
        // The road starts past the tour, which a first start opens by itself.
        QSettings().setValue(QStringLiteral("welcomeTourSeen"), 31);
        project = env.path(QStringLiteral("shop"));
        ASSERT_TRUE(QDir().mkpath(project));
        savedPath = qgetenv("PATH");
        // Signed in, as far as the CLIs' own files say: the launcher offers them.
        ASSERT_TRUE(writeFile(env.home() + QStringLiteral("/.claude/.credentials.json"), "{}"));
        ASSERT_TRUE(writeFile(env.home() + QStringLiteral("/.codex/auth.json"), "{}"));
        QFile page(env.path(QStringLiteral("page.html")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<html><head><title>Road page</title></head><body>local</body></html>");
        if (GetParam().real)
            useRealClis();
        else
            useRecordedClis();
    }

    // The pinned CLIs' node_modules/.bin is on the PATH the tests start with. The program
    // starts with no key or sign-in of the developer's, and every request the CLIs make goes
    // to a closed port on this machine.
    void useRealClis()
    {
        KAVRIT_REQUIRE_AGENT_CLI("claude");
        KAVRIT_REQUIRE_AGENT_CLI("codex");
        const QStringList wanted = offline.environment();
        QSet<QString> names;
        for (const QString &entry : wanted)
            names.insert(entry.left(entry.indexOf(u'=')));
        for (const QString &name : QProcessEnvironment::systemEnvironment().keys())
            if (!names.contains(name))
                qunsetenv(name.toLocal8Bit().constData());
        for (const QString &entry : wanted) {
            const qsizetype eq = entry.indexOf(u'=');
            qputenv(entry.left(eq).toUtf8(), entry.mid(eq + 1).toUtf8());
        }
        offline.codex(false);
    }

    void useRecordedClis()
    {
        // Claude from the project's npm install, on the PATH the program was started with.
        const QString fixtures = FakeAgent::fixture(QString());
        ASSERT_TRUE(writeScript(project + QStringLiteral("/node_modules/.bin/claude"),
                                QStringLiteral("#!/bin/sh\n"
                                               "case \"$*\" in *stream-json*) exec '%1/bin/chat-replay' '%1/protocol/road-claude.jsonl';; esac\n"
                                               "echo \"fake claude ready\"\nexec cat\n")
                                    .arg(fixtures)
                                    .toUtf8()));
        // Codex in a folder only .bashrc puts on PATH (the terminal the program came from read it).
        const QString tools = env.path(QStringLiteral("home/.tools/bin"));
        ASSERT_TRUE(writeScript(tools + QStringLiteral("/codex"),
                                QStringLiteral("#!/bin/sh\n[ \"$1\" = app-server ] || exit 2\n"
                                               "exec '%1/bin/chat-replay' '%1/protocol/codex-app-server.jsonl'\n")
                                    .arg(fixtures)
                                    .toUtf8()));
        ASSERT_TRUE(writeFile(env.home() + QStringLiteral("/.bashrc"),
                              "export PATH=\"$HOME/.tools/bin:$PATH\"\n"));
        qputenv("PATH", (project + QStringLiteral("/node_modules/.bin:") + tools + u':' + QString::fromLocal8Bit(savedPath))
                            .toLocal8Bit());
    }
    void TearDown() override { qputenv("PATH", savedPath); }

    TempHome env;
    OfflineUser offline;
    QString project;
    QByteArray savedPath;
};

TEST_P(Road, FromAFreshStartToAWorkingAgentAndBack)
{
    const bool real = GetParam().real;
    QUuid browserID;
    {
        KavritApp app;
        int quits = 0;
        app.appDelegate().setQuitForTesting([&] { ++quits; });
        MainWindow &window = app.mainWindow();
        window.resize(1400, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        AppStore &store = app.store();
        // With the tour seen, nothing opens by itself.
        EXPECT_FALSE(store.showWelcome());
        const Project shop = store.addProject(project);
        store.select(shop);

        // The launcher offers both CLIs found on the program's PATH.
        trigger(app, "action.newSession");
        ASSERT_TRUE(waitUntil([&] { return window.launcherSheet() != nullptr; }));
        LauncherState &launcher = window.launcherSheet()->state();
        const auto offers = [&](SessionKind kind) {
            const auto kinds = launcher.offeredKinds();
            return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
        };
        EXPECT_TRUE(waitUntil([&] { return offers(SessionKind::claude) && offers(SessionKind::codex); }, 30000));

        // A Claude terminal session starts the CLI.
        launcher.chooseKind(SessionKind::claude);
        launcher.launch();
        SessionController *terminal = store.selectedSession();
        ASSERT_NE(terminal, nullptr);
        const QString started = real ? QStringLiteral("Claude Code") : QStringLiteral("fake claude ready");
        EXPECT_TRUE(waitUntil([&] { return terminal->screenLines(40).join(u'\n').contains(started); }, 60000))
            << terminal->screenLines(40).join(u'\n').toStdString();

        // A chat in a new pane: every key typed while its session starts arrives.
        store.showSurfaceInPane(SurfaceKind::chat, QStringLiteral("Chat"), std::nullopt, shop.id);
        ChatSurfaceView *chat = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (chat = shown<ChatSurfaceView>(window)) != nullptr; }));
        for (const ChatModelGroup &group : chat->modelGroups())
            if (group.id == QStringLiteral("claude") && !group.choices.empty())
                chat->selectModel(group.choices.front());
        ASSERT_EQ(chat->activeKind(), SessionKind::claude);
        ASSERT_NE(chat->composerBar(), nullptr);
        ComposerEditor *editor = chat->composerBar()->editor();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        editor->setFocus();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == editor; }));
        // Each key goes wherever the focus is now: the first one starts the session.
        for (const QChar ch : QStringLiteral("hello world")) {
            QWidget *focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            QTest::keyClick(focused, ch.toLatin1());
        }
        ASSERT_NE(chat->session(), nullptr);
        EXPECT_EQ(chat->composerBar()->editor()->toPlainText(), QStringLiteral("hello world"));
        EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget *>(chat->composerBar()->editor()));

        // The prompt fails: the CLI's own words show in the thread with a working Retry.
        SessionController *claude = chat->session();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] { return chat->failureBox()->isVisible(); }, 60000));
        EXPECT_TRUE(claude->failureText().contains(QStringLiteral("Not logged in"))) << claude->failureText().toStdString();
        EXPECT_EQ(claude->status().value, SessionStatus::Case::failed);

        // The rail and the quit sheet say it failed, never "Finished" or "Ready".
        EXPECT_TRUE(waitUntil([&] {
            return shown<RailPaneRow>(window, [](RailPaneRow *r) { return r->statusWord() == L("sidebar.paneStatus.failed"); });
        }));
        trigger(app, "action.quit");
        ASSERT_TRUE(waitUntil([&] { return !dialogTexts().isEmpty(); }));
        const QString sheet = dialogTexts().join(u'\n');
        EXPECT_TRUE(sheet.contains(QStringLiteral("Not logged in"))) << sheet.toStdString();
        for (const QString &line : dialogTexts()) {
            if (line.contains(QStringLiteral("Not logged in"))) {
                EXPECT_FALSE(line.contains(L("status.done")) || line.contains(L("status.ready"))) << line.toStdString();
            }
        }
        store.answerQuitConfirmation(false);
        ASSERT_TRUE(waitUntil([&] { return dialogTexts().isEmpty(); }));

        // Retry sends the prompt again: the fake answers it, the real CLI fails it again.
        QTest::mouseClick(chat->failureRetry(), Qt::LeftButton);
        if (real) {
            ASSERT_TRUE(waitUntil([&] { return claude->status().value != SessionStatus::Case::failed; }, 10000));
            EXPECT_TRUE(waitUntil([&] { return claude->status().value == SessionStatus::Case::failed; }, 60000));
            EXPECT_TRUE(chat->failureBox()->isVisible());
            EXPECT_TRUE(claude->failureText().contains(QStringLiteral("Not logged in"))) << claude->failureText().toStdString();
        } else {
            EXPECT_TRUE(waitUntil([&] { return claude->status().value == SessionStatus::Case::idle; }));
            EXPECT_FALSE(chat->failureBox()->isVisible());
        }

        // A Codex chat starts from its picker too, opened by its key.
        press(window, "action.chat");
        ChatSurfaceView *codexChat = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (codexChat = shown<ChatSurfaceView>(window, [&](ChatSurfaceView *v) { return v != chat; })) != nullptr; }));
        for (const ChatModelGroup &group : codexChat->modelGroups())
            if (group.id == QStringLiteral("codex") && !group.choices.empty())
                codexChat->selectModel(group.choices.front());
        ASSERT_EQ(codexChat->activeKind(), SessionKind::codex);
        codexChat->send(QStringLiteral("Say hi"));
        ASSERT_NE(codexChat->session(), nullptr);
        // The real Codex has no key for its provider and says so in its own words.
        const SessionStatus::Case settled = real ? SessionStatus::Case::failed : SessionStatus::Case::idle;
        EXPECT_TRUE(waitUntil([&] { return codexChat->session()->status().value == settled; }, 60000))
            << statusLabel(codexChat->session()->status(), codexChat->session()->failureText()).toStdString();
        if (real) {
            EXPECT_TRUE(codexChat->failureBox()->isVisible());
            EXPECT_TRUE(codexChat->session()->failureText().contains(QStringLiteral("OPENAI_API_KEY")))
                << codexChat->session()->failureText().toStdString();
        }

        // A browser tab, opened by its key, loads a local page.
        press(window, "action.browser");
        BrowserSurfaceView *browser = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (browser = shown<BrowserSurfaceView>(window)) != nullptr; }));
        browserID = browser->surfaceID();
        browser->openAddress(QUrl::fromLocalFile(env.path(QStringLiteral("page.html"))).toString());
        EXPECT_TRUE(waitUntil([&] {
            BrowserWebView *web = app.webStore().view(browserID);
            return web && web->title() == QStringLiteral("Road page");
        }, 30000));

        // Quit: confirmed, the sessions drain and the state is written.
        trigger(app, "action.quit");
        ASSERT_TRUE(waitUntil([&] { return store.confirmingQuit(); }));
        store.answerQuitConfirmation(true);
        ASSERT_TRUE(waitUntil([&] { return quits == 1; }));
    }

    // The next start restores the project, the chats and the browser tab.
    KavritApp again;
    MainWindow &window = again.mainWindow();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    AppStore &store = again.store();
    ASSERT_EQ(store.projects().size(), 1);
    const Project shop = store.projects().front();
    int chats = 0;
    bool browser = false;
    for (const SurfaceMeta &meta : store.surfaces(shop.id)) {
        chats += meta.kind == SurfaceKind::chat;
        browser |= meta.id == browserID;
    }
    EXPECT_EQ(chats, 2);
    EXPECT_TRUE(browser);
}

// What the screen shows, native windows (the web page) included, for a look.
void snap(QWidget &window, const QString &name)
{
    QApplication::processEvents();
    QScreen *screen = window.screen();
    const QRect frame = window.geometry();
    screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(screenshotPath(name));
}

TEST_P(Road, WindowPagesAndOverlays)
{
    KavritApp app;
    app.appDelegate().setQuitForTesting([] {});
    MainWindow &window = app.mainWindow();
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    AppStore &store = app.store();
    const Project shop = store.addProject(project);
    store.select(shop);
    QProcess server;
    server.setWorkingDirectory(project);
    server.start(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("8765")});
    ASSERT_TRUE(server.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { app.serverMonitor().refresh(); return window.serversStrip() && window.serversStrip()->isVisible(); }, 20000));
    QTest::qWait(500);
    snap(window, QStringLiteral("road-strip.png"));
    std::cerr << "strip height " << window.serversStrip()->height() << "\n";
    SidebarRail::toggleOverlay(store, OverlayPage::servers);
    QTest::qWait(300);
    SidebarRail::toggleOverlay(store, OverlayPage::mcp);
    QTest::qWait(500);
    snap(window, QStringLiteral("road-mcp.png"));
    SidebarRail::toggleOverlay(store, OverlayPage::history);
    QTest::qWait(300);
    SidebarRail::toggleOverlay(store, OverlayPage::mcp);
    QTest::qWait(500);
    snap(window, QStringLiteral("road-mcp2.png"));
    store.hideOverlays();
    press(window, "action.browser");
    BrowserSurfaceView *browser = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (browser = shown<BrowserSurfaceView>(window)) != nullptr; }));
    const QUuid browserID = browser->surfaceID();
    browser->openAddress(QUrl::fromLocalFile(env.path(QStringLiteral("page.html"))).toString());
    ASSERT_TRUE(waitUntil([&] {
        BrowserWebView *web = app.webStore().view(browserID);
        return web && web->title() == QStringLiteral("Road page");
    }, 30000));
    QTest::qWait(500);
    // Each overlay over the browser pane shows in front of the page and closes with Escape.
    const auto escape = [&] {
        QApplication::setActiveWindow(QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &window);
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClick(target, Qt::Key_Escape);
    };
    store.setShowWelcome(true);
    ASSERT_TRUE(waitUntil([&] { return window.tourOverlay() && window.tourOverlay()->isVisible(); }));
    EXPECT_TRUE(browser->isCovered());
    QTest::qWait(400);
    snap(window, QStringLiteral("road-tour.png"));
    escape();
    EXPECT_TRUE(waitUntil([&] { return !store.showWelcome(); }));
    EXPECT_TRUE(waitUntil([&] { return !browser->isCovered(); }));
    store.setShowPalette(true);
    ASSERT_TRUE(waitUntil([&] { return window.paletteOverlay() && window.paletteOverlay()->isVisible(); }));
    EXPECT_TRUE(browser->isCovered());
    snap(window, QStringLiteral("road-palette.png"));
    escape();
    EXPECT_TRUE(waitUntil([&] { return !store.showPalette(); }));
    store.setShowLauncher(true);
    ASSERT_TRUE(waitUntil([&] { return window.launcherSheet() && window.launcherSheet()->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return browser->isCovered(); }));
    QWidget *backdrop = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (backdrop = window.findChild<QWidget *>(QStringLiteral("sheetBackdrop"))) && backdrop->isVisible(); }));
    QTest::qWait(300);
    snap(window, QStringLiteral("road-launcher.png"));
    escape();
    EXPECT_TRUE(waitUntil([&] { return !store.showLauncher(); }));
    EXPECT_TRUE(waitUntil([&] { return !browser->isCovered(); }));
    server.terminate();
    server.waitForFinished();
}

INSTANTIATE_TEST_SUITE_P(Clis, Road, ::testing::Values(Walk{"RecordedClis", false}, Walk{"RealClis", true}),
                         [](const ::testing::TestParamInfo<Walk> &info) { return std::string(info.param.name); });

} // namespace
} // namespace kavrit::test

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    kavrit::test::TempHome home;
    QApplication::setOrganizationName(QStringLiteral("Kavrit"));
    QApplication::setApplicationName(QStringLiteral("Kavrit"));
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    kavrit::test::keepGlDriverNamedForLeakCheck();
    return result;
}
