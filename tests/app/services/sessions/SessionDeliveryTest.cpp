#include "tests/app/services/sessions/SessionTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrit::test {
namespace {

QString ctrlE() { return QString(QChar(5)); }

class SessionDeliveryTest : public SessionControllerTest {
protected:
    // A Claude CLI stand-in that draws `screen` and copies every byte it gets to a file.
    // A custom agent is told apart from a working one by its input box.
    std::unique_ptr<SessionController> capturing(SessionKind kind, const QString &screen, const QString &say = {},
                                                 const QString &more = {})
    {
        capture = env.path(QStringLiteral("typed-%1.bin").arg(++captures));
        SessionLaunch launch;
        launch.kind = kind;
        launch.command = QStringLiteral("CLAUDE_SCREENS_CAPTURE='%1' CLAUDE_SCREENS_FIRST='%2' CLAUDE_SCREENS_SAY='%3' %4 '%5'")
                             .arg(capture, screen, say, more, fixtureBin(QStringLiteral("claude-screens")));
        launch.workingDirectory = env.root();
        launch.projectRoot = env.root();
        if (kind == SessionKind::custom) {
            AgentSpec spec;
            spec.id = QUuid::createUuid();
            spec.name = QStringLiteral("Stand-in");
            spec.command = *launch.command;
            spec.waitingPatterns = {QStringLiteral("\\x{276F}")};
            launch.agentSpec = spec;
        }
        auto s = std::make_unique<SessionController>(launch);
        s->terminalView()->resize(1500, 900);
        s->start();
        EXPECT_TRUE(waitUntil([&] { return !screenText(*s).isEmpty() && QFile::exists(capture); }))
            << screenText(*s).toStdString();
        return s;
    }
    QString typed() const { return QString::fromUtf8(readFile(capture)); }

    // The stand-in on its first run: it draws `first`, then each of `next` once cue() moves it on.
    std::unique_ptr<SessionController> firstRun(const QString &first, const QString &next,
                                                SessionKind kind = SessionKind::claude)
    {
        cuePipe = env.path(QStringLiteral("cue-%1").arg(captures + 1));
        EXPECT_EQ(::mkfifo(QFile::encodeName(cuePipe).constData(), 0600), 0);
        return capturing(kind, first, {},
                         QStringLiteral("CLAUDE_SCREENS_CUE='%1' CLAUDE_SCREENS_NEXT='%2'").arg(cuePipe, next));
    }
    // Moves the stand-in on to its next screen, once it waits for that.
    void cue()
    {
        int fd = -1;
        ASSERT_TRUE(waitUntil([&] {
            fd = ::open(QFile::encodeName(cuePipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return fd >= 0 || errno != ENXIO;
        }));
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, "go\n", 3), 3);
        ::close(fd);
    }
    static bool asks(const SessionController &s, sessions::CliQuestion::Kind kind)
    {
        return s.status() == SessionStatus::waiting() && s.cliQuestion() && s.cliQuestion()->kind == kind;
    }

