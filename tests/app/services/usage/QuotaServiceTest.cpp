/*
 * Runs the quota service against a local HTTP endpoint, a temporary home and a clock that the
 * tests move by hand. A refresh reads the sign-in file, asks the endpoint and looks through the
 * Codex session files, and the service then offers the windows, the plan and a state for each
 * outcome. Since the service spaces its refreshes by that clock, a test must advance it before the
 * next refresh is accepted. The tests cover this spacing, failures, throttling, the stored answer
 * and the notices.
 */
#include "app/services/usage/QuotaService.h"

#include "tests/support/FakeEndpoint.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <utime.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

// Only the session window varies and the weekly one stays at 10, so a change in a test comes from
// the session. The default reset lies five hours after the fixture's starting time.
QByteArray usageBody(double session, const QString &resetsAt = QStringLiteral("2026-03-01T17:00:00Z"))
{
    return QStringLiteral(R"({"five_hour":{"utilization":%1,"resets_at":"%2"},"seven_day":{"utilization":10}})")
        .arg(session)
        .arg(resetsAt)
        .toUtf8();
}

class QuotaServiceTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        // The service restores its last answer when it is built, so settings left by another test
        // must not reach this one.
        QSettings().clear();
        now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());
    }
    // Writes the sign-in file into the temporary home. A test that skips this call has a service
    // without a Claude account.
    void signIn(const char *plan = "max")
    {
        writeFile(env.home() + "/.claude/.credentials.json",
                  QStringLiteral(R"({"claudeAiOauth":{"accessToken":"sk-secret-token","subscriptionType":"%1"}})")
                      .arg(QLatin1String(plan))
                      .toUtf8());
    }
    std::unique_ptr<QuotaService> make(const QUrl &base)
    {
        // The clock reads the fixture's time at each call, so advance also moves a service that
        // already exists. The service must not outlive the fixture.
        return std::make_unique<QuotaService>(
            QuotaService::Options{base, nullptr, [this] { return now; }});
    }
    // Runs one refresh to its end; false when the service refused it.
    bool refresh(QuotaService &service, QuotaService::RefreshTrigger trigger)
    {
        service.refresh(trigger);
        // An accepted refresh counts as running as soon as the call returns, even when no request
        // will be sent. Not running at this point therefore means refused.
        if (!service.refreshing())
            return false;
        return waitUntil([&] { return !service.refreshing(); });
    }
    // Works in milliseconds, so that a step of half a second is not lost.
    void advance(double seconds) { now = now.addMSecs(qint64(seconds * 1000)); }

    QDateTime now;
    FakeEndpoint endpoint;
};

using Trigger = QuotaService::RefreshTrigger;
using Availability = QuotaService::ClaudeAvailability;

} // namespace

TEST_F(QuotaServiceTest, WithoutSignInNoRequestLeavesAndRefreshesAreSpaced)
{
    auto service = make(endpoint.url());
    ASSERT_TRUE(refresh(*service, Trigger::automatic));
    EXPECT_EQ(service->claudeAvailability(), Availability::notConnected);
    EXPECT_TRUE(endpoint.requests.isEmpty());
    // The refresh was accepted and ran to its end, but without any reading there is no time of
    // update.
    EXPECT_FALSE(service->lastUpdated());

    struct Step {
        double after;
        Trigger trigger;
        bool runs;
    };
    // Refused tries do not restart the count: 100 and 200 add up to 300, and the next 0.5 s tips
    // it over. A manual refresh needs more than 15 s, so 16 passes and exactly 15 does not.
    const Step steps[] = {
        {100, Trigger::pageShown, false},   // 100 s since the last accepted
        {200, Trigger::automatic, false},   // exactly 300 s is not enough
        {0.5, Trigger::automatic, true},
        {16, Trigger::manual, true},
        {15, Trigger::manual, false},
    };
    for (const Step &step : steps) {
        advance(step.after);
        EXPECT_EQ(refresh(*service, step.trigger), step.runs) << step.after;
    }
}

