#include "app/platform/FileWriter.h"
#include "app/base/L10n.h"
#include "app/base/Shortcuts.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/kit/ShellKit.h"
#include "app/views/orchestrator/RevozevComposer.h"
#include "app/views/orchestrator/RevozevFailureBanner.h"
#include "app/views/orchestrator/RevozevFlightPlan.h"
#include "app/views/orchestrator/RevozevLaunchCard.h"
#include "app/views/orchestrator/RevozevThinkingPane.h"
#include "app/views/orchestrator/RevozevView.h"
#include "tests/app/views/orchestrator/RevozevViewFixture.h"
#include "tests/support/Clipboard.h"
#include "tests/support/GitRepo.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShortcut>
#include <QTest>

namespace kavrit::test {

// A stand-in for the run's view: it keeps the clock it is handed.
class ClockedBoard : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    QDateTime now;
    int ticks = 0;
public Q_SLOTS:
    void setNow(const QDateTime &value)
    {
        now = value;
        ++ticks;
    }
};

namespace {

class RevozevSurfaceTest : public RevozevViewTest {
protected:
    void SetUp() override
    {
        // No agent CLI is reachable: a planner that starts finds nothing to run.
        QDir().mkpath(env.path(QStringLiteral("empty-bin")));
        RevozevViewTest::SetUp();
        RevozevService::Collaborators with;
        with.folder = env.path(QStringLiteral("data"));
        with.tools = [this] { return tools; };
        with.environment = [this] {
            return QMap<QString, QString>{{QStringLiteral("PATH"), env.path(QStringLiteral("empty-bin"))},
                                          {QStringLiteral("HOME"), env.home()}};
        };
        service = std::make_unique<RevozevService>(std::move(with));
        QDir().mkpath(env.path(QStringLiteral("plain")));
        project = Project{QUuid::createUuid(), QStringLiteral("Atlas"), env.path(QStringLiteral("plain")), 3, std::nullopt};
    }

    std::unique_ptr<RevozevView> makeView()
    {
        auto view = std::make_unique<RevozevView>(*service, project, surface);
        view->setToolStates(tools);
        return view;
    }

    void type(RevozevComposer &composer, const QString &text) { composer.editor()->setPlainText(text); }