    QString capture;
    QString cuePipe;
    int captures = 0;
};

// Settings commands go around the user's one-line draft and never over a longer one.
TEST_F(SessionDeliveryTest, ACommandIsTypedAroundTheUsersDraft)
{
    auto s = capturing(SessionKind::claude, QStringLiteral("claude-input-draft.txt"));
    // The stand-in has drawn its whole screen once its box holds the draft.
    ASSERT_TRUE(waitUntil([&] { return s->composerDraft() == QStringLiteral("fix the parser"); })) << screenText(*s).toStdString();
    s->setModel(QStringLiteral("opus"));
    const QString expected = ctrlE() + QString(14, QChar(127)) + QStringLiteral("/model opus\rfix the parser");
    EXPECT_TRUE(waitUntil([&] { return typed() == expected; })) << typed().toStdString();
    EXPECT_EQ(s->modelName(), QStringLiteral("opus"));
    ASSERT_TRUE(s->modelSwitchedAt());

    // Permission modes cycle with Shift-Tab: default to plan is two presses, in one send.
    auto sent = record(s.get(), &SessionController::inputSent);
    s->setPermissionMode(QStringLiteral("plan"));
    s->setPermissionMode(QStringLiteral("bypassPermissions"));   // not in the cycle: nothing
    ASSERT_EQ(sent->size(), 1);
    EXPECT_EQ(sent->at(0), "\x1b[Z\x1b[Z");
    EXPECT_EQ(s->permissionMode(), QStringLiteral("plan"));

    // No input box on screen (a dialog): refused with a notice, nothing typed.
    auto busy = capturing(SessionKind::claude, QStringLiteral("claude-trust-folder.txt"));
    auto refused = record(busy.get(), &SessionController::inputSent);
    EXPECT_FALSE(busy->typeCommand(QStringLiteral("/model opus")));
    EXPECT_TRUE(refused->isEmpty());
    EXPECT_EQ(busy->notice(), QStringLiteral("Send or clear what you typed before changing this setting."));
    busy->terminate();
    s->terminate();
}

// A prompt handed over at the start waits through the CLI's first-run screens, each shown as
// a question and answered as the user chose (the theme's list, the notice's Return), and goes
// into the input box once it stands.
TEST_F(SessionDeliveryTest, APromptWaitsThroughTheFirstRunScreens)
{
    using Kind = sessions::CliQuestion::Kind;
    using Topic = sessions::CliQuestion::Topic;
    auto s = firstRun(QStringLiteral("claude-theme.txt"), QStringLiteral("claude-security-notes.txt claude-input-empty.txt"));
    auto reached = count(s.get(), &SessionController::inputBoxReached);
    s->submitPrompt(QStringLiteral("say hi"), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return asks(*s, Kind::menu); })) << screenText(*s).toStdString();
    EXPECT_EQ(s->cliQuestion()->topic, Topic::theme);
    EXPECT_TRUE(s->needsAttention());
    EXPECT_FALSE(s->composerDraft()) << "the list's pointer is no input box";
    ASSERT_TRUE(s->answerCliQuestion(*s->cliQuestion(), 0));
    ASSERT_TRUE(waitUntil([&] { return typed() == QStringLiteral("\r"); })) << typed().toStdString();
    cue();
    ASSERT_TRUE(waitUntil([&] { return asks(*s, Kind::notice); })) << screenText(*s).toStdString();
    EXPECT_EQ(s->cliQuestion()->topic, Topic::securityNotes);
    EXPECT_FALSE(s->answerCliQuestion(*s->cliQuestion(), 1));
    ASSERT_TRUE(s->answerCliQuestion(*s->cliQuestion(), 0));
    EXPECT_FALSE(s->answerCliQuestion(*s->cliQuestion(), 0)) << "answered once";
    ASSERT_TRUE(waitUntil([&] { return typed() == QStringLiteral("\r\r"); })) << typed().toStdString();
    EXPECT_TRUE(s->isPromptQueued());
    EXPECT_EQ(*reached, 0);
    cue();
    ASSERT_TRUE(waitUntil([&] { return typed().endsWith(QStringLiteral("\x1b[201~\r")); })) << typed().toStdString();
    EXPECT_EQ(typed(), QStringLiteral("\r\r\x1b[200~say hi\x1b[201~\r"));
    EXPECT_EQ(*reached, 1);
    EXPECT_TRUE(s->inputBoxSince().isValid());
    s->terminate();
}