TEST_F(QuotaServiceTest, ReadsTheWindowsAndKeepsThemThroughFailures)
{
    signIn();
    endpoint.answer(200, usageBody(42));
    auto service = make(endpoint.url());
    ASSERT_TRUE(refresh(*service, Trigger::manual));
    ASSERT_EQ(endpoint.requests.size(), 1);
    const QByteArray request = endpoint.requests.first();
    EXPECT_TRUE(request.startsWith("GET /api/oauth/usage HTTP/1.1"));
    EXPECT_TRUE(request.contains("Authorization: Bearer sk-secret-token"));
    EXPECT_TRUE(request.contains("anthropic-beta: oauth-2025-04-20"));
    EXPECT_EQ(service->claudeAvailability(), Availability::ready);
    EXPECT_EQ(service->claudePlan(), QStringLiteral("max"));
    // The five hour window comes first, then the seven day one.
    ASSERT_EQ(service->windows().size(), 2u);
    EXPECT_EQ(service->windows()[0].percent, 42);
    EXPECT_EQ(service->lastUpdated(), now);
    EXPECT_EQ(QuotaService::label(service->windows()[0]), QStringLiteral("Session (5 h)"));

    // Each failure changes the state but leaves the last windows and the plan in place. The last
    // case answers 200 with an empty object, which counts as an error because it holds no windows.
    for (const auto &[status, availability] : {std::pair{401, Availability::refused},
                                               std::pair{403, Availability::refused},
                                               std::pair{500, Availability::error},
                                               std::pair{200, Availability::error}}) {
        endpoint.answer(status, status == 200 ? QByteArray("{}") : QByteArray());
        // Just over the 15 s that a manual refresh has to keep.
        advance(16);
        ASSERT_TRUE(refresh(*service, Trigger::manual));
        EXPECT_EQ(service->claudeAvailability(), availability) << status;
        EXPECT_EQ(service->claude()->windows.size(), 2u) << status;
        EXPECT_EQ(service->claudePlan(), QStringLiteral("max"));
    }
}

TEST_F(QuotaServiceTest, ThrottlingBacksOffAndClampsRetryAfter)
{
    signIn();
    auto service = make(endpoint.url());
    // A small Retry-After is taken as it stands.
    endpoint.answer(429, {}, "Retry-After: 30\r\n");
    ASSERT_TRUE(refresh(*service, Trigger::manual));
    EXPECT_EQ(service->claudeAvailability(), Availability::throttled);
    // One second short of the 30 is refused, and the full 30 is enough.
    advance(29);
    EXPECT_FALSE(refresh(*service, Trigger::manual));
    advance(1);
    // A huge one stalls refreshing for an hour at most.
    endpoint.answer(429, {}, "Retry-After: 9999999\r\n");
    ASSERT_TRUE(refresh(*service, Trigger::manual));
    // The clamp is 3600 s, so one second less is still refused.
    advance(3599);
    EXPECT_FALSE(refresh(*service, Trigger::manual));
    advance(1);
    // Without the header the back-off doubles: 60, 120 and now 240.
    endpoint.answer(429, {});
    // The two answers with a header counted as steps too, which is why the third throttling waits
    // 60 x 2 x 2 = 240 s.
    ASSERT_TRUE(refresh(*service, Trigger::manual));
    advance(239);
    EXPECT_FALSE(refresh(*service, Trigger::manual));
    advance(1);
    endpoint.answer(200, usageBody(5));
    ASSERT_TRUE(refresh(*service, Trigger::manual));
    EXPECT_EQ(service->claudeAvailability(), Availability::ready);
    // Back to the first step after an answer that was not throttled.
    endpoint.answer(429, {});
    advance(16);
    ASSERT_TRUE(refresh(*service, Trigger::manual));
    // 60 s is enough only because the ready answer took the back-off to its start. Had it gone on
    // doubling, this refresh would be refused.
    advance(60);
    EXPECT_TRUE(refresh(*service, Trigger::manual));
}

TEST_F(QuotaServiceTest, ARedirectIsNotFollowedWithTheToken)
{
    signIn();
    FakeEndpoint elsewhere;
    // The second endpoint would give a good answer, so a followed redirect would show both in its
    // requests and in the windows.
    elsewhere.answer(200, usageBody(1));
    endpoint.answer(302, {}, "Location: " + elsewhere.url().toString().toUtf8() + "/api/oauth/usage\r\n");
    auto service = make(endpoint.url());
    ASSERT_TRUE(refresh(*service, Trigger::manual));
    EXPECT_EQ(service->claudeAvailability(), Availability::error);
    EXPECT_TRUE(elsewhere.requests.isEmpty());
    // No reading came before the failure, so there is none to keep.
    EXPECT_FALSE(service->claude());
}

