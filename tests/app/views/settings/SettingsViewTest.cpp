/*
 * Runs fake command-line tools through a ToolsManager and checks what the settings page shows for
 * them. The page is tested inside a real main window and also on its own. The usual path is the
 * same: set up the fakes, let a probe finish, then compare rows, log, npm warning and re-scan note
 * with what the fakes should cause. Probes and installs end later in the event loop, so results
 * are awaited, while the immediate effect of a click is checked before any events run. The re-scan
 * test also changes the process-wide LoginEnv and resets it at its end.
 */
#include "app/base/L10n.h"
#include "app/base/LoginEnv.h"
#include "app/services/sessions/SessionController.h"
#include "app/views/settings/RescanButton.h"
#include "app/views/settings/SettingsView.h"
#include "app/views/settings/ToolStatusRow.h"
#include "app/services/tools/ToolsManager.h"
#include "app/services/tools/ToolsPageContext.h"
#include "app/services/chrome/Theme.h"
#include "app/views/window/MainWindow.h"
#include "app/views/window/WindowChrome.h"
#include "tests/support/FakeTools.h"
#include "tests/support/StoreFixture.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSettings>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;
using Where = FakeTools::Where;

namespace {

// KAVRIT_SCREENSHOT_DIR wins when set; otherwise pictures go to "shots" in the test's temporary
// home. The directory is made here because saving an image does not create missing folders.
QString screenshotPath(const TempHome &env, const QString &name)
{
    const QString dir = qEnvironmentVariable("KAVRIT_SCREENSHOT_DIR", env.path("shots"));
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

class SettingsViewTest : public StoreFixture {
protected:
    // Searches the page's current rows by tool id and gives nullptr when none matches, which is
    // why the table loop asserts on the result before reading it.
    ToolStatusRow *row(SettingsView &page, const char *id)
    {
        for (ToolStatusRow *r : page.toolRows())
            if (r->tool().id == QLatin1String(id))
                return r;
        return nullptr;
    }
};

// The sign-in as the store would do it, recorded.
struct RecordingContext : ToolsPageContext {
    // Both callbacks write to one list, so comparing it checks their order as well as their
    // number.
    QStringList calls;
    void closePages() override { calls.append("close"); }
    void login(const AgentTool &tool) override { calls.append("login " + tool.id); }
};

} // namespace

TEST_F(SettingsViewTest, CheckToolsOpensARowPerCliWithItsRemedy)
{
    FakeTools fake(env);
    fake.cli("claude", "2.1.358 (Claude Code)");
    fake.signIn("claude");
    fake.cli("codex", "codex-cli 0.177.3", Where::own);
    // No sign-in of codex's own: it says so, whatever key of another kind there is.
    fake.environment.insert("OPENAI_API_KEY", "sk-not-for-codex");
    // Gemini with a key beside a gateway's address: its headless turns refuse the gateway.
    fake.cli("gemini", "0.72.0");
    fake.environment.insert("GEMINI_API_KEY", "g");
    fake.environment.insert("GOOGLE_GEMINI_BASE_URL", "http://127.0.0.1:9");
    ToolsManager tools(fake.options());
    QSettings().setValue("welcomeTourSeen", 31);
    MainWindow window(store.get());
    window.setToolsManager(&tools);
    window.resize(1400, 860);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The rows are read only after this wait; before it they could still show the state from
    // before the probe's answers.
    ASSERT_TRUE(waitUntil([&] { return !tools.isProbing() && tools.tools().settled(); }, 15000));  // probed when shown

    store->hideOverlays();
    store->setShowSettings(true);
    SettingsView *page = window.settingsPage();
    // The window has a settings page only while settings are open: the end of this test waits for
    // this same call to give null.
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitUntil([&] { return page->isVisible(); }));
    ASSERT_EQ(page->toolRows().size(), 3u);

