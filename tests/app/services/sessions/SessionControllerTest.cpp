#include "tests/app/services/sessions/SessionTestSupport.h"
#include "app/services/browser/BrowserBridge.h"
#include "app/services/browser/BrowserWebStore.h"
#include "app/services/sessions/SessionTerminalView.h"
#include "app/base/L10n.h"
#include "tests/support/ChildRole.h"
#include "tests/support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QVBoxLayout>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrit::test {
namespace {

// Text without its blanks and line breaks: words a pane wrapped read as written.
QString letters(QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); }

TEST_F(SessionControllerTest, AShellRunsOnATerminalInItsFolder)
{
    const QString folder = env.path("work folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    auto s = session(SessionKind::shell, std::nullopt, folder);
    // Typed before the child runs: it reaches the shell once it does.
    s->sendInput(QStringLiteral("printf 'in %s: %d\\n' \"$(pwd)\" $((6*7)); [ -t 0 ] && echo on-a-tty\r"));
    s->start();
    EXPECT_TRUE(waitUntil([&] { return screenText(*s).contains(QStringLiteral("in %1: 42").arg(folder)); }))
        << screenText(*s).toStdString();
    EXPECT_TRUE(waitUntil([&] { return s->screenLines(80).contains(QStringLiteral("on-a-tty")); }));
    // Back at its prompt it waits for the user; a command in front of it works, silent or not.
    EXPECT_TRUE(waitUntil([&] { return s->status() == SessionStatus::ready(); }));
    s->terminalView()->sendText(QStringLiteral("sleep 1\r"));
    EXPECT_TRUE(waitUntil([&] { return s->status() == SessionStatus::working(); }));
    EXPECT_TRUE(waitUntil([&] { return s->status() == SessionStatus::ready(); }));
    ASSERT_TRUE(s->processGroupID());
    EXPECT_EQ(*s->processGroupID(), s->terminalView()->processId());
    EXPECT_TRUE(s->foregroundProcessGroup());

    s->sendInput(QStringLiteral("exit\r"));
    EXPECT_TRUE(waitUntil([&] { return s->hasExited(); }));
    EXPECT_EQ(s->status(), SessionStatus::done());
}

TEST_F(SessionControllerTest, TheExitCodeDecidesDoneOrFailed)
{
    const std::vector<std::pair<QString, SessionStatus>> cases = {
        {QStringLiteral("exit 0"), SessionStatus::done()},
        {QStringLiteral("exit 3"), SessionStatus::failed(3)},
        {QStringLiteral("kill -9 $$"), SessionStatus::failed(137)},
        {QStringLiteral("no-such-program-here"), SessionStatus::failed(127)},
    };
    for (const auto &[command, expected] : cases) {
        auto s = session(SessionKind::service, command);
        s->start();
        EXPECT_TRUE(waitUntil([&] { return s->hasExited(); })) << command.toStdString();
        EXPECT_EQ(s->status(), expected) << command.toStdString();
        EXPECT_FALSE(s->isStatusTickRunning());
    }
}

// A project folder that is gone (moved, deleted, not mounted): an agent or a command would work
// wherever the program runs, so nothing starts and the pane says why; a shell opens anyway.
TEST_F(SessionControllerTest, AFolderThatIsGoneStartsNoAgentOrCommand)
{
    const QString gone = env.path("moved away");
    const QString marker = env.path("ran");
    for (const SessionKind kind : {SessionKind::service, SessionKind::claude}) {
        auto s = session(kind, QStringLiteral("touch '%1'").arg(marker), gone);
        s->start();
        EXPECT_TRUE(s->hasExited());
        EXPECT_EQ(s->status(), SessionStatus::failed(127));
        EXPECT_TRUE(s->needsAttention());
        EXPECT_TRUE(waitUntil([&] { return screenText(*s).contains(QStringLiteral("Nothing was started there.")); }))
            << screenText(*s).toStdString();
    }
    auto shell = session(SessionKind::shell, std::nullopt, gone);
    shell->start();
    EXPECT_TRUE(waitUntil([&] { return letters(screenText(*shell)).contains(letters(L("project.shellInHome"))); }))
        << screenText(*shell).toStdString();
    EXPECT_TRUE(letters(screenText(*shell)).contains(letters(L10n::format(L("project.folderGone"), {gone}))));
    shell->sendInput(QStringLiteral("echo still-$((40+2))\r"));
    EXPECT_TRUE(waitUntil([&] { return screenText(*shell).contains(QStringLiteral("still-42")); }));
    // In the home folder, not wherever the program was started from.
    shell->sendInput(QStringLiteral("[ \"$(pwd -P)\" = \"$(cd ~ && pwd -P)\" ] && echo in-$((6*7))-home\r"));
    EXPECT_TRUE(waitUntil([&] { return screenText(*shell).contains(QStringLiteral("in-42-home")); }))
        << screenText(*shell).toStdString();
    EXPECT_FALSE(shell->hasExited());
    EXPECT_FALSE(QFileInfo::exists(marker));
}

// The folder went between the session's look at it and its child's start: the child enters
// nothing else and runs nothing, and the session fails with the folder's words; a plain shell
// opens in the home folder instead and says so.
TEST_F(SessionControllerTest, AFolderRemovedBetweenTheLookAndTheStartStartsNothing)
{
    const QString folder = env.path("removed at the start");
    const QString marker = env.path("ran");
    for (const SessionKind kind : {SessionKind::service, SessionKind::shell}) {
        SCOPED_TRACE(SessionKinds::toRaw(kind).toStdString());
        ASSERT_TRUE(QDir().mkpath(folder));
        const bool command = kind == SessionKind::service;
        auto s = session(kind, command ? std::optional<QString>(QStringLiteral("touch '%1'").arg(marker)) : std::nullopt,
                         folder);
        // The view takes its size as the child starts, after the folder was looked at.
        bool removed = false;
        QObject::connect(s->terminalView(), &platform::TerminalView::sizeChanged, s.get(),
                         [&] { removed = removed || QDir(folder).removeRecursively(); });
        s->start();
        ASSERT_TRUE(removed);
        if (command) {
            ASSERT_TRUE(waitUntil([&] { return s->hasExited(); }));
            EXPECT_EQ(s->status(), SessionStatus::failed(127));
            EXPECT_EQ(s->failureText(), L10n::format(L("project.folderGone"), {folder}));
            EXPECT_TRUE(waitUntil([&] { return letters(screenText(*s)).contains(letters(s->failureText())); }))
                << screenText(*s).toStdString();
            EXPECT_FALSE(QFileInfo::exists(marker));
            continue;
        }
        EXPECT_TRUE(waitUntil([&] { return letters(screenText(*s)).contains(letters(L("project.shellInHome"))); }))
            << screenText(*s).toStdString();
        s->sendInput(QStringLiteral("[ \"$(pwd -P)\" = \"$(cd ~ && pwd -P)\" ] && echo in-$((6*7))-home\r"));
        EXPECT_TRUE(waitUntil([&] { return screenText(*s).contains(QStringLiteral("in-42-home")); }))
            << screenText(*s).toStdString();
    }
}

// An agent or a command in a folder this user cannot enter (no search permission) does not
// start: the session fails with the folder and the reason; a plain shell opens in the home
// folder and says why. Run bound by file modes, as a user is.
KAVRIT_CHILD_ROLE(closedFolder)
{
    const QString root = QDir::tempPath() + QStringLiteral("/closed-folder-role");
    const QString folder = root + QStringLiteral("/closed");
    const QString marker = root + QStringLiteral("/ran");
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0600) != 0)
        return 1;
    const auto reopen = qScopeGuard([&] {
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        QDir(root).removeRecursively();
    });
    if (::access(QFile::encodeName(folder).constData(), X_OK) == 0)
        return childRoleCannotRun;
    const QString words = L10n::format(L("project.folderCannotEnter"), {folder, QString::fromLocal8Bit(std::strerror(EACCES))});
    const auto make = [&](SessionKind kind, const std::optional<QString> &command) {
        SessionLaunch launch;
        launch.kind = kind;
        launch.command = command;
        launch.workingDirectory = folder;
        launch.projectRoot = folder;
        auto s = std::make_unique<SessionController>(launch);
        s->terminalView()->resize(1500, 900);
        return s;
    };
    for (const SessionKind kind : {SessionKind::service, SessionKind::claude}) {
        auto s = make(kind, QStringLiteral("touch '%1'").arg(marker));
        s->start();
        EXPECT_TRUE(s->hasExited());
        EXPECT_EQ(s->status(), SessionStatus::failed(127));
        EXPECT_EQ(s->failureText(), words);
        EXPECT_TRUE(waitUntil([&] { return letters(screenText(*s)).contains(letters(words)); })) << screenText(*s).toStdString();
    }
    auto shell = make(SessionKind::shell, std::nullopt);
    shell->start();
    EXPECT_TRUE(waitUntil([&] { return letters(screenText(*shell)).contains(letters(words + L("project.shellInHome"))); }))
        << screenText(*shell).toStdString();
    shell->sendInput(QStringLiteral("[ \"$(pwd -P)\" = \"$(cd ~ && pwd -P)\" ] && echo in-$((6*7))-home\r"));
    EXPECT_TRUE(waitUntil([&] { return screenText(*shell).contains(QStringLiteral("in-42-home")); }))
        << screenText(*shell).toStdString();
    EXPECT_FALSE(QFileInfo::exists(marker));
    return ::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed() ? 1 : 0;
}