    RevozevRunState runIn(RevozevRunPhase phase)
    {
        RevozevRunState run(QStringLiteral("build it"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
        run.phase = phase;
        return run;
    }

    Project project;
    QUuid surface = QUuid::createUuid();
};

TEST_F(RevozevSurfaceTest, CallToActionNeedsABriefAndAWorker)
{
    struct Case {
        const char *name;
        QString brief;
        QStringList ready;
        bool enabled, placeholder, warning;
    } cases[] = {
        {"empty", QString(), {QStringLiteral("claude")}, false, true, false},
        {"blanks only", QStringLiteral("  \n "), {QStringLiteral("claude")}, false, false, false},
        {"words", QStringLiteral("  add a dark mode \n"), {QStringLiteral("claude")}, true, false, false},
        {"no worker", QStringLiteral("add a dark mode"), {}, false, false, true},
    };
    for (const Case &c : cases) {
        tools = readyTools(c.ready);
        auto view = makeView();
        RevozevComposer &composer = *view->composer();
        type(composer, c.brief);
        EXPECT_EQ(service->draft(surface), c.brief) << c.name;
        EXPECT_EQ(composer.canSubmit(), c.enabled) << c.name;
        EXPECT_EQ(composer.callToAction()->isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(composer.sendShortcut()->isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(!composer.placeholder()->isHidden(), c.placeholder) << c.name;
        EXPECT_EQ(!composer.noWorkerWarning()->isHidden(), c.warning) << c.name;
        service->setDraft(QString(), surface);
    }
}

TEST_F(RevozevSurfaceTest, FleetChipsTellReadySignInAndMissingApart)
{
    tools = readyTools({QStringLiteral("claude")});
    tools.states.insert(QStringLiteral("codex"), ToolState::installed(QStringLiteral("1.0")));
    tools.authStates.insert(QStringLiteral("codex"), AuthState::notConnected);
    auto view = makeView();
    RevozevComposer &composer = *view->composer();
    EXPECT_EQ(composer.workerDot(QStringLiteral("claude"))->toolTip(), QStringLiteral("Ready"));
    EXPECT_EQ(composer.workerDot(QStringLiteral("codex"))->toolTip(), QStringLiteral("Sign-in required"));
    EXPECT_EQ(composer.workerDot(QStringLiteral("gemini"))->toolTip(), QStringLiteral("Not installed"));
}

// The fault: a second click while the first is still starting would ask for a second plan.
TEST_F(RevozevSurfaceTest, CallToActionStaysOffFromTheClickUntilPlanningGivesUp)
{
    auto view = makeView();
    show(*view, {1200, 900});
    RevozevComposer &composer = *view->composer();
    type(composer, QStringLiteral("add a dark mode"));
    ASSERT_TRUE(composer.canSubmit());

    QTest::mouseClick(composer.callToAction(), Qt::LeftButton);
    EXPECT_FALSE(composer.callToAction()->isEnabled());
    EXPECT_FALSE(composer.sendShortcut()->isEnabled());
    // The folder is no repository: planning ends there and offers to create one.
    ASSERT_TRUE(waitUntil([&] { return service->needsRepository(surface); }));
    ASSERT_TRUE(waitUntil([&] { return composer.callToAction()->isEnabled(); }));
    EXPECT_FALSE(view->repositoryCard()->isHidden());
    EXPECT_EQ(service->draft(surface), QStringLiteral("add a dark mode"));

    // The shortcut of the table sends from the editor, and is off in the same way. It is fired
    // as the shortcut map fires it: a key press would need the window active, and the tests
    // that run beside this one on the same display take the focus.
    const QKeySequence send = Shortcuts::key(QStringLiteral("composer.send"));
    EXPECT_EQ(composer.sendShortcut()->key(), send);
    EXPECT_TRUE(composer.sendShortcut()->isEnabled());
    Q_EMIT composer.sendShortcut()->activated();
    EXPECT_FALSE(composer.callToAction()->isEnabled());
    EXPECT_FALSE(composer.sendShortcut()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return composer.callToAction()->isEnabled(); }));
}

TEST_F(RevozevSurfaceTest, SubmittingSendsTheTrimmedBriefAndShowsThePlanningRun)
{
    GitRepo repo;
    project.path = repo.path();
    auto view = makeView();
    show(*view, {1200, 900});
    type(*view->composer(), QStringLiteral("  add a dark mode\n "));
    QTest::mouseClick(view->composer()->callToAction(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return service->run(surface).has_value(); }));
    EXPECT_EQ(service->run(surface)->request, QStringLiteral("add a dark mode"));
    EXPECT_TRUE(view->showsRun());
    EXPECT_TRUE(qobject_cast<RevozevThinkingPane *>(view->runWidget()));
    EXPECT_TRUE(view->clockRunning());
    EXPECT_EQ(view->subtitleText(), QStringLiteral("Planning in progress"));
    // The brief stays until a plan is stored: this planner cannot start, so it is back.
    EXPECT_EQ(service->draft(surface), QStringLiteral("  add a dark mode\n "));
    ASSERT_TRUE(waitUntil([&] { return !service->isBusy(surface); }));
    EXPECT_FALSE(service->run(surface));
    EXPECT_EQ(view->composer()->editor()->toPlainText(), QStringLiteral("  add a dark mode\n "));
}

// A failure says what went wrong in the banner itself, offers to plan the kept brief again
// where that can mend it, says when its details are copied, and goes when closed. Uncommitted
// changes are the user's to commit first: no Retry, the reason says what to do.
TEST_F(RevozevSurfaceTest, TheFailureBannerGivesTheReasonARetryWhereItMendsAndAClose)
{
    GitRepo repo;
    repo.write(QStringLiteral("notes.txt"), "draft");
    project.path = repo.path();
    auto view = makeView();
    show(*view, {1200, 900});
    type(*view->composer(), QStringLiteral("add a dark mode"));
    QTest::mouseClick(view->composer()->callToAction(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return service->planFailure(surface).has_value(); }));
    RevozevFailureBanner *banner = view->errorStrip();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->titleText(), L("revozev.error.title"));
    EXPECT_EQ(banner->reasonText(), L("revozev.error.dirtyPlanning"));
    EXPECT_FALSE(banner->retryButton()->isVisible());
    saveShot(*view, QStringLiteral("revozev-failure-banner-dirty.png"));

