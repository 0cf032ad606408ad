// The orchestrator's road through the running program, with the real pinned claude talking to
// a stand-in of the model's HTTP API (tests/support/model_standin.py), on a real repository
// with a tiny unittest suite and a fresh profile in which claude has never accepted bypass mode
// nor trusted a folder (its onboarding done and the API key approved, as for any user of a key):
// request, plan gate, feedback, revised plan, launch with terminal workers whose first-run
// questions the user answers in their terminals, live board, review, final merge; a second run
// with headless workers killed with SIGTERM mid-turn, the restart showing it interrupted, resume
// and merge; a cancelled run; as root, claude's refusal of bypass mode shown in its own words.
//
// How the window is driven: the interactive steps run on the real main window in this process
// (KavritApp, as the road test does), so the test reads the widgets a user reads and presses
// what a user presses. A test cannot survive its own SIGTERM, so the steps around the kill run
// the program as a child: this test binary started again with KAVRIT_ORCHESTRATOR_PROGRAM set,
// which runs the program's own start sequence (runKavrit: the window, the signal handling, the
// quit drain) on the same profile; a driver made with its application object only presses
// Launch on the run the profile holds at its plan gate and writes down what the board shows.
// The kill is checked from outside: the child's processes in /proc (by the profile's HOME, so
// agents reparented to init count too) and the files it left; the restart is this process's
// window again, on the same profile. The model's stand-in holds the killed worker's turn open,
// so the SIGTERM lands mid-turn on an event, not on a guess of time.
//
// The stand-in is a Python script, not a server in this process: the program under test runs
// in this process too, and its GUI thread (busy drawing, or waiting) must never be able to
// hold up the model's answers; as a script it also answers a bare claude started by hand.
//
// Lines starting "[figure]" are the timings the orchestrator's notes quote.

#include "app/base/L10n.h"
#include "app/base/LoginEnv.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/views/window/rail/SidebarRail.h"
#include "app/views/orchestrator/board/RevozevBoardKit.h"
#include "app/views/orchestrator/board/RevozevConfirm.h"
#include "app/views/orchestrator/board/RevozevLiveBoard.h"
#include "app/views/orchestrator/board/RevozevPlanReview.h"
#include "app/views/orchestrator/board/RevozevRunCards.h"
#include "app/views/orchestrator/board/RevozevRunHeader.h"
#include "app/views/orchestrator/board/RevozevRunSurface.h"
#include "app/views/orchestrator/board/RevozevTaskCard.h"
#include "app/views/orchestrator/RevozevComposer.h"
#include "app/views/orchestrator/RevozevView.h"
#include "app/services/sessions/SessionController.h"
#include "app/services/sessions/SessionTerminalView.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/CommandMenus.h"
#include "app/shell/KavritApp.h"
#include "app/shell/Startup.h"
#include "app/store/AppStore.h"
#include "app/views/window/MainWindow.h"
#include "tests/support/GlDriverLeak.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <unistd.h>

extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

