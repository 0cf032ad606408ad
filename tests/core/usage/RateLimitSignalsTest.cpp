/*
 * Checks how rate limit stops are recognised in terminal text and in JSON transcript lines, and
 * what follows from them. Detection yields a block with provider, confidence, optional resume time
 * and cleaned message; resumeDate and shouldAutoResume then decide when and whether to continue.
 * The terminal overload works out the provider from the text, while the transcript overload is
 * told it. Current time and zone are passed in, so relative times such as "in 1 hour" have exact
 * expected values.
 */
#include "core/usage/RateLimitSignals.h"

#include <gtest/gtest.h>

using namespace kavrit;
using Confidence = RateLimitBlock::Confidence;
using Provider = RateLimitBlock::Provider;

namespace {

// Must stay above the fixed current time, which is built from it: globals in one file are
// initialised in the order they are defined.
const QTimeZone berlin("Europe/Berlin");
// Friday 26 December 2026, 14:20 in Berlin.
const QDateTime now(QDate(2026, 12, 26), QTime(14, 20), berlin);

// Builds an expected wall-clock time, in Berlin and in 2026 unless told otherwise. QDateTime
// compares instants, so an expectation in another zone still matches an equal moment.
QDateTime local(int month, int day, int hour, int minute, int year = 2026, const QTimeZone &zone = berlin)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), zone);
}

} // namespace