TEST(SessionControllerFolders, AnAgentInAFolderItCannotEnterDoesNotStart)
{
    if (::geteuid() == 0 && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        GTEST_SKIP() << "needs setpriv to run bound by file modes as root";
    QProcess child;
    startChildRoleBoundByFileModes(child, QStringLiteral("closedFolder"), {});
    ASSERT_TRUE(waitForChildRole(child, 120000));
    if (child.exitCode() == childRoleCannotRun)
        GTEST_SKIP() << "the role can enter a mode-600 folder here";
    EXPECT_EQ(child.exitCode(), 0);
}

// The folder's words wrap to the pane they are in, however narrow, and again when it is resized:
// nothing is cut at its edge, the folder's long path included.
TEST_F(SessionControllerTest, TheWordsOfAFolderThatIsGoneWrapToTheirPane)
{
    const QString gone = env.path("projects/a-folder-with-a-rather-long-name/that-was-moved-away");
    auto s = session(SessionKind::claude, std::nullopt, gone);
    SessionTerminalView *view = s->terminalView();
    view->show();
    s->start();
    const QString words = letters(L10n::format(L("project.folderGone"), {gone}));
    ASSERT_TRUE(waitUntil([&] { return letters(s->screenLines(60).join(QString())) == words; }));
    for (const int width : {260, 600}) {
        view->resize(width, 500);
        ASSERT_TRUE(waitUntil([&] { return letters(s->screenLines(60).join(QString())) == words; }))
            << width << ": " << screenText(*s).toStdString();
        EXPECT_LT(view->screenColumns(), gone.size()) << "the path is wider than the pane";
    }
}

// A folder whose name holds a terminal query: the words name it with its controls left out,
// and the terminal answers nothing into the shell that prints them.
TEST_F(SessionControllerTest, AGoneFolderNamedWithTerminalControlsIsNamedWithoutThem)
{
    const QString gone = env.path(QStringLiteral("gone\x1b[6n\x1b]0;title\x07"));
    const QString words = letters(L10n::format(L("project.folderGone"), {env.path(QStringLiteral("gone[6n]0;title"))}));
    for (const SessionKind kind : {SessionKind::claude, SessionKind::shell}) {
        auto s = session(kind, std::nullopt, gone);
        s->start();
        EXPECT_TRUE(waitUntil([&] { return letters(screenText(*s)).contains(words); }))
            << int(kind) << ": " << screenText(*s).toStdString();
    }
}

TEST_F(SessionControllerTest, TerminateSignalsTheWholeProcessGroup)
{
    // A polite child ends with its group.
    auto polite = session(SessionKind::shell, QStringLiteral("sleep 30; sleep 30"));
    polite->start();
    ASSERT_TRUE(waitUntil([&] { return polite->hasLiveProcessGroup(); }));
    polite->terminate();
    EXPECT_TRUE(waitUntil([&] { return !polite->hasLiveProcessGroup(); }));

    // One that ignores SIGTERM and the hang-up outlives it, until its group is killed (the quit
    // drain does that).
    auto stubborn = session(SessionKind::shell, QStringLiteral("trap '' TERM HUP; echo armed; while :; do sleep 0.1; done"));
    stubborn->start();
    ASSERT_TRUE(waitUntil([&] { return stubborn->screenLines(80).contains(QStringLiteral("armed")); }));
    const auto group = stubborn->processGroupID();
    ASSERT_TRUE(group);
    stubborn->terminate();
    EXPECT_TRUE(stubborn->isTerminated());
    EXPECT_TRUE(stubborn->terminatingProcessGroups().contains(*group));
    EXPECT_TRUE(stubborn->hasLiveProcessGroup());
    EXPECT_FALSE(stubborn->hasExited()) << "the exit arrives later, from the child";
    ::kill(static_cast<pid_t>(-*group), SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return stubborn->hasExited() && !stubborn->hasLiveProcessGroup(); }));
    EXPECT_EQ(stubborn->status(), SessionStatus::failed(128 + SIGKILL));
    EXPECT_TRUE(stubborn->needsAttention());
}

