// The notifier on a real bus of its own, talking to a fake notification service.
#include "app/services/notifications/Notifier.h"

#include "app/services/sessions/SessionController.h"
#include "app/base/LoginEnv.h"
#include "app/store/AppStore.h"
#include "tests/support/TestEnvironment.h"
#include "tests/app/services/notifications/FakeNotificationService.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace kavrit {
namespace {

using test::waitUntil;
using Request = ApprovalPolicy::Request;

// Each test gets a fresh bus, and starts the service and the notifier itself, so that it can
// choose the capabilities or leave the service out. Everything crosses the bus asynchronously,
// which is why results are waited for rather than read straight after a call.
class NotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The switches are read from QSettings, which outlives a test; without this, one test's
        // "notif.enabled" would decide what the next one posts.
        QSettings().clear();
        ASSERT_TRUE(bus.ok());
    }

    // The service with these capabilities, and a notifier that has read them.
    void startService(const QStringList &capabilities = {QStringLiteral("actions")})
    {
        // The service is on the bus before the notifier starts. The wait below matters because
        // buttons, reply field and escaping depend on the capabilities, so a post made earlier
        // could come out different.
        service = std::make_unique<test::FakeNotificationService>(bus.connect(QStringLiteral("service")), capabilities);
        startNotifier();
        ASSERT_TRUE(waitUntil([&] { return notifier->capabilities() == capabilities; }));
    }

    // Also used alone, for a notifier with no service to talk to. The callback counts the times it
    // asks for attention instead of posting.
    void startNotifier()
    {
        notifier = std::make_unique<Notifier>(bus.connect(QStringLiteral("app")), [this] { ++bounces; });
    }

    // Builds a session that no store knows, titled "Fixer" so that the expected summaries are
    // fixed.
    std::unique_ptr<SessionController> session(const SessionStatus &status,
                                               const std::optional<Request> &request = std::nullopt)
    {
        SessionLaunch launch;
        launch.projectID = project.id;
        launch.kind = SessionKind::claude;
        auto s = std::make_unique<SessionController>(launch);
        s->setUserTitle(QStringLiteral("Fixer"));
        if (request)
            s->setPendingRequest(request);
        // Setting a request can itself move the status to waiting, so the status asked for is set
        // last.
        s->setStatus(status);
        return s;
    }

    // Waits for the service to have been asked `count` times.
    bool posted(size_t count)
    {
        // The wait accepts more than `count`, and the comparison after it then fails on a surplus
        // post that has already arrived. One that arrives later is not noticed here.
        return waitUntil([&] { return service->calls.size() >= count; }) && service->calls.size() == count;
    }

    // Members are destroyed from the last to the first: the notifier closes its notifications
    // while the service is still there, and both are gone before the daemon stops.
    test::PrivateBus bus;
    std::unique_ptr<test::FakeNotificationService> service;
    std::unique_ptr<Notifier> notifier;
    Project project{QUuid::createUuid(), QStringLiteral("shop"), QStringLiteral("/work/shop"), 0, std::nullopt};
    int bounces = 0;
};

// Follows one approval from the post to both kinds of click: a button emits responded with the
// session, the request and the answer, while "default", the click on the notification itself,
// emits revealRequested.
TEST_F(NotifierTest, AnApprovalIsAnsweredFromItsButtonsAndAClickShowsTheSession)
{
    startService();
    auto s = session(SessionStatus::waiting(), Request{Request::Kind::approval, "Bash", "rm -rf build", {}, {}, {}});
    QSignalSpy answers(notifier.get(), &Notifier::responded);
    QSignalSpy reveals(notifier.get(), &Notifier::revealRequested);

    notifier->notify(*s, project);
    ASSERT_TRUE(posted(1));
    // A reference into the service's vector, which another Notify could move; it holds here
    // because the test posts once.
    const auto &call = service->calls[0];
    EXPECT_EQ(call.summary, QStringLiteral("Fixer needs your approval"));
    EXPECT_EQ(call.body, QStringLiteral("shop\nrm -rf build"));
    EXPECT_EQ(call.actionKeys(),
              (QStringList{"default", "kavrit.action.approve", "kavrit.action.deny"}));
    // Keys and titles alternate, so the title of pair n is at 2n + 1: pair 0 is "default", and
    // pair 1, Approve, has its title at 3.
    EXPECT_EQ(call.actions[3], QStringLiteral("Approve"));

    service->invoke(call.id, QStringLiteral("kavrit.action.deny"));
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers[0][0].value<QUuid>(), s->id());
    // The notifier only reports the answer. Nothing in this test applies it, so the session still
    // has its request to compare with.
    EXPECT_EQ(answers[0][1].value<QUuid>(), *s->pendingRequestID());
    EXPECT_EQ(answers[0][2].value<ApprovalPolicy::Response>().value, ApprovalPolicy::Response::Case::deny);

    // The notifier must still know the id after the first action, or this click would lead
    // nowhere.
    service->invoke(call.id, QStringLiteral("default"));
    ASSERT_TRUE(waitUntil([&] { return reveals.size() == 1; }));
    EXPECT_EQ(reveals[0][0].value<QUuid>(), s->id());
}

