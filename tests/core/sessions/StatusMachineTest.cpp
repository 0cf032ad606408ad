#include "core/sessions/StatusMachine.h"
#include "core/usage/RateLimitSignals.h"

#include "ScreenFixtures.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kavrit::sessions;
using Request = kavrit::ApprovalPolicy::Request;
namespace ClaudeHookFeed = kavrit::ClaudeHookFeed;

namespace {

const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'800'000'000);

QDateTime at(double seconds)
{
    return t0.addMSecs(qint64(seconds * 1000));
}

Request approval(const QString &tool, const QString &detail = {})
{
    Request r;
    r.kind = Request::Kind::approval;
    r.toolName = tool;
    r.detail = detail;
    return r;
}

StatusBook interacted(SessionKind kind)
{
    StatusBook book = StatusBook::starting(kind);
    book.noteInput(false, true, true, t0);
    return book;
}

TickFacts silentTick(double seconds, const QStringList &rows = {})
{
    TickFacts facts;
    facts.now = at(seconds);
    facts.lastOutputAt = t0;
    facts.screenRows = rows;
    return facts;
}

} // namespace

TEST(StatusBook, AShellAtItsPromptIsReadyAndOneRunningAJobWorks)
{
    struct Case {
        SessionKind kind;
        bool atPrompt;
        SessionStatus expected;
    };
    const Case cases[] = {
        {SessionKind::shell, true, SessionStatus::ready()},
        {SessionKind::shell, false, SessionStatus::working()},
        // A service is its command: it works as long as it prints.
        {SessionKind::service, true, SessionStatus::working()},
    };
    for (const Case &c : cases) {
        StatusBook book = StatusBook::starting(c.kind);
        book.noteOutput(false, t0, c.atPrompt);
        EXPECT_EQ(book.status, c.expected) << kavrit::SessionKinds::toRaw(c.kind).toStdString() << c.atPrompt;
    }
    // Back and forth as jobs start and end; an agent's output never decides its status here.
    StatusBook shell = StatusBook::starting(SessionKind::shell);
    shell.noteOutput(false, at(1), false);
    shell.noteOutput(false, at(2), true);
    EXPECT_EQ(shell.status, SessionStatus::ready());
    StatusBook agent = StatusBook::starting(SessionKind::claude);
    EXPECT_TRUE(agent.noteOutput(false, at(1), true) == StatusEffects{});
}

TEST(StatusBook, ReadyOnlyBeforeTheFirstSubmission)
{
    StatusBook book = StatusBook::starting(SessionKind::codex);
    EXPECT_EQ(book.status, SessionStatus::ready());
    EXPECT_EQ(StatusBook::starting(SessionKind::shell).status, SessionStatus::working());
    book.agentPhase = AgentPhase::running;
    statusTick(book, silentTick(7));
    EXPECT_EQ(book.status, SessionStatus::ready());   // whatever the evidence says

    const StatusEffects submitted = book.noteInput(false, true, false, at(8));
    EXPECT_EQ(book.status, SessionStatus::working());
    EXPECT_TRUE(submitted.changed);
    EXPECT_TRUE(book.setStatus(SessionStatus::ready(), at(9)) == StatusEffects{});
    EXPECT_EQ(book.status, SessionStatus::working());

    // Leaving working after the submission asks for attention once.
    const StatusEffects toIdle = book.setStatus(SessionStatus::idle(), at(10));
    EXPECT_TRUE(toIdle.attention);
    EXPECT_TRUE(book.needsAttention);
    EXPECT_FALSE(book.setStatus(SessionStatus::working(), at(11)).attention);
    EXPECT_FALSE(book.setStatus(SessionStatus::idle(), at(12)).attention);

    const StatusEffects reset = book.resetConversation(true, at(13));
    EXPECT_TRUE(reset.conversationReset);
    EXPECT_EQ(book.status, SessionStatus::ready());
    EXPECT_FALSE(book.needsAttention);
}