namespace kavrit::test {
namespace {

const char *const kProgramRole = "KAVRIT_ORCHESTRATOR_PROGRAM";
const QString kKey = QStringLiteral("sk-ant-api03-standin-key-0000000000");

// A file section of a request: the stand-in plans and writes from these.
QString section(const QString &path, const QString &content)
{
    return QStringLiteral("<<<FILE ") + path + u'\n' + content + QStringLiteral("\nFILE>>>\n");
}

QString functionAndTest(const QString &name, const QString &expression, const QString &call, const QString &result)
{
    return section(QStringLiteral("calc/%1.py").arg(name),
                   QStringLiteral("def %1(a, b):\n    return %2").arg(name, expression))
        + section(QStringLiteral("tests/test_%1.py").arg(name),
                  QStringLiteral("import unittest\n\nfrom calc.%1 import %1\n\n\nclass Test(unittest.TestCase):\n"
                                 "    def test_%1(self):\n        self.assertEqual(%2, %3)")
                      .arg(name, call, result));
}

const QString kTestCommand = QStringLiteral("python3 -m unittest discover -s tests -t .");

// ---- the stand-in ----------------------------------------------------------------------------

class ModelStandIn {
public:
    ModelStandIn(const QString &folder, const QStringList &holds) : m_folder(folder)
    {
        QStringList arguments{QStringLiteral(KAVRIT_MODEL_STANDIN), QStringLiteral("--port-file"), portFile(),
                              QStringLiteral("--log"), logFile()};
        for (const QString &hold : holds)
            arguments << QStringLiteral("--hold") << hold;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
    }
    ~ModelStandIn()
    {
        // Its standard input closing ends it.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool listening() { return waitUntil([&] { return QFileInfo::exists(portFile()); }, 30000); }
    QString url() const { return QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(readFile(portFile())); }

    // Every line of the log so far.
    QList<QJsonObject> records() const
    {
        QList<QJsonObject> list;
        for (const QByteArray &line : readFile(logFile()).split('\n'))
            if (!line.isEmpty())
                list.append(QJsonDocument::fromJson(line).object());
        return list;
    }
    bool saw(const QString &event, const QString &text) const
    {
        const auto list = records();
        return std::any_of(list.begin(), list.end(), [&](const QJsonObject &r) {
            return r.value(u"event").toString() == event && r.value(u"text").toString() == text;
        });
    }
    // The times of the worker requests whose task (the block's prompt, also when its turn was
    // resumed) holds the text.
    QList<double> workerRequests(const QString &text) const
    {
        QList<double> times;
        for (const QJsonObject &r : records())
            if (r.value(u"role").toString() == QLatin1String("worker") && r.value(u"task").toString().contains(text))
                times.append(r.value(u"t").toDouble());
        return times;
    }

private:
    QString portFile() const { return m_folder + QStringLiteral("/standin.port"); }
    QString logFile() const { return m_folder + QStringLiteral("/standin.log"); }

    QString m_folder;
    QProcess m_process;
};

// ---- looking at the program -----------------------------------------------------------------

template <typename T>
T *shown(QWidget &root)
{
    for (T *candidate : root.findChildren<T *>())
        if (candidate->isVisible())
            return candidate;
    return nullptr;
}

RevozevConfirmSheet *openSheet()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        for (RevozevConfirmSheet *sheet : top->findChildren<RevozevConfirmSheet *>())
            if (sheet->isVisible())
                return sheet;
    return nullptr;
}

// The command lines of live processes started with this profile's home that run claude.
QStringList agentProcesses(const QString &home)
{
    QStringList found;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = QStringLiteral("/proc/") + pid;
        if (!readFile(folder + QStringLiteral("/environ")).split('\0').contains("HOME=" + home.toUtf8()))
            continue;
        const QByteArray stat = readFile(folder + QStringLiteral("/stat"));
        if (stat.contains(") Z "))
            continue;
        QByteArray line = readFile(folder + QStringLiteral("/cmdline"));
        line.replace('\0', ' ');
        if (line.contains("claude"))
            found << pid + u' ' + QString::fromUtf8(line).left(120);
    }
    return found;
}

QString git(const QString &folder, const QStringList &arguments)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral("git"), arguments);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

// How many merges main took itself (the blocks' merges into a run's branch not counted).
QString mergesOntoMain(const QString &folder)
{
    return git(folder, {QStringLiteral("rev-list"), QStringLiteral("--merges"), QStringLiteral("--first-parent"),
                        QStringLiteral("--count"), QStringLiteral("main")});
}

// Runs the project's test suite in the folder: exit status and what it printed.
std::pair<int, QString> runSuite(const QString &folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), kTestCommand});
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

double secondsOf(const QDateTime &time) { return double(time.toMSecsSinceEpoch()) / 1000.0; }

// The status word the rail shows beside the session.
QString railWord(QWidget &window, const SessionController *session)
{
    for (RailPaneRow *row : window.findChildren<RailPaneRow *>())
        if (row->session() == session && row->isVisible())
            return row->statusWord();
    for (RailSessionRow *row : window.findChildren<RailSessionRow *>())
        if (row->session() == session && row->isVisible())
            return row->statusWord();
    return {};
}

// The board of the run shown under the surface id, if its view shows one.
RevozevRunSurface *runSurface(QWidget &root, const QUuid &runID)
{
    for (RevozevView *view : root.findChildren<RevozevView *>()) {
        if (view->surfaceID() != runID || !view->showsRun())
            continue;
        if (auto *surface = qobject_cast<RevozevRunSurface *>(view->runWidget()))
            return surface;
        return view->runWidget()->findChild<RevozevRunSurface *>();
    }
    return nullptr;
}

// ---- the road --------------------------------------------------------------------------------

class OrchestratorRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        QSettings().setValue(QStringLiteral("welcomeTourSeen"), 31);
        home = QDir::homePath();
        ASSERT_FALSE(QStringLiteral(KAVRIT_AGENT_CLIS_BIN).isEmpty());
        const QString claude = QStringLiteral(KAVRIT_AGENT_CLIS_BIN "/claude");
        if (!QFileInfo::exists(claude)) {
            if (qEnvironmentVariable("CI") == QLatin1String("true"))
                FAIL() << "claude is not installed for the tests: `make test` installs the pinned CLIs";
            GTEST_SKIP() << "claude is not installed for the tests (scripts/agent-clis)";
        }
        // Only claude is on the program's PATH: every tier, the planner and the reviewer route to it.
        const QString bin = home + QStringLiteral("/bin");
        ASSERT_TRUE(QDir().mkpath(bin));
        ASSERT_TRUE(QFile::link(claude, bin + QStringLiteral("/claude")));
        savedPath = qgetenv("PATH");
        QStringList path{bin};
        for (const QString &folder : QString::fromLocal8Bit(savedPath).split(u':', Qt::SkipEmptyParts))
            if (!QFileInfo::exists(folder + QStringLiteral("/claude")))
                path << folder;
        qputenv("PATH", path.join(u':').toLocal8Bit());
        for (const char *name : {"ANTHROPIC_AUTH_TOKEN", "CLAUDE_CONFIG_DIR", "HTTP_PROXY", "HTTPS_PROXY", "http_proxy",
                                 "https_proxy", "ALL_PROXY", "all_proxy"})
            qunsetenv(name);
        standIn.emplace(home, QStringList{QStringLiteral("def sub("), QStringLiteral("def neg(")});
        ASSERT_TRUE(standIn->listening());
        qputenv("ANTHROPIC_BASE_URL", standIn->url().toUtf8());
        qputenv("ANTHROPIC_API_KEY", kKey.toUtf8());
        qputenv("DISABLE_AUTOUPDATER", "1");
        qputenv("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
        // As root, as CI runs, claude refuses bypass mode outside a sandbox it is told of.
        qputenv("IS_SANDBOX", "1");
        // Onboarding done and the key approved, as for any user of a key; no folder trusted,
        // bypass mode never accepted.
        ASSERT_TRUE(writeFile(home + QStringLiteral("/.claude.json"),
                              QJsonDocument(QJsonObject{{QStringLiteral("hasCompletedOnboarding"), true},
                                                        {QStringLiteral("customApiKeyResponses"),
                                                         QJsonObject{{QStringLiteral("approved"), QJsonArray{kKey.right(20)}},
                                                                     {QStringLiteral("rejected"), QJsonArray{}}}}})
                                  .toJson()));
        ASSERT_TRUE(writeFile(home + QStringLiteral("/.gitconfig"),
                              "[user]\n\tname = Road User\n\temail = road@example.invalid\n[init]\n\tdefaultBranch = main\n"));
        project = home + QStringLiteral("/calc-project");
        ASSERT_TRUE(writeFile(project + QStringLiteral("/README.md"), "# calc\n"));
        ASSERT_TRUE(writeFile(project + QStringLiteral("/calc/__init__.py"), ""));
        ASSERT_TRUE(writeFile(project + QStringLiteral("/tests/__init__.py"), ""));
        ASSERT_TRUE(writeFile(project + QStringLiteral("/tests/test_package.py"),
                              "import unittest\n\nimport calc\n\n\nclass Package(unittest.TestCase):\n"
                              "    def test_imports(self):\n        self.assertEqual(calc.__name__, 'calc')\n"));
        ASSERT_TRUE(writeFile(project + QStringLiteral("/.gitignore"), "__pycache__/\n"));
        git(project, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        git(project, {QStringLiteral("add"), QStringLiteral("-A")});
        git(project, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Start")});
        ASSERT_EQ(git(project, {QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("HEAD")}), QStringLiteral("1"));
    }
    void TearDown() override
    {
        // Whatever the program left running goes, by its own id.
        for (const QString &line : agentProcesses(home))
            ::kill(line.section(u' ', 0, 0).toInt(), SIGKILL);
        standIn.reset();
        qputenv("PATH", savedPath);
    }

    struct Window {
        KavritApp app;
        int quits = 0;
        Project shop;

        explicit Window(const QString &project)
        {
            app.appDelegate().setQuitForTesting([this] { ++quits; });
            app.mainWindow().resize(1500, 950);
            app.mainWindow().show();
            const QList<Project> &known = app.store().projects();
            const auto existing = std::find_if(known.begin(), known.end(), [&](const Project &p) { return p.path == project; });
            shop = existing != known.end() ? *existing : app.store().addProject(project);
            app.store().select(shop);
        }
        MainWindow &window() { return app.mainWindow(); }
        RevozevService &service() { return app.revozev(); }
        void quitAsOnSigterm()
        {
            const int before = quits;
            app.appDelegate().quitWithoutAsking();
            EXPECT_TRUE(waitUntil([&] { return quits > before; }, 60000));
        }
    };

    // Opens a new orchestrator tab and sends the request from its composer; the run's id.
    QUuid request(Window &w, const QString &text)
    {
        QAction *action = w.app.commandMenus()->action(QStringLiteral("action.revozev"));
        EXPECT_NE(action, nullptr);
        if (!action)
            return {};
        const QSet<QUuid> before = [&] {
            QSet<QUuid> ids;
            for (RevozevView *v : w.window().findChildren<RevozevView *>())
                ids.insert(v->surfaceID());
            return ids;
        }();
        action->trigger();
        RevozevView *view = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            for (RevozevView *v : w.window().findChildren<RevozevView *>())
                if (v->isVisible() && !before.contains(v->surfaceID()) && !v->showsRun())
                    view = v;
            return view != nullptr;
        }));
        if (!view)
            return {};
        view->composer()->editor()->setPlainText(text);
        EXPECT_TRUE(waitUntil([&] { return view->composer()->callToAction()->isEnabled(); }, 30000))
            << "the composer offers no way to send the request";
        QTest::mouseClick(view->composer()->callToAction(), Qt::LeftButton);
        return view->surfaceID();
    }

    static RevozevRunSurface *board(Window &w, const QUuid &runID) { return runSurface(w.window(), runID); }

    static RevozevRunPhase phaseOf(Window &w, const QUuid &runID)
    {
        const auto run = w.service().run(runID);
        return run ? run->phase : RevozevRunPhase::planning;
    }

    static bool at(Window &w, const QUuid &runID, RevozevRunPhase phase) { return phaseOf(w, runID) == phase; }

    // Presses a header action as the user clicks it, and confirms the sheet it may open.
    static void press(Window &w, const QUuid &runID, RevozevRunHeader::Action action, bool confirm = true)
    {
        RevozevRunSurface *surface = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (surface = board(w, runID)) != nullptr; }));
        RevozevRunHeader *header = surface->header();
        ASSERT_TRUE(waitUntil([&] { return header->shownActions().contains(action) && header->isActionEnabled(action); }))
            << "header action " << int(action) << " not offered";
        if (QWidget *control = header->actionWidget(action))
            QTest::mouseClick(control, Qt::LeftButton);
        else
            header->trigger(action);
        if (!confirm)
            return;
        RevozevConfirmSheet *sheet = nullptr;
        if (waitUntil([&] { return (sheet = openSheet()) != nullptr || !header->isActionEnabled(action); }, 5000) && sheet)
            sheet->confirm();
    }

    // A first-run question on a worker's screen, answered as a user does: the choice that goes
    // on, then Return, each once the screen shows it took the key before. Called on every turn
    // of the wait, for every worker at once; counts the questions answered.
    struct Question {
        QString choice;
        int answered = 0;
        bool sawWaiting = false;
        QHash<QUuid, QDateTime> pressed;

        void look(SessionController *session)
        {
            const QString screen = session->screenLines(60).join(u'\n');
            if (!screen.contains(choice)) {
                if (pressed.remove(session->id()))
                    ++answered;
                return;
            }
            // A CLI asking the user is waiting for them, and the rail says so.
            sawWaiting = sawWaiting
                || (session->status().value == SessionStatus::Case::waiting
                    && railWord(*session->terminalView()->window(), session) == L("sidebar.paneStatus.waiting"));
            const QDateTime now = QDateTime::currentDateTimeUtc();
            const auto last = pressed.constFind(session->id());
            if (last != pressed.constEnd() && last->msecsTo(now) < 1000)
                return;
            // The user clicks into the worker's terminal first: keys go where the focus is.
            QWidget *terminal = session->terminalView();
            QApplication::setActiveWindow(terminal->window());
            terminal->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(terminal, screen.contains(QStringLiteral("\u276F ") + choice) ? Qt::Key_Return : Qt::Key_Down);
            pressed.insert(session->id(), now);
        }
    };

    QString home;
    QString project;
    QByteArray savedPath;
    std::optional<ModelStandIn> standIn;
};

