/*
 * Gives single messages to the detector with a fixed clock, so that each expected reset time is an
 * exact value, then compares time, confidence, provider and raw text.
 */
#include "core/sessions/RateLimitSignals.h"

#include <gtest/gtest.h>

namespace kavrit {
namespace {

TEST(RateLimitSignals, LimitMessagesAndTheirResetTimes)
{
    // The expected times count from here: 3pm is still ahead at 14:20, so it falls on the same
    // day, and 2h 5m leads to 16:25.
    const QDateTime now(QDate(2026, 12, 26), QTime(14, 20));
    const struct {
        const char *text;
        std::optional<QDateTime> resumeAt;
        RateLimitBlock::Confidence confidence;
    } cases[] = {
        {"Claude usage limit reached. Your limit will reset at 3pm.", QDateTime(QDate(2026, 12, 26), QTime(15, 0)),
         RateLimitBlock::Confidence::certain},
        // A clock time already past today means tomorrow.
        {"You've hit your limit · resets 9:30am", QDateTime(QDate(2026, 12, 27), QTime(9, 30)),
         RateLimitBlock::Confidence::certain},
        {"You've hit your usage limit. Try again in 2h 5m.", now.addSecs(2 * 3600 + 5 * 60),
         RateLimitBlock::Confidence::certain},
        {"Quota exceeded for this model.", std::nullopt, RateLimitBlock::Confidence::likely},
    };
    for (const auto &c : cases) {
        const auto block = RateLimitSignals::detect(QString::fromUtf8(c.text), SessionKind::codex, now);
        ASSERT_TRUE(block) << c.text;
        EXPECT_EQ(block->resumeAt, c.resumeAt) << c.text;
        EXPECT_EQ(block->confidence, c.confidence) << c.text;
        EXPECT_EQ(block->provider, SessionKind::codex);
        EXPECT_EQ(block->rawMessage, QString::fromUtf8(c.text));
    }
    // Words such as limit and resets in ordinary prose do not make a block.
    EXPECT_FALSE(RateLimitSignals::detect(QStringLiteral("the limit of the loop resets at 3pm"), SessionKind::claude, now));
    // 27pm is no clock time: the message still counts as a limit, but gives no time to resume.
    EXPECT_FALSE(RateLimitSignals::detect(QStringLiteral("usage limit reached, resets at 27pm"), SessionKind::claude, now)
                     ->resumeAt);
}

} // namespace
} // namespace kavrit