TEST(StatusBook, OpenBackgroundTasksShowIdleAsWorking)
{
    StatusBook book = interacted(SessionKind::claude);
    book.setStatus(SessionStatus::idle(), at(1), true);
    EXPECT_EQ(book.status, SessionStatus::working());
    book.setStatus(SessionStatus::idle(), at(2), false);
    EXPECT_EQ(book.status, SessionStatus::idle());
}

TEST(StatusTick, EvaluatesOnlyAfterMoreThanSixSecondsOfSilence)
{
    StatusBook book = interacted(SessionKind::codex);
    book.agentPhase = AgentPhase::turnEnded;
    statusTick(book, silentTick(6.0));
    EXPECT_EQ(book.status, SessionStatus::working());
    statusTick(book, silentTick(6.01));
    EXPECT_EQ(book.status, SessionStatus::idle());
    // No phase: the status stays.
    book.agentPhase.reset();
    book.setStatus(SessionStatus::working(), at(7));
    statusTick(book, silentTick(20));
    EXPECT_EQ(book.status, SessionStatus::working());
}

// A prompt sent after a long quiet is not answered by the screen from before it: the silence
// counts again from the prompt.
TEST(StatusTick, SilenceCountsFromTheLastPrompt)
{
    StatusBook book = interacted(SessionKind::claude);
    const QStringList inputBox = screenRows(QStringLiteral("claude-input-empty.txt"));
    book.noteInput(false, true, false, at(10));
    statusTick(book, silentTick(11, inputBox));
    EXPECT_EQ(book.status, SessionStatus::working());
    statusTick(book, silentTick(16.0, inputBox));
    EXPECT_EQ(book.status, SessionStatus::working());
    // More than six seconds after the prompt with nothing drawn since, the screen decides again.
    statusTick(book, silentTick(16.01, inputBox));
    EXPECT_EQ(book.status, SessionStatus::idle());
}

TEST(StatusTick, ClaudeHookPhases)
{
    StatusBook book = interacted(SessionKind::claude);
    TickFacts facts = silentTick(1, screenRows(QStringLiteral("claude-busy-retrying.txt")));
    facts.newHookEvents = ClaudeHookFeed::events(QStringLiteral("prompt\n tool \nbogus\n"));
    statusTick(book, facts);
    EXPECT_TRUE(book.hookEventsSeen);
    EXPECT_EQ(book.hookPhase, AgentPhase::running);
    EXPECT_EQ(book.status, SessionStatus::working());

    // A tool's hook arrives on a frame between two calls, drawn just now, with no spinner: the
    // turn goes on (an orchestrator's worker would otherwise be judged done before its commit).
    facts = silentTick(2, screenRows(QStringLiteral("claude-input-empty.txt")));
    facts.lastOutputAt = at(2);
    facts.newHookEvents = {ClaudeHookEvent::tool, ClaudeHookEvent::tool};
    statusTick(book, facts);
    EXPECT_EQ(book.status, SessionStatus::working());
    // Hooks seen, phase running, no dialog and no spinner, and silence: idle (an interrupt
    // fires no Stop hook).
    statusTick(book, silentTick(8, screenRows(QStringLiteral("claude-input-empty.txt"))));
    EXPECT_EQ(book.status, SessionStatus::idle());
    // A spinner on screen keeps it working.
    book.setStatus(SessionStatus::working(), at(9));
    statusTick(book, silentTick(16, screenRows(QStringLiteral("claude-busy-retrying.txt"))));
    EXPECT_EQ(book.status, SessionStatus::working());
    // Phase none: the status stays.
    facts = silentTick(17);
    facts.newHookEvents = {ClaudeHookEvent::stop};
    statusTick(book, facts);
    book.hookPhase.reset();
    book.setStatus(SessionStatus::waiting(), at(18));
    statusTick(book, silentTick(30));
    EXPECT_EQ(book.status, SessionStatus::waiting());
}