// The CLIs that draw inline leave their input box high up in a tall pane, with blank rows
// under it: the box is read wherever it stands.
TEST_F(SessionControllerTest, TheInputBoxIsReadWhereverItIsDrawn)
{
    const struct {
        SessionKind kind;
        const char *screen;
        QString draft;
    } cases[] = {
        {SessionKind::codex, "codex-input-draft.txt", QStringLiteral("fix the")},
        {SessionKind::gemini, "gemini-input-draft-built.txt", QStringLiteral("explain the build")},
        {SessionKind::claude, "claude-input-draft.txt", QStringLiteral("fix the parser")},
    };
    for (const auto &c : cases) {
        const QString screen = QStringLiteral(KAVRIT_FIXTURES_DIR "/screens/") + QLatin1String(c.screen);
        auto s = session(c.kind, QStringLiteral("printf '\\033[2J\\033[H'; cat '%1'; exec cat >/dev/null").arg(screen));
        s->start();
        ASSERT_GT(s->terminalView()->screenRows(), 30);
        EXPECT_TRUE(waitUntil([&] { return s->composerDraft() == c.draft; }))
            << c.screen << "\n" << screenText(*s).toStdString();
        s->terminate();
    }
}

// The CLI's own question read from its screen is answered as chosen, once: while the screen
// still shows it after the Return, a second answer types nothing that could land on the next.
TEST_F(SessionControllerTest, ACliQuestionIsAnsweredOnce)
{
    const QString capture = env.path("typed.bin");
    const QString screen = QStringLiteral(KAVRIT_FIXTURES_DIR "/screens/claude-bypass-warning.txt");
    // Gemini's kind: its command line gets no flags of the program's own.
    auto s = session(SessionKind::gemini,
                     QStringLiteral("stty -icanon -echo -icrnl; printf '\\033[2J\\033[H'; cat '%1'; exec cat > '%2'").arg(screen, capture));
    s->start();
    ASSERT_TRUE(waitUntil([&] { return s->questionOnScreen().has_value(); })) << screenText(*s).toStdString();
    const sessions::CliQuestion question = *s->questionOnScreen();
    EXPECT_EQ(question.options, QStringList({QStringLiteral("No, exit"), QStringLiteral("Yes, I accept")}));
    EXPECT_FALSE(s->composerDraft());
    ASSERT_TRUE(s->answerCliQuestion(question, 0));
    EXPECT_FALSE(s->answerCliQuestion(question, 0));
    EXPECT_FALSE(s->answerCliQuestion(question, 1));
    EXPECT_TRUE(waitUntil([&] { return readFile(capture) == "\r"; })) << readFile(capture).toStdString();
}