// Takes one session through idle, failed and done, and checks that each post takes the place of
// the one before and that the body follows the status.
TEST_F(NotifierTest, ASessionHasOneNotificationOnScreenAndClearClosesIt)
{
    startService();
    auto s = session(SessionStatus::idle());
    notifier->notify(*s, project);
    s->setStatus(SessionStatus::failed(2));
    // Sent without waiting for the first reply, so two outcomes are right. If id 1 is known, both
    // calls carry 1 and open() is {1}; if not, the calls get 1 and 2, and closing 1 leaves {2}.
    notifier->notify(*s, project);
    // The second post replaces the first, or, sent before the first one's id was known,
    // the first is closed once it is.
    ASSERT_TRUE(waitUntil([&] { return service->calls.size() == 2 && service->open() == std::set<uint>{service->calls[1].id}; }));
    EXPECT_EQ(service->calls[0].summary, QStringLiteral("Fixer finished its task"));
    EXPECT_EQ(service->calls[1].summary, QStringLiteral("Fixer failed (code 2)"));
    // Once the AI explanation of the failure has come, it is the body.
    s->setAISummary(ai::Feature::errorSummaries, QStringLiteral("The build broke; run the tests again."));
    notifier->notify(*s, project);
    ASSERT_TRUE(posted(3));
    EXPECT_EQ(service->calls[2].replaces, service->calls[1].id);
    // The explanation is the whole body: the project's name, which an approval shows on its first
    // line, is not there.
    EXPECT_EQ(service->calls[2].body, QStringLiteral("The build broke; run the tests again."));
    s->setStatus(SessionStatus::done());
    // The failure's text is still set on the session under its own feature, so this also checks
    // that a done session shows the session summary and not the old explanation.
    s->setAISummary(ai::Feature::sessionSummaries, QStringLiteral("Renamed the parser module."));
    notifier->notify(*s, project);
    ASSERT_TRUE(posted(4));
    EXPECT_EQ(service->calls[3].body, QStringLiteral("Renamed the parser module."));

    // Withdrawal goes by session id; the notifier has to find the notification id that belongs to
    // it.
    notifier->clear(s->id());
    ASSERT_TRUE(waitUntil([&] { return service->open().empty(); }));
}

// Six options meet room for four buttons, so the last two can be read only in the body. The fourth
// is 100 characters long, to force shortening in both places.
TEST_F(NotifierTest, AChoiceShowsFourButtonsListsEveryOptionAndReadsOnlyDecimalIndexes)
{
    startService();
    auto s = session(SessionStatus::waiting(),
                     Request{Request::Kind::choice, "Which database?", "", {"a", "b", "c", QString(100, 'x'), "e", "f"},
                             1, 2});
    QSignalSpy answers(notifier.get(), &Notifier::responded);
    notifier->notify(*s, std::nullopt);
    ASSERT_TRUE(posted(1));
    const auto &call = service->calls[0];
    EXPECT_EQ(call.actionKeys(), (QStringList{"default", "kavrit.action.option.0", "kavrit.action.option.1",
                                              "kavrit.action.option.2", "kavrit.action.option.3"}));
    // People see options counted from 1 and the keys count from 0: "1. a" in the body is
    // "kavrit.action.option.0" on the button.
    EXPECT_TRUE(call.body.startsWith(QStringLiteral("Question 1 of 2 \u00B7 Which database? \u00B7 1. a \u00B7 2. b")));
    // Shortening must not simply cut off the end of the body: the last option is still listed
    // within the 220 characters checked below.
    EXPECT_TRUE(call.body.endsWith(QStringLiteral("6. f")));
    // Entry 9 is the title of pair 4, the button for option 3 with the long text. It is cut to 42
    // characters, the last of them the ellipsis U+2026.
    EXPECT_EQ(call.actions[9].size(), 42);
    EXPECT_TRUE(call.actions[9].endsWith(QChar(0x2026)));
    EXPECT_LE(call.body.size(), 220);

    // An empty index, a letter, a sign and an unknown key must all be ignored. They travel on the
    // same connection as the valid key after them, so they have been handled by the time its
    // answer comes, and a count of one proves that none was taken.
    for (const char *bad : {"kavrit.action.option.", "kavrit.action.option.x", "kavrit.action.option.+1", "other"})
        service->invoke(call.id, QString::fromLatin1(bad));
    service->invoke(call.id, QStringLiteral("kavrit.action.option.2"));
    ASSERT_TRUE(waitUntil([&] { return answers.size() >= 1; }));
    ASSERT_EQ(answers.size(), 1);
    // The answer carries the index counted from 0, so 2 is the third option, "c".
    EXPECT_EQ(answers[0][2].value<ApprovalPolicy::Response>().option, 2);
}