    // `install` is the wanted visibility of the install button. An empty `missing` or `advice`
    // means that the label exists but is hidden. The connect button has no field because its
    // visibility follows from `badge`.
    struct Expected {
        const char *id;
        QString subtitle;
        ToolStatusRow::Badge badge;
        bool install;
        QString missing;
        QString advice;
    };
    const Expected expected[] = {
        {"claude", "2.1.358 (Claude Code)", ToolStatusRow::Badge::connected, false, {}, {}},
        {"codex", "codex-cli 0.177.3", ToolStatusRow::Badge::connectButton, false,
         "Not logged in. Run `codex login` or set CODEX_API_KEY.", {}},
        {"gemini", "0.72.0", ToolStatusRow::Badge::connectButton, false, "Invalid auth method selected.",
         L("auth.gemini.chooseMethod")},
    };
    // Traced for gemini: the connect button is visible because the badge is connectButton, the
    // install button is hidden, and both the "missing" and the "advice" label are visible with
    // their texts. For claude both texts are empty, so both labels must be hidden.
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.id);
        ToolStatusRow *r = row(*page, e.id);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->subtitle(), e.subtitle);
        EXPECT_EQ(r->badge(), e.badge);
        EXPECT_EQ(r->installButton()->isVisible(), e.install);
        EXPECT_EQ(r->connectButton()->isVisible(), e.badge == ToolStatusRow::Badge::connectButton);
        EXPECT_FALSE(r->showsSpinner());
        EXPECT_EQ(r->missingText(), e.missing);
        // Found by object name, so the name set in the row has to stay "missing" for this check to
        // work; the same goes for "advice" below.
        auto *missing = r->findChild<QLabel *>(QStringLiteral("missing"));
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->isVisible(), !e.missing.isEmpty());
        EXPECT_EQ(missing->text(), e.missing);
        EXPECT_EQ(r->adviceText(), e.advice);
        EXPECT_EQ(r->findChild<QLabel *>(QStringLiteral("advice"))->isVisible(), !e.advice.isEmpty());
    }
    // Enabled and visible are separate states: gemini is installed, so its button is hidden, yet
    // it must not be disabled while npm is there.
    EXPECT_TRUE(row(*page, "gemini")->installButton()->isEnabled());
    EXPECT_FALSE(page->npmWarning()->isVisible());
    EXPECT_FALSE(page->installLog()->isVisible());
    // A wide window keeps the column at 640 points, centred.
    EXPECT_EQ(page->column()->width(), 640);
    // 320 is half of the 640 column, so the left edge plus 320 is the column's middle. It may lie
    // up to 8 pixels from the page's middle.
    EXPECT_NEAR(page->column()->mapTo(page, QPoint(0, 0)).x() + 320, page->width() / 2, 8);

    // Lets pending layout and paint work run, so that the picture shows the final state.
    QApplication::processEvents();
    ASSERT_TRUE(window.grab().save(screenshotPath(env, "settings-window.png")));

    // Sign-in: the pages close and a terminal session runs the CLI's sign-in.
    row(*page, "codex")->connectButton()->click();
    // The click closes the page, so `page` and its rows must not be used from here on; the checks
    // go through the store and the window instead.
    EXPECT_FALSE(store->showSettings());
    ASSERT_EQ(store->sessions().size(), 1);
    EXPECT_EQ(store->sessions().front()->command(), "codex login");
    EXPECT_EQ(store->sessions().front()->displayTitle(), "Connect Codex");
    // The page is made afresh the next time.
    EXPECT_TRUE(waitUntil([&] {
        // Qt holds back objects given to deleteLater() until control returns to the event loop
        // that owns them. Sending the DeferredDelete events by hand lets the old page go while the
        // test function is still running.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.settingsPage() == nullptr;
    }));
}

// Gemini is not among the fakes, so its row offers the install, and FAKE_NPM_DENY makes that
// install fail with a permission error. The second half uses another manager without npm.
TEST_F(SettingsViewTest, InstallLogStreamsAndNpmWarningFollowsTheProbe)
{
    FakeTools fake(env);
    fake.cli("claude", "2.1.358 (Claude Code)");
    fake.signIn("claude");
    fake.cli("codex", "codex-cli 0.177.3");
    fake.environment.insert("FAKE_NPM_DENY", "1");
    ToolsManager tools(fake.options());
    // Declared before the page, and so destroyed after it: the page holds a pointer to this
    // object.
    RecordingContext context;
    SettingsView page(tools, &context, new OverlayCloseButton);
    // Dark as in the main window.
    page.setPalette(ThemePalette::windowPalette());
    page.setAutoFillBackground(true);
    page.resize(900, 640);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(FakeTools::probe(tools));

    ToolStatusRow *gemini = row(page, "gemini");
    gemini->installButton()->click();
    // No events have run since the click, so the spinner, the text and the hidden button must be
    // set within the click itself.
    EXPECT_TRUE(gemini->showsSpinner());
    EXPECT_EQ(gemini->subtitle(), "installing…");
    EXPECT_FALSE(gemini->installButton()->isVisible());
    // A refused install puts the tool back to missing. The log is read only after that, when the
    // error and the advice about the npm prefix have arrived.
    ASSERT_TRUE(waitUntil([&] { return tools.states().value("gemini") == ToolState::missing(); }, 15000));
    EXPECT_TRUE(page.installLog()->isVisible());
    const QString log = page.installLog()->toPlainText();
    EXPECT_TRUE(log.startsWith("$ npm install -g @google/gemini-cli\n"));
    EXPECT_TRUE(log.contains("EACCES"));
    EXPECT_TRUE(log.contains("npm config set prefix ~/.local"));
    // Scrolled to the newest line.
    QScrollBar *bar = page.installLog()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());

    row(page, "codex")->connectTool();
    // The pages have to close before the sign-in starts; the opposite order or a repeated call
    // fails this comparison.
    EXPECT_EQ(context.calls, (QStringList{"close", "login codex"}));

    QApplication::processEvents();
    ASSERT_TRUE(page.grab().save(screenshotPath(env, "settings-tools.png")));

    // Without npm the warning shows and installs wait; Re-scan hides it until the probe
    // answers again.
    TempHome other;
    // The second set of fakes gets a temporary home of its own, apart from the tools set up above.
    FakeTools bare(other);
    bare.setNpm(false);
    ToolsManager noNpm(bare.options());
    SettingsView second(noNpm, &context, nullptr);
    second.show();
    // The warning depends on the probe's answer, so it is checked only after one has finished.
    ASSERT_TRUE(FakeTools::probe(noNpm));
    EXPECT_TRUE(second.npmWarning()->isVisible());
    EXPECT_FALSE(row(second, "claude")->installButton()->isEnabled());
    second.rescanButton()->button()->click();
    EXPECT_FALSE(second.npmWarning()->isVisible());
    EXPECT_TRUE(waitUntil([&] { return second.npmWarning()->isVisible(); }, 15000));
}

