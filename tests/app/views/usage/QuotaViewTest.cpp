/*
 * Tests the page of usage quotas in three settings: opened from the rail of a real window, on its
 * own without a signed-in agent, and as single gauge rows under a fixed clock. Fake command-line
 * tools decide which agents count as installed and connected, while the quota windows are set
 * directly on the service. Connection state and quota availability come from separate objects, so
 * the tests check that they can disagree. Probes and refreshes finish later, so the checks wait
 * for them first.
 */
#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/QuotaRow.h"
#include "app/store/AppStore.h"
#include "app/services/tools/ToolsManager.h"
#include "app/services/tools/ToolsPageContext.h"
#include "app/services/usage/QuotaService.h"
#include "app/views/usage/QuotaView.h"
#include "app/views/window/MainWindow.h"
#include "app/views/window/WindowServices.h"
#include "tests/support/FakeTools.h"
#include "tests/support/StoreFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QSettings>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

// Pictures go to the folder named by the environment variable, or into the temporary home when it
// isn't set. The folder is created first because saving a picture doesn't create it.
QString shot(const TempHome &env, const QString &name)
{
    const QString dir = qEnvironmentVariable("KAVRIT_SCREENSHOT_DIR", env.path("shots"));
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

// An empty resetsAt means no reset time is known; such a window can't count as expired. The model
// is needed just for windows of kind weeklyModel.
QuotaWindow window(QuotaWindow::Provider provider, QuotaWindow::Kind kind, double percent,
                   std::optional<QDateTime> resetsAt, std::optional<QString> model = std::nullopt)
{
    return QuotaWindow{provider, kind, percent, resetsAt, model};
}

// Keeps both kinds of call in one list, so a test can check their order as well as their number.
struct RecordingContext : ToolsPageContext {
    QStringList calls;
    void closePages() override { calls.append("close"); }
    void login(const AgentTool &tool) override { calls.append("login " + tool.id); }
};

// Asks for both conditions, since isProbing() could also be false before a probe has begun. Gives
// up after 15 seconds and returns false.
bool settled(ToolsManager &tools)
{
    return waitUntil([&] { return !tools.isProbing() && tools.tools().settled(); }, 15000);
}

class QuotaViewTest : public StoreFixture {};

} // namespace

TEST_F(QuotaViewTest, TheRailOpensThePageWithBothCards)
{
    QSettings().setValue("welcomeTourSeen", 31);
    FakeTools fake(env);
    fake.cli("claude", "2.1.358 (Claude Code)");
    fake.cli("codex", "codex-cli 0.177.3");
    // Claude signed in with a key: connected, but with no sign-in token for the quotas.
    fake.environment.insert("ANTHROPIC_API_KEY", "sk-test");
    fake.signIn("codex");
    ToolsManager tools(fake.options());
    // Reset times are relative to the real clock, because the window's gauges have no fixed clock
    // here.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ownServices.quota.setClaudeWindows({
        window(QuotaWindow::Provider::claude, QuotaWindow::Kind::session, 42.4, now.addSecs(3 * 3600 + 600)),
        window(QuotaWindow::Provider::claude, QuotaWindow::Kind::weekly, 81, now.addSecs(2 * 86400 + 7200)),
        window(QuotaWindow::Provider::claude, QuotaWindow::Kind::weeklyModel, 96, now.addSecs(4 * 86400), "Opus 4"),
    });
    // The session's reset lies a minute in the past, so its gauge must show as expired; the weekly
    // one has no reset time.
    ownServices.quota.setCodexWindows({
        window(QuotaWindow::Provider::codex, QuotaWindow::Kind::session, 12, now.addSecs(-60)),
        window(QuotaWindow::Provider::codex, QuotaWindow::Kind::weekly, 30, std::nullopt),
    });
    WindowServices services;
    services.quota = &ownServices.quota;
    MainWindow main(store.get(), services);
    main.setToolsManager(&tools);
    main.resize(1400, 900);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    ASSERT_TRUE(settled(tools));

    // The rail's gauges follow the service; its row opens the page.
    QuotaRow *row = main.findChild<QuotaRow *>();
    ASSERT_TRUE(row);
    // Five windows were set but the rail shows three, with the fullest, at 96, in front.
    EXPECT_EQ(row->shownWindows().size(), 3u);
    EXPECT_EQ(row->shownWindows().front().percent, 96);
    ASSERT_TRUE(waitUntil([&] { return row->isVisible(); }));
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(store->showQuota());
    QuotaView *page = main.quotaPage();
    ASSERT_TRUE(page);
    // The refresh has to end first: it is what finds no sign-in token and sets the availability
    // checked below.
    ASSERT_TRUE(waitUntil([&] { return page->isVisible() && !ownServices.quota.refreshing(); }));
    ASSERT_TRUE(page->findChild<QWidget *>("quotaCard.claude"));
    ASSERT_TRUE(page->findChild<QWidget *>("quotaCard.codex"));
    ASSERT_TRUE(page->findChild<QWidget *>("quotaAlertNote"));
    EXPECT_EQ(page->connectedProviderNames(), QStringLiteral("Claude Code and Codex"));
    // Without a sign-in token the service says so, and the windows it had stay.
    EXPECT_EQ(ownServices.quota.claudeAvailability(), QuotaService::ClaudeAvailability::notConnected);
    // The object name is made of provider, kind and model, with the model's space kept. At 96 the
    // gauge is past the limit of 90 for red.
    const auto *opus = page->findChild<QuotaGaugeRow *>("gauge.claude.weeklyModel.Opus 4");
    ASSERT_TRUE(opus);
    EXPECT_EQ(opus->gaugeColor(), ThemePalette::red());
    EXPECT_TRUE(page->findChild<QuotaGaugeRow *>("gauge.codex.session")->expired());
    QApplication::processEvents();
    ASSERT_TRUE(main.grab().save(shot(env, "quota-page.png")));

    // The alert note's button leaves for the settings page.
    QTest::mouseClick(page->findChild<QWidget *>("quotaOpenSettings"), Qt::LeftButton);
    EXPECT_FALSE(store->showQuota());
    EXPECT_TRUE(store->showSettings());
}