// claude's approval cut by a short pane (its answers scrolled, "No" below), on the screen of a
// session nobody touched, as one restored with it: the session reads it, cut, and types nothing
// into it; what reaches the CLI is what the user types. An answer clicked on a whole approval
// moves the pointer, and gets its Return only once the screen shows the pointer there.
TEST_F(SessionDeliveryTest, NothingIsTypedIntoAnApprovalButTheUsersKeysAndAnswer)
{
    using Kind = sessions::CliQuestion::Kind;
    using Problem = sessions::CliAnswerProblem;
    auto s = firstRun(QStringLiteral("claude-approval-commit-48x11.txt"), QStringLiteral("claude-approval-npm-login-80x24.txt"));
    ASSERT_TRUE(waitUntil([&] { return asks(*s, Kind::unrecognised) && s->cliQuestion()->cut; })) << screenText(*s).toStdString();
    const sessions::CliQuestion cut = *s->cliQuestion();
    EXPECT_EQ(cut.question, QStringLiteral("Do you want to proceed?"));
    EXPECT_EQ(cut.options.value(0), QStringLiteral("Yes"));
    EXPECT_EQ(cut.options.size(), 3);
    Problem problem = Problem::sessionEnded;
    EXPECT_FALSE(s->answerCliQuestion(cut, 0, &problem)) << "part of its answers is none to give";
    EXPECT_EQ(problem, Problem::screenChanged);
    // The stand-in copies what it reads in order: the user's key comes after anything the
    // session typed before it.
    QTest::keyClick(s->terminalView(), Qt::Key_X);
    ASSERT_TRUE(waitUntil([&] { return typed().endsWith(u'x'); })) << typed().toStdString();
    EXPECT_EQ(typed(), QStringLiteral("x"));

    auto failed = std::make_shared<QList<Problem>>();
    QObject::connect(s.get(), &SessionController::cliAnswerFailed, s.get(),
                     [failed](const sessions::CliQuestion &, Problem why) { failed->append(why); });
    cue();
    ASSERT_TRUE(waitUntil([&] { return asks(*s, Kind::menu) && s->cliQuestion()->options.size() == 4; }))
        << screenText(*s).toStdString();
    EXPECT_FALSE(s->cliQuestion()->cut);
    ASSERT_TRUE(s->answerCliQuestion(*s->cliQuestion(), 3));
    // The recorded screen never moves its pointer: no Return follows the keys.
    ASSERT_TRUE(waitUntil([&] { return !failed->isEmpty(); }, 15000));
    EXPECT_EQ(*failed, QList<Problem>{Problem::pointerStuck});
    EXPECT_EQ(typed(), QStringLiteral("x\x1b[B\x1b[B\x1b[B"));
    s->terminate();
}

// gemini's key field filled from the environment: its card's way back is Esc and its submit is
// Return, each typed only as the user chose, and once.
TEST_F(SessionDeliveryTest, AFilledKeyFieldIsLeftOrSubmittedAsTheUserChose)
{
    using Kind = sessions::CliQuestion::Kind;
    auto s = firstRun(QStringLiteral("gemini-api-key-env-48x15.txt"), QStringLiteral("gemini-api-key-env-99x22.txt"),
                      SessionKind::gemini);
    ASSERT_TRUE(waitUntil([&] { return asks(*s, Kind::notice); })) << screenText(*s).toStdString();
    const sessions::CliQuestion field = *s->cliQuestion();
    EXPECT_EQ(field.options, QStringList({QStringLiteral("Submit"), QStringLiteral("Cancel")}));
    EXPECT_FALSE(s->answerCliQuestion(field, 2));
    ASSERT_TRUE(s->answerCliQuestion(field, 1));
    EXPECT_FALSE(s->answerCliQuestion(field, 1)) << "answered once";
    ASSERT_TRUE(waitUntil([&] { return typed() == QStringLiteral("\x1b"); })) << typed().toStdString();
    cue();
    ASSERT_TRUE(waitUntil([&] { return asks(*s, Kind::notice) && s->cliQuestion()->title == QStringLiteral("Enter Gemini API Key"); }))
        << screenText(*s).toStdString();
    // The same field again: taken once the answer just given has had its moment.
    ASSERT_TRUE(waitUntil([&] { return s->cliQuestion() && s->answerCliQuestion(*s->cliQuestion(), 0); }));
    ASSERT_TRUE(waitUntil([&] { return typed() == QStringLiteral("\x1b\r"); })) << typed().toStdString();
    s->terminate();
}

