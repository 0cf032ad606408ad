// The road a new user walks, on the real main window under the X server: a fresh profile,
// the agent CLIs only on the PATH the program was started with (an npm project's
// node_modules/.bin, and a folder a .bashrc put there). It is walked twice: with fake CLIs
// replaying recorded lines, and with the real CLIs signed in, their model's API a stand-in on
// this machine that refuses every prompt as for an account whose credit is used up.

#include "app/base/L10n.h"
#include "app/base/LoginEnv.h"
#include "app/base/SessionText.h"
#include "app/base/Shortcuts.h"
#include "app/services/browser/BrowserEngineView.h"
#include "app/services/browser/BrowserWebStore.h"
#include "app/views/browser/BrowserSurfaceView.h"
#include "app/views/changes/PanelChangesTab.h"
#include "app/views/chat/ChatSurfaceView.h"
#include "app/views/chat/thread/ChatThreadView.h"
#include "app/views/chat/composer/ComposerBar.h"
#include "app/views/chat/composer/ComposerParts.h"
#include "app/views/confirmations/CommandPalette.h"
#include "app/views/confirmations/ConfirmSheets.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/kit/ShellKit.h"
#include "app/views/agents/LauncherSheet.h"
#include "app/views/window/panes/WorkspaceSurfaceView.h"
#include "app/views/window/rail/SidebarRail.h"
#include "app/services/servers/ServerMonitor.h"
#include "app/views/servers/ServersStrip.h"
#include "app/services/sessions/SessionController.h"
#include "app/services/sessions/SessionTerminalView.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/CommandMenus.h"
#include "app/shell/KavritApp.h"
#include "app/store/AppStore.h"
#include "app/views/window/tabs/SurfaceTabBar.h"
#include "app/views/window/MainWindow.h"
#include "app/views/window/WindowChrome.h"
#include "core/sessions/TranscriptBinding.h"
#include "tests/support/FailureRecap.h"
#include "tests/support/FakeAgent.h"
#include "tests/support/GitRepo.h"
#include "tests/support/GlDriverLeak.h"
#include "tests/support/LayoutCheck.h"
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
#include <QTcpServer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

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

// The program's window at the road's size, shown, its quits counted.
MainWindow &shownWindow(KavritApp &app, int &quits)
{
    app.appDelegate().setQuitForTesting([&quits] { ++quits; });
    MainWindow &window = app.mainWindow();
    window.resize(1400, 900);
    window.show();
    return window;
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
        // Each walk's login shell has its own home and PATH.
        LoginEnv::resetForTesting();
        // The road starts past the tour, which a first start opens by itself.
        QSettings().setValue(QStringLiteral("welcomeTourSeen"), 31);
        project = env.path(QStringLiteral("shop"));
        ASSERT_TRUE(QDir().mkpath(project));
        savedPath = qgetenv("PATH");
        // Signed in, in the CLIs' own files: the launcher offers them.
        ASSERT_TRUE(writeFile(env.home() + QStringLiteral("/.claude/.credentials.json"),
                              R"({"claudeAiOauth":{"accessToken":"road-token","scopes":["user:inference"]}})"));
        ASSERT_TRUE(writeFile(env.home() + QStringLiteral("/.codex/auth.json"), R"({"auth_mode":"apikey","OPENAI_API_KEY":"sk-road"})"));
        QFile page(env.path(QStringLiteral("page.html")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<html><head><title>Road page</title></head><body>local</body></html>");
        if (GetParam().real)
            useRealClis();
        else
            useRecordedClis();
    }

    // The pinned CLIs' node_modules/.bin is on the PATH the tests start with. The program
    // starts with no key or sign-in of the developer's; the CLIs' model requests go to the
    // stand-in, every other request to a closed port on this machine.
    void useRealClis()
    {
        KAVRIT_REQUIRE_AGENT_CLI("claude");
        KAVRIT_REQUIRE_AGENT_CLI("codex");
        model.emplace(env.path(QStringLiteral("model")), QStringList{QStringLiteral("--no-credit")});
        ASSERT_TRUE(model->listening());
        offline.codexLoggedIn(model->url());
        const QStringList wanted = offline.environment(model->url());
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
    }

    void useRecordedClis()
    {
        // Claude from the project's npm install, on the PATH the program was started with.
        const QString fixtures = FakeAgent::fixture(QString());
        ASSERT_TRUE(writeScript(project + QStringLiteral("/node_modules/.bin/claude"),
                                QStringLiteral("#!/bin/sh\n"
                                               "case \"$*\" in *stream-json*) exec '%1/bin/claude-transcript' '%1/protocol/road-claude.jsonl' \"$@\";; esac\n"
                                               "echo \"fake claude ready\"\nexec cat\n")
                                    .arg(fixtures)
                                    .toUtf8()));
        // Codex in a folder only .bashrc puts on PATH (the terminal the program came from read it).
        const QString tools = env.path(QStringLiteral("home/.tools/bin"));
        ASSERT_TRUE(writeScript(tools + QStringLiteral("/codex"),
                                QStringLiteral("#!/bin/sh\n"
                                               "exec '%1/bin/codex-rollout' '%1/protocol/codex-app-server.jsonl' \"$@\"\n")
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
    std::optional<LocalModel> model;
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
        MainWindow &window = shownWindow(app, quits);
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
        const QString refusal = real ? QStringLiteral("Credit balance is too low") : QStringLiteral("Not logged in");
        SessionController *claude = chat->session();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] { return chat->failureBox()->isVisible(); }, 60000));
        EXPECT_TRUE(claude->failureText().contains(refusal)) << claude->failureText().toStdString();
        EXPECT_EQ(claude->status().value, SessionStatus::Case::failed);

        // The rail and the quit sheet say it failed, never "Finished" or "Ready".
        EXPECT_TRUE(waitUntil([&] {
            return shown<RailPaneRow>(window, [](RailPaneRow *r) { return r->statusWord() == L("sidebar.paneStatus.failed"); });
        }));
        trigger(app, "action.quit");
        ASSERT_TRUE(waitUntil([&] { return !dialogTexts().isEmpty(); }));
        const QString sheet = dialogTexts().join(u'\n');
        EXPECT_TRUE(sheet.contains(refusal)) << sheet.toStdString();
        for (const QString &line : dialogTexts()) {
            if (line.contains(refusal)) {
                EXPECT_FALSE(line.contains(L("status.done")) || line.contains(L("status.ready"))) << line.toStdString();
            }
        }
        store.answerQuitConfirmation(false);
        ASSERT_TRUE(waitUntil([&] { return dialogTexts().isEmpty(); }));

        // Retry sends the prompt again: the fake answers it; the real CLI asks the model again
        // (the failed prompt and the new one in one message) and is refused again.
        const auto asked = [&] { return model->prompts().filter(QStringLiteral("hello world")).size(); };
        if (real) {
            EXPECT_EQ(asked(), 1);
        }
        QTest::mouseClick(chat->failureRetry(), Qt::LeftButton);
        if (real) {
            ASSERT_TRUE(waitUntil([&] { return claude->status().value != SessionStatus::Case::failed; }, 10000));
            EXPECT_TRUE(waitUntil([&] { return asked() >= 2; }, 60000)) << model->prompts().join(u'|').toStdString();
            EXPECT_TRUE(waitUntil([&] { return claude->status().value == SessionStatus::Case::failed; }, 60000));
            EXPECT_TRUE(chat->failureBox()->isVisible());
            EXPECT_TRUE(claude->failureText().contains(refusal)) << claude->failureText().toStdString();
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
        // The real Codex is refused too, and says so in its own words.
        const SessionStatus::Case settled = real ? SessionStatus::Case::failed : SessionStatus::Case::idle;
        EXPECT_TRUE(waitUntil([&] { return codexChat->session()->status().value == settled; }, 60000))
            << statusLabel(codexChat->session()->status(), codexChat->session()->failureText()).toStdString();
        if (real) {
            EXPECT_TRUE(codexChat->failureBox()->isVisible());
            EXPECT_TRUE(codexChat->session()->failureText().contains(QStringLiteral("Quota exceeded")))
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
QImage onScreen(QWidget &window, const QRect &area)
{
    const QPoint at = window.mapToGlobal(area.topLeft());
    return window.screen()->grabWindow(0, at.x(), at.y(), area.width(), area.height()).toImage();
}

void snap(QWidget &window, const QString &name)
{
    QApplication::processEvents();
    onScreen(window, window.rect()).save(screenshotPath(name));
}

// The share of pixels that differ clearly between two pictures of one size.
double differingShare(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            differing += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col]))
                             + std::abs(qBlue(p[col]) - qBlue(q[col]))
                         > 60;
    }
    return double(differing) / (double(x.width()) * x.height());
}

