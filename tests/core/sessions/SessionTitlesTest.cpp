/*
 * Checks how window titles, working directories and screen text become a session's title and
 * status. The title and directory tests hand over the current title, home and status as arguments,
 * so their calls stand apart from one another. The capture test instead drives one StatusBook per
 * agent through a timeline: each step starts from the status the step before left, so its order
 * and times matter. Dialogs and busy screens come from recorded screen fixtures.
 */
#include "core/sessions/SessionTitles.h"

#include "core/sessions/ClaudePromptSignals.h"

#include "ScreenFixtures.h"

#include <gtest/gtest.h>

using namespace kavrit::sessions;

namespace {
// A fixed instant, so that every delay below is exact and no result depends on the clock.
const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'800'000'000);
}

TEST(SessionTitles, TerminalTitlesByKind)
{
    // Before the first input a spinner only sets the title.
    TitleStep step = SessionTitles::terminalTitle(SessionKind::claude, QStringLiteral("⠋ Fixing tests"), {}, false,
                                                  SessionStatus::ready());
    EXPECT_FALSE(step.activity);
    EXPECT_EQ(step.autoTitle, QStringLiteral("Fixing tests"));
    EXPECT_TRUE(step.claudeTitleFromOSC);

    step = SessionTitles::terminalTitle(SessionKind::claude, QStringLiteral("✳ Fixing tests"), QStringLiteral("Fixing tests"),
                                        true, SessionStatus::working());
    EXPECT_EQ(step.activity, TabTitle::ClaudeActivity::idle);
    EXPECT_FALSE(step.autoTitle);   // unchanged: no new AI title
    // While the session waits on the user, the idle mark reports no activity, so the title alone
    // cannot end the wait.
    EXPECT_FALSE(SessionTitles::terminalTitle(SessionKind::claude, QStringLiteral("✳ x"), {}, true, SessionStatus::waiting()).activity);

    EXPECT_TRUE(SessionTitles::terminalTitle(SessionKind::codex, QStringLiteral("Action Required"), {}, true, SessionStatus::idle())
                    .captureCodexScreen);
    EXPECT_FALSE(SessionTitles::terminalTitle(SessionKind::codex, QStringLiteral("codex"), {}, true, SessionStatus::idle()).autoTitle);
    // Unlike claude's case above, a shell's title is given back even when it equals the one passed
    // in.
    EXPECT_EQ(SessionTitles::terminalTitle(SessionKind::shell, QStringLiteral("vim"), QStringLiteral("vim"), false,
                                           SessionStatus::working()).autoTitle,
              QStringLiteral("vim"));

    EXPECT_FALSE(SessionTitles::wantsAITitle(QStringLiteral(" \n\t")));
    EXPECT_EQ(SessionTitles::languageName(QStringLiteral("ja")), QStringLiteral("日本語"));
}

TEST(SessionTitles, DirectoryTitles)
{
    const QString home = QStringLiteral("/home/u");
    // The URL's path is taken and home shortened to ~. The present title "~/src" is itself a
    // directory, so it may be replaced; "vim" below is not, and stays.
    EXPECT_EQ(SessionTitles::directoryTitle(SessionKind::shell, QStringLiteral("file:///home/u/src/app"), QStringLiteral("~/src"), home),
              QStringLiteral("~/src/app"));
    // Shares the leading characters "/home/u" with home but lies outside it: a bare prefix test
    // would wrongly give "~ser2".
    EXPECT_EQ(SessionTitles::directoryTitle(SessionKind::shell, QStringLiteral("/home/user2"), {}, home), QStringLiteral("/home/user2"));
    EXPECT_EQ(SessionTitles::directoryTitle(SessionKind::shell, QStringLiteral("/home/u"), {}, home), QStringLiteral("~"));
    EXPECT_FALSE(SessionTitles::directoryTitle(SessionKind::shell, QStringLiteral("/tmp"), QStringLiteral("vim"), home));
    EXPECT_FALSE(SessionTitles::directoryTitle(SessionKind::service, QStringLiteral("/tmp"), {}, home));
    EXPECT_EQ(SessionTitles::directoryActivity(QStringLiteral("~/src")), QStringLiteral("Travail dans ~/src"));
}

TEST(SessionTitles, ClaudeActivityAndCaptures)
{
    StatusBook book = StatusBook::starting(SessionKind::claude);
    // The second flag submits a prompt, which takes the book from ready to working; the third
    // marks a key that closes a Claude dialog.
    book.noteInput(false, true, true, t0);
    const auto dialog = ClaudePromptSignals::request(screenRows(QStringLiteral("claude-permission-built.txt")));
    ASSERT_TRUE(dialog);

    ClaudeActivityStep step = applyClaudeActivity(book, TabTitle::ClaudeActivity::idle, dialog, t0.addSecs(1));
    EXPECT_FALSE(step.captureLater);
    EXPECT_EQ(book.status, SessionStatus::waiting());

    book.noteInput(false, false, true, t0.addSecs(2));   // answered
    // An idle title with no dialog read proves nothing yet: the status stays working and a later
    // capture is asked for. That capture, 150 ms on, finds neither dialog nor busy screen and
    // settles on idle.
    step = applyClaudeActivity(book, TabTitle::ClaudeActivity::idle, std::nullopt, t0.addSecs(3));
    EXPECT_TRUE(step.captureLater);
    EXPECT_EQ(book.status, SessionStatus::working());
    captureClaudeIdle(book, std::nullopt, false, t0.addMSecs(3150), false);
    EXPECT_EQ(book.status, SessionStatus::idle());

    // Stopped for a permission, claude turns its title idle a moment before its dialog shows:
    // the screen still says the turn runs.
    book.noteInput(false, true, false, t0.addSecs(4));
    const QStringList waiting = screenRows(QStringLiteral("claude-permission-waiting.txt"));
    // No request can be read from these rows, so the busy flag alone keeps the session working
    // below.
    ASSERT_FALSE(ClaudePromptSignals::request(waiting));
    EXPECT_TRUE(applyClaudeActivity(book, TabTitle::ClaudeActivity::idle, std::nullopt, t0.addSecs(5)).captureLater);
    captureClaudeIdle(book, std::nullopt, ClaudePromptSignals::isBusy(bottomRows(waiting, 8)), t0.addMSecs(5150), false);
    EXPECT_EQ(book.status, SessionStatus::working());

    StatusBook codex = StatusBook::starting(SessionKind::codex);
    const QString screen = screenRows(QStringLiteral("codex-approval-built.txt")).join(QLatin1Char('\n'));
    captureCodexAction(codex, screen, t0);
    EXPECT_EQ(codex.status, SessionStatus::ready());   // no submission yet
    codex.noteInput(false, true, false, t0.addSecs(1));
    captureCodexAction(codex, screen, t0.addSecs(2));
    EXPECT_EQ(codex.status, SessionStatus::waiting());
    codex.noteInput(false, false, false, t0.addSecs(3));   // any key answers a Codex dialog
    EXPECT_EQ(codex.status, SessionStatus::working());
    captureCodexAction(codex, screen, t0.addSecs(5));   // 2 s after the answer, still drawn
    EXPECT_EQ(codex.status, SessionStatus::working());
    // The rows are the same as at 5 s, so only the time since the answer tells a leftover frame
    // from a dialog still open.
    captureCodexAction(codex, screen, t0.addSecs(9));   // 6 s after
    EXPECT_EQ(codex.status, SessionStatus::waiting());
}