// A terminal resized (the board giving a worker the room, or taking it back) shows what the CLI
// drew at its old size, cut to the new one, until the CLI draws again: its question stays as the
// CLI drew it, no other is read from the cut rows, and nothing is typed into them; the screen is
// read as it stands once the CLI has had its moment to draw (this stand-in never does).
TEST_F(SessionDeliveryTest, AResizedScreenIsReadOnceTheCliDrawsAgain)
{
    using Kind = sessions::CliQuestion::Kind;
    auto s = capturing(SessionKind::gemini, QStringLiteral("gemini-trust-worktree.txt"));
    s->terminalView()->show();
    ASSERT_TRUE(waitUntil([&] { return asks(*s, Kind::menu); })) << screenText(*s).toStdString();
    const sessions::CliQuestion drawn = *s->cliQuestion();
    auto read = std::make_shared<QList<std::optional<sessions::CliQuestion>>>();
    QObject::connect(s.get(), &SessionController::changed, s.get(), [&] { read->append(s->cliQuestion()); });
    const QSize cell = s->terminalView()->cellSize();
    s->terminalView()->resize(40 * cell.width(), s->terminalView()->height());
    ASSERT_LT(s->terminalView()->screenColumns(), 44);
    EXPECT_TRUE(s->awaitsRedraw());
    EXPECT_FALSE(s->questionOnScreen());
    EXPECT_FALSE(s->composerDraft());
    ASSERT_TRUE(waitUntil([&] { return !s->awaitsRedraw(); }));
    for (const auto &question : std::as_const(*read))
        EXPECT_TRUE(question && question->sameAs(drawn)) << (question ? question->text().toStdString() : "none");
    EXPECT_EQ(s->cliQuestion(), drawn);
    EXPECT_TRUE(typed().isEmpty());
    // As it stands: the dialog's right side cut off, its answers with it.
    EXPECT_TRUE(waitUntil([&] { return s->questionOnScreen().has_value() && !s->questionOnScreen()->sameAs(drawn); }));
    s->terminate();
}

// A screen the program cannot read holds the prompt as long as the user takes (past the 30 s
// a CLI gets to show its box once it stood), as "Needs you" in the CLI's own words; nothing is
// typed into it.
TEST_F(SessionDeliveryTest, AnUnreadScreenHoldsThePromptForAsLongAsItShows)
{
    auto s = firstRun(QStringLiteral("claude-login-code.txt"), QStringLiteral("claude-input-empty.txt"));
    s->submitPrompt(QStringLiteral("say hi"), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return asks(*s, sessions::CliQuestion::Kind::unrecognised); }, 15000))
        << screenText(*s).toStdString();
    EXPECT_EQ(s->cliQuestion()->text(), QStringLiteral("Paste code here if prompted"));
    EXPECT_FALSE(s->answerCliQuestion(*s->cliQuestion(), 0)) << "the user answers it in the terminal";
    // The time itself is what is shown here: the old limit gave the prompt up after 30 s.
    QElapsedTimer held;
    held.start();
    EXPECT_FALSE(waitUntil([&] { return !s->isPromptQueued() || !typed().isEmpty(); }, 32000));
    EXPECT_GE(held.elapsed(), 32000);
    EXPECT_FALSE(s->undeliveredPrompt());
    EXPECT_TRUE(s->failedPendingPrompts().isEmpty());
    cue();
    ASSERT_TRUE(waitUntil([&] { return typed() == QStringLiteral("\x1b[200~say hi\x1b[201~\r"); })) << typed().toStdString();
    EXPECT_EQ(s->status(), SessionStatus::working());
    s->terminate();
}

// Codex draws its input box a moment before it finds it must sign in: that box counts for
// none, the key the user types into the field after it is no prompt, and the prompt goes
// into the box that stands once the sign-in is done.
TEST_F(SessionDeliveryTest, ABoxAQuestionTakesOverBeforeThePromptIsNoBox)
{
    auto s = firstRun(QStringLiteral("codex-input-placeholder.txt"), QStringLiteral("codex-api-key-field.txt codex-input-placeholder.txt"),
                      SessionKind::codex);
    ASSERT_TRUE(waitUntil([&] { return s->composerDraft().has_value(); })) << screenText(*s).toStdString();
    s->submitPrompt(QStringLiteral("say hi"), std::nullopt);
    cue();
    ASSERT_TRUE(waitUntil([&] { return asks(*s, sessions::CliQuestion::Kind::unrecognised); }, 15000))
        << screenText(*s).toStdString();
    EXPECT_FALSE(s->inputBoxSince().isValid());
    s->sendInput(QStringLiteral("sk-test\r"));
    EXPECT_NE(s->status(), SessionStatus::working());
    EXPECT_TRUE(s->isPromptQueued());
    cue();
    ASSERT_TRUE(waitUntil([&] { return typed().endsWith(QStringLiteral("\x1b[201~\r")); })) << typed().toStdString();
    EXPECT_EQ(typed(), QStringLiteral("sk-test\r\x1b[200~say hi\x1b[201~\r"));
    EXPECT_TRUE(s->inputBoxSince().isValid());
    s->terminate();
}