// A dev server in the project: the strip above the tabs takes one row, not the window.
void devServerLeavesRoom(KavritApp &app, MainWindow &window, const QString &folder, QProcess &server)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(probe.serverPort());
    probe.close();
    server.setWorkingDirectory(folder);
    server.start(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("http.server"), port,
                                             QStringLiteral("--bind"), QStringLiteral("127.0.0.1")});
    ASSERT_TRUE(server.waitForStarted());
    ServersStrip *strip = window.serversStrip();
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        if (!app.serverMonitor().isScanning())
            app.serverMonitor().refresh();
        return strip->isVisible() && !strip->chips().isEmpty();
    }, 30000));
    EXPECT_LE(strip->height(), 40);
    // The tabs start right under it.
    auto *tabs = window.findChild<SurfaceTabBar *>();
    if (tabs && tabs->isVisible()) {
        EXPECT_LE(tabs->mapTo(&window, QPoint(0, 0)).y(), strip->mapTo(&window, QPoint(0, strip->height())).y() + 8);
    }
    snap(window, QStringLiteral("road-servers-strip.png"));
}

// Every page of the rail covers the one before: what the screen shows is what the page
// draws now, never the last page's rows through it.
void pagesCoverEachOther(AppStore &store, MainWindow &window)
{
    const OverlayPage pages[] = {OverlayPage::servers, OverlayPage::mcp,      OverlayPage::history,
                                 OverlayPage::cost,    OverlayPage::servers,  OverlayPage::config,
                                 OverlayPage::mcp,     OverlayPage::settings, OverlayPage::quota};
    for (OverlayPage page : pages) {
        SidebarRail::toggleOverlay(store, page);
        ASSERT_TRUE(store.isShown(page));
        QWidget *centre = window.findChild<QWidget *>(QStringLiteral("centreColumn"));
        ASSERT_NE(centre, nullptr);
        const QRect area(centre->mapTo(&window, QPoint(0, 0)), centre->size());
        double share = 1.0;
        // A page may still fill in (the settings' tool probes) late on a loaded machine.
        EXPECT_TRUE(waitUntil([&] {
            share = differingShare(onScreen(window, area), window.grab(area).toImage());
            return share < 0.02;
        })) << int(page) << ": " << share * 100 << " % of the page differs from what it draws";
    }
    snap(window, QStringLiteral("road-page-quota.png"));
    store.hideOverlays();
}