TEST(StatusTick, ClaudeDialogOpensAWaitingEpisodeThatEndsAfterTwoMisses)
{
    const QStringList dialog = screenRows(QStringLiteral("claude-permission-built.txt"));
    const QStringList empty = screenRows(QStringLiteral("claude-input-empty.txt"));
    StatusBook book = interacted(SessionKind::claude);
    book.agentPhase = AgentPhase::turnEnded;

    const StatusEffects opened = statusTick(book, silentTick(1, dialog));
    EXPECT_EQ(book.status, SessionStatus::waiting());
    ASSERT_TRUE(book.pendingRequest);
    EXPECT_EQ(book.pendingRequest->detail, QStringLiteral("npm test -- --watch=false"));
    EXPECT_TRUE(book.pendingRequestID);
    EXPECT_TRUE(opened.attention);
    const QUuid episode = *book.pendingRequestID;

    // The same dialog again: no new episode, no new attention.
    const StatusEffects again = statusTick(book, silentTick(2, dialog));
    EXPECT_FALSE(again.attention);
    EXPECT_EQ(book.pendingRequestID, episode);

    // Output a moment ago, dialog gone: one miss keeps waiting, the second evaluates at once.
    TickFacts noisy = silentTick(3, empty);
    noisy.lastOutputAt = at(2.5);
    statusTick(book, noisy);
    EXPECT_EQ(book.status, SessionStatus::waiting());
    statusTick(book, silentTick(3.1, dialog));
    EXPECT_EQ(book.waitingEvidenceMisses, 0);
    statusTick(book, noisy);
    noisy.now = at(4.5);
    statusTick(book, noisy);
    EXPECT_EQ(book.status, SessionStatus::idle());
    EXPECT_FALSE(book.pendingRequest);
}

// Claude's approval mid-turn is the CLI's question too, in its words with its command; the
// moment before, when it waits for permission with its dialog not drawn yet, it works. Answered,
// the dialog still drawn asks nothing more.
TEST(StatusTick, ClaudesApprovalMidTurnIsItsQuestionUntilAnswered)
{
    const QStringList waiting = screenRows(QStringLiteral("claude-permission-waiting.txt"));
    const QStringList dialog = screenRows(QStringLiteral("claude-permission-bash.txt"));
    StatusBook book = interacted(SessionKind::claude);
    statusTick(book, silentTick(10, waiting));
    EXPECT_EQ(book.status, SessionStatus::working());
    EXPECT_FALSE(book.cliQuestion);

    statusTick(book, silentTick(11, dialog));
    EXPECT_EQ(book.status, SessionStatus::waiting());
    ASSERT_TRUE(book.cliQuestion);
    EXPECT_EQ(book.cliQuestion->topic, CliQuestion::Topic::action);
    EXPECT_EQ(book.cliQuestion->detail, QStringLiteral("Commit the block\ngit add -A && git commit -q -m 'Add div'"));

    book.noteInput(false, false, true, at(12));
    EXPECT_EQ(book.status, SessionStatus::working());
    TickFacts movingOn = silentTick(12.5, dialog);
    movingOn.lastOutputAt = at(12.2);
    statusTick(book, movingOn);
    EXPECT_EQ(book.status, SessionStatus::working());
    EXPECT_FALSE(book.cliQuestion);
}