// Posts the same question to two services in turn, one with a reply field and markup and one with
// neither, to show that both features follow the capabilities.
TEST_F(NotifierTest, TypedRepliesOnlyWhereTheServiceOffersThemAndBodiesAreEscapedForMarkup)
{
    // The text holds a tag and an ampersand, so escaped and plain bodies can be told apart.
    const Request question{Request::Kind::freeform, "Name <b>it</b> & go", "", {}, {}, {}};
    // With a text field on the notification, the typed text answers the request.
    startService({QStringLiteral("actions"), QStringLiteral("inline-reply"), QStringLiteral("body-markup")});
    auto s = session(SessionStatus::waiting(), question);
    QSignalSpy answers(notifier.get(), &Notifier::responded);
    notifier->notify(*s, std::nullopt);
    ASSERT_TRUE(posted(1));
    EXPECT_EQ(service->calls[0].actionKeys(), (QStringList{"default", "inline-reply"}));
    EXPECT_EQ(service->calls[0].body, QStringLiteral("Name &lt;b&gt;it&lt;/b&gt; &amp; go"));
    EXPECT_EQ(service->calls[0].hints.value("x-kde-reply-placeholder-text").toString(), QStringLiteral("Type your answer"));
    // Typed text comes by a signal of its own, NotificationReplied, and not as an action key.
    service->reply(service->calls[0].id, QStringLiteral("orders"));
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers[0][2].value<ApprovalPolicy::Response>().text, QStringLiteral("orders"));

    // Without one, Reply shows the session, and plain text stays as it is.
    notifier.reset();
    // The old service has to go before startService builds the next one. Both would use the
    // connection named "service", where a path holds one object, and the old destructor would then
    // give up the name and path the new one needs.
    service.reset();
    startService({QStringLiteral("actions")});
    // The new notifier needs its own spy, since one attached to the destroyed notifier hears
    // nothing more.
    QSignalSpy reveals(notifier.get(), &Notifier::revealRequested);
    notifier->notify(*s, std::nullopt);
    ASSERT_TRUE(posted(1));
    EXPECT_EQ(service->calls[0].actionKeys(), (QStringList{"default", "kavrit.action.reply"}));
    EXPECT_EQ(service->calls[0].body, question.toolName);
    service->invoke(service->calls[0].id, QStringLiteral("kavrit.action.reply"));
    ASSERT_TRUE(waitUntil([&] { return reveals.size() == 1; }));
}

// Checks what is held back. Calls on one connection arrive in order, so an unwanted post from the
// first lines would be calls[0] and fail the check of the summary, without waiting for something
// not to happen.
TEST_F(NotifierTest, SwitchesAndStatusesDecideWhatIsPosted)
{
    startService();
    auto working = session(SessionStatus::working());
    auto ready = session(SessionStatus::ready());
    auto done = session(SessionStatus::done());
    // These two statuses post nothing even with every switch at its default.
    notifier->notify(*working, project);
    notifier->notify(*ready, project);
    QSettings().setValue("notif.type.done", false);
    notifier->notify(*done, project);
    QSettings().setValue("notif.type.done", true);
    // The type's own switch is on again by now, so only the general one can stop the next two, a
    // session's post and a quota's.
    QSettings().setValue("notif.enabled", false);
    notifier->notify(*done, project);
    notifier->notifyQuota(QuotaWindow{}, 90);
    // The test is the one post no switch stops; a value that is no Boolean counts as on.
    notifier->sendTest();
    ASSERT_TRUE(posted(1));
    EXPECT_EQ(service->calls[0].summary, QStringLiteral("Everything works"));
    QSettings().setValue("notif.enabled", "maybe");
    notifier->notify(*done, project);
    ASSERT_TRUE(posted(2));
    // A done session reads "finished", an idle one "finished its task".
    EXPECT_EQ(service->calls[1].summary, QStringLiteral("Fixer finished"));
    // A post stopped by a switch is not turned into a request for attention; that is kept for when
    // there is no service.
    EXPECT_EQ(bounces, 0);
}