// The tour, the palette and a sheet over the browser pane stand in front of the page and
// close with Escape.
void overlaysOverTheBrowser(AppStore &store, MainWindow &window, BrowserSurfaceView &browser, BrowserWebView *web)
{
    const auto escape = [&] {
        QWidget *modal = QApplication::activeModalWidget();
        QApplication::setActiveWindow(modal ? modal : &window);
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClick(target, Qt::Key_Escape);
    };
    auto *engine = qobject_cast<BrowserEngineView *>(web);
    ASSERT_TRUE(engine && engine->widget());
    // The area the page and its still share.
    const auto pageArea = [&]() -> QSize {
        auto *label = browser.findChild<QLabel *>(QStringLiteral("pageStill"));
        return label ? label->parentWidget()->size() : QSize();
    };
    // Where an image of the page is not the white page: its middle and its lower corners.
    const auto darkPixel = [](const QImage &image) -> std::string {
        if (image.isNull())
            return "no image";
        for (const QPoint at : {QPoint(image.width() / 2, image.height() / 2), QPoint(4, image.height() - 4),
                                QPoint(image.width() - 4, image.height() - 4)})
            if (qGray(image.pixel(at)) < 240)
                return QStringLiteral("a pixel of gray %1 at %2,%3 of %4x%5")
                    .arg(qGray(image.pixel(at))).arg(at.x()).arg(at.y()).arg(image.width()).arg(image.height())
                    .toStdString();
        return {};
    };
    // The still stands for the page over the whole pane, with nothing of a layer in it (the
    // page is white; the tour's card is dark), and the page comes back at the pane's size.
    // What is wrong with the still, if anything.
    const auto stillFault = [&]() -> std::string {
        const QImage still = browser.coverStill().toImage();
        auto *label = browser.findChild<QLabel *>(QStringLiteral("pageStill"));
        if (still.isNull() || !label)
            return "no still";
        if (label->size() != pageArea())
            return QStringLiteral("still %1x%2 in a pane of %3x%4")
                .arg(label->width()).arg(label->height()).arg(pageArea().width()).arg(pageArea().height())
                .toStdString();
        return darkPixel(still);
    };
    const auto pageFillsThePane = [&] { return engine->widget()->window()->size() == pageArea(); };
    // A page that has loaded may not have drawn its first frame at the pane's size yet on a
    // loaded machine (it was laid out at the parking size, shorter than this pane), and a still
    // taken before shows the ground under the rest: wait for the white page over the whole pane.
    std::string pageFault;
    ASSERT_TRUE(waitUntil([&] { return (pageFault = darkPixel(engine->widget()->grab().toImage())).empty(); }, 30000))
        << pageFault;
    store.setShowWelcome(true);
    ASSERT_TRUE(waitUntil([&] { return window.tourOverlay() && window.tourOverlay()->isVisible(); }));
    EXPECT_TRUE(browser.isCovered());
    EXPECT_EQ(stillFault(), "");
    snap(window, QStringLiteral("road-tour-over-browser.png"));
    escape();
    EXPECT_TRUE(waitUntil([&] { return !store.showWelcome(); }));
    EXPECT_TRUE(waitUntil([&] { return !browser.isCovered(); }));
    EXPECT_TRUE(pageFillsThePane());

    // While the tour still fades out over the page.
    store.setShowPalette(true);
    ASSERT_TRUE(waitUntil([&] { return window.paletteOverlay() && window.paletteOverlay()->isVisible(); }));
    EXPECT_TRUE(browser.isCovered());
    EXPECT_EQ(stillFault(), "");
    escape();
    EXPECT_TRUE(waitUntil([&] { return !store.showPalette(); }));
    EXPECT_TRUE(waitUntil([&] {
        const auto *fading = window.findChild<QWidget *>(QStringLiteral("tourOverlay"));
        return !fading || !fading->isVisible();
    }));

    store.setShowLauncher(true);
    ASSERT_TRUE(waitUntil([&] { return window.launcherSheet() && window.launcherSheet()->isVisible(); }));
    QWidget *backdrop = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        backdrop = window.findChild<QWidget *>(QStringLiteral("sheetBackdrop"));
        return backdrop && backdrop->isVisible() && browser.isCovered();
    }));
    EXPECT_EQ(stillFault(), "");
    snap(window, QStringLiteral("road-sheet-over-browser.png"));
    escape();
    EXPECT_TRUE(waitUntil([&] { return !store.showLauncher(); }));
    EXPECT_TRUE(waitUntil([&] { return !browser.isCovered() && !window.findChild<QWidget *>(QStringLiteral("sheetBackdrop")); }));
    EXPECT_TRUE(pageFillsThePane());
}