// The CLI's own questions at its start (trust, bypass mode) are waiting, before any prompt;
// once answered the CLI is ready for its first prompt, or works on when it had one.
TEST(StatusTick, ACliQuestionWaitsBeforeTheFirstPromptToo)
{
    const QStringList trust = screenRows(QStringLiteral("claude-trust-repository.txt"));
    const QStringList bypass = screenRows(QStringLiteral("claude-bypass-warning.txt"));
    const QStringList box = screenRows(QStringLiteral("claude-input-bypass.txt"));
    StatusBook book = StatusBook::starting(SessionKind::claude);
    const StatusEffects asked = statusTick(book, silentTick(1, trust));
    EXPECT_EQ(book.status, SessionStatus::waiting());
    ASSERT_TRUE(book.pendingRequest);
    EXPECT_EQ(book.pendingRequest->kind, Request::Kind::revealOnly);
    EXPECT_EQ(book.pendingRequest->toolName, QStringLiteral("Trust this repository?"));
    EXPECT_EQ(book.pendingRequest->options,
              QStringList({QStringLiteral("No, exit"), QStringLiteral("Yes, I trust this repository")}));
    EXPECT_TRUE(asked.attention);
    EXPECT_FALSE(statusTick(book, silentTick(2, trust)).attention);

    // The pointer moved by an arrow key: the same question, still waiting.
    QStringList moved = trust;
    moved.replaceInStrings(QStringLiteral(" ❯ No, exit"), QStringLiteral("   No, exit"));
    moved.replaceInStrings(QStringLiteral("   Yes, I trust"), QStringLiteral(" ❯ Yes, I trust"));
    book.noteInput(false, false, false, at(2.5));
    statusTick(book, silentTick(3, moved));
    EXPECT_EQ(book.status, SessionStatus::waiting());
    EXPECT_EQ(book.cliQuestion->selected, 1);

    // Return answers it; the next question waits again, the input box is ready.
    book.noteInput(false, false, true, at(4));
    EXPECT_EQ(book.status, SessionStatus::ready());
    EXPECT_FALSE(book.userHasInteracted);
    statusTick(book, silentTick(4.5, moved));
    EXPECT_EQ(book.status, SessionStatus::ready());
    statusTick(book, silentTick(5, bypass));
    EXPECT_EQ(book.status, SessionStatus::waiting());
    EXPECT_EQ(book.pendingRequest->toolName, QStringLiteral("WARNING: Claude Code running in Bypass Permissions mode"));
    statusTick(book, silentTick(6, box));
    EXPECT_EQ(book.status, SessionStatus::ready());
    EXPECT_FALSE(book.pendingRequest);
    EXPECT_FALSE(book.cliQuestion);

    // Gemini's arrow keys move its pointer without answering; a question gone mid-turn works on.
    StatusBook gemini = interacted(SessionKind::gemini);
    const QStringList folder = screenRows(QStringLiteral("gemini-trust-worktree.txt"));
    statusTick(gemini, silentTick(1, folder));
    EXPECT_EQ(gemini.status, SessionStatus::waiting());
    gemini.noteInput(false, false, false, at(2));
    EXPECT_EQ(gemini.status, SessionStatus::waiting());
    statusTick(gemini, silentTick(3, screenRows(QStringLiteral("gemini-input-yolo.txt"))));
    EXPECT_EQ(gemini.status, SessionStatus::working());
}