TEST_F(SessionControllerTest, AClaudeScreenGoesReadyWorkingWaiting)
{
    const QString transcript = env.path("transcript.jsonl");
    auto s = session(SessionKind::claude,
                     QStringLiteral("CLAUDE_SCREENS_TRANSCRIPT='%1' '%2'").arg(transcript, fixtureBin("claude-screens")));
    s->bindTranscript(transcript);
    auto attention = count(s.get(), &SessionController::attentionRequested);
    s->start();
    EXPECT_TRUE(s->isStatusTickRunning());
    ASSERT_TRUE(waitUntil([&] { return s->composerDraft() == QString(); }))
        << s->terminalView()->screenColumns() << "x" << s->terminalView()->screenRows() << "\n"
        << screenText(*s).toStdString();
    EXPECT_EQ(s->status(), SessionStatus::ready());

    // Working once the prompt's Return went.
    s->typePrompt(QStringLiteral("fix the parser"));
    EXPECT_TRUE(waitUntil([&] { return s->status() == SessionStatus::working(); }));
    ASSERT_TRUE(waitUntil([&] { return screenText(*s).contains(QStringLiteral("retrying in 9s")); }));
    EXPECT_EQ(s->status(), SessionStatus::working());
    EXPECT_TRUE(s->isTelemetryTickRunning());
    // The transcript the CLI wrote tells the model and the context used.
    EXPECT_TRUE(waitUntil([&] { return s->modelName() == QStringLiteral("claude-fable-5"); }));
    EXPECT_EQ(s->contextUsed(), 1200);

    s->sendInput(QStringLiteral("\r"));
    EXPECT_TRUE(waitUntil([&] { return s->status() == SessionStatus::waiting(); }))
        << int(s->status().value) << screenText(*s).toStdString();
    EXPECT_TRUE(s->needsAttention());
    EXPECT_GE(*attention, 1);
    ASSERT_TRUE(s->pendingRequest());

    s->terminate();
    EXPECT_FALSE(s->isStatusTickRunning());
    EXPECT_FALSE(s->isTelemetryTickRunning());
}