// A plain folder says it is no repository; a Claude session in a folder named outside ASCII
// makes no folder of its own in the CLI's: any there has the name the CLI gives it.
void plainAndNonAsciiProjects(KavritApp &app, MainWindow &window, const QString &root)
{
    AppStore &store = app.store();
    const QString plain = root + QStringLiteral("/notes");
    const QString named = root + QStringLiteral("/my-proj-ünïcødé");
    ASSERT_TRUE(QDir().mkpath(plain));
    ASSERT_TRUE(QDir().mkpath(named));
    const Project notes = store.addProject(plain);
    store.select(notes);
    store.setPanelTab(ShellPanelTab::changes);
    PanelChangesTab *changes = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        changes = shown<PanelChangesTab>(window);
        return changes && changes->isNotRepository();
    }, 10000));
    snap(window, QStringLiteral("road-plain-folder.png"));

    const Project unicode = store.addProject(named);
    store.select(unicode);
    store.setShowLauncher(true);
    ASSERT_TRUE(waitUntil([&] { return window.launcherSheet() != nullptr; }));
    LauncherState &launcher = window.launcherSheet()->state();
    ASSERT_TRUE(waitUntil([&] {
        const auto kinds = launcher.offeredKinds();
        return std::find(kinds.begin(), kinds.end(), SessionKind::claude) != kinds.end();
    }, 30000));
    launcher.chooseKind(SessionKind::claude);
    launcher.launch();
    SessionController *claude = store.selectedSession();
    ASSERT_NE(claude, nullptr);
    EXPECT_EQ(claude->projectPath(), named);
    ASSERT_TRUE(waitUntil([&] { return !claude->screenLines(40).join(QString()).trimmed().isEmpty(); }, 60000));
    const QString folders = QDir::homePath() + QStringLiteral("/.claude/projects");
    const QString derived = QFileInfo(sessions::TranscriptLocations::claudeProjectDirectory(QDir::homePath() + QStringLiteral("/.claude"), named)).fileName();
    for (const QString &name : QDir(folders).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        EXPECT_EQ(name, derived) << "a folder the CLI would not name so";
    EXPECT_FALSE(QFileInfo::exists(folders + QStringLiteral("/-") + named.mid(1).replace(u'/', u'-')));
    claude->terminate();
}

// Every page of the rail and the palette, at two window sizes and in English and German:
// no text cut by its box or a container, none over another.
void pagesLayOutInBothLanguages(AppStore &store, MainWindow &window)
{
    const OverlayPage pages[] = {OverlayPage::servers, OverlayPage::mcp,      OverlayPage::history,
                                 OverlayPage::cost,    OverlayPage::config,   OverlayPage::settings,
                                 OverlayPage::quota,   OverlayPage::discover, OverlayPage::shipped};
    const QString before = L10n::shared().preference();
    for (const char *language : {"en", "de"}) {
        L10n::shared().setPreference(QString::fromLatin1(language));
        for (const QSize size : {QSize(1280, 800), QSize(900, 700)}) {
            window.resize(size);
            for (OverlayPage page : pages) {
                SidebarRail::toggleOverlay(store, page);
                QWidget *centre = window.findChild<QWidget *>(QStringLiteral("centreColumn"));
                ASSERT_NE(centre, nullptr);
                // Opened again before the loop deleted the last one, it is a new page in front.
                if (page == OverlayPage::settings) {
                    EXPECT_TRUE(window.settingsPage() && window.centre()->currentWidget() == window.settingsPage());
                }
                // A page lays itself out over a few turns of the event loop.
                QStringList faults;
                EXPECT_TRUE(waitUntil([&] {
                    faults = LayoutCheck(centre).faults();
                    return faults.isEmpty();
                })) << language << " " << size.width() << "x" << size.height() << " page "
                                                      << int(page) << ":\n"
                                                      << faults.join(u'\n').toStdString();
            }
            store.hideOverlays();
            // The layers over the window: the palette and the tour.
            for (const bool tour : {false, true}) {
                tour ? store.setShowWelcome(true) : store.setShowPalette(true);
                QWidget *layer = nullptr;
                ASSERT_TRUE(waitUntil([&] {
                    layer = tour ? window.tourOverlay() : window.paletteOverlay();
                    return layer && layer->isVisible();
                }));
                QStringList faults;
                EXPECT_TRUE(waitUntil([&] {
                    faults = LayoutCheck(layer).faults();
                    return faults.isEmpty();
                })) << language << " " << size.width() << "x" << size.height() << (tour ? " tour" : " palette") << ":\n"
                    << faults.join(u'\n').toStdString();
                tour ? store.setShowWelcome(false) : store.setShowPalette(false);
            }
        }
    }
    L10n::shared().setPreference(before);
    window.resize(1280, 800);
}

TEST_P(Road, AWindowThatLeavesRoomAndOverlaysThatLetGo)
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
    devServerLeavesRoom(app, window, project, server);
    pagesCoverEachOther(store, window);

    press(window, "action.browser");
    BrowserSurfaceView *browser = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (browser = shown<BrowserSurfaceView>(window)) != nullptr; }));
    const QUuid browserID = browser->surfaceID();
    browser->openAddress(QUrl::fromLocalFile(env.path(QStringLiteral("page.html"))).toString());
    ASSERT_TRUE(waitUntil([&] {
        BrowserWebView *web = app.webStore().view(browserID);
        return web && web->title() == QStringLiteral("Road page");
    }, 30000));
    overlaysOverTheBrowser(store, window, *browser, app.webStore().view(browserID));

    plainAndNonAsciiProjects(app, window, env.path(QStringLiteral("more")));
    pagesLayOutInBothLanguages(store, window);
    server.terminate();
    server.waitForFinished();
}

// ---- sessions across restarts --------------------------------------------------------------

// A chat tab of the kind, opened by its command, with one prompt sent; it waits until the turn
// settled (answered, or failed offline).
QUuid chatWithOneTurn(KavritApp &app, const Project &project, SessionKind kind, const QString &prompt)
{
    AppStore &store = app.store();
    MainWindow &window = app.mainWindow();
    trigger(app, "action.chat");
    const auto active = store.activeSurface(project.id);
    EXPECT_TRUE(active && active->kind == SurfaceKind::chat);
    if (!active)
        return {};
    ChatSurfaceView *chat = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        return (chat = shown<ChatSurfaceView>(window, [&](ChatSurfaceView *v) { return v->surfaceID() == active->id; }));
    }));
    if (!chat)
        return {};
    const QString group = SessionKinds::toRaw(kind);
    for (const ChatModelGroup &g : chat->modelGroups())
        if (g.id == group && !g.choices.empty())
            chat->selectModel(g.choices.front());
    EXPECT_EQ(chat->activeKind(), kind);
    chat->send(prompt);
    SessionController *session = chat->session();
    EXPECT_NE(session, nullptr);
    if (!session)
        return {};
    EXPECT_TRUE(waitUntil([&] { return !session->isChatTurnBusy() && session->status().value != SessionStatus::Case::ready
                                       && session->status().value != SessionStatus::Case::working; }, 60000))
        << statusLabel(session->status(), session->failureText()).toStdString();
    // The CLI wrote the turn down.
    EXPECT_TRUE(waitUntil([&] {
        const auto path = session->transcriptPath();
        return path && readFile(*path).contains(prompt.toUtf8());
    }, 30000)) << group.toStdString();
    return active->id;
}