const QString kFirstRequest = QStringLiteral("Add add() and mul() to the calc package, each with its unit test.\n")
    + functionAndTest(QStringLiteral("add"), QStringLiteral("a + b"), QStringLiteral("add(2, 3)"), QStringLiteral("5"))
    + functionAndTest(QStringLiteral("mul"), QStringLiteral("a * b"), QStringLiteral("mul(2, 3)"), QStringLiteral("6"));
const QString kSecondRequest = QStringLiteral("Add sub() to the calc package with its unit test.\n")
    + functionAndTest(QStringLiteral("sub"), QStringLiteral("a - b"), QStringLiteral("sub(5, 3)"), QStringLiteral("2"));
const QString kThirdRequest = QStringLiteral("Add neg() to the calc package with its unit test.\n")
    + functionAndTest(QStringLiteral("neg"), QStringLiteral("-a"), QStringLiteral("neg(4, 0)"), QStringLiteral("-4"));
const QString kFourthRequest = QStringLiteral("Add div() to the calc package with its unit test.\n")
    + functionAndTest(QStringLiteral("div"), QStringLiteral("a // b"), QStringLiteral("div(6, 3)"), QStringLiteral("2"));

TEST_F(OrchestratorRoad, FromARequestToMergedWorkThroughAKillAndACancel)
{
    std::optional<QUuid> killedRun;
    {
        Window w(project);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window()));
        // The project's test command, as the user sets it in the orchestrator's settings.
        RevozevCommands commands;
        commands.test = kTestCommand;
        w.service().setCommands(project, commands);
        ASSERT_TRUE(w.service().config().workersInTerminals);

        // Request → plan gate: one block for all four files.
        QElapsedTimer latency;
        latency.start();
        const QUuid first = request(w, kFirstRequest);
        ASSERT_FALSE(first.isNull());
        ASSERT_TRUE(waitUntil([&] { return at(w, first, RevozevRunPhase::planGate); }, 120000))
            << w.service().planFailure(first).value_or(QStringLiteral("-")).toStdString();
        std::cout << "[figure] plan gate from the request: " << latency.elapsed() << " ms" << std::endl;
        ASSERT_EQ(w.service().run(first)->blocks.size(), 1);
        RevozevRunSurface *surface = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (surface = board(w, first)) != nullptr && surface->planReview()->isVisible(); }));
        EXPECT_TRUE(surface->planReview()->sectionText(1).contains(QStringLiteral("IMPLEMENTATION PLAN")))
            << surface->planReview()->sectionText(1).toStdString();

        // Feedback → the revised plan: a block per function and its test.
        QPlainTextEdit *feedback = surface->planReview()->feedbackField();
        feedback->setFocus();
        QTest::keyClicks(feedback, QStringLiteral("Split it: one block per file and its test."));
        ASSERT_TRUE(waitUntil([&] { return surface->planReview()->reviseButton()->isEnabled(); }));
        QTest::mouseClick(surface->planReview()->reviseButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] {
            const auto run = w.service().run(first);
            return run && run->phase == RevozevRunPhase::planGate && run->blocks.size() == 2;
        }, 120000)) << w.service().planFailure(first).value_or(QStringLiteral("-")).toStdString();
        const QStringList blockIDs{w.service().run(first)->blocks[0].id(), w.service().run(first)->blocks[1].id()};

        // Launch with terminal workers. Each claude asks its first-run questions: the user answers
        // them in the worker's terminal.
        press(w, first, RevozevRunHeader::Action::launch);
        ASSERT_TRUE(waitUntil([&] { return at(w, first, RevozevRunPhase::running); }, 60000));
        ASSERT_TRUE(waitUntil([&] { return surface->liveBoard() && surface->liveBoard()->isVisible(); }));
        Question trust;
        trust.choice = QStringLiteral("Yes, I trust this");
        Question bypass;
        bypass.choice = QStringLiteral("Yes, I accept");
        QSet<QString> begun;
        const bool allBegun = waitUntil([&] {
            const auto run = w.service().run(first);
            if (!run || run->phase != RevozevRunPhase::running)
                return true;
            for (const QString &id : blockIDs) {
                const RevozevBlockState *block = run->block(id);
                if (!block || block->phase.kind != RevozevBlockPhase::Kind::working) {
                    if (block && block->phase.kind != RevozevBlockPhase::Kind::pending
                        && block->phase.kind != RevozevBlockPhase::Kind::ready)
                        begun.insert(id);
                    continue;
                }
                const auto sessionID = w.service().workerSession(id, first);
                SessionController *session = sessionID ? w.app.store().session(*sessionID) : nullptr;
                if (!session)
                    continue;
                trust.look(session);
                bypass.look(session);
                // Begun once the model hears from it.
                if (!standIn->workerRequests(block->block.files.front()).isEmpty())
                    begun.insert(id);
            }
            return begun.size() == blockIDs.size();
        }, 120000);
        const int trustAnswered = trust.answered;
        const int bypassAnswered = bypass.answered;
        const bool trustWaiting = trust.sawWaiting;
        const bool bypassWaiting = bypass.sawWaiting;
        EXPECT_TRUE(allBegun);
        // The first worktree asks whether to trust its repository; claude asks no more for its
        // other worktrees once trusted.
        EXPECT_GE(trustAnswered, 1) << "a new worktree asks whether to trust its repository";
        EXPECT_GE(bypassAnswered, 1) << "bypass mode is asked until accepted once";
        EXPECT_TRUE(trustWaiting) << "a worker asking whether to trust its folder shows as waiting";
        EXPECT_TRUE(bypassWaiting) << "a worker asking to accept bypass mode shows as waiting";

        // The live board follows the blocks to the final gate; the reviewer approved each.
        ASSERT_TRUE(waitUntil([&] { return phaseOf(w, first) != RevozevRunPhase::running; }, 240000))
            << "still running";
        const auto gated = w.service().run(first);
        ASSERT_EQ(gated->phase, RevozevRunPhase::finalGate);
        for (const RevozevBlockState &block : gated->blocks) {
            EXPECT_EQ(block.phase.kind, RevozevBlockPhase::Kind::done) << block.id().toStdString() << " " << block.phase.text.toStdString();
            EXPECT_EQ(block.reviewDelivered, std::optional<bool>(true)) << block.id().toStdString();
            const QList<double> asked = standIn->workerRequests(block.block.files.front());
            if (!asked.isEmpty() && block.startedAt && block.endedAt)
                std::cout << "[figure] terminal block " << block.id().toStdString() << ": first model request "
                          << asked.front() - secondsOf(*block.startedAt) << " s after its start, "
                          << secondsOf(*block.endedAt) - asked.back() << " s from its last to its end, "
                          << secondsOf(*block.endedAt) - secondsOf(*block.startedAt) << " s in all" << std::endl;
        }
        ASSERT_NE(surface->completionCard(), nullptr);
        EXPECT_TRUE(waitUntil([&] { return surface->completionCard()->isVisible(); }));

        // The final merge: main has the merge commit and its tests pass.
        press(w, first, RevozevRunHeader::Action::merge);
        ASSERT_TRUE(waitUntil([&] { return at(w, first, RevozevRunPhase::done); }, 60000))
            << w.service().planFailure(first).value_or(QStringLiteral("-")).toStdString();
        EXPECT_EQ(mergesOntoMain(project), QStringLiteral("1"))
            << git(project, {QStringLiteral("log"), QStringLiteral("--oneline"), QStringLiteral("--graph")}).toStdString();
        EXPECT_EQ(git(project, {QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());
        const auto [status, output] = runSuite(project);
        EXPECT_EQ(status, 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("Ran 3 tests"))) << output.toStdString();

        // The second run with headless workers, to its plan gate; the program is then quit.
        RevozevConfig config = w.service().config();
        config.workersInTerminals = false;
        w.service().setConfig(config);
        latency.restart();
        const QUuid second = request(w, kSecondRequest);
        ASSERT_TRUE(waitUntil([&] { return at(w, second, RevozevRunPhase::planGate); }, 120000))
            << w.service().planFailure(second).value_or(QStringLiteral("-")).toStdString();
        std::cout << "[figure] plan gate from the request: " << latency.elapsed() << " ms" << std::endl;
        killedRun = second;
        w.quitAsOnSigterm();
    }
    ASSERT_TRUE(killedRun);

    // The program itself on the same profile: it launches the run, and a SIGTERM comes while its
    // worker is mid-turn.
    {
        QProcess program;
        QProcessEnvironment childEnv = QProcessEnvironment::systemEnvironment();
        childEnv.insert(QString::fromLatin1(kProgramRole), killedRun->toString(QUuid::WithoutBraces));
        childEnv.insert(QStringLiteral("ZQ_SELFTEST"), QStringLiteral("0"));
        program.setProcessEnvironment(childEnv);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QCoreApplication::applicationFilePath(), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        // What the program's board showed, as its driver wrote it down.
        const QString shownBoard = home + QStringLiteral("/program-board.txt");
        EXPECT_TRUE(waitUntil([&] { return readFile(shownBoard).contains("launched"); }, 60000)) << readFile(shownBoard).toStdString();
        ASSERT_TRUE(waitUntil([&] { return standIn->saw(QStringLiteral("held"), QStringLiteral("def sub(")); }, 120000))
            << "the worker never reached the model";
        const QStringList running = agentProcesses(home);
        EXPECT_FALSE(running.isEmpty());
        EXPECT_TRUE(readFile(shownBoard).contains("running")) << readFile(shownBoard).toStdString();
        QElapsedTimer gone;
        gone.start();
        ::kill(pid_t(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(60000));
        std::cout << "[figure] SIGTERM to the program's exit: " << gone.elapsed() << " ms" << std::endl;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        // No agent the orchestrator started outlives the program.
        const bool none = waitUntil([&] { return agentProcesses(home).isEmpty(); }, 15000);
        std::cout << "[figure] SIGTERM to no orchestrator child left: "
                  << (none ? QString::number(gone.elapsed()) + QStringLiteral(" ms") : QStringLiteral("never (15 s)")).toStdString()
                  << std::endl;
        EXPECT_TRUE(none) << agentProcesses(home).join(u'\n').toStdString();
        for (const QString &line : agentProcesses(home))
            ::kill(line.section(u' ', 0, 0).toInt(), SIGKILL);
        EXPECT_TRUE(waitUntil([&] { return standIn->saw(QStringLiteral("released"), QStringLiteral("def sub(")); }, 30000));
    }

    // The restart shows the run interrupted; Resume takes it on to the final gate and the merge.
    {
        Window w(project);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window()));
        const QUuid second = *killedRun;
        ASSERT_TRUE(w.service().run(second).has_value());
        EXPECT_EQ(phaseOf(w, second), RevozevRunPhase::interrupted);
        EXPECT_TRUE(agentProcesses(home).isEmpty()) << agentProcesses(home).join(u'\n').toStdString();
        w.app.store().activateSurface(second, w.shop);
        RevozevRunSurface *surface = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (surface = board(w, second)) != nullptr && surface->isVisible(); }));
        EXPECT_TRUE(waitUntil([&] { return surface->resumeBanner()->isVisible(); }));
        press(w, second, RevozevRunHeader::Action::resume);
        ASSERT_TRUE(waitUntil([&] { return phaseOf(w, second) != RevozevRunPhase::interrupted
                                           && phaseOf(w, second) != RevozevRunPhase::running; }, 180000));
        const auto gated = w.service().run(second);
        ASSERT_EQ(gated->phase, RevozevRunPhase::finalGate);
        for (const RevozevBlockState &block : gated->blocks) {
            EXPECT_EQ(block.phase.kind, RevozevBlockPhase::Kind::done) << block.phase.text.toStdString();
            // The resumed turn: the model's first request after the block began again.
            QList<double> asked = standIn->workerRequests(block.block.files.front());
            if (block.startedAt)
                asked.removeIf([&](double t) { return t < secondsOf(*block.startedAt); });
            if (!asked.isEmpty() && block.startedAt && block.endedAt)
                std::cout << "[figure] headless block " << block.id().toStdString() << ": first model request "
                          << asked.front() - secondsOf(*block.startedAt) << " s after its start, "
                          << secondsOf(*block.endedAt) - asked.back() << " s from its last to its end, "
                          << secondsOf(*block.endedAt) - secondsOf(*block.startedAt) << " s in all" << std::endl;
        }
        press(w, second, RevozevRunHeader::Action::merge);
        ASSERT_TRUE(waitUntil([&] { return at(w, second, RevozevRunPhase::done); }, 60000));
        const auto [status, output] = runSuite(project);
        EXPECT_EQ(status, 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("Ran 4 tests"))) << output.toStdString();
        EXPECT_EQ(mergesOntoMain(project), QStringLiteral("2"));

        // A cancelled run: stopped while its worker is mid-turn, every block ends and no agent is left.
        QElapsedTimer latency;
        latency.start();
        const QUuid third = request(w, kThirdRequest);
        ASSERT_TRUE(waitUntil([&] { return at(w, third, RevozevRunPhase::planGate); }, 120000));
        std::cout << "[figure] plan gate from the request: " << latency.elapsed() << " ms" << std::endl;
        press(w, third, RevozevRunHeader::Action::launch);
        ASSERT_TRUE(waitUntil([&] { return standIn->saw(QStringLiteral("held"), QStringLiteral("def neg(")); }, 120000));
        press(w, third, RevozevRunHeader::Action::stop);
        ASSERT_TRUE(waitUntil([&] { return at(w, third, RevozevRunPhase::cancelled); }, 60000));
        EXPECT_TRUE(waitUntil([&] { return standIn->saw(QStringLiteral("released"), QStringLiteral("def neg(")); }, 30000));
        EXPECT_TRUE(waitUntil([&] { return agentProcesses(home).isEmpty(); }, 30000)) << agentProcesses(home).join(u'\n').toStdString();
        const auto stopped = w.service().run(third);
        for (const RevozevBlockState &block : stopped->blocks)
            EXPECT_FALSE(block.phase.isInFlight()) << block.id().toStdString() << " " << block.phase.name().toStdString();
        RevozevRunSurface *cancelled = board(w, third);
        ASSERT_NE(cancelled, nullptr);
        for (RevozevTaskCard *card : cancelled->findChildren<RevozevTaskCard *>())
            EXPECT_TRUE(card->actionTitle().isEmpty() || !card->state().phase.isInFlight()) << card->actionTitle().toStdString();
        // The runs file keeps it ended too.
        const QByteArray runs = readFile(qEnvironmentVariable("KAVRIT_DATA_DIR") + QStringLiteral("/revozev-runs.json"));
        EXPECT_FALSE(runs.isEmpty());
        EXPECT_TRUE(waitUntil([&] {
            const QJsonObject all = QJsonDocument::fromJson(readFile(qEnvironmentVariable("KAVRIT_DATA_DIR") + QStringLiteral("/revozev-runs.json"))).object();
            const QJsonObject stored = all.value(third.toString(QUuid::WithoutBraces).toUpper()).toObject();
            const QByteArray text = QJsonDocument(stored).toJson(QJsonDocument::Compact);
            return !stored.isEmpty() && !text.contains("\"working\"");
        })) << "the runs file keeps a block of the cancelled run working";
        w.quitAsOnSigterm();
    }

    // As root without the sandbox claude is told of, a terminal worker's claude refuses bypass
    // mode: the block says so in the CLI's words.
    if (::geteuid() == 0) {
        qunsetenv("IS_SANDBOX");
        LoginEnv::resetForTesting();
        Window w(project);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window()));
        RevozevConfig config = w.service().config();
        config.workersInTerminals = true;
        w.service().setConfig(config);
        const QUuid refused = request(w, kFourthRequest);
        ASSERT_TRUE(waitUntil([&] { return at(w, refused, RevozevRunPhase::planGate); }, 120000));
        press(w, refused, RevozevRunHeader::Action::launch);
        QString reason;
        EXPECT_TRUE(waitUntil([&] {
            const auto run = w.service().run(refused);
            for (const RevozevBlockState &block : run ? run->blocks : QList<RevozevBlockState>())
                if (block.phase.kind == RevozevBlockPhase::Kind::failed)
                    reason = block.phase.text;
            return !reason.isEmpty()
                || (run && run->phase != RevozevRunPhase::running && run->phase != RevozevRunPhase::planGate);
        }, 120000));
        const auto after = w.service().run(refused);
        QString seen = QString::number(int(after->phase));
        for (const RevozevBlockState &block : after->blocks) {
            seen += u' ' + block.phase.name() + u' ' + block.phase.text;
            if (const auto id = w.service().workerSession(block.id(), refused))
                if (SessionController *s = w.app.store().session(*id))
                    seen += u'\n' + s->screenLines(30).join(u'\n');
        }
        EXPECT_TRUE(reason.contains(QStringLiteral("root/sudo"))) << "the block's reason: " << reason.toStdString() << "\n" << seen.toStdString();
        // The refused claude ended at once: nothing of the run is left running.
        EXPECT_TRUE(waitUntil([&] { return agentProcesses(home).isEmpty(); }, 30000)) << agentProcesses(home).join(u'\n').toStdString();
        w.quitAsOnSigterm();
    }
}