// A question that takes the screen between the paste and its Return gets no Return, and its
// answer starts no turn: a box that kept the paste gets its Return alone, never a second
// paste; one the question emptied (codex's model notice) gets the prompt typed anew.
TEST_F(SessionDeliveryTest, APasteAQuestionCameBetweenIsSubmittedOnce)
{
    const struct {
        SessionKind kind;
        const char *first;
        const char *next;
        bool typedAgain;
    } cases[] = {
        {SessionKind::claude, "claude-input-empty.txt", "claude-api-key.txt pasted", false},
        {SessionKind::codex, "codex-input-placeholder.txt", "codex-model-notice-80x24.txt codex-input-placeholder.txt", true},
    };
    // Long enough that its Return waits well past the stand-in's redraw.
    const QString prompt = QString(12000, QLatin1Char('x'));
    const QString pasted = QStringLiteral("\x1b[200~") + prompt + QStringLiteral("\x1b[201~");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.next);
        auto s = firstRun(QString::fromLatin1(c.first), QString::fromLatin1(c.next), c.kind);
        ASSERT_TRUE(waitUntil([&] { return s->composerDraft() == QString(); })) << screenText(*s).toStdString();
        s->submitPrompt(prompt, std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return typed().startsWith(QStringLiteral("\x1b[200~")); })) << typed().toStdString();
        cue();
        ASSERT_TRUE(waitUntil([&] { return asks(*s, sessions::CliQuestion::Kind::menu); })) << screenText(*s).toStdString();
        ASSERT_TRUE(waitUntil([&] { return s->isPromptQueued(); }));
        EXPECT_EQ(typed(), pasted) << "no Return into the question";
        // The answer where the pointer stands: the stand-in draws no other.
        ASSERT_TRUE(s->answerCliQuestion(*s->cliQuestion(), s->cliQuestion()->selected));
        ASSERT_TRUE(waitUntil([&] { return typed() == pasted + QStringLiteral("\r"); })) << typed().right(20).toStdString();
        EXPECT_NE(s->status(), SessionStatus::working());
        cue();
        const QString then = pasted + QStringLiteral("\r") + (c.typedAgain ? pasted : QString()) + QStringLiteral("\r");
        ASSERT_TRUE(waitUntil([&] { return typed() == then; }, 15000))
            << typed().right(20).toStdString() << "\n" << screenText(*s).toStdString();
        EXPECT_TRUE(waitUntil([&] { return !s->isPromptQueued(); }));
        s->terminate();
    }
}

// A prompt the transcript never shows is marked failed 15 s after it was typed; one the thread
// shows leaves the bookkeeping.
TEST_F(SessionDeliveryTest, APromptTheTranscriptNeverShowsFails)
{
    auto s = capturing(SessionKind::custom, QStringLiteral("claude-input-empty.txt"));
    s->submitPrompt(QStringLiteral("lost one"), std::nullopt);
    s->submitPrompt(QStringLiteral("seen one"), std::nullopt);
    s->submitPrompt(QStringLiteral("/compact"), std::nullopt);
    EXPECT_EQ(s->pendingPrompts(), (QStringList{QStringLiteral("lost one"), QStringLiteral("seen one")}))
        << "slash commands never wait for the thread";
    // Typed in order, at least a second apart.
    ASSERT_TRUE(waitUntil([&] { return typed().contains(QStringLiteral("seen one\x1b[201~\r")); }))
        << typed().toStdString();
    EXPECT_LT(typed().indexOf(QStringLiteral("lost one")), typed().indexOf(QStringLiteral("seen one")));
    s->reconcilePendingPrompts({QStringLiteral("seen one")});
    EXPECT_EQ(s->pendingPrompts(), QStringList{QStringLiteral("lost one")});
    EXPECT_TRUE(s->hasUnsettledPendingPrompt());

    QSignalSpy changed(s.get(), &SessionController::promptsChanged);
    ASSERT_TRUE(waitUntil([&] { return s->failedPendingPrompts().contains(QStringLiteral("lost one")); }, 20000));
    EXPECT_FALSE(s->failedPendingPrompts().contains(QStringLiteral("seen one")));
    EXPECT_FALSE(s->hasUnsettledPendingPrompt());

    // A retry sends it again and takes it out of the failed set.
    s->retryPrompt(QStringLiteral("lost one"));
    EXPECT_TRUE(s->failedPendingPrompts().isEmpty());
    EXPECT_EQ(s->pendingPrompts().count(QStringLiteral("lost one")), 1);
    s->terminate();
}