// Quits as SIGTERM does: no question, the sessions drain and the state is written.
void quitAsOnSigterm(KavritApp &app, int &quits)
{
    const int before = quits;
    app.appDelegate().quitWithoutAsking();
    ASSERT_TRUE(waitUntil([&] { return quits > before; }, 30000));
}

// The command lines that contain the text, of the processes started with this test's home.
QStringList processesWith(const QString &text, const QString &home)
{
    QStringList found;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = QStringLiteral("/proc/") + pid;
        if (!readFile(folder + QStringLiteral("/environ")).split('\0').contains("HOME=" + home.toUtf8()))
            continue;
        QByteArray line = readFile(folder + QStringLiteral("/cmdline"));
        line.replace('\0', ' ');
        if (line.contains(text.toUtf8()))
            found << QString::fromUtf8(line);
    }
    return found;
}

// Every live session of the project shows in some pane or chat tab, and the rail lists it.
void expectEverySessionListed(AppStore &store, MainWindow &window, const Project &project)
{
    QSet<QUuid> railed;
    for (RailPaneRow *row : window.findChildren<RailPaneRow *>())
        if (SessionController *s = row->session())
            railed.insert(s->id());
    for (RailSurfaceRow *row : window.findChildren<RailSurfaceRow *>())
        if (SessionController *s = store.chatSession(row->meta()))
            railed.insert(s->id());
    for (RailSessionRow *row : window.findChildren<RailSessionRow *>())
        if (row->session())
            railed.insert(row->session()->id());
    for (SessionController *s : store.sessions(project.id))
        EXPECT_TRUE(railed.contains(s->id()))
            << SessionKinds::toRaw(s->kind()).toStdString() << " " << s->command().value_or(QString()).toStdString();
}