// Posts the same window twice with different thresholds, so the difference in the summaries can
// come only from the second argument: 89 still gets the 75% wording, 90 the almost exhausted one.
TEST_F(NotifierTest, QuotaNotificationsByThresholdOpenTheQuotaPage)
{
    startService();
    QSignalSpy destinations(notifier.get(), &Notifier::destinationRequested);
    // The reset time lies 30 seconds back, for the check of the remaining time below.
    QuotaWindow window{QuotaWindow::Provider::codex, QuotaWindow::Kind::weekly, 89.5,
                       QDateTime::currentDateTimeUtc().addSecs(-30), std::nullopt};
    notifier->notifyQuota(window, 89);
    notifier->notifyQuota(window, 90);
    ASSERT_TRUE(posted(2));
    EXPECT_EQ(service->calls[0].summary, QStringLiteral("Codex \u00B7 Week, all models: 75% of quota crossed"));
    EXPECT_EQ(service->calls[1].summary, QStringLiteral("Codex \u00B7 Week, all models: quota almost exhausted"));
    // A reset already past shows as one minute.
    EXPECT_EQ(service->calls[1].body, QStringLiteral("90% used \u00B7 Resets in 1m"));
    service->invoke(service->calls[1].id, QStringLiteral("default"));
    ASSERT_TRUE(waitUntil([&] { return destinations.size() == 1; }));
    EXPECT_EQ(destinations[0][0].value<Notifier::Destination>(), Notifier::Destination::quota);
    // The quota page belongs to no project, so the second argument of the signal is empty.
    EXPECT_FALSE(destinations[0][1].value<std::optional<QUuid>>());
}

// An orchestrator notification names its run's surface, so choosing it opens that run.
TEST_F(NotifierTest, AnOrchestratorNotificationOpensItsRun)
{
    // The project and the run are random ids that the notifier has to hand back unchanged, and in
    // this order, when the notification is chosen.
    startService();
    QSignalSpy destinations(notifier.get(), &Notifier::destinationRequested);
    const QUuid project = QUuid::createUuid();
    const QUuid run = QUuid::createUuid();
    notifier->notifyRevozev(QStringLiteral("Revozev"), QStringLiteral("Final gate reached"), project, run);
    ASSERT_TRUE(posted(1));
    service->invoke(service->calls[0].id, QStringLiteral("default"));
    ASSERT_TRUE(waitUntil([&] { return destinations.size() == 1; }));
    EXPECT_EQ(destinations[0][0].value<Notifier::Destination>(), Notifier::Destination::revozev);
    EXPECT_EQ(destinations[0][1].value<std::optional<QUuid>>(), project);
    EXPECT_EQ(destinations[0][2].value<std::optional<QUuid>>(), run);
}

// Signal names and ids are open to every program on the bus, so the notifier must go by the sender
// as well. The test then destroys the notifier and checks that what it had posted is closed.
TEST_F(NotifierTest, OnlyTheServiceOwnerCanAnswerAndOursCloseWithTheNotifier)
{
    startService();
    auto s = session(SessionStatus::waiting(), Request{Request::Kind::approval, "Bash", "ls", {}, {}, {}});
    QSignalSpy answers(notifier.get(), &Notifier::responded);
    notifier->notify(*s, project);
    ASSERT_TRUE(posted(1));
    const uint id = service->calls[0].id;

    // Another program on the bus sends the same signal: it is not the notification service.
    QDBusConnection other = bus.connect(QStringLiteral("other"));
    QDBusMessage forged = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    forged << id << QStringLiteral("kavrit.action.approve");
    other.send(forged);
    // The service's own signal, sent after the forged one, arrives after it.
    service->invoke(id, QStringLiteral("kavrit.action.deny"));
    ASSERT_TRUE(waitUntil([&] { return answers.size() >= 1; }));
    // Had the approval from the other connection counted, there would be two answers, or a first
    // one that says approve.
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0][2].value<ApprovalPolicy::Response>().value, ApprovalPolicy::Response::Case::deny);

    // The service outlives the notifier here, so it can record the closing.
    notifier.reset();
    ASSERT_TRUE(waitUntil([&] { return !service->closed.empty(); }));
    // Compares the whole list, so closing the id twice would fail too.
    EXPECT_EQ(service->closed, std::vector<uint>{id});
}

