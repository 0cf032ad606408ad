// What the desktop is told of an orchestrator run that reached its final gate, through the
// notification service on a bus of the test's own.
#include "tests/app/services/notifications/FakeNotificationService.h"
#include "tests/app/services/orchestrator/RevozevServiceFixture.h"
#include "tests/core/orchestrator/PlanFixtures.h"

namespace kavrit::test {
namespace {

using RunNotification = RevozevServiceTest;

// The last block's end takes the run to its final gate, and the notification says the run as it
// stands: converged only when every block is done and reviewed, else how many are.
TEST_F(RunNotification, TheFinalGateSaysHowManyBlocksConverged)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    FakeNotificationService desktop(bus.connect(QStringLiteral("service")), {QStringLiteral("actions")});
    Notifier notices(bus.connect(QStringLiteral("app")), [] {});
    ASSERT_TRUE(waitUntil([&] { return notices.capabilities() == QStringList{QStringLiteral("actions")}; }));
    notifier = &notices;
    RevozevService &s = service();
    GitRepo repo;
    const struct {
        const char *name;
        bool failed;
        QString body;
    } cases[] = {{"every block converged", false, L("revozev.notify.finalGate")},
                 {"one block failed", true, L10n::format(L("revozev.notify.finalGateUnconverged"), {1, 2})}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RevozevRunState run(QStringLiteral("Build it"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
        run.adopt(plan({block("a"), block("b")}));
        run.phase = RevozevRunPhase::running;
        run.integrationBranch = QStringLiteral("kavrit/revozev-build-it");
        for (RevozevBlockState &state : run.blocks) {
            state.phase = RevozevBlockPhase::of(RevozevBlockPhase::Kind::done);
            state.reviewDelivered = true;
        }
        if (c.failed)
            run.fail(QStringLiteral("b"), QStringLiteral("tests failed"));
        const QUuid id = QUuid::createUuid();
        s.insertRun(id, run);
        const size_t before = desktop.calls.size();
        s.tick(project(repo), id);
        ASSERT_EQ(s.run(id)->phase, RevozevRunPhase::finalGate);
        ASSERT_TRUE(waitUntil([&] { return desktop.calls.size() == before + 1; }));
        EXPECT_EQ(desktop.calls.back().body.toStdString(), c.body.toStdString());
    }
}

} // namespace
} // namespace kavrit::test