TEST_F(QuotaViewTest, WithoutAgentsTheEmptyStateOffersBothSignIns)
{
    FakeTools fake(env);
    fake.cli("claude", "2.1.358 (Claude Code)");
    fake.cli("codex", "codex-cli 0.177.3");
    ToolsManager tools(fake.options());
    // There is no main window in this test, so it starts the probe itself.
    tools.probeTools();
    // The loopback address keeps requests on this machine.
    QuotaService quota(QuotaService::Options{QUrl("http://127.0.0.1:9"), nullptr, {}});
    RecordingContext context;
    QuotaView page(quota, tools, &context, nullptr);
    page.resize(900, 640);
    page.setStyleSheet("#quotaPage { background: #0b0c0e; }");
    // Qt paints a style sheet background on a plain QWidget subclass just when this attribute is
    // set; without it the picture would lack the dark background.
    page.setAttribute(Qt::WA_StyledBackground);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(settled(tools));
    ASSERT_TRUE(waitUntil([&] { return !quota.refreshing(); }));
    ASSERT_TRUE(page.findChild<QWidget *>("quotaEmpty"));
    EXPECT_FALSE(page.findChild<QWidget *>("quotaCard.claude"));
    // With no agent connected the text names both; once Claude alone is connected, further down,
    // it names that one.
    EXPECT_EQ(page.connectedProviderNames(), QStringLiteral("Claude Code and Codex"));
    QApplication::processEvents();
    ASSERT_TRUE(page.grab().save(shot(env, "quota-empty.png")));
    auto *codex = page.findChild<ConnectButton *>("connect.codex");
    ASSERT_TRUE(codex);
    QTest::mouseClick(codex, Qt::LeftButton);
    // The page has to close before the sign-in starts, hence the fixed order.
    EXPECT_EQ(context.calls, (QStringList{"close", "login codex"}));

    // Claude connected, as the settings page says, but its credentials hold no plan token: the
    // card says why there are no quotas without calling Claude Code signed out, and offers the sign-in.
    fake.signIn("claude");
    // The sign-in was added after the probe, so the manager has to read the states again.
    tools.refreshAuthStates();
    ASSERT_TRUE(waitUntil([&] { return tools.isConnected(SessionKind::claude); }));
    EXPECT_EQ(quota.claudeAvailability(), QuotaService::ClaudeAvailability::notConnected);
    ASSERT_TRUE(page.findChild<QWidget *>("quotaCard.claude"));
    ASSERT_TRUE(waitUntil([&] { return page.findChild<StatusNote *>("quotaClaudeNote"); }));
    EXPECT_EQ(page.findChild<StatusNote *>("quotaClaudeNote")->text(), L("quota.claude.noPlan"));
    EXPECT_FALSE(page.findChild<QWidget *>("quotaEmpty"));
    EXPECT_EQ(page.connectedProviderNames(), QStringLiteral("Claude Code"));
    QApplication::processEvents();
    ASSERT_TRUE(page.grab().save(shot(env, "quota-not-connected.png")));
    // Drops the calls of the Codex sign-in, so the list below holds just those of the next click.
    context.calls.clear();
    QTest::mouseClick(page.findChild<QWidget *>("quotaConnectClaude"), Qt::LeftButton);
    EXPECT_EQ(context.calls, (QStringList{"close", "login claude"}));
}