TEST_P(Road, EverySurfaceComesBackInItsOwnTabAfterEachRestart)
{
    const bool real = GetParam().real;
    const QString calls = env.path(QStringLiteral("claude-calls.log"));
    ScopedEnv log("CLAUDE_CALLS_LOG", calls.toLocal8Bit());
    const QString claudePrompt = QStringLiteral("Say hi");
    const QString codexPrompt = QStringLiteral("Say hello");
    QUuid claudeTab;
    QUuid codexTab;
    QString claudeTranscript;
    const QString siteFolder = env.path(QStringLiteral("site"));
    QUuid shopID;
    QUuid siteID;
    ASSERT_TRUE(QDir().mkpath(siteFolder));
    int quits = 0;
    {
        KavritApp app;
        MainWindow &window = shownWindow(app, quits);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        AppStore &store = app.store();
        // A second project, open beside the first, with a shell of its own.
        const Project site = store.addProject(siteFolder);
        siteID = site.id;
        ASSERT_NE(store.startSession(SessionKind::shell, site, std::nullopt, QString()), nullptr);
        const Project shop = store.addProject(project);
        shopID = shop.id;
        store.select(shop);
        SessionController *shell = store.startSession(SessionKind::shell, shop, std::nullopt, QString());
        ASSERT_NE(shell, nullptr);
        claudeTab = chatWithOneTurn(app, shop, SessionKind::claude, claudePrompt);
        codexTab = chatWithOneTurn(app, shop, SessionKind::codex, codexPrompt);
        ASSERT_FALSE(claudeTab.isNull());
        ASSERT_FALSE(codexTab.isNull());
        claudeTranscript = store.chatSession(*store.activeSurface(shop.id))->transcriptPath().value_or(QString());
        for (const SurfaceMeta &meta : store.surfaces(shop.id))
            if (meta.id == claudeTab)
                claudeTranscript = store.chatSession(meta)->transcriptPath().value_or(QString());
        ASSERT_FALSE(claudeTranscript.isEmpty());
        quitAsOnSigterm(app, quits);
    }

    for (int restart = 1; restart <= 3; ++restart) {
        SCOPED_TRACE(restart);
        KavritApp app;
        MainWindow &window = shownWindow(app, quits);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        AppStore &store = app.store();
        ASSERT_EQ(store.projects().size(), 2);
        ASSERT_TRUE(store.project(shopID) && store.project(siteID));
        const Project shop = *store.project(shopID);
        const Project site = *store.project(siteID);
        // Every record taken up, started and the drain finished.
        ASSERT_TRUE(waitUntil([&] {
            return store.restoreBegun() && store.pendingRestore().isEmpty() && store.deferredRestore().empty()
                   && !store.restoreDrainRunning();
        }, 30000));

        // One workspace tab with the shell in its one pane, and each chat in a tab of its own.
        int terminals = 0;
        for (const SurfaceMeta &meta : store.surfaces(shop.id))
            terminals += meta.kind == SurfaceKind::terminal;
        EXPECT_EQ(terminals, 1);
        const std::vector<SurfaceMeta> tabs = store.tabSurfaces(shop.id);
        const auto isTab = [&](const QUuid &id) {
            return std::any_of(tabs.begin(), tabs.end(), [&](const SurfaceMeta &m) { return m.id == id; });
        };
        EXPECT_TRUE(isTab(claudeTab));
        EXPECT_TRUE(isTab(codexTab));
        const PaneNode workspace = store.terminalTree(shop.id);
        EXPECT_EQ(workspace.leafIDs().size(), 1u);
        const std::vector<QUuid> shownInWorkspace = workspace.contentIDs();
        ASSERT_EQ(shownInWorkspace.size(), 1u);
        SessionController *shell = store.session(shownInWorkspace.front());
        ASSERT_NE(shell, nullptr);
        EXPECT_EQ(shell->kind(), SessionKind::shell);

        // Three sessions, all of them listed: no hidden one was started, and no terminal resumes
        // a chat's conversation behind it.
        EXPECT_EQ(store.sessions(shop.id).size(), 3);
        expectEverySessionListed(store, window, shop);
        // The other project's shell is back in its own workspace, listed in its group.
        ASSERT_EQ(store.sessions(site.id).size(), 1);
        EXPECT_EQ(store.terminalTree(site.id).contentIDs(), std::vector<QUuid>{store.sessions(site.id).front()->id()});
        expectEverySessionListed(store, window, site);
        EXPECT_EQ(processesWith(QStringLiteral("codex resume"), env.home()), QStringList());

        // Each chat shows its turn.
        for (const auto &[tab, prompt] : {std::pair{claudeTab, claudePrompt}, std::pair{codexTab, codexPrompt}}) {
            store.activateSurface(tab, shop);
            ChatSurfaceView *chat = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                return (chat = shown<ChatSurfaceView>(window, [&](ChatSurfaceView *v) { return v->surfaceID() == tab; }));
            }));
            EXPECT_TRUE(waitUntil([&] { return chat->threadView()->conversationMarkdown().contains(prompt); }, 30000))
                << prompt.toStdString() << ": " << chat->threadView()->conversationMarkdown().toStdString() << " session "
                << (chat->session() ? chat->session()->command().value_or(QStringLiteral("-")).toStdString() + " "
                                          + chat->session()->transcriptPath().value_or(QStringLiteral("-")).toStdString() + " "
                                          + statusLabel(chat->session()->status(), QString()).toStdString()
                                    : std::string("none"));
            EXPECT_FALSE(chat->showsEmptyState());
        }

        // The next prompt goes on in the same conversation of the CLI.
        if (restart == 1) {
            ChatSurfaceView *chat = shown<ChatSurfaceView>(window, [&](ChatSurfaceView *v) { return v->surfaceID() == claudeTab; });
            store.activateSurface(claudeTab, shop);
            ASSERT_TRUE(waitUntil([&] {
                return (chat = shown<ChatSurfaceView>(window, [&](ChatSurfaceView *v) { return v->surfaceID() == claudeTab; }));
            }));
            chat->send(QStringLiteral("And again"));
            EXPECT_TRUE(waitUntil([&] { return readFile(claudeTranscript).contains("And again"); }, 60000));
            if (!real) {
                const QString id = QFileInfo(claudeTranscript).completeBaseName();
                EXPECT_TRUE(QString::fromUtf8(readFile(calls)).contains(QStringLiteral("--resume ") + id)) << readFile(calls).toStdString();
            }
        }
        quitAsOnSigterm(app, quits);
    }
}

// ---- closing a pane, then its session -------------------------------------------------------

RailSessionRow *backgroundRow(MainWindow &window, const SessionController *session)
{
    for (RailSessionRow *row : window.findChildren<RailSessionRow *>())
        if (row->session() == session && row->isVisible())
            return row;
    return nullptr;
}

// The keys go to the session's terminal, which focuses its pane, as a click into it does.
void focusTerminal(MainWindow &window, AppStore &store, const Project &project, SessionController *session)
{
    QApplication::setActiveWindow(&window);
    session->terminalView()->setFocus(Qt::MouseFocusReason);
    const auto leaf = store.terminalTree(project.id).leafID(session->id());
    ASSERT_TRUE(leaf.has_value());
    ASSERT_TRUE(waitUntil([&] { return store.focusedLeaf(project.id) == leaf && session->terminalView()->hasFocus(); }));
}