TEST(RateLimitSignals, TerminalLimitLines)
{
    struct Case {
        const char *text;
        std::optional<Confidence> confidence;   // none: no block
        Provider provider;
        std::optional<QDateTime> resumeAt;
    };
    // One hour from now in Unix seconds, used after the table for the lines that carry a raw
    // timestamp.
    const QString stamp = QString::number(now.addSecs(3600).toSecsSinceEpoch());
    // A time without a date means its next occurrence: at 14:20, "3pm" is today but "9:30am" is
    // tomorrow, and "Oct 9" falls in 2027. "4 days 3 hours 2 minutes" adds up to 345,600 + 10,800
    // + 120 = 356,520 seconds. A zone in brackets replaces the local one. Texts that name no
    // provider, such as "429 Too Many Requests", are put down to claude.
    const Case cases[] = {
        {"You've hit your usage limit. Upgrade to Pro or try again in 4 days 3 hours 2 minutes.", Confidence::certain,
         Provider::codex, now.addSecs(356'520)},
        {"You've hit your usage limit. Try again in 1 hour.\nClaude Code v2", Confidence::certain, Provider::claude,
         now.addSecs(3600)},
        {"Claude usage limit reached. Your limit will reset at 3pm.", Confidence::certain, Provider::claude,
         local(12, 26, 15, 0)},
        {"  \u23bf  You've hit your limit \u00b7 resets 9:30am", Confidence::certain, Provider::claude,
         local(12, 27, 9, 30)},
        {"You've hit your weekly limit \u00b7 resets Oct 9, 5pm (Europe/Berlin)", Confidence::certain,
         Provider::claude, local(10, 9, 17, 0, 2027)},
        {"You've hit your session limit \u00b7 resets 3pm (America/New_York)", Confidence::certain, Provider::claude,
         local(12, 26, 15, 0, 2026, QTimeZone("America/New_York"))},
        {"API Error: 429 {\"type\":\"error\",\"error\":{\"type\":\"rate_limit_error\"}}", Confidence::certain,
         Provider::claude, std::nullopt},
        {"Error: Rate limit exceeded", Confidence::likely, Provider::claude, std::nullopt},
        {"429 Too Many Requests", Confidence::likely, Provider::claude, std::nullopt},
        {"Quota exceeded for quota metric\nstatus: RESOURCE_EXHAUSTED", Confidence::likely, Provider::gemini,
         std::nullopt},
        // Not a stop: a question, an example, a phrase in mid-line, nothing at all.
        {"Have you hit your usage limit?", std::nullopt, Provider::claude, std::nullopt},
        {"usage limit reached, for example when looping", std::nullopt, Provider::claude, std::nullopt},
        {"the log says usage limit reached", std::nullopt, Provider::claude, std::nullopt},
        {"\x1b[2J\x1b[0m\x1b]0;title\x07", std::nullopt, Provider::claude, std::nullopt},
        {"   \n\t", std::nullopt, Provider::claude, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto block = RateLimitSignals::detect(QString::fromUtf8(c.text), now, berlin);
        // Has to come before the dereferences below: once both sides agree, a present block means
        // the expected confidence is present too.
        ASSERT_EQ(block.has_value(), c.confidence.has_value()) << c.text;
        if (!block)
            continue;
        EXPECT_EQ(block->confidence, *c.confidence) << c.text;
        EXPECT_EQ(block->provider, c.provider) << c.text;
        EXPECT_EQ(block->resumeAt, c.resumeAt) << c.text;
        // The stored message starts at the text itself, without the indentation or the U+23BF mark
        // that terminal output may put before it.
        EXPECT_FALSE(block->rawMessage.startsWith(u' ') || block->rawMessage.startsWith(QChar(0x23bf))) << c.text;
    }
    // A Unix time right after the phrase, within a year; in milliseconds too.
    const auto epoch = RateLimitSignals::detect("Claude AI usage limit reached|" + stamp, now, berlin);
    ASSERT_TRUE(epoch);
    EXPECT_EQ(epoch->resumeAt, now.addSecs(3600));
    // Three more zeros turn the seconds into milliseconds, and the same instant must come out.
    const auto millis = RateLimitSignals::detect("Claude AI usage limit reached|" + stamp + "000", now, berlin);
    EXPECT_EQ(millis->resumeAt, now.addSecs(3600));
    // Of two limit lines the later wins; colour codes and carriage returns do not matter.
    const auto later = RateLimitSignals::detect(
        QStringLiteral("Rate limit reached\n\x1b[31mYou've hit your usage limit\x1b[0m\r\nok"), now, berlin);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->confidence, Confidence::certain);
    EXPECT_EQ(later->rawMessage, QStringLiteral("You've hit your usage limit"));
}

// Only the last 8,000 characters of a chunk count, characters as the user sees them.
TEST(RateLimitSignals, LongChunksAreReadInTheirLastCharacters)
{
    const QString stop = QStringLiteral("You've hit your usage limit \u00b7 resets 3pm\n");
    // Each line is 79 characters and a newline, so 90 lines make 7,200 characters and 110 lines
    // make 8,800, on either side of the 8,000 limit.
    const auto lines = [](int count, const QString &character) {
        QString out;
        for (int i = 0; i < count; ++i)
            out += character.repeated(79) + u'\n';
        return out;
    };
    // The second string is a letter plus a combining accent: one visible character, but two UTF-16
    // units. Counting units would push the stop out of reach after 90 such lines.
    const QString ascii = QStringLiteral("x"), combined = QStringLiteral("e\u0301");
    const struct {
        const char *name;
        QString text;
        bool found;
    } cases[] = {
        {"7,200 characters behind the stop", lines(200, ascii) + stop + lines(90, ascii), true},
        {"8,800 behind it", lines(200, ascii) + stop + lines(110, ascii), false},
        // Two code units a character: 14,400 units, 7,200 characters.
        {"7,200 combined characters behind it", lines(200, ascii) + stop + lines(90, combined), true},
        {"8,800 combined characters behind it", lines(200, ascii) + stop + lines(110, combined), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RateLimitSignals::detect(c.text, now, berlin).has_value(), c.found) << c.name;
}

TEST(RateLimitSignals, ResetTimeForms)
{
    struct Case {
        const char *text;
        std::optional<QDateTime> at;
    };
    // An hour needs am/pm or minutes to count, so "resets at 3" gives nothing, and neither does a
    // date without a time or a wait of 45 days. An ISO time without a zone is read in the zone
    // passed in, and an unknown zone name falls back to it as well. PST is taken as Los Angeles
    // time.
    const Case cases[] = {
        {"resets 3:30 PM", local(12, 26, 15, 30)},
        {"resets 25:00", std::nullopt},
        {"resets at 3", std::nullopt},
        {"back at 9 a.m. tomorrow", local(12, 27, 9, 0)},
        {"retry after 1.5 hours", now.addSecs(5400)},
        {"try again in 45 days", std::nullopt},
        {"January 15, 2027 at 3:00 PM", local(1, 15, 15, 0, 2027)},
        {"Oct 9 sometime", std::nullopt},
        {"until 2027-01-15T10:00:00.123Z", QDateTime(QDate(2027, 1, 15), QTime(10, 0), QTimeZone::utc())},
        {"at 2027-01-15T10:00 local", local(1, 15, 10, 0, 2027)},
        {"resets 5pm (PST)", local(12, 26, 17, 0, 2026, QTimeZone("America/Los_Angeles"))},
        {"resets 5pm (Mars/Olympus)", local(12, 26, 17, 0)},
        {"resets 5pm GMT+2", local(12, 26, 17, 0, 2026, QTimeZone::utc())},
        {"id -1798297200 here", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RateLimitSignals::resumeTime(QString::fromUtf8(c.text), now, berlin), c.at) << c.text;
}

TEST(RateLimitSignals, TranscriptLines)
{
    // Fixes the provider to codex, which the block must carry even when the line speaks of Claude.
    const auto detect = [](const QStringList &lines) {
        return RateLimitSignals::detect(lines, Provider::codex, now, berlin);
    };
    const auto ms = QString::number(now.addSecs(600).toMSecsSinceEpoch());
    struct Case {
        QString line;
        std::optional<Confidence> confidence;
        std::optional<QDateTime> resumeAt;
        QString message;
    };
    // A rate_limit_error is certain, while a bare status 429 is merely likely and a 500 is no
    // limit even if it mentions a quota. Sidechain records are ignored. The message falls back to
    // "rate limit" when the record has no text of its own.
    const Case cases[] = {
        {R"({"type":"assistant","isApiErrorMessage":true,"message":{"content":[{"type":"text","text":"Claude AI usage limit reached"}]}})",
         Confidence::certain, std::nullopt, "Claude AI usage limit reached"},
        {R"({"error":{"type":"rate_limit_error","retry_after":30}})", Confidence::certain, now.addSecs(30),
         "rate limit"},
        {R"({"type":"error","status":429})", Confidence::likely, std::nullopt, "rate limit"},
        {R"({"type":"error","status":500,"message":"quota"})", std::nullopt, std::nullopt, {}},
        {R"({"isSidechain":true,"error":{"type":"rate_limit_error"}})", std::nullopt, std::nullopt, {}},
        {R"({"type":"error","message":"resource_exhausted"})", std::nullopt, std::nullopt, {}},   // prefilter is case-sensitive
        {QStringLiteral(R"({"type":"rate_limit_error","resets_at":%1,"message":"usage limit"})").arg(ms),
         Confidence::certain, now.addSecs(600), "usage limit"},
    };
    for (const Case &c : cases) {
        // The trailing line that is not JSON must neither fail the call nor hide the record before
        // it.
        const auto block = detect({c.line, QStringLiteral("not json")});
        ASSERT_EQ(block.has_value(), c.confidence.has_value()) << c.line.toStdString();
        if (!block)
            continue;
        EXPECT_EQ(block->confidence, *c.confidence) << c.line.toStdString();
        EXPECT_EQ(block->resumeAt, c.resumeAt) << c.line.toStdString();
        EXPECT_EQ(block->rawMessage, c.message) << c.line.toStdString();
        EXPECT_EQ(block->provider, Provider::codex);
    }
}

TEST(RateLimitSignals, ResumeDatesAttemptsAndTruncation)
{
    RateLimitBlock certain(Provider::claude, now.addSecs(7200), QStringLiteral("x"), Confidence::certain);
    // A plausible reset time in the second argument beats the block's own, and 90 seconds are
    // added: 5 hours win over the 2 in the message.
    EXPECT_EQ(RateLimitSignals::resumeDate(certain, now.addSecs(5 * 3600), now), now.addSecs(5 * 3600 + 90));
    // Eight days ahead is too far to be believed, so the block's own 7,200 seconds are used.
    EXPECT_EQ(RateLimitSignals::resumeDate(certain, now.addSecs(8 * 86400), now), now.addSecs(7200 + 90));
    certain.resumeAt = now.addSecs(-100);
    // A resume time already past counts as now, leaving just the 90 seconds.
    EXPECT_EQ(RateLimitSignals::resumeDate(certain, std::nullopt, now), now.addSecs(90));
    certain.resumeAt.reset();
    EXPECT_FALSE(RateLimitSignals::resumeDate(certain, std::nullopt, now));

    const RateLimitBlock likely(Provider::claude, std::nullopt, QStringLiteral("x"), Confidence::likely);
    // The block has lost its resume time by now, so these calls also show that the decision does
    // not depend on one. A certain block may retry until the maximum is reached, a likely one gets
    // a single attempt, and a negative count is refused.
    for (int attempts : {0, 1, 2})
        EXPECT_TRUE(RateLimitSignals::shouldAutoResume(certain, attempts, 3));
    EXPECT_FALSE(RateLimitSignals::shouldAutoResume(certain, 3, 3));
    EXPECT_TRUE(RateLimitSignals::shouldAutoResume(likely, 0, 3));
    EXPECT_FALSE(RateLimitSignals::shouldAutoResume(likely, 1, 3));
    EXPECT_FALSE(RateLimitSignals::shouldAutoResume(certain, 0, 0));
    EXPECT_FALSE(RateLimitSignals::shouldAutoResume(certain, -1, 3));

    EXPECT_EQ(RateLimitSignals::truncate(QString(240, u'a')), QString(240, u'a'));
    // The ellipsis counts towards the 240 characters: 241 become 239 plus one. The result
    // therefore fits, and a second pass leaves it alone.
    const QString cut = RateLimitSignals::truncate(QString(241, u'a'));
    EXPECT_EQ(cut, QString(239, u'a') + QChar(0x2026));
    EXPECT_EQ(RateLimitSignals::truncate(cut), cut);
    EXPECT_EQ(RateLimitSignals::truncate(QStringLiteral(" a\t\tb \n c  ")), QStringLiteral("a b c"));
    // The block keeps its message in the shown form.
    EXPECT_EQ(RateLimitBlock(Provider::gemini, std::nullopt, QStringLiteral("a \n b"), Confidence::likely).rawMessage,
              QStringLiteral("a b"));
}