TEST_F(QuotaViewTest, GaugeColoursTextsAndResetLines)
{
    // A fixed time makes the distance to each reset exact, so the texts can't change while the
    // test runs.
    const QDateTime now(QDate(2026, 3, 2), QTime(10, 0), QTimeZone::utc());
    const auto clock = [now] { return now; };
    struct Case {
        double percent;
        std::optional<QDateTime> resetsAt;
        QColor colour;
        double fraction;
        const char *text;
    };
    // The colour follows the exact percentage, not the rounded text: 74.9 reads "75" but stays
    // green, 89.99 reads "90" but stays amber. The fill is percent / 100 held between 0 and 1, so
    // 130 fills the bar and -3 leaves it empty, while the text keeps the real number. A window
    // past its reset is green and empty whatever its percentage.
    const Case cases[] = {
        {74.9, std::nullopt, ThemePalette::green(), 0.749, "75"},
        {75, std::nullopt, ThemePalette::amber(), 0.75, "75"},
        {89.99, std::nullopt, ThemePalette::amber(), 0.8999, "90"},
        {90, std::nullopt, ThemePalette::red(), 0.9, "90"},
        {130, std::nullopt, ThemePalette::red(), 1.0, "130"},
        {49.5, std::nullopt, ThemePalette::green(), 0.495, "50"},
        {-3, std::nullopt, ThemePalette::green(), 0, "-3"},
        {99, now.addSecs(-1), ThemePalette::green(), 0, "99"},   // already reset
    };
    for (const Case &c : cases) {
        QuotaGaugeRow row(window(QuotaWindow::Provider::claude, QuotaWindow::Kind::session, c.percent, c.resetsAt), clock);
        EXPECT_EQ(row.gaugeColor(), c.colour) << c.percent;
        EXPECT_DOUBLE_EQ(row.fillFraction(), c.fraction) << c.percent;
        EXPECT_EQ(row.percentText(), QString::fromLatin1(c.text)) << c.percent;
        // Works because the one case with a reset time has it in the past; a case with a future
        // reset would need its own expected value.
        EXPECT_EQ(row.expired(), c.resetsAt.has_value()) << c.percent;
    }
    // Reset lines: at least a minute; hours and minutes within a day, else days and hours.
    const auto line = [&](qint64 seconds) {
        return QuotaGaugeRow(window(QuotaWindow::Provider::claude, QuotaWindow::Kind::session, 10, now.addSecs(seconds)),
                             clock)
            .resetLine();
    };
    // 30 seconds is rounded up to the minimum of a minute. 4 × 3600 + 600 = 15'000 seconds gives
    // 4h 10m. Just the start is compared, which leaves the part after the dot open.
    EXPECT_TRUE(line(30).startsWith("Resets in 1m \u00b7 ")) << line(30).toStdString();
    EXPECT_TRUE(line(4 * 3600 + 600).startsWith("Resets in 4h 10m \u00b7 ")) << line(4 * 3600 + 600).toStdString();
    const QString far = line(2 * 86400 + 5 * 3600);
    EXPECT_TRUE(far.startsWith("Resets in 2d 5h \u00b7 ")) << far.toStdString();
    // Beyond a day the line must also name a weekday; any of the seven will do.
    EXPECT_NE(far.indexOf(QRegularExpression("(Mon|Tue|Wed|Thu|Fri|Sat|Sun)")), -1) << far.toStdString();
}