TEST_P(Road, AClosedPaneKeepsItsSessionListedUntilTheSessionIsClosed)
{
    QSettings().setValue(QStringLiteral("confirmSessionClose"), true);
    KavritApp app;
    int quits = 0;
    MainWindow &window = shownWindow(app, quits);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    AppStore &store = app.store();
    const Project shop = store.addProject(project);
    store.select(shop);
    SessionController *shell = store.startSession(SessionKind::shell, shop, std::nullopt, QString());
    SessionController *other = store.startSession(SessionKind::shell, shop, std::nullopt, QString());
    ASSERT_NE(shell, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(store.terminalTree(shop.id).leafIDs().size(), 2u);

    // A shell at its prompt waits for the user; a command in front of it works.
    EXPECT_TRUE(waitUntil([&] { return shell->status().value == SessionStatus::Case::ready; }, 30000))
        << statusLabel(shell->status(), QString()).toStdString();
    shell->terminalView()->sendText(QStringLiteral("sleep 2\r"));
    EXPECT_TRUE(waitUntil([&] { return shell->status().value == SessionStatus::Case::working; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return shell->status().value == SessionStatus::Case::ready; }, 10000));

    // Ctrl+Shift+W closes its pane; the shell runs on and the rail still lists it.
    focusTerminal(window, store, shop, shell);
    press(window, "action.close");
    ASSERT_TRUE(waitUntil([&] { return store.terminalTree(shop.id).leafIDs().size() == 1; }));
    EXPECT_FALSE(store.terminalTree(shop.id).leafID(shell->id()));
    EXPECT_TRUE(shell->isLive());
    RailSessionRow *row = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (row = backgroundRow(window, shell)) != nullptr; }));
    EXPECT_EQ(row->statusWord(), L("sidebar.paneStatus.ready"));

    // Selecting it shows it in the focused pane again; the shell that pane showed runs on,
    // listed in its turn.
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return store.terminalTree(shop.id).leafID(shell->id()).has_value(); }));
    EXPECT_TRUE(waitUntil([&] { return backgroundRow(window, shell) == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return (row = backgroundRow(window, other)) != nullptr; }));
    EXPECT_TRUE(other->isLive());
    const auto group = other->processGroupID();
    ASSERT_TRUE(group.has_value());

    // Its own close asks first, then ends its process.
    row->requestClose();
    ASSERT_TRUE(waitUntil([&] { return window.closeSessionSheet() != nullptr; }));
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(*group)));
    window.closeSessionSheet()->closeSession(false);
    EXPECT_TRUE(waitUntil([&] {
        // The session goes as the main loop would take it; a test's own loop runs no deferred deletes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(*group));
    }, 15000));
    EXPECT_EQ(store.sessions(shop.id).size(), 1);
    EXPECT_TRUE(waitUntil([&] { return window.findChildren<RailSessionRow *>().isEmpty(); }));

    quitAsOnSigterm(app, quits);
}

// ---- closing the tab in front ---------------------------------------------------------------

enum class CloseWay { key, cross, palette };

const char *closeWayName(CloseWay way)
{
    switch (way) {
    case CloseWay::key: return "Ctrl+Shift+W";
    case CloseWay::cross: return "the tab's cross";
    case CloseWay::palette: return "Ctrl+Shift+W after the palette";
    }
    return "";
}

// Closes the project's tab in front the way a user would, answering the sheet that asks
// first with its default button (close the tab, keep a worktree's branch); `asked` says
// whether it asked.
void closeFrontTab(KavritApp &app, MainWindow &window, const Project &project, CloseWay way, bool &asked)
{
    AppStore &store = app.store();
    const auto front = store.activeSurface(project.id);
    ASSERT_TRUE(front.has_value());
    const QUuid id = front->id;
    if (way == CloseWay::palette) {
        press(window, "action.goToSession");
        ASSERT_TRUE(waitUntil([&] { return window.paletteOverlay() && window.paletteOverlay()->isVisible(); }));
        auto *palette = window.findChild<CommandPalette *>();
        ASSERT_NE(palette, nullptr);
        QApplication::setActiveWindow(&window);
        // The chat's own session brings its tab back to the front; else the palette just goes.
        SessionController *chat = store.chatSession(*front);
        if (chat && palette->shown().contains(chat)) {
            palette->field()->setText(chat->displayTitle());
            ASSERT_TRUE(waitUntil([&] { return !palette->shown().isEmpty() && palette->shown().front() == chat; }));
            QTest::keyClick(palette->field(), Qt::Key_Return);
        } else {
            QTest::keyClick(palette->field(), Qt::Key_Escape);
        }
        ASSERT_TRUE(waitUntil([&] { return !store.showPalette(); }));
        ASSERT_EQ(store.activeSurface(project.id)->id, id);
    }
    if (way == CloseWay::cross) {
        auto *bar = window.findChild<SurfaceTabBar *>();
        ASSERT_NE(bar, nullptr);
        SurfaceTab *tab = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (tab = bar->tab(id)) && tab->isVisible() && tab->closeButtonShown(); }));
        IconButton *cross = nullptr;
        for (IconButton *button : tab->findChildren<IconButton *>())
            if (button->isVisible())
                cross = button;
        ASSERT_NE(cross, nullptr);
        QTest::mouseClick(cross, Qt::LeftButton);
    } else {
        press(window, "action.close");
    }
    asked = store.surfacePendingClose().has_value();
    if (asked) {
        CloseSurfaceSheet *sheet = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (sheet = window.closeSurfaceSheet()) && sheet->isVisible(); }));
        snap(window, QStringLiteral("road-close-tab-%1.png").arg(front->worktreePath ? "worktree" : "sessions"));
        QTest::keyClick(sheet, Qt::Key_Return);
    }
    ASSERT_TRUE(waitUntil([&] {
        const auto tabs = store.tabSurfaces(project.id);
        return std::none_of(tabs.begin(), tabs.end(), [&](const SurfaceMeta &m) { return m.id == id; });
    }));
    // The closed tab's views go as the main loop would take them; the store goes on signalling
    // to whatever is left of them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    store.saveState();
    store.hideOverlays();
    QApplication::processEvents();
}