TEST_F(QuotaServiceTest, TheLastAnswerIsKeptForADay)
{
    signIn("pro");
    endpoint.answer(200, usageBody(33));
    const QDateTime written = now;
    {
        // The first service is gone before the next is built, so the second can know the answer
        // only from storage.
        auto service = make(endpoint.url());
        ASSERT_TRUE(refresh(*service, Trigger::manual));
    }
    // One second short of a day, and the answer is still restored with its original time.
    advance(86'399);
    {
        auto restored = make(endpoint.url());
        ASSERT_TRUE(restored->claude());
        EXPECT_EQ(restored->claude()->windows[0].percent, 33);
        EXPECT_EQ(restored->claudePlan(), QStringLiteral("pro"));
        EXPECT_EQ(restored->lastUpdated(), written);
        // Restoring gives the old figures but no state, because this service has not asked yet.
        EXPECT_FALSE(restored->claudeAvailability());
    }
    // At exactly 86,400 s the answer no longer counts.
    advance(1);
    EXPECT_FALSE(make(endpoint.url())->claude());
}

TEST_F(QuotaServiceTest, NoticesOncePerThresholdAndResetPeriod)
{
    signIn();
    auto service = make(endpoint.url());
    QSignalSpy crossed(service.get(), &QuotaService::thresholdCrossed);
    struct Step {
        double percent;
        const char *resetsAt;
        int notice;   // 0: none
    };
    // Going from 76 to 80 passes no new threshold, and 91 brings the notice for 90 alone. The
    // later reset time makes 76 count afresh. The last reset lies before the clock's noon, so even
    // 100 stays silent.
    const Step steps[] = {
        {76, "2026-03-01T17:00:00Z", 75},
        {80, "2026-03-01T17:00:00Z", 0},
        {91, "2026-03-01T17:00:00Z", 90},
        {76, "2026-03-01T22:00:00Z", 75},   // a new period re-arms
        {100, "2026-03-01T10:00:00Z", 0},   // already reset
    };
    for (const Step &step : steps) {
        // The spy is emptied so that each step counts only its own notices.
        crossed.clear();
        endpoint.answer(200, usageBody(step.percent, QString::fromLatin1(step.resetsAt)));
        // Five steps of 16 s move the clock by 80 s in all, so the 17:00 reset stays in the
        // future.
        advance(16);
        ASSERT_TRUE(refresh(*service, Trigger::manual));
        ASSERT_EQ(crossed.size(), step.notice ? 1 : 0) << step.percent;
        if (step.notice) {
            EXPECT_EQ(crossed[0][0].value<QuotaWindow>().id(), "claude.session");
            EXPECT_EQ(crossed[0][1].toInt(), step.notice);
        }
    }
}

TEST_F(QuotaServiceTest, CodexTakesTheNewestReadingAndARecordWithoutTimeIsOldest)
{
    // The day folder is named by local date while the clock is in UTC. At UTC+13, noon on 1 March
    // is already 2 March.
    const QString day = QDir(env.home() + "/.codex/sessions").filePath(now.toLocalTime().toString("yyyy/MM/dd"));
    const QString timed = day + "/rollout-a.jsonl";
    const QString untimed = day + "/rollout-b.jsonl";
    writeFile(timed, R"({"timestamp":"2026-03-01T11:00:00.000Z","payload":{"rate_limits":{"plan_type":"plus",)"
                     R"("primary":{"used_percent":20,"window_minutes":300}}}})"
                     "\n");
    // The two readings differ widely, 99 against 20, so a wrong choice shows at once.
    writeFile(untimed, R"({"payload":{"rate_limits":{"primary":{"used_percent":99,"window_minutes":300}}}})"
                       "\n");
    // The untimed record's file is older than the other's capture time.
    const utimbuf older{now.addSecs(-7200).toSecsSinceEpoch(), now.addSecs(-7200).toSecsSinceEpoch()};
    // Sets the file's time to 10:00, an hour before the timed record's 11:00.
    ASSERT_EQ(utime(QFile::encodeName(untimed).constData(), &older), 0);

    auto service = make(endpoint.url());
    ASSERT_TRUE(refresh(*service, Trigger::manual));
    ASSERT_TRUE(service->codex());
    EXPECT_EQ(service->codex()->windows[0].percent, 20);
    EXPECT_EQ(service->codex()->planType, QStringLiteral("plus"));
    // The time of update is that of the refresh, not the record's 11:00. A Codex reading sets it
    // without a Claude sign-in.
    EXPECT_EQ(service->lastUpdated(), now);
    EXPECT_EQ(service->topWindow()->id(), "codex.session");
}