// After a usage limit the session types "continue" at the reset time, through the same draft
// handling as a settings command.
TEST_F(SessionDeliveryTest, AUsageLimitResumesWithContinue)
{
    QSettings().remove(QStringLiteral("resume.auto"));
    auto s = capturing(SessionKind::claude, QStringLiteral("claude-input-draft.txt"),
                       QStringLiteral("Claude usage limit reached. Your limit will reset at 3pm."));
    ASSERT_TRUE(waitUntil([&] { return s->resumesAt().has_value(); })) << screenText(*s).toStdString();
    ASSERT_TRUE(s->rateLimitBlock());
    EXPECT_EQ(s->rateLimitBlock()->confidence, RateLimitBlock::Confidence::certain);
    EXPECT_GT(*s->resumesAt(), QDateTime::currentDateTimeUtc());

    s->performAutoResume();
    const QString expected = ctrlE() + QString(14, QChar(127)) + QStringLiteral("continue\rfix the parser");
    EXPECT_TRUE(waitUntil([&] { return typed() == expected; })) << typed().toStdString();
    EXPECT_FALSE(s->rateLimitBlock());
    EXPECT_FALSE(s->resumesAt());
    EXPECT_EQ(s->status(), SessionStatus::working());

    // Switched off, a limit message sets nothing.
    QSettings().setValue(QStringLiteral("resume.auto"), false);
    auto off = capturing(SessionKind::claude, QStringLiteral("claude-input-empty.txt"),
                         QStringLiteral("Claude usage limit reached. Your limit will reset at 3pm."));
    EXPECT_FALSE(off->rateLimitBlock());
    QSettings().remove(QStringLiteral("resume.auto"));
    s->terminate();
    off->terminate();
}

// The user typing into the stopped session takes over: the resume is called off.
TEST_F(SessionDeliveryTest, UserInputCancelsAPendingResume)
{
    QSettings().remove(QStringLiteral("resume.auto"));
    auto s = capturing(SessionKind::claude, QStringLiteral("claude-input-empty.txt"),
                       QStringLiteral("Claude usage limit reached. Your limit will reset at 3pm."));
    ASSERT_TRUE(waitUntil([&] { return s->resumesAt().has_value(); })) << screenText(*s).toStdString();
    Q_EMIT s->terminalView()->userInput("x");
    EXPECT_FALSE(s->resumesAt());
    EXPECT_FALSE(s->rateLimitBlock());
    s->terminate();
}