// ---- the program as a child -------------------------------------------------------------------

// Made when the child's application object is: presses Launch on the run named in the
// environment once its board shows the plan gate, then writes down what the board shows.
void driveProgram()
{
    const QUuid runID = QUuid::fromString(qEnvironmentVariable(kProgramRole));
    const QString out = QDir::homePath() + QStringLiteral("/program-board.txt");
    // The application object is still being made: only its base exists.
    QCoreApplication *application = QCoreApplication::instance();
    auto *timer = new QTimer(application);
    auto launched = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, application, [=] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
                RevozevRunSurface *surface = runSurface(*top, runID);
                if (!surface)
                    continue;
                RevozevRunHeader *header = surface->header();
                using A = RevozevRunHeader::Action;
                if (!*launched && header->shownActions().contains(A::launch) && header->isActionEnabled(A::launch)) {
                    header->trigger(A::launch);
                    *launched = true;
                    writeFile(out, "launched\n");
                } else if (*launched && surface->liveBoard() && surface->liveBoard()->isVisible()) {
                    writeFile(out, "launched\nrunning\n" + header->titleText().toUtf8() + '\n');
                }
            }
    });
    timer->start(100);
}

void startDriver()
{
    if (qEnvironmentVariableIsSet(kProgramRole))
        driveProgram();
}
Q_COREAPP_STARTUP_FUNCTION(startDriver)

} // namespace
} // namespace kavrit::test

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kavrit::test::kProgramRole))
        return kavrit::runKavrit(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kavrit"));
    QApplication::setApplicationName(QStringLiteral("Kavrit"));
    kavrit::test::TempHome home;
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    kavrit::test::keepGlDriverNamedForLeakCheck();
    return result;
}