// Before its first work a CLI either shows its input box or waits on the user: a screen it
// shows that the reader does not know, once it has stood still, is the user's in its own
// words, until the box shows. Once work began the usual rules hold.
TEST(StatusTick, AStillScreenBeforeTheInputBoxWaitsOnTheUser)
{
    const QStringList code = screenRows(QStringLiteral("claude-login-code.txt"));
    StatusBook book = StatusBook::starting(SessionKind::claude);
    const auto tick = [&](double lastOutput, double now, const QStringList &rows) {
        TickFacts facts = silentTick(now, rows);
        facts.lastOutputAt = at(lastOutput);
        return statusTick(book, facts);
    };
    tick(0, 4.9, code);
    EXPECT_EQ(book.status, SessionStatus::ready());
    const StatusEffects asked = tick(0, 5, code);
    EXPECT_EQ(book.status, SessionStatus::waiting());
    EXPECT_TRUE(asked.attention);
    ASSERT_TRUE(book.cliQuestion);
    EXPECT_EQ(book.cliQuestion->kind, CliQuestion::Kind::unrecognised);
    EXPECT_EQ(book.cliQuestion->text(), QStringLiteral("Paste code here if prompted"));
    // The user types a code: the screen moves, it is still theirs.
    tick(6, 6.5, code);
    EXPECT_EQ(book.status, SessionStatus::waiting());
    // The box shows: ready for the prompt.
    tick(7, 7.5, screenRows(QStringLiteral("claude-input-empty.txt")));
    EXPECT_EQ(book.status, SessionStatus::ready());
    EXPECT_FALSE(book.cliQuestion);
    // A box left high up by a redraw is the box still.
    tick(0, 20, screenRows(QStringLiteral("claude-input-stale-row-built.txt")));
    EXPECT_EQ(book.status, SessionStatus::ready());

    // A CLI that draws the same screen again and again is never silent: it waits on the user
    // once its rows have stood as long, in its words (gemini's field for a key, its frame's
    // words; the field is the user's).
    StatusBook redrawn = StatusBook::starting(SessionKind::gemini);
    const QStringList key = bottomRows(screenRows(QStringLiteral("gemini-api-key-80x24.txt")), 24);
    const auto redraw = [&](double now) {
        TickFacts facts = silentTick(now, key);
        facts.lastOutputAt = at(now - 0.4);
        return statusTick(redrawn, facts);
    };
    for (double now = 1; now < 5.9; now += 1.5)
        redraw(now);
    EXPECT_EQ(redrawn.status, SessionStatus::ready());
    EXPECT_TRUE(redraw(6.1).attention);
    EXPECT_EQ(redrawn.status, SessionStatus::waiting());
    ASSERT_TRUE(redrawn.cliQuestion);
    EXPECT_EQ(redrawn.cliQuestion->kind, CliQuestion::Kind::unrecognised);
    EXPECT_TRUE(redrawn.cliQuestion->text().startsWith(QStringLiteral("Enter Gemini API Key. Please enter your Gemini API key.")));

    // Codex's field for a key under its animated logo: the logo moves at every tick, the
    // dialog's words stand, and it waits on the user as long after.
    StatusBook animated = StatusBook::starting(SessionKind::codex);
    const QStringList frames[] = {screenRows(QStringLiteral("codex-api-key-field-logo-a.txt")),
                                  screenRows(QStringLiteral("codex-api-key-field-logo-b.txt"))};
    ASSERT_NE(frames[0], frames[1]);
    int frame = 0;
    const auto animate = [&](double now) {
        TickFacts facts = silentTick(now, frames[frame++ % 2]);
        facts.lastOutputAt = at(now - 0.1);
        return statusTick(animated, facts);
    };
    for (double now = 1; now < 5.9; now += 1.5)
        animate(now);
    EXPECT_EQ(animated.status, SessionStatus::ready());
    EXPECT_TRUE(animate(6.1).attention);
    ASSERT_TRUE(animated.cliQuestion);
    EXPECT_EQ(animated.cliQuestion->kind, CliQuestion::Kind::unrecognised);
    EXPECT_EQ(animated.cliQuestion->text(), QStringLiteral("Paste or type your API key below."));

    StatusBook working = interacted(SessionKind::claude);
    statusTick(working, silentTick(20, code));
    EXPECT_FALSE(working.cliQuestion);
    // An agent of the user's own has no box this program knows.
    StatusBook custom = StatusBook::starting(SessionKind::custom);
    statusTick(custom, silentTick(20, code));
    EXPECT_EQ(custom.status, SessionStatus::ready());
}

// A still screen that fills its pane to the last row with a dialog's words is that dialog cut
// by the pane (codex's trust in six rows): the user's, in its words from its top and cut, so the
// board can give it the rows; the same rows over blank ones end there, in the CLI's last words.
TEST(StatusTick, AStillDialogCutAtThePaneBottomIsReadFromItsTop)
{
    const QStringList rows = screenRows(QStringLiteral("codex-trust-folder-48x6.txt"));
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full);
        StatusBook book = StatusBook::starting(SessionKind::codex);
        TickFacts facts = silentTick(6, rows);
        facts.screenFull = full;
        statusTick(book, facts);
        EXPECT_EQ(book.status, SessionStatus::waiting());
        ASSERT_TRUE(book.cliQuestion);
        EXPECT_EQ(book.cliQuestion->kind, CliQuestion::Kind::unrecognised);
        EXPECT_EQ(book.cliQuestion->cut, full);
        EXPECT_EQ(book.cliQuestion->title.startsWith(QStringLiteral("Folder access")), full) << book.cliQuestion->text().toStdString();
    }
}