TEST_F(SessionControllerTest, APromptArrivesOnceAsOnePasteAndOneReturn)
{
    const QString capture = env.path("typed.bin");
    auto s = session(SessionKind::custom,
                     QStringLiteral("CLAUDE_SCREENS_CAPTURE='%1' '%2'").arg(capture, fixtureBin("claude-screens")));
    s->start();
    auto sent = record(s.get(), &SessionController::inputSent);

    s->submitPrompt(QStringLiteral("first line\r\nsecond \x1b[201~line\x03"), std::nullopt);
    EXPECT_TRUE(s->isPromptQueued());
    const QByteArray expected = "\x1b[200~first line\nsecond [201~line\x1b[201~\r";
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(capture) && readFile(capture).endsWith('\r'); }));
    EXPECT_EQ(readFile(capture), expected);
    // The paste, then its Return once the CLI has taken it.
    ASSERT_EQ(sent->size(), 2);
    EXPECT_EQ(sent->at(0) + sent->at(1), expected);
    EXPECT_EQ(sent->at(1), "\r");
    EXPECT_FALSE(s->isPromptQueued());
    EXPECT_EQ(s->pendingPrompts(), QStringList{QStringLiteral("first line\r\nsecond \x1b[201~line\x03")});
}

TEST_F(SessionControllerTest, TheViewReportsInputAndOutputCandidates)
{
    SessionTerminalView view;
    view.setPortCandidatesEnabled(true);
    view.setLimitCandidatesEnabled(true);
    auto input = record(&view, &SessionTerminalView::userInput);
    auto ports = record(&view, &SessionTerminalView::portCandidate);
    auto limits = record(&view, &SessionTerminalView::limitCandidate);
    auto models = record(&view, &SessionTerminalView::modelCandidate);
    auto activity = std::make_shared<QList<bool>>();
    QObject::connect(&view, &SessionTerminalView::activity, &view, [activity](bool text) { activity->append(text); });
    // Each line waits for a Return, so each arrives as a chunk of its own; the last is a frame of
    // codex 0.154.0 at its prompt, a blank and a star drawn over its box.
    ASSERT_TRUE(view.startProcess(QStringLiteral("/bin/sh"),
                                  {QStringLiteral("-c"),
                                   QStringLiteral("printf 'up on localhost:4173\\n'; read x; printf 'bad \\377 localhost:5000\\n';"
                                                  " read x; printf 'You hit your limit. Hit your model to x\\n'; read x;"
                                                  " printf '\\033[?2026h\\033[0m\\033[11;1H \\033[12;40H\\342\\242\\200\\033[13;3H"
                                                  "\\033[?25h\\033[?2026l'; read x")},
                                  QStringList{QStringLiteral("PATH=/usr/bin:/bin")}, env.root()));
    auto screenHas = [&](const QString &text) {
        for (int row = 0; row < view.screenRows(); ++row)
            if (view.screenLine(row) && view.screenLine(row)->text().contains(text))
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return ports->size() == 1; }));
    EXPECT_TRUE(ports->at(0).contains(QStringLiteral("localhost:4173")));
    EXPECT_TRUE(activity->contains(true));
    view.sendText(QStringLiteral("\r"));
    ASSERT_TRUE(waitUntil([&] { return screenHas(QStringLiteral("localhost:5000")); }));
    view.sendText(QStringLiteral("\r"));
    ASSERT_TRUE(waitUntil([&] { return limits->size() == 1; }));
    EXPECT_EQ(ports->size(), 1) << "a chunk that is not valid UTF-8 gives no candidate";
    EXPECT_EQ(models->size(), 0) << "the model table is consulted only when enabled";
    activity->clear();
    view.sendText(QStringLiteral("\r"));
    ASSERT_TRUE(waitUntil([&] { return screenHas(QStringLiteral("\u2880")); }));
    EXPECT_EQ(*activity, QList<bool>{false}) << "stars and blanks draw no text";

    input->clear();
    view.sendText(QStringLiteral("a"));
    view.sendText(QStringLiteral("\x1b[A"));
    view.sendText(QStringLiteral("/model x\r"));
    ASSERT_EQ(input->size(), 2);
    EXPECT_EQ(input->at(0), "a");
    EXPECT_EQ(input->at(1), "/model x\r");
}