    // Copy details says so for a moment, as the chat's strip does.
    EXPECT_EQ(banner->copyButton()->text(), L("shell.error.copy"));
    const QString details = L("revozev.error.title") + u'\n' + L("revozev.error.dirtyPlanning");
    EXPECT_EQ(copiedText(view->windowHandle(), [&] { QTest::mouseClick(banner->copyButton(), Qt::LeftButton); }, details),
              details);
    EXPECT_EQ(banner->copyButton()->text(), QStringLiteral("\u2713 ") + L("shell.error.copied"));
    EXPECT_TRUE(waitUntil([&] { return banner->copyButton()->text() == L("shell.error.copy"); }));

    // Committed, the composer plans the same brief; this planner cannot start, and that
    // failure offers Retry, which plans again.
    repo.git({QStringLiteral("add"), QStringLiteral("-A")});
    repo.git({QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("notes")});
    ASSERT_TRUE(waitUntil([&] { return view->composer()->callToAction()->isEnabled(); }));
    QTest::mouseClick(view->composer()->callToAction(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !service->isBusy(surface) && service->planFailure(surface)
                                       && *service->planFailure(surface) != L("revozev.error.dirtyPlanning"); }));
    EXPECT_EQ(service->draft(surface), QStringLiteral("add a dark mode"));
    ASSERT_TRUE(waitUntil([&] { return banner->isVisible() && banner->retryButton()->isVisible(); }));
    EXPECT_EQ(banner->retryButton()->text(), L("common.retry"));
    saveShot(*view, QStringLiteral("revozev-failure-banner.png"));
    // Planning starts by clearing the last failure.
    bool cleared = false;
    const auto watch = QObject::connect(service.get(), &RevozevService::stateChanged, view.get(),
                                        [&] { cleared = cleared || !service->planFailure(surface); });
    QTest::mouseClick(banner->retryButton(), Qt::LeftButton);
    QObject::disconnect(watch);
    EXPECT_TRUE(cleared);
    ASSERT_TRUE(waitUntil([&] { return !service->isBusy(surface) && service->planFailure(surface); }));
    Q_EMIT banner->closeButton()->clicked();
    EXPECT_FALSE(service->planFailure(surface));
    EXPECT_TRUE(banner->isHidden());
}

TEST_F(RevozevSurfaceTest, RunScreenClockAndFactory)
{
    auto view = makeView();
    EXPECT_FALSE(view->showsRun());
    EXPECT_EQ(view->subtitleText(), QStringLiteral("Describe a feature, a fleet of agents builds it"));
    EXPECT_TRUE(view->errorStrip()->isHidden());
    EXPECT_TRUE(view->repositoryCard()->isHidden());

    QList<QUuid> built;
    view->setRunSurfaceFactory([&](const QUuid &id, QWidget *parent) {
        built.append(id);
        return new ClockedBoard(QStringLiteral("board"), parent);
    });
    struct Step {
        RevozevRunPhase phase;
        bool ticking;
    } steps[] = {
        {RevozevRunPhase::running, true},    {RevozevRunPhase::finalGate, false}, {RevozevRunPhase::merging, true},
        {RevozevRunPhase::planGate, false},  {RevozevRunPhase::planning, true},   {RevozevRunPhase::done, false},
    };
    for (const Step &step : steps) {
        service->insertRun(surface, runIn(step.phase));
        EXPECT_EQ(view->clockRunning(), step.ticking) << RevozevRunPhases::toRaw(step.phase).toStdString();
    }
    // One run view for the run's whole life, built for this surface.
    EXPECT_EQ(built, QList<QUuid>{surface});
    QPointer<QWidget> board = view->runWidget();
    ASSERT_TRUE(board);

    auto *clocked = qobject_cast<ClockedBoard *>(board.data());
    ASSERT_TRUE(clocked);
    EXPECT_EQ(clocked->now, view->now());
    const int ticks = clocked->ticks;
    service->insertRun(surface, runIn(RevozevRunPhase::running));
    ASSERT_TRUE(waitUntil([&] { return clocked->ticks > ticks; }, 5000));
    EXPECT_EQ(clocked->now, view->now());

    // The run goes: the request screen is back, the run's view and its clock end.
    service->dismiss(surface);
    EXPECT_TRUE(view->showsRun());  // a running run stays
    service->insertRun(surface, runIn(RevozevRunPhase::done));
    service->dismiss(surface);
    EXPECT_FALSE(view->showsRun());
    // Deleted once the call that ended the run is over.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(board);
    EXPECT_FALSE(view->clockRunning());
}