// Re-scan reads the login shell's start-up files again: an API key added there signs the CLI
// in without a restart. The button says what it is doing, then that it is done.
TEST_F(SettingsViewTest, RescanSeesAKeyAddedToTheStartUpFilesAndSaysSo)
{
    FakeTools fake(env);
    fake.cli("claude", "2.1.358 (Claude Code)");
    const QString profile = env.home() + "/.profile";
    ASSERT_TRUE(writeFile(profile, ""));
    const QString shell = env.path("bin/user-shell");
    // The script sources the profile at each start, so a later capture sees a changed file. It
    // then evaluates its fourth argument, so the command to run has to be passed in that position.
    ASSERT_TRUE(writeFile(shell, "#!/bin/sh\n. \"$HOME/.profile\"\neval \"$4\"\n"));
    // Without the execute permission the script could not be started as a program.
    QFile::setPermissions(shell, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    LoginEnv::resetForTesting();
    // The shell is chosen before prewarm() starts the capture; in the other order the capture
    // could run a different shell.
    LoginEnv::setShellForTesting(shell);
    LoginEnv::prewarm();
    ASSERT_TRUE(waitUntil([] { return LoginEnv::isFinished(); }, 20000));

    ToolsManager::Options options = fake.options();
    // The lambda asks LoginEnv at each call instead of keeping one result, so the manager gets the
    // new environment after a recapture.
    options.loginEnvironment = [] { return LoginEnv::captured(); };
    options.recaptureLogin = [](QObject *context, std::function<void()> done) { LoginEnv::recapture(context, std::move(done)); };
    ToolsManager tools(options);
    // The page works without a context and a close button; this test neither signs in nor closes
    // it.
    SettingsView page(tools, nullptr, nullptr);
    page.show();
    ASSERT_TRUE(FakeTools::probe(tools));
    // The starting point: with an empty profile claude is installed but not connected, so the
    // change further down can only come from the added key.
    ASSERT_TRUE(waitUntil([&] { return tools.authStates().value("claude") == AuthState::notConnected; }));
    EXPECT_EQ(page.rescanButton()->note(), QString());

    ASSERT_TRUE(writeFile(profile, "export ANTHROPIC_API_KEY=sk-test\n"));
    page.rescanButton()->button()->click();
    // Checked before any events run: the button must be disabled and the note set as soon as the
    // click returns.
    EXPECT_FALSE(page.rescanButton()->button()->isEnabled());
    EXPECT_EQ(page.rescanButton()->note(), L("onboarding.rescanning"));
    ASSERT_TRUE(waitUntil([&] { return !tools.isRescanning(); }, 20000));
    // The sign-in state must already be up to date when isRescanning() turns false, as there is no
    // second wait.
    EXPECT_EQ(tools.authStates().value("claude"), AuthState::connected);
    EXPECT_TRUE(page.rescanButton()->button()->isEnabled());
    // Only the end of the note is compared, so other text may stand before it.
    EXPECT_TRUE(page.rescanButton()->note().endsWith(L("onboarding.rescanDone")));
    page.grab().save(screenshotPath(env, "settings-rescanned.png"));
    // The "done" note goes away by itself; nothing is clicked here.
    EXPECT_TRUE(waitUntil([&] { return page.rescanButton()->note().isEmpty(); }));

    // The shell and the captured environment are shared by the whole process, so they are reset
    // for the tests that follow.
    LoginEnv::setShellForTesting({});
    LoginEnv::resetForTesting();
}