// A service's port is the first one its output names that a process of the session listens
// on: a privileged port, or one only named (another program's, a prompt echoed), is none.
TEST_F(SessionControllerTest, AServicesPortIsOneItListensOn)
{
    QTcpServer elsewhere;
    ASSERT_TRUE(elsewhere.listen(QHostAddress::LocalHost));
    auto s = session(SessionKind::service,
                     QStringLiteral("printf 'bound 0.0.0.0:80\\n'; read x; printf 'see localhost:%1\\n'; read x; exec '%2'")
                         .arg(elsewhere.serverPort())
                         .arg(fixtureBin(QStringLiteral("dev-server"))));
    auto changes = count(s.get(), &SessionController::changed);
    s->start();
    ASSERT_TRUE(waitUntil([&] { return screenText(*s).contains(QStringLiteral("0.0.0.0:80")); }));
    s->sendInput(QStringLiteral("\r"));
    ASSERT_TRUE(waitUntil([&] { return screenText(*s).contains(QStringLiteral("see localhost")); }));
    s->sendInput(QStringLiteral("\r"));
    static const QRegularExpression served(QStringLiteral("Local:   http://localhost:([0-9]+)/"));
    int port = 0;
    ASSERT_TRUE(waitUntil([&] {
        port = served.match(screenText(*s)).captured(1).toInt();
        return port > 0 && s->detectedPort() == port;
    })) << screenText(*s).toStdString();
    EXPECT_GE(*changes, 1);
    s->terminate();
}