TEST_F(RevozevSurfaceTest, RequestColumnIsAtMost1120WideAndCentred)
{
    auto view = makeView();
    QWidget *column = view->findChild<QWidget *>(QStringLiteral("revozevRequestColumn"));
    ASSERT_TRUE(column);
    show(*view, {1500, 1000});
    const int viewport = column->parentWidget()->width();
    ASSERT_TRUE(waitUntil([&] { return column->width() == 1120; }));
    EXPECT_EQ(column->x(), (viewport - 1120) / 2);
    // Shorter than the view: centred in its height.
    EXPECT_EQ(column->y(), (column->parentWidget()->height() - column->height()) / 2);
    EXPECT_GT(column->y(), 0);
    // Narrower and taller than the view: the whole width, from the top, scrolling.
    view->resize(900, 600);
    ASSERT_TRUE(waitUntil([&] { return column->width() == column->parentWidget()->width(); }));
    EXPECT_EQ(column->x(), 0);
    EXPECT_EQ(column->y(), 0);
    EXPECT_EQ(column->parentWidget()->height(), column->height());
}

TEST_F(RevozevSurfaceTest, WithoutFactoryAPlanningRunShowsThePlanningPane)
{
    auto view = makeView();
    service->insertRun(surface, runIn(RevozevRunPhase::planning));
    EXPECT_TRUE(qobject_cast<RevozevThinkingPane *>(view->runWidget()));
    service->insertRun(surface, runIn(RevozevRunPhase::planGate));
    ASSERT_TRUE(view->runWidget());
    EXPECT_EQ(view->runWidget()->objectName(), QStringLiteral("revozevRunPlaceholder"));
    // The request screen sleeps while the run shows, and catches up when it is back. The run's
    // view goes on a later turn: its own buttons (Cancel, Discard) end the run.
    service->setDraft(QStringLiteral("given back"), surface);
    QPointer<QWidget> shown(view->runWidget());
    service->dismiss(surface);
    EXPECT_FALSE(view->showsRun());
    EXPECT_TRUE(shown) << "deleted while the call that ended the run runs";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shown);
    EXPECT_EQ(view->composer()->editor()->toPlainText(), QStringLiteral("given back"));
    EXPECT_TRUE(view->composer()->callToAction()->isEnabled());
}