// Starts with no service on the bus, then brings one up, and checks that the same notifier goes
// from asking for attention to posting.
TEST_F(NotifierTest, WithoutAServiceAPostAsksForAttentionInstead)
{
    // startService would not do, as it creates the service as well.
    startNotifier();
    EXPECT_FALSE(notifier->available());
    auto s = session(SessionStatus::done());
    notifier->notify(*s, project);
    notifier->sendTest();
    // Read without a wait: the callback has run by the time notify and sendTest return, once for
    // each.
    EXPECT_EQ(bounces, 2);
    // The resumed notice and the withdrawal do nothing.
    notifier->notifyResumed(*s, std::nullopt);
    notifier->clear(s->id());
    EXPECT_EQ(bounces, 2);

    // A service that appears later is used from then on.
    service = std::make_unique<test::FakeNotificationService>(bus.connect(QStringLiteral("service")),
                                                              QStringList{QStringLiteral("actions")});
    // The notifier learns of the new name from the bus, so it is not available as soon as the
    // service is built.
    ASSERT_TRUE(waitUntil([&] { return notifier->available(); }));
    notifier->notifyResumed(*s, QStringLiteral("after the limit"));
    ASSERT_TRUE(posted(1));
    EXPECT_EQ(service->calls[0].summary, QStringLiteral("Fixer resumed"));
}

// Puts a real store between session and notifier. The test never calls the notifier itself: it
// changes the session, and the store has to post, pass the answer on and withdraw.
TEST_F(NotifierTest, TheStorePostsASessionsNotificationWithdrawsItAndTakesItsAnswers)
{
    startService();
    test::TempHome home;
    // /bin/false exits at once with a failure, so the result does not depend on the shell set up
    // on the machine.
    LoginEnv::setShellForTesting(QStringLiteral("/bin/false"));
    QDir().mkpath(home.path(QStringLiteral("shop")));
    AppStore::Options options;
    options.stateFilePath = home.path(QStringLiteral("state.json"));
    // The store is lent a plain pointer; the fixture goes on owning the notifier and must keep it
    // longer than the store.
    options.services.notifier = notifier.get();
    auto store = std::make_unique<AppStore>(options);
    const Project shop = store->addProject(home.path(QStringLiteral("shop")));
    SessionController *s = store->spawnSession(SessionKind::claude, std::nullopt, shop);
    store->spawnSession(SessionKind::claude, std::nullopt, shop);   // the one in front
    // The status is not set by hand: a pending request alone puts the session in waiting, which
    // the next line makes sure of.
    s->setPendingRequest(Request{Request::Kind::approval, "Bash", "make", {}, {}, {}});
    ASSERT_EQ(s->status().value, SessionStatus::Case::waiting);

    // This flag is what makes the store post; the session is not the one in front.
    s->setNeedsAttention(true);
    ASSERT_TRUE(posted(1));
    // The project's name was not given to the store, only its folder, so "shop" comes from the
    // path.
    EXPECT_EQ(service->calls[0].body, QStringLiteral("shop\nmake"));
    // The answer reaches the session; the request it answered is gone, so is the notification.
    service->invoke(service->calls[0].id, QStringLiteral("kavrit.action.approve"));
    ASSERT_TRUE(waitUntil([&] { return !s->pendingRequest(); }));
    ASSERT_TRUE(waitUntil([&] { return service->open().empty(); }));

    // Qt signals are public, so the test can announce the resumption itself without waiting for a
    // real one.
    Q_EMIT s->autoResumed();
    ASSERT_TRUE(posted(2));
    // This session was given no title here, so only the end of the summary is fixed.
    EXPECT_TRUE(service->calls[1].summary.endsWith(QStringLiteral(" resumed")));
    // The store goes first, while the notifier and the temporary home it was given still exist.
    store.reset();
}

} // namespace
} // namespace kavrit