TEST_F(SessionControllerTest, TheTerminalMovesToTheNewestShownHost)
{
    auto s = session(SessionKind::shell, std::nullopt);
    auto attached = count(s.get(), &SessionController::hostAttached);
    auto first = std::make_unique<QWidget>();
    auto second = std::make_unique<QWidget>();
    auto hidden = std::make_unique<QWidget>();
    first->show();
    second->show();
    s->attachHost(first.get());
    s->attachHost(second.get());
    s->attachHost(hidden.get());
    s->attachHost(first.get());   // already known: keeps its place
    ASSERT_TRUE(waitUntil([&] { return *attached == 1; }));
    EXPECT_EQ(s->hostView(), second.get());
    EXPECT_EQ(s->terminalView()->parentWidget(), second.get());
    EXPECT_EQ(s->terminalView()->geometry(), second->rect());

    s->detachHost(second.get());
    ASSERT_TRUE(waitUntil([&] { return *attached == 2; }));
    EXPECT_EQ(s->terminalView()->parentWidget(), first.get());

    // A host that goes away without detaching leaves the terminal to the session.
    QPointer<SessionTerminalView> view = s->terminalView();
    first.reset();
    ASSERT_TRUE(view);
    s->reconcileHost();
    EXPECT_FALSE(s->hostView());
    EXPECT_EQ(view->parentWidget(), nullptr);
}

TEST_F(SessionControllerTest, AnAgentSessionDrawsInItsHostWindow)
{
    auto s = session(SessionKind::claude, fixtureBin("claude-screens"));
    QWidget window;
    window.resize(1300, 760);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *container = new QWidget(&window);
    layout->addWidget(container);
    window.show();
    auto attached = count(s.get(), &SessionController::hostAttached);
    s->attachHost(container);
    ASSERT_TRUE(waitUntil([&] { return *attached == 1; }));
    s->start();
    ASSERT_TRUE(waitUntil([&] { return s->composerDraft() == QString(); })) << screenText(*s).toStdString();

    const QImage image = window.grab().toImage();
    if (const QByteArray target = qgetenv("KAVRIT_SCREENSHOT"); !target.isEmpty())
        image.save(QString::fromLocal8Bit(target));
    // The screen's text is drawn: far more than the background's colour.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 4);
    s->detachHost(container);
}

} // namespace
} // namespace kavrit::test

namespace kavrit::test {
namespace {

// The browser API's token reaches agent sessions only, never a shell's or a service's command.
TEST_F(SessionControllerTest, OnlyAgentsGetTheBrowserToken)
{
    BrowserWebStore webStore;
    BrowserBridge bridge(webStore);
    ASSERT_TRUE(bridge.start());
    const QString probe = QStringLiteral("printf 'token:%s:end\\n' \"${KAVRIT_BROWSER_TOKEN:+set}\"; sleep 30");
    auto agent = session(SessionKind::custom, probe, {}, &bridge);
    auto service = session(SessionKind::service, probe, {}, &bridge);
    agent->start();
    service->start();
    EXPECT_TRUE(waitUntil([&] { return screenText(*agent).contains(QStringLiteral("token:set:end")); }))
        << screenText(*agent).toStdString();
    EXPECT_TRUE(waitUntil([&] { return screenText(*service).contains(QStringLiteral("token::end")); }))
        << screenText(*service).toStdString();
    agent->terminate();
    service->terminate();
}

} // namespace
} // namespace kavrit::test