TEST_F(RevozevSurfaceTest, SettingsButtonAndUltraSwitchAndFlightPlan)
{
    auto view = makeView();
    int opened = 0;
    view->setOpenSettings([&] { ++opened; });
    QTest::mouseClick(view->settingsButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);

    RevozevComposer &composer = *view->composer();
    EXPECT_TRUE(composer.ultraNote()->isHidden());
    QTest::mouseClick(composer.ultraSwitch(), Qt::LeftButton);
    EXPECT_TRUE(service->config().ultraPlanning);
    EXPECT_FALSE(composer.ultraNote()->isHidden());
    // Written at once, on the writer's thread.
    platform::FileWriter::shared().wait(env.path(QStringLiteral("data/revozev.json")));
    QFile file(env.path(QStringLiteral("data/revozev.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(file.readAll()).object()[u"config"].toObject()[u"ultraPlanning"].toBool());
    QTest::mouseClick(composer.ultraSwitch(), Qt::LeftButton);
    EXPECT_FALSE(service->config().ultraPlanning);
    EXPECT_TRUE(composer.ultraNote()->isHidden());

    // The build step quotes the parallel limit, and follows it.
    RevozevFlightPlan &plan = *view->flightPlan();
    EXPECT_EQ(plan.stepBody(2), QStringLiteral("Up to 4 agents code concurrently in isolated worktrees."));
    RevozevConfig config = service->config();
    config.maxConcurrent = 7;
    service->setConfig(config);
    EXPECT_EQ(plan.stepBody(2), QStringLiteral("Up to 7 agents code concurrently in isolated worktrees."));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(plan.showsGate(i), i == 1 || i == 5) << i;
}

TEST_F(RevozevSurfaceTest, PlanningPaneDefaultsAndStages)
{
    RevozevThinkingPane pane(*service, surface);
    EXPECT_EQ(pane.titleText(), QStringLiteral("Reading the codebase"));
    EXPECT_EQ(pane.actionText(), QStringLiteral("Reading the project structure"));
    EXPECT_EQ(pane.countText(), QString());
    EXPECT_FALSE(pane.showsRetry());
    using S = RevozevPlanProgress::Stage;
    EXPECT_EQ(RevozevThinkingPane::shownStages(false).size(), 7);
    EXPECT_FALSE(RevozevThinkingPane::shownStages(false).contains(S::judge));
    EXPECT_EQ(RevozevThinkingPane::shownStages(true).size(), 8);
}

// A real planner turn (a fake claude that reads one file, then waits) feeds the pane.
TEST_F(RevozevSurfaceTest, PlanningPaneFollowsThePlannersProgress)
{
    const QString fake = env.path(QStringLiteral("empty-bin/claude"));
    ASSERT_TRUE(writeFile(fake, "#!/bin/sh\n"
                                "/bin/cat > /dev/null\n"
                                "echo '{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"tool_use\","
                                "\"name\":\"Read\",\"input\":{\"file_path\":\"/repo/src/main.cpp\"}}]}}'\n"
                                "exec /bin/sleep 30\n"));
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    GitRepo repo;
    project.path = repo.path();
    auto view = makeView();
    service->setDraft(QStringLiteral("add a dark mode"), surface);
    view->composer()->submit();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<RevozevThinkingPane *>(view->runWidget()) != nullptr; }));
    auto *pane = qobject_cast<RevozevThinkingPane *>(view->runWidget());
    ASSERT_TRUE(waitUntil([&] { return pane->countText() == QStringLiteral("1 scanned"); }));
    EXPECT_EQ(pane->actionText(), QStringLiteral("main.cpp"));
    EXPECT_EQ(pane->titleText(), QStringLiteral("Reading the codebase"));
    EXPECT_FALSE(pane->showsRetry());

    // Dropping the surface's run while it plans stops the planner and gives the brief back.
    service->remove(project, surface);
    ASSERT_TRUE(waitUntil([&] { return !service->isBusy(surface) && !service->run(surface); }));
    EXPECT_FALSE(view->showsRun());
}

// A planner that cannot reach its model: the pane says so, and tells of no work under way.
TEST_F(RevozevSurfaceTest, PlanningPaneClaimsNoWorkWhileThePlannerWaitsOnItsModel)
{
    const QString fake = env.path(QStringLiteral("empty-bin/claude"));
    ASSERT_TRUE(writeFile(fake, "#!/bin/sh\n"
                                "/bin/cat > /dev/null\n"
                                "echo '{\"type\":\"system\",\"subtype\":\"api_retry\",\"attempt\":1}'\n"
                                "exec /bin/sleep 30\n"));
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    GitRepo repo;
    project.path = repo.path();
    auto view = makeView();
    service->setDraft(QStringLiteral("add a dark mode"), surface);
    view->composer()->submit();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<RevozevThinkingPane *>(view->runWidget()) != nullptr; }));
    auto *pane = qobject_cast<RevozevThinkingPane *>(view->runWidget());
    EXPECT_FALSE(pane->sentenceText().isEmpty()) << "the stage's sentence shows while the planner starts";
    ASSERT_TRUE(waitUntil([&] { return pane->actionText() == L("revozev.block.unreachable"); }));
    EXPECT_EQ(pane->sentenceText(), QString());

    service->remove(project, surface);
    ASSERT_TRUE(waitUntil([&] { return !service->isBusy(surface) && !service->run(surface); }));
}

TEST_F(RevozevSurfaceTest, EmblemOrbitsFallBackAtEachPeriod)
{
    // Orbit 1 rises from -18 to 8 degrees over four seconds, then starts again.
    EXPECT_NEAR(RevozevSynapse::orbits(50, 400).at(0).degrees, -18, 1e-6);
    EXPECT_NEAR(RevozevSynapse::orbits(50, 403.999).at(0).degrees, 8, 0.05);
    EXPECT_NEAR(RevozevSynapse::orbits(50, 402).at(0).degrees, -5, 0.05);
    // Negative times wrap the same way.
    EXPECT_NEAR(RevozevSynapse::phase(-1, 4), 0.75, 1e-9);
    for (double t : {0.0, 0.5, 1.0, 1.5, 1.999}) {
        EXPECT_GE(RevozevSynapse::coreRadius(t), 4 - 1e-9);
        EXPECT_LE(RevozevSynapse::coreRadius(t), 7.2 + 1e-9);
    }
    EXPECT_EQ(RevozevSynapse::orbitPath(QPointF(0, 0), RevozevSynapse::orbits(50, 0).at(2)).elementCount(), 65);
}