// Every kind of tab, in front, closes by its key, its cross and the key after the palette; no
// view outlives what it shows (the sanitizer build reads no freed memory). A tab whose chat
// runs asks first, and its session goes on in the background.
TEST_P(Road, TheTabInFrontClosesWhateverItsKindAndHowever)
{
    GitRepo repo;
    repo.commitFile(QStringLiteral("README.md"), "# Shop\n\nThe shop.\n");
    repo.write(QStringLiteral("README.md"), "# Shop\n\nThe shop, changed.\n");
    const QString worktree = env.path(QStringLiteral("shop-feature"));
    bool added = false;
    repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-b"), QStringLiteral("feature"), worktree},
             &added);
    ASSERT_TRUE(added);

    KavritApp app;
    int quits = 0;
    MainWindow &window = shownWindow(app, quits);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    AppStore &store = app.store();
    const Project shop = store.addProject(repo.path());
    store.select(shop);
    ASSERT_EQ(store.tabSurfaces(shop.id).size(), 1u);
    const QString planKey = QStringLiteral("plan-road");
    ChatPlanDraft draft;
    draft.plan = ChatPlan{QStringLiteral("Tidy the shop"), QStringLiteral("Short"), QStringLiteral("# Tidy\n\n- [ ] sweep\n")};
    draft.projectID = shop.id;
    store.putPlanDraft(planKey, draft);
    QUuid run;

    struct Kind {
        const char *name;
        const char *view;   // the class of the view it shows
        bool asks;          // its close asks first
        std::function<void()> open;
        // Ctrl+Shift+W closes the focused one of several panes first, so a tab of panes
        // closes by its cross alone.
        std::vector<CloseWay> ways = {CloseWay::key, CloseWay::cross, CloseWay::palette};
    };
    const std::vector<Kind> kinds = {
        {"workspace", "kavrit::PaneTreeView", false, [&] { store.newWorkspaceTab(shop); }},
        {"worktree", "kavrit::PaneTreeView", true,
         [&] { store.openWorkspaceSurface(shop.id, QStringLiteral("feature"), AppStore::Worktree{worktree, QStringLiteral("feature")}); }},
        {"workspace showing a running chat and a browser", "kavrit::PaneTreeView", true,
         [&] {
             store.newWorkspaceTab(shop);
             store.showSurfaceInPane(SurfaceKind::browser, QStringLiteral("Browser"), std::nullopt, shop.id);
             store.showSurfaceInPane(SurfaceKind::chat, QStringLiteral("Chat"), std::nullopt, shop.id);
             ChatSurfaceView *chat = nullptr;
             ASSERT_TRUE(waitUntil([&] { return (chat = shown<ChatSurfaceView>(window)) != nullptr; }));
             ASSERT_NE(chat->startSession(), nullptr);
             ASSERT_TRUE(waitUntil([&] { return shown<BrowserSurfaceView>(window) != nullptr; }));
         },
         {CloseWay::cross}},
        {"chat", "kavrit::ChatSurfaceView", false, [&] { press(window, "action.chat"); }},
        {"running chat", "kavrit::ChatSurfaceView", true,
         [&] {
             press(window, "action.chat");
             ChatSurfaceView *chat = nullptr;
             ASSERT_TRUE(waitUntil([&] { return (chat = shown<ChatSurfaceView>(window)) != nullptr; }));
             ASSERT_NE(chat->startSession(), nullptr);
         }},
        {"browser", "kavrit::BrowserSurfaceView", false, [&] { press(window, "action.browser"); }},
        {"diff", "kavrit::DiffSurfaceView", false,
         [&] { store.openSurface(SurfaceKind::diff, QStringLiteral("README.md"), QStringLiteral("README.md"), shop, false); }},
        {"file", "kavrit::EditorSurfaceView", false,
         [&] { store.openFile(QStringLiteral("README.md"), QStringLiteral("README.md"), shop, true); }},
        {"plan", "kavrit::PlanSurfaceView", false,
         [&] { store.openSurface(SurfaceKind::plan, QStringLiteral("Tidy the shop"), planKey, shop, false); }},
        {"orchestrator", "kavrit::RevozevView", false, [&] { run = store.openRevozev(shop.id); }},
        {"orchestrator block", "kavrit::RevozevTaskSurfaceView", false,
         [&] { store.openRevozevTask(QStringLiteral("b1"), QStringLiteral("Sweep"), run, shop); }},
    };
    for (const Kind &kind : kinds) {
        for (const CloseWay way : kind.ways) {
            SCOPED_TRACE(std::string(kind.name) + " closed by " + closeWayName(way));
            const auto before = store.tabSurfaces(shop.id).size();
            kind.open();
            if (::testing::Test::HasFatalFailure())
                return;
            ASSERT_TRUE(waitUntil([&] { return store.tabSurfaces(shop.id).size() == before + 1; }));
            const SurfaceMeta front = *store.activeSurface(shop.id);
            // Its view is on screen before it goes.
            ASSERT_TRUE(waitUntil([&] {
                QWidget *content = window.surfaceView()->content();
                for (QWidget *child : content->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                    if (child->isVisible() && child->inherits(kind.view))
                        return true;
                return false;
            }));
            std::vector<QPointer<SessionController>> running;
            for (const QUuid &id : store.liveSessionsShown(front, shop.id))
                running.emplace_back(store.session(id));
            bool asked = false;
            closeFrontTab(app, window, shop, way, asked);
            if (::testing::Test::HasFatalFailure())
                return;
            EXPECT_EQ(asked, kind.asks);
            EXPECT_EQ(store.tabSurfaces(shop.id).size(), before);
            // What it showed goes on in the background; now it goes for good.
            for (const QPointer<SessionController> &session : running) {
                ASSERT_TRUE(session && session->isLive());
                store.closeSession(session);
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    snap(window, QStringLiteral("road-every-tab-closed.png"));
    quitAsOnSigterm(app, quits);
}

INSTANTIATE_TEST_SUITE_P(Clis, Road, ::testing::Values(Walk{"RecordedClis", false}, Walk{"RealClis", true}),
                         [](const ::testing::TestParamInfo<Walk> &info) { return std::string(info.param.name); });

} // namespace
} // namespace kavrit::test

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    kavrit::test::FailureRecap::install();
    kavrit::test::TempHome home;
    QApplication::setOrganizationName(QStringLiteral("Kavrit"));
    QApplication::setApplicationName(QStringLiteral("Kavrit"));
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    kavrit::test::keepGlDriverNamedForLeakCheck();
    return result;
}
