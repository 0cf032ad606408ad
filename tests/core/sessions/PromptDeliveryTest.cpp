#include "core/sessions/PromptDelivery.h"

#include "core/sessions/TerminalComposer.h"

#include "ScreenFixtures.h"

#include <gtest/gtest.h>

using namespace kavrit::sessions;
using namespace kavrit::sessions::PromptDelivery;

TEST(PromptDelivery, TextCannotEndThePasteOrPressReturn)
{
    const QString hostile = QStringLiteral("first line\r\nsecond\x1b[201~\x03 third\rfourth\x7f");
    const QByteArray bytes = pasteBytes(hostile);
    EXPECT_EQ(bytes, QByteArray("\x1b[200~first line\nsecond[201~ third\nfourth\x1b[201~"));
    EXPECT_EQ(bytes.count("\x1b"), 2);
    EXPECT_FALSE(bytes.contains('\r'));

    EXPECT_EQ(lineBytes(QStringLiteral("/model opus")), QByteArray("/model opus\r"));
    EXPECT_EQ(lineBytes(QStringLiteral("note\x1b[A")), QByteArray("note[A\r"));
    // A line with line breaks (a remote prompt, a diff comment) is still one submission.
    const QByteArray comment = lineBytes(QStringLiteral("looks wrong:\nline 3\r\nline 4"));
    EXPECT_EQ(comment, QByteArray("\x1b[200~looks wrong:\nline 3\nline 4\x1b[201~\r"));
    EXPECT_EQ(comment.count('\r'), 1);
}

// A prompt goes into the CLI's own input box as soon as it shows, at any age of the session;
// never while a question of the CLI's is on screen.
TEST(PromptDelivery, Readiness)
{
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    Readiness facts;
    facts.status = SessionStatus::ready();
    facts.kind = SessionKind::claude;
    facts.startedAt = t0;
    facts.now = t0.addMSecs(800);
    facts.composerRecognised = true;
    // The box must have stayed half a second: Gemini draws it for a moment before its question.
    facts.composerSince = t0.addMSecs(400);
    EXPECT_FALSE(isReadyForPrompt(facts));
    facts.composerSince = t0.addMSecs(300);
    EXPECT_TRUE(isReadyForPrompt(facts));
    facts.blockedUntil = t0.addMSecs(1000);
    EXPECT_FALSE(isReadyForPrompt(facts));
    facts.blockedUntil = {};
    facts.status = SessionStatus::working();
    EXPECT_FALSE(isReadyForPrompt(facts));
    facts.status = SessionStatus::ready();
    facts.menuOnScreen = true;
    EXPECT_FALSE(isReadyForPrompt(facts));
    facts.menuOnScreen = false;

    // Without a box the CLIs this program knows take nothing, however quiet; an agent of the
    // user's own is ready once its output is at least 0.8 s old.
    facts.composerRecognised = false;
    facts.hasProducedOutput = true;
    facts.now = t0.addSecs(30);
    facts.lastOutputAt = facts.now.addSecs(-20);
    for (const SessionKind kind : {SessionKind::claude, SessionKind::codex, SessionKind::gemini}) {
        facts.kind = kind;
        EXPECT_FALSE(isReadyForPrompt(facts));
    }
    facts.kind = SessionKind::custom;
    facts.lastOutputAt = facts.now.addMSecs(-700);
    EXPECT_FALSE(isReadyForPrompt(facts));
    facts.lastOutputAt = facts.now.addMSecs(-800);
    EXPECT_TRUE(isReadyForPrompt(facts));
    facts.hasProducedOutput = false;
    EXPECT_FALSE(isReadyForPrompt(facts));
}

TEST(PromptDelivery, PollingReturnsAndDelays)
{
    EXPECT_EQ(readinessStep(true, true, false, 149), PollStep::resetCount);
    EXPECT_EQ(readinessStep(false, false, true, 3), PollStep::stop);
    EXPECT_EQ(readinessStep(false, true, true, 3), PollStep::flush);
    EXPECT_EQ(readinessStep(false, true, false, 149), PollStep::wait);
    EXPECT_EQ(readinessStep(false, true, false, 150), PollStep::giveUp);

    EXPECT_DOUBLE_EQ(returnDelay(QString(20000, QLatin1Char('x'))), 0.7);
    EXPECT_DOUBLE_EQ(returnDelay(QString(2000, QLatin1Char('x'))), 0.18);

    for (int attempt = 0; attempt < 4; ++attempt)
        EXPECT_TRUE(shouldPressReturnAgain(attempt, false, QStringLiteral("still here"))) << attempt;
    EXPECT_FALSE(shouldPressReturnAgain(4, false, QStringLiteral("still here")));
    EXPECT_FALSE(shouldPressReturnAgain(0, true, QStringLiteral("still here")));
    EXPECT_FALSE(shouldPressReturnAgain(0, false, QStringLiteral("  ")));
    EXPECT_FALSE(shouldPressReturnAgain(0, false, std::nullopt));
    EXPECT_TRUE(clearsOnReturn(QStringLiteral(" /clear\n")));
}