// Each CLI takes a setting in its own words: Claude "/effort", Gemini "/model set", and the
// Codex model picker driven by the digits of its own model cache.
TEST_F(SessionDeliveryTest, SettingsReachEachCliInItsOwnWords)
{
    const struct {
        SessionKind kind;
        bool model;
        QString value;
        QString typed;
    } cases[] = {
        {SessionKind::claude, false, QStringLiteral("max"), QStringLiteral("/effort max\r")},
        {SessionKind::gemini, true, QStringLiteral("gemini-3-pro"), QStringLiteral("/model set gemini-3-pro\r")},
    };
    for (const auto &c : cases) {
        auto s = capturing(c.kind, QStringLiteral("claude-input-empty.txt"));
        ASSERT_TRUE(waitUntil([&] { return s->composerDraft() == QString(); }));
        if (c.model)
            s->setModel(c.value);
        else
            s->setEffort(c.value);
        EXPECT_TRUE(waitUntil([&] { return typed() == c.typed; })) << typed().toStdString();
        EXPECT_EQ(c.model ? s->modelName() : s->effortLevel(), c.value);
        s->terminate();
    }

    ASSERT_TRUE(writeFile(env.home() + QStringLiteral("/.codex/models_cache.json"), R"({"models":[
        {"slug":"gpt-5","visibility":"list","default_reasoning_level":"high",
         "supported_reasoning_levels":[{"effort":"low"},{"effort":"high"}]},
        {"slug":"gpt-5-mini","visibility":"list","default_reasoning_level":"medium",
         "supported_reasoning_levels":[{"effort":"low"},{"effort":"medium"},{"effort":"high"}]}]})"));
    auto codex = capturing(SessionKind::codex, QStringLiteral("claude-input-empty.txt"));
    ASSERT_TRUE(waitUntil([&] { return codex->composerDraft() == QString(); }));
    EXPECT_EQ(codex->effortOptions(), (QStringList{QStringLiteral("low"), QStringLiteral("high")}));
    std::vector<CodexModel> catalog{{QStringLiteral("gpt-5"), true, QStringLiteral("high"), {QStringLiteral("low"), QStringLiteral("high")}},
                                    {QStringLiteral("gpt-5-mini"), true, QStringLiteral("medium"),
                                     {QStringLiteral("low"), QStringLiteral("medium"), QStringLiteral("high")}}};
    const auto pickerKeys = [&](const QString &effort) {
        QString keys = QStringLiteral("/model\r");
        const std::vector<int> digits = CodexPicker::digits(QStringLiteral("gpt-5-mini"), effort, catalog).value();
        for (int digit : digits)
            keys += QString::number(digit);
        return keys;
    };
    // The current effort, high, is one the model lists; the keys of one switch go out before the next.
    codex->setModel(QStringLiteral("gpt-5-mini"));
    EXPECT_TRUE(waitUntil([&] { return typed() == pickerKeys(QStringLiteral("high")); })) << typed().toStdString();
    EXPECT_EQ(codex->effortLevel(), QStringLiteral("high"));
    codex->setEffort(QStringLiteral("low"));
    EXPECT_TRUE(waitUntil([&] { return typed() == pickerKeys(QStringLiteral("high")) + pickerKeys(QStringLiteral("low")); }))
        << typed().toStdString();
    EXPECT_EQ(codex->modelName(), QStringLiteral("gpt-5-mini"));
    EXPECT_EQ(codex->effortLevel(), QStringLiteral("low"));
    codex->terminate();
}

// A stand-in CLI asking which colour, reading its keys in the keyboard mode it turned on.
class MenuKeysTest : public SessionControllerTest {
protected:
    std::unique_ptr<SessionController> menu(const QString &mode)
    {
        capture = env.path(QStringLiteral("keys-%1.bin").arg(++menus));
        auto s = session(SessionKind::claude,
                         QStringLiteral("'%1' '%2' %3").arg(fixtureBin(QStringLiteral("keys-menu")), capture, mode));
        s->start();
        EXPECT_TRUE(waitUntil([&] {
            return s->status() == SessionStatus::waiting() && s->cliQuestion()
                && s->cliQuestion()->options.value(2) == QStringLiteral("Blue");
        })) << screenText(*s).toStdString();
        return s;
    }
    QByteArray typed() const { return readFile(capture); }
    QString capture;
    int menus = 0;
};