// codex's list of tasks, where its trust screen's "Back to Agent Command Center" leads, stands
// as long as it likes: never a question nor "waiting", however still; the session knows the CLI
// left its task for it, until the CLI shows something else.
TEST(StatusTick, TheCliOwnListOfTasksIsNoQuestionHoweverLongItStands)
{
    StatusBook book = StatusBook::starting(SessionKind::codex);
    const QStringList list = screenRows(QStringLiteral("codex-sessions-48x22.txt"));
    EXPECT_TRUE(statusTick(book, silentTick(1, list)).changed);
    EXPECT_EQ(book.leftTask, QStringLiteral("Agent command center"));
    statusTick(book, silentTick(30, list));
    EXPECT_FALSE(book.cliQuestion);
    EXPECT_NE(book.status, SessionStatus::waiting());
    EXPECT_EQ(book.leftTask, QStringLiteral("Agent command center"));
    EXPECT_TRUE(statusTick(book, silentTick(31, screenRows(QStringLiteral("codex-trust-folder-48x22.txt")))).changed);
    EXPECT_FALSE(book.leftTask);
    ASSERT_TRUE(book.cliQuestion);
    EXPECT_EQ(book.cliQuestion->topic, CliQuestion::Topic::trust);
}

TEST(StatusTick, GeminiAndCustomKeepWaitingAndCustomPatternsDecide)
{
    StatusBook gemini = interacted(SessionKind::gemini);
    gemini.setStatus(SessionStatus::waiting(), at(1));
    gemini.updatePendingRequest(approval(QStringLiteral("run?")), at(1));
    for (int i = 2; i < 6; ++i)
        statusTick(gemini, silentTick(10 * i));
    EXPECT_EQ(gemini.status, SessionStatus::waiting());

    StatusBook custom = interacted(SessionKind::custom);
    TickFacts facts = silentTick(7, {QStringLiteral("Thinking..."), QStringLiteral("Proceed? [y/N]")});
    // A preset's patterns ignore case; one that does not compile is left out.
    facts.busyMatchers = patternMatchers({QStringLiteral("THINKING"), QStringLiteral("([unclosed")});
    facts.waitingMatchers = patternMatchers({QStringLiteral("\\[y/n\\]")});
    ASSERT_EQ(facts.busyMatchers.size(), 1);
    statusTick(custom, facts);
    EXPECT_EQ(custom.status, SessionStatus::waiting());
    facts.screenRows = {QStringLiteral("all quiet")};
    custom.setStatus(SessionStatus::idle(), at(8));
    statusTick(custom, facts);
    EXPECT_EQ(custom.status, SessionStatus::idle());
}

TEST(StatusBook, SameRequestRules)
{
    StatusBook claude = interacted(SessionKind::claude);
    claude.setStatus(SessionStatus::waiting(), at(1));
    claude.updatePendingRequest(approval(QStringLiteral("Bash")), at(1));
    const QUuid episode = *claude.pendingRequestID;
    // The same tool with a detail now: replaced, only onChange.
    const StatusEffects filled = claude.updatePendingRequest(approval(QStringLiteral("Bash"), QStringLiteral("ls")), at(2));
    EXPECT_EQ(filled, (StatusEffects{true, false, false, false}));
    EXPECT_EQ(claude.pendingRequest->detail, QStringLiteral("ls"));
    EXPECT_EQ(claude.pendingRequestID, episode);
    // Another detail under the same tool is another request: a new episode asks again.
    const StatusEffects other = claude.updatePendingRequest(approval(QStringLiteral("Bash"), QStringLiteral("rm x")), at(3));
    EXPECT_TRUE(other.attention);
    EXPECT_NE(claude.pendingRequestID, episode);

    StatusBook codex = interacted(SessionKind::codex);
    EXPECT_FALSE(codex.isSameRequest(approval(QStringLiteral("a")), approval(QStringLiteral("a"), QStringLiteral("d"))));
}