TEST(PromptDelivery, CommandsGoAroundTheDraft)
{
    using K = CommandPlan::Kind;
    EXPECT_EQ(typeCommand(QStringLiteral("/model opus"), std::nullopt).kind, K::refuse);
    EXPECT_EQ(typeCommand(QStringLiteral("/model opus"), QStringLiteral("two\nlines")).kind, K::refuse);
    EXPECT_EQ(typeCommand(QStringLiteral("/model opus"), QString()), (CommandPlan{K::sendLine, "/model opus\r", {}}));
    const CommandPlan around = typeCommand(QStringLiteral("/model opus"), QStringLiteral("fix the"));
    EXPECT_EQ(around.kind, K::aroundDraft);
    EXPECT_EQ(around.now, QByteArray("\x05") + QByteArray(7, '\x7f') + QByteArray("/model opus\r"));
    EXPECT_EQ(around.retypeLater, QStringLiteral("fix the"));
    // One DEL per user-perceived character.
    EXPECT_EQ(typeCommand(QStringLiteral("/x"), QStringLiteral("é🇫🇷")).now.count('\x7f'), 2);
}

TEST(PromptDelivery, QueueTypesInOrderAfterAModelSwitch)
{
    PromptQueue queue;
    EXPECT_EQ(queue.submit(QStringLiteral("one"), QStringLiteral("opus")), 1);
    EXPECT_EQ(queue.submit(QStringLiteral("two"), std::nullopt), 2);
    EXPECT_EQ(queue.submit(QStringLiteral("three"), std::nullopt), 3);

    auto step = queue.flush(QStringLiteral("sonnet"));
    EXPECT_EQ(step.kind, PromptQueue::Flush::Kind::switchModelFirst);
    EXPECT_EQ(step.model, QStringLiteral("opus"));
    step = queue.flush(QStringLiteral("sonnet"));   // the model is no longer asked for
    EXPECT_EQ(step.kind, PromptQueue::Flush::Kind::type);
    EXPECT_EQ(step.text, QStringLiteral("one"));

    QStringList typed;
    while (queue.advance()) {
        const auto next = queue.flush(std::nullopt);
        typed.append(next.text);
    }
    EXPECT_EQ(typed, (QStringList{QStringLiteral("two"), QStringLiteral("three")}));
    EXPECT_FALSE(queue.isQueued());
    EXPECT_EQ(queue.flush(std::nullopt).kind, PromptQueue::Flush::Kind::nothing);

    queue.submit(QStringLiteral("never ready"), std::nullopt);
    EXPECT_EQ(queue.dropPending(), QStringLiteral("never ready"));
    EXPECT_FALSE(queue.isQueued());

    // A prompt whose box went before its Return goes first again, known to be pasted once.
    queue.submit(QStringLiteral("next"), std::nullopt);
    queue.putBack(QStringLiteral("typed"), std::nullopt);
    const auto again = queue.flush(std::nullopt);
    EXPECT_EQ(again.text, QStringLiteral("typed"));
    EXPECT_TRUE(again.pasted);
    ASSERT_TRUE(queue.advance());
    const auto next = queue.flush(std::nullopt);
    EXPECT_EQ(next.text, QStringLiteral("next"));
    EXPECT_FALSE(next.pasted);
}

TEST(PromptDelivery, WrappedClaudeDraftIsNotTypedAround)
{
    // Erasing only the first row of a wrapped draft would submit the rest with the command.
    const auto wrapped = TerminalComposer::draft(bottomRows(screenRows(QStringLiteral("claude-input-wrapped.txt")), 14), {});
    EXPECT_EQ(typeCommand(QStringLiteral("/model opus"), wrapped).kind, CommandPlan::Kind::refuse);
    const auto short_ = TerminalComposer::draft(bottomRows(screenRows(QStringLiteral("claude-input-draft.txt")), 14), {});
    EXPECT_EQ(typeCommand(QStringLiteral("/model opus"), short_).now,
              QByteArray("\x05") + QByteArray(14, '\x7f') + QByteArray("/model opus\r"));
}