// The user's answer goes in the keys the CLI's terminal sends in the modes the CLI turned on:
// its arrows are ESC O A / ESC O B in application cursor mode, which is what a CLI that asked
// for that mode reads; the same keys typed into the terminal take it there too.
TEST_F(MenuKeysTest, AnAnswerGoesInTheKeysOfTheCliKeyboardMode)
{
    const struct {
        const char *mode;
        QByteArray keys;
    } cases[] = {{"normal", "\x1b[B\r"}, {"application", "\x1bOB\r"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        auto s = menu(QString::fromLatin1(c.mode));
        ASSERT_TRUE(s->cliQuestion());
        EXPECT_EQ(s->cliQuestion()->question, QStringLiteral("Which colour should the chart use?"));
        ASSERT_TRUE(s->answerCliQuestion(*s->cliQuestion(), 1));
        ASSERT_TRUE(waitUntil([&] { return screenText(*s).contains(QStringLiteral("Chose Green")); }))
            << screenText(*s).toStdString() << typed().toStdString();
        EXPECT_EQ(typed(), c.keys);
        s->terminate();
    }
    auto s = menu(QStringLiteral("application"));
    QTest::keyClick(s->terminalView(), Qt::Key_Down);
    QTest::keyClick(s->terminalView(), Qt::Key_Down);
    QTest::keyClick(s->terminalView(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return screenText(*s).contains(QStringLiteral("Chose Blue")); })) << screenText(*s).toStdString();
    EXPECT_EQ(typed(), QByteArray("\x1bOB\x1bOB\r"));
    s->terminate();
}

// The answer the user chose is the one in the words they saw, wherever the screen lists it now:
// a card read off an earlier drawing of the menu (a list scrolled, read in another order) does not
// answer whatever stands at that place on the screen.
TEST_F(MenuKeysTest, AnAnswerIsTheOneInTheWordsTheUserSaw)
{
    auto s = menu(QStringLiteral("normal"));
    sessions::CliQuestion seen = *s->cliQuestion();
    seen.options = {QStringLiteral("Blue"), QStringLiteral("Red"), QStringLiteral("Green")};
    ASSERT_TRUE(s->answerCliQuestion(seen, 0));
    ASSERT_TRUE(waitUntil([&] { return screenText(*s).contains(QStringLiteral("Chose ")); })) << screenText(*s).toStdString();
    EXPECT_TRUE(screenText(*s).contains(QStringLiteral("Chose Blue"))) << screenText(*s).toStdString();
    EXPECT_EQ(typed(), QByteArray("\x1b[B\x1b[B\r"));
    s->terminate();
}

// An answer that cannot be given says why: a pointer that does not move gets no Return and
// ends in "pointer stuck"; another question on screen, or a session that ended, refuse it.
TEST_F(MenuKeysTest, AnAnswerThatCannotBeGivenSaysWhy)
{
    using Problem = sessions::CliAnswerProblem;
    auto s = menu(QStringLiteral("still"));
    auto failed = std::make_shared<QList<Problem>>();
    QObject::connect(s.get(), &SessionController::cliAnswerFailed, s.get(),
                     [failed](const sessions::CliQuestion &, Problem problem) { failed->append(problem); });
    const sessions::CliQuestion asked = *s->cliQuestion();
    ASSERT_TRUE(s->answerCliQuestion(asked, 2));
    Problem problem = Problem::sessionEnded;
    EXPECT_FALSE(s->answerCliQuestion(asked, 1, &problem));
    EXPECT_EQ(problem, Problem::answering);
    ASSERT_TRUE(waitUntil([&] { return !failed->isEmpty(); }, 15000));
    EXPECT_EQ(*failed, QList<Problem>{Problem::pointerStuck});
    EXPECT_EQ(typed(), QByteArray("\x1b[B\x1b[B")) << "no Return where the pointer is not";

    sessions::CliQuestion other = asked;
    other.title = QStringLiteral("Fonts");
    other.question = QStringLiteral("Which font should the chart use?");
    other.options = {QStringLiteral("Serif"), QStringLiteral("Sans"), QStringLiteral("Mono")};
    EXPECT_FALSE(s->answerCliQuestion(other, 0, &problem));
    EXPECT_EQ(problem, Problem::screenChanged);
    s->terminate();
    ASSERT_TRUE(waitUntil([&] { return s->hasExited(); }));
    EXPECT_FALSE(s->answerCliQuestion(asked, 0, &problem));
    EXPECT_EQ(problem, Problem::sessionEnded);
}

} // namespace
} // namespace kavrit::test