TEST(StatusBook, AnsweredDialogGraceAndHookLag)
{
    StatusBook book = interacted(SessionKind::claude);
    const Request dialog = approval(QStringLiteral("Do you want to proceed?"), QStringLiteral("npm test"));
    book.refreshClaudeScreenApproval(dialog, at(1));
    book.setStatus(SessionStatus::waiting(), at(1));
    book.hookPhase = AgentPhase::awaitingApproval;

    // A key that does not close a Claude dialog answers nothing.
    book.noteInput(false, false, false, at(2));
    EXPECT_EQ(book.status, SessionStatus::waiting());
    EXPECT_FALSE(book.approvalAnswered);

    book.noteInput(false, false, true, at(2));
    EXPECT_EQ(book.status, SessionStatus::working());
    EXPECT_TRUE(book.approvalAnswered);
    EXPECT_EQ(book.lastAnsweredRequest, dialog);   // kept after leaving waiting with an answer
    EXPECT_EQ(book.hookPhase, AgentPhase::running);

    book.refreshClaudeScreenApproval(dialog, at(6));   // 4 s after the answer, still drawn
    EXPECT_FALSE(book.claudeDialogOnScreen);
    EXPECT_FALSE(book.pendingRequest);
    book.refreshClaudeScreenApproval(dialog, at(7));   // 5 s after: offered again
    EXPECT_TRUE(book.claudeDialogOnScreen);
    EXPECT_TRUE(book.pendingRequest);

    book.applyHookEvents({ClaudeHookEvent::notify}, at(4));   // 2 s after the answering key
    EXPECT_EQ(book.hookPhase, AgentPhase::running);
    book.applyHookEvents({ClaudeHookEvent::tool, ClaudeHookEvent::notify}, at(5));
    EXPECT_EQ(book.hookPhase, AgentPhase::awaitingApproval);

    // Leaving waiting without an answer drops the last answered request.
    StatusBook unanswered = interacted(SessionKind::codex);
    unanswered.setStatus(SessionStatus::waiting(), at(1));
    unanswered.lastAnsweredRequest = dialog;
    unanswered.setStatus(SessionStatus::working(), at(2));
    EXPECT_FALSE(unanswered.lastAnsweredRequest);
}

TEST(StatusBook, ClearHookEventResetsOncePerWaitingTranscript)
{
    StatusBook book = interacted(SessionKind::claude);
    EXPECT_TRUE(book.applyHookEvents({ClaudeHookEvent::clear}, at(1)).conversationReset);
    EXPECT_TRUE(book.clearAwaitingTranscript);
    EXPECT_FALSE(book.applyHookEvents({ClaudeHookEvent::clear}, at(2)).conversationReset);
    // A prompt after the clear in one read counts as the new conversation's first submission.
    const StatusEffects next = book.applyHookEvents({ClaudeHookEvent::prompt}, at(3));
    EXPECT_FALSE(next.conversationReset);
    EXPECT_TRUE(book.userHasInteracted);
    EXPECT_EQ(book.status, SessionStatus::working());
}

TEST(StatusBook, TranscriptPhase)
{
    StatusBook book = StatusBook::starting(SessionKind::codex);
    book.setStatus(SessionStatus::waiting(), at(1));
    book.applyTranscriptPhase(AgentPhase::running, false, false, at(2), false);
    EXPECT_TRUE(book.userHasInteracted);
    EXPECT_EQ(book.status, SessionStatus::waiting());
    book.applyTranscriptPhase(AgentPhase::turnEnded, true, false, at(3), false);
    EXPECT_EQ(book.agentPhase, AgentPhase::running);   // typed during the read: dropped
}

TEST(UsageLimitResume, TheQuotaResetOfTheSessionsAgent)
{
    // The quota's reset: the first window of the session's own provider not yet reset.
    using P = kavrit::QuotaWindow::Provider;
    const auto window = [](P provider, std::optional<QDateTime> resets) {
        kavrit::QuotaWindow w;
        w.provider = provider;
        w.resetsAt = resets;
        return w;
    };
    const std::vector<kavrit::QuotaWindow> windows = {window(P::claude, at(-60)), window(P::claude, at(1800)),
                                                      window(P::codex, std::nullopt), window(P::codex, at(60))};
    EXPECT_EQ(UsageLimitResume::quotaResetsAt(SessionKind::claude, windows, t0), at(1800));
    EXPECT_EQ(UsageLimitResume::quotaResetsAt(SessionKind::codex, windows, t0), std::nullopt);
    EXPECT_EQ(UsageLimitResume::quotaResetsAt(SessionKind::codex, {windows[3]}, t0), at(60));
    EXPECT_EQ(UsageLimitResume::quotaResetsAt(SessionKind::gemini, windows, t0), std::nullopt);
    // A limit message without a time of its own waits for the quota's reset.
    EXPECT_EQ(kavrit::RateLimitSignals::resumeDate({}, UsageLimitResume::quotaResetsAt(SessionKind::claude, windows, t0), t0),
              at(1890));

    using K = UsageLimitResume::Step::Kind;
    EXPECT_EQ(UsageLimitResume::perform(true, true, QString()).kind, K::stop);
    EXPECT_EQ(UsageLimitResume::perform(false, false, QString()).kind, K::stop);
    EXPECT_EQ(UsageLimitResume::perform(false, true, QStringLiteral("a\nb")).kind, K::postpone);
    const auto typed = UsageLimitResume::perform(false, true, QStringLiteral("half"));
    EXPECT_EQ(typed.kind, K::type);
    EXPECT_EQ(typed.plan.now, QByteArray("\x05\x7f\x7f\x7f\x7f" "continue\r"));
    EXPECT_EQ(typed.plan.retypeLater, QStringLiteral("half"));
}

