/*
 * Checks telemetryChanges, which compares what a transcript reading reports with the session's
 * state and returns the fields to change; an unset field means that nothing changes there. The
 * fourth argument says that the user typed during the read, and the last is the current time,
 * passed in so that waiting periods can be tested without a real clock. Where a later call depends
 * on an earlier result, the test stores it in the session itself.
 */
#include "core/sessions/TelemetryApplication.h"

#include <gtest/gtest.h>

using namespace kavrit::sessions;

namespace {
const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'800'000'000);
const std::optional<QString> kFile = QStringLiteral("/p/a.jsonl");
}

TEST(TelemetryChanges, ModelNamesAndSwitches)
{
    ReadingFacts reading;
    reading.model = QStringLiteral("claude-opus");
    TelemetrySession session;
    session.modelName = QStringLiteral("claude-opus[1m]");
    // The suffix [1m] on the session's model does not count as a difference, so a reading of the
    // plain name does not replace it.
    EXPECT_FALSE(telemetryChanges(reading, session, kFile, false, t0).modelName);

    session.modelName = QStringLiteral("claude-sonnet");
    session.modelSwitchedAt = t0;
    session.modelSwitchedFrom = QStringLiteral("claude-opus");
    // After a switch, a reading that still names the old model is held back for 120 seconds: at
    // 119 it is ignored, at 120 it is accepted.
    EXPECT_FALSE(telemetryChanges(reading, session, kFile, false, t0.addSecs(119)).modelName);
    EXPECT_EQ(telemetryChanges(reading, session, kFile, false, t0.addSecs(120)).modelName, QStringLiteral("claude-opus"));
}

TEST(TelemetryChanges, PermissionModeWaitsTenSecondsAfterASwitch)
{
    ReadingFacts reading;
    reading.permissionMode = QStringLiteral("bypassPermissions");
    TelemetrySession session;
    session.permissionMode = QStringLiteral("plan");
    session.permissionSwitchedAt = t0;
    EXPECT_FALSE(telemetryChanges(reading, session, kFile, false, t0.addSecs(5)).permissionMode);
    const TelemetryChanges later = telemetryChanges(reading, session, kFile, false, t0.addSecs(11));
    EXPECT_EQ(later.permissionMode, QStringLiteral("bypassPermissions"));
    EXPECT_TRUE(later.bypassInCycle);

    // A chat the user gave no bypass (No on its warning) is not put back in it by an older run's
    // transcript; another mode it reports still counts.
    session.bypassRefused = true;
    // The wait after the switch is over at 11 seconds, so the refusal alone keeps the mode out.
    EXPECT_FALSE(telemetryChanges(reading, session, kFile, false, t0.addSecs(11)).permissionMode);
    reading.permissionMode = QStringLiteral("acceptEdits");
    EXPECT_EQ(telemetryChanges(reading, session, kFile, false, t0.addSecs(11)).permissionMode, QStringLiteral("acceptEdits"));
}

TEST(TelemetryChanges, TypingDuringTheReadDropsClearContextAndPhase)
{
    ReadingFacts reading;
    reading.didClearContext = true;
    reading.contextUsed = 1200;
    reading.contextWindow = 200000;
    reading.phase = AgentPhase::running;
    reading.model = QStringLiteral("m");
    reading.sessionTitle = QStringLiteral("Fix the parser");
    reading.permissionMode = QStringLiteral("plan");
    TelemetrySession session;

    const TelemetryChanges typed = telemetryChanges(reading, session, kFile, true, t0);
    EXPECT_FALSE(typed.resetConversation);
    EXPECT_FALSE(typed.contextUsed);
    EXPECT_FALSE(typed.phase);
    EXPECT_EQ(typed.modelName, QStringLiteral("m"));
    EXPECT_EQ(typed.reportedContextWindow, 200000);
    EXPECT_EQ(typed.autoTitle, QStringLiteral("Fix the parser"));
    EXPECT_EQ(typed.permissionMode, QStringLiteral("plan"));

    // A cleared context is handled once per file.
    const TelemetryChanges first = telemetryChanges(reading, session, kFile, false, t0);
    EXPECT_TRUE(first.resetConversation);
    EXPECT_EQ(first.contextUsed, 1200);
    EXPECT_FALSE(first.phase);   // the clearing reading gives no phase
    // The session has to store the handled path; without it the same flag in the next reading
    // would reset the conversation again. A different path, as with b.jsonl below, counts as a new
    // clear.
    session.clearHandledTranscript = first.clearHandledTranscript;
    EXPECT_FALSE(telemetryChanges(reading, session, kFile, false, t0).resetConversation);
    EXPECT_TRUE(telemetryChanges(reading, session, QStringLiteral("/p/b.jsonl"), false, t0).resetConversation);

    // A chat session never takes its phase from the transcript; the CLI's own title wins.
    reading.didClearContext = false;
    // The clear flag is off by now, so it cannot be the reason for the missing phase.
    session.chatEngine = true;
    session.claudeTitleFromOSC = true;
    const TelemetryChanges chat = telemetryChanges(reading, session, kFile, false, t0);
    EXPECT_FALSE(chat.phase);
    EXPECT_FALSE(chat.autoTitle);
}