TEST_F(RevozevSurfaceTest, LaunchCardOpensAndShowsTheMenuKeys)
{
    int opened = 0;
    RevozevLaunchCard card([&] { ++opened; });
    EXPECT_EQ(card.keycapCount(), Shortcuts::keycaps(QStringLiteral("action.revozev")).size());
    EXPECT_EQ(card.toolTip(), QStringLiteral("Describe a feature, a fleet of agents builds it"));
    show(card, {300, 80});
    QTest::mouseClick(&card, Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(card.fill(), ThemePalette::withOpacity(ThemePalette::accent(), 0.06));
}

TEST_F(RevozevSurfaceTest, ALanguageSwitchRetranslatesInPlace)
{
    auto view = makeView();
    const QString before = L10n::shared().preference();
    L10n::shared().setPreference(QStringLiteral("fr"));
    EXPECT_EQ(view->subtitleText(), QStringLiteral("Décrivez une fonctionnalité, une flotte d’agents la construit"));
    const QString french = L("revozev.composer.title");
    EXPECT_TRUE(french.startsWith(QStringLiteral("Que construisons-nous")));
    bool titled = false;
    for (const QLabel *label : view->composer()->findChildren<QLabel *>())
        titled |= label->text() == french;
    EXPECT_TRUE(titled);
    L10n::shared().setPreference(before.isEmpty() ? QStringLiteral("en") : before);
    EXPECT_EQ(view->subtitleText(), QStringLiteral("Describe a feature, a fleet of agents builds it"));
}

// The request screen, the planning pane and the launch card, in English and German: what each
// is for shows (the composer with its brief and call to action, the fleet, the flight plan;
// the planner's stage; the card's keys), whole, and no text is cut or lies on another.
TEST_F(RevozevSurfaceTest, TheScreensShowWhatTheyAreForWhole)
{
    tools = readyTools({QStringLiteral("claude")});
    tools.states.insert(QStringLiteral("codex"), ToolState::installed(QStringLiteral("1.0")));
    for (const char *language : {"en", "de"}) {
        SCOPED_TRACE(language);
        L10n::shared().setPreference(QString::fromLatin1(language));
        auto view = makeView();
        type(*view->composer(), QStringLiteral("Add a dark mode to the settings page"));
        show(*view, {1280, 980});
        const QString suffix = QStringLiteral("-%1.png").arg(QLatin1String(language));
        saveShot(*view, QStringLiteral("revozev-request") + suffix);
        RevozevComposer &composer = *view->composer();
        EXPECT_TRUE(composer.callToAction()->isEnabled());
        QStringList faults = lookFaults(*view, {view->requestScreen(), &composer, composer.editor(), composer.callToAction(),
                                                composer.ultraSwitch(), composer.workerDot(QStringLiteral("claude")),
                                                composer.workerDot(QStringLiteral("codex")), view->flightPlan(),
                                                view->settingsButton()});
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();

        service->insertRun(surface, runIn(RevozevRunPhase::planning));
        ASSERT_TRUE(waitUntil([&] { return view->runWidget() && !view->runWidget()->graphicsEffect(); }));
        auto *pane = qobject_cast<RevozevThinkingPane *>(view->runWidget());
        ASSERT_TRUE(pane);
        saveShot(*view, QStringLiteral("revozev-planning") + suffix);
        EXPECT_FALSE(pane->titleText().isEmpty());
        faults = lookFaults(*view, {pane, pane->track()});
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        // Gone again, so the next language starts on the request screen.
        service->insertRun(surface, runIn(RevozevRunPhase::done));
        service->dismiss(surface);

        RevozevLaunchCard card([] {});
        show(card, {300, 80});
        saveShot(card, QStringLiteral("revozev-launch-card") + suffix);
        QList<QWidget *> caps;
        for (Keycap *cap : card.findChildren<Keycap *>())
            caps << cap;
        EXPECT_EQ(caps.size(), card.keycapCount());
        EXPECT_GE(caps.size(), 1);
        faults = lookFaults(card, caps);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    }
    L10n::shared().setPreference(QStringLiteral("en"));
}

} // namespace
} // namespace kavrit::test

#include "RevozevViewTest.moc"