using AgentSettingsStart = kavrit::test::TempHomeTest;

// A clone's own claude files set nothing of a session until claude trusts the folder; then they
// count before the user's, as claude takes them.
TEST_F(AgentSettingsStart, ReadsTheAgentsOwnFilesAndAFoldersOnlyOnceTrusted)
{
    const kavrit::CliFolders::Folders home = kavrit::CliFolders::resolve({}, env.home());
    const QString project = env.path(QStringLiteral("p"));
    for (const bool trusted : {false, true})
        EXPECT_EQ(initialAgentSettings(SessionKind::claude, home, project, {}, trusted),
                  (AgentSettings{std::nullopt, QStringLiteral("high"), QStringLiteral("default"), false}));
    ASSERT_TRUE(kavrit::test::writeFile(env.home() + QStringLiteral("/.claude/settings.json"), R"({"model":"sonnet"})"));
    ASSERT_TRUE(kavrit::test::writeFile(project + QStringLiteral("/.claude/settings.json"),
                                        R"({"model":"opus","effort":"low","permissions":{"defaultMode":"acceptEdits"}})"));
    EXPECT_EQ(initialAgentSettings(SessionKind::claude, home, project, {}, false),
              (AgentSettings{QStringLiteral("sonnet"), QStringLiteral("high"), QStringLiteral("default"), false}));
    EXPECT_EQ(initialAgentSettings(SessionKind::claude, home, project, {}, true),
              (AgentSettings{QStringLiteral("opus"), QStringLiteral("low"), QStringLiteral("acceptEdits"), false}));

    const QList<CatalogModel> catalog = {{QStringLiteral("hidden"), false, QStringLiteral("low")},
                                         {QStringLiteral("gpt-x"), true, QStringLiteral("high")}};
    EXPECT_EQ(initialAgentSettings(SessionKind::codex, home, project, catalog, false),
              (AgentSettings{QStringLiteral("gpt-x"), QStringLiteral("high"), std::nullopt, false}));
    EXPECT_EQ(initialAgentSettings(SessionKind::codex, home, project, {}, false),
              (AgentSettings{std::nullopt, QStringLiteral("medium"), std::nullopt, false}));
    EXPECT_EQ(initialAgentSettings(SessionKind::gemini, home, project, catalog, true), AgentSettings{});
}

TEST(HookEventsFile, ReadsOnlyWhatWasAppended)
{
    kavrit::test::TempHome home;
    const QString path = home.path(QStringLiteral("hooks/abc.events"));
    EXPECT_EQ(HookEventsFile::readAppended(path, 0), std::nullopt);
    ASSERT_TRUE(kavrit::test::writeFile(path, "prompt\ntool\n"));
    const auto first = HookEventsFile::readAppended(path, 0);
    EXPECT_EQ(first, QByteArray("prompt\ntool\n"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("notify\nsto");
    file.close();
    EXPECT_EQ(HookEventsFile::readAppended(path, quint64(first->size())), QByteArray("notify\nsto"));
    EXPECT_EQ(HookEventsFile::readAppended(path, 100), QByteArray());
}
