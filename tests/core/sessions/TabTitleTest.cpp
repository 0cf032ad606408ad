/*
 * Checks how raw text becomes a session title, with TabTitle::clean as the shared shortening rule.
 * The first test fixes that rule with literal strings, so the second can use clean's own output as
 * the expected value for plan, chat tab and transcript titles. The later tests feed terminal
 * titles and transcript lines to their parsers, where nullopt means that the input gives no title.
 * The tests share no state and can run in any order.
 */
#include "core/sessions/TabTitle.h"
#include "core/chat/ChatPlan.h"
#include "core/transcripts/ChatTimeline.h"
#include "core/transcripts/TranscriptTitles.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "ScreenFixtures.h"

#include <gtest/gtest.h>

using namespace kavrit::sessions;

TEST(TabTitle, CleanCollapsesAndCutsAtAWord)
{
    // The limit is 48 characters with the ellipsis counted: 48 pass unchanged, while 49 keep 47
    // and gain the ellipsis, so the shortened title is again 48 long.
    const QString exact48 = QString(48, QLatin1Char('a'));
    EXPECT_EQ(TabTitle::clean(exact48), exact48);
    const QString solid49 = QString(49, QLatin1Char('b'));
    EXPECT_EQ(TabTitle::clean(solid49), QString(47, QLatin1Char('b')) + QChar(0x2026));
    // The last space within the first 47 characters has 30 characters before it.
    const QString words = QString(30, QLatin1Char('c')) + QLatin1Char(' ') + QString(30, QLatin1Char('d'));
    // Of the 61 characters, the first 47 are 30 c, the space and 16 d; the cut falls back to the
    // space, which is dropped before the ellipsis.
    EXPECT_EQ(TabTitle::clean(words), QString(30, QLatin1Char('c')) + QChar(0x2026));
    // A space at position 10 is too early to cut at.
    const QString early = QString(10, QLatin1Char('e')) + QLatin1Char(' ') + QString(49, QLatin1Char('f'));
    EXPECT_EQ(TabTitle::clean(early), early.left(47) + QChar(0x2026));
    EXPECT_EQ(TabTitle::clean(QStringLiteral(" \t a \n\n  b\t")), QStringLiteral("a b"));
    EXPECT_EQ(TabTitle::clean(QStringLiteral(" \t\n ")), std::nullopt);
    // Characters are user-perceived: 48 flags are not cut.
    QString flags;
    // Each flag is two code points of two UTF-16 units each, so this string has 192 QChars but 48
    // characters.
    for (int i = 0; i < 48; ++i)
        flags += QStringLiteral("🇫🇷");
    EXPECT_EQ(TabTitle::clean(flags), flags);
}

// Session, chat tab, plan and transcript titles are all shortened by the same rule, counted in
// characters: twelve flags before the last space are too few to cut at, however many code
// units they take.
TEST(TabTitle, EveryTitleIsShortenedAlike)
{
    QString flags;
    for (int i = 0; i < 12; ++i)
        flags += QStringLiteral("🇫🇷");
    const QStringList texts = {
        flags + QLatin1Char(' ') + QString(49, QLatin1Char('x')),
        QString(30, QLatin1Char('c')) + QLatin1Char(' ') + QString(30, QLatin1Char('d')),
        QStringLiteral("a  short\tplan"),
    };
    for (const QString &text : texts) {
        const auto expected = TabTitle::clean(text);
        // Stops the test before expected is dereferenced below, which would be undefined on an
        // empty optional.
        ASSERT_TRUE(expected) << qPrintable(text);
        const QJsonObject prompt{{QStringLiteral("type"), QStringLiteral("user")},
                                 {QStringLiteral("message"), QJsonObject{{QStringLiteral("content"), text}}}};
        // The serializer escapes the tab in the third text and the compact form adds no line
        // breaks, so the prompt stays one JSONL line.
        const QString line = QString::fromUtf8(QJsonDocument(prompt).toJson(QJsonDocument::Compact));
        EXPECT_EQ(kavrit::ChatPlan::titleOf(text), *expected) << qPrintable(text);
        EXPECT_EQ(kavrit::ChatTabTitle::title(text, true), expected) << qPrintable(text);
        EXPECT_EQ(kavrit::TranscriptTitles::fromClaudeUserLine(line), expected) << qPrintable(text);
    }
    // Twelve flags, the space and 34 x make the 47 kept characters, which shows that the cut did
    // not fall back to the space.
    EXPECT_EQ(TabTitle::clean(texts.first()), flags + QLatin1Char(' ') + QString(34, QLatin1Char('x')) + QChar(0x2026));
}

TEST(TabTitle, ClaudeTerminalTitles)
{
    struct Case {
        QString title;
        std::optional<QString> text;
        std::optional<TabTitle::ClaudeActivity> activity;
    };
    using A = TabTitle::ClaudeActivity;
    const QString recorded = screenRows(QStringLiteral("claude-title-idle.txt")).first();
    // A bare mark, or a mark before a path, gives no text but still tells the activity. With the
    // variation selector U+FE0F after it, the mark is still stripped from the text, yet no
    // activity is read.
    const Case cases[] = {
        {QStringLiteral("⠂ Fixing tests"), QStringLiteral("Fixing tests"), A::working},
        {QStringLiteral("✳ Fixing tests"), QStringLiteral("Fixing tests"), A::idle},
        {QStringLiteral("✳"), std::nullopt, A::idle},
        {recorded, std::nullopt, A::idle},
        {QStringLiteral("✳ ~/src/app"), std::nullopt, A::idle},
        {QStringLiteral("◐ /tmp"), std::nullopt, A::working},
        {QStringLiteral("✳\uFE0F Fixing"), QStringLiteral("Fixing"), std::nullopt},
        {QStringLiteral("Plain title"), QStringLiteral("Plain title"), std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TabTitle::fromClaudeOSC(c.title), c.text) << c.title.toStdString();
        EXPECT_EQ(TabTitle::claudeActivity(c.title), c.activity) << c.title.toStdString();
    }
}

TEST(TabTitle, ClaudeUserLines)
{
    struct Case {
        const char *line;
        std::optional<QString> title;
    };
    // The key toolUseResult is enough to reject a line, even with a null value. In array content
    // the image without text is passed over and does not hide the text after it, while a bare
    // string in the array gives no title.
    const Case cases[] = {
        {R"({"type":"user","message":{"content":"  Fix the login bug  "}})", QStringLiteral("Fix the login bug")},
        {R"({"type":"user","isMeta":true,"message":{"content":"x"}})", std::nullopt},
        {R"({"type":"user","toolUseResult":null,"message":{"content":"x"}})", std::nullopt},
        {R"({"type":"user","message":{"content":"<command-name>/clear</command-name>"}})", std::nullopt},
        {R"({"type":"user","message":{"content":"Caveat: the messages below"}})", std::nullopt},
        {R"({"type":"user","message":{"content":[{"type":"image"},{"type":"text","text":"Describe it"}]}})", QStringLiteral("Describe it")},
        {R"({"type":"user","message":{"content":[{"type":"text"}]}})", std::nullopt},
        {R"({"type":"user","message":{"content":["loose string"]}})", std::nullopt},
        {R"({"type":"assistant","message":{"content":"hi"}})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kavrit::TranscriptTitles::fromClaudeUserLine(QString::fromUtf8(c.line)), c.title) << c.line;
}

TEST(TabTitle, CodexLines)
{
    EXPECT_EQ(kavrit::TranscriptTitles::fromCodexUserMessageLine(QStringLiteral(R"({"payload":{"type":"user_message","message":"Add a cache"}})")),
              QStringLiteral("Add a cache"));
    EXPECT_EQ(kavrit::TranscriptTitles::fromCodexUserMessageLine(QStringLiteral(R"({"payload":{"type":"user_message","message":"  \n "}})")),
              std::nullopt);
    // The first text starts with a tag and is passed over, so the title comes from the second
    // item.
    EXPECT_EQ(kavrit::TranscriptTitles::fromCodexUserMessageLine(QStringLiteral(
                  R"({"payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"<env>x</env>"},{"type":"input_text","text":"Port it"}]}})")),
              QStringLiteral("Port it"));

    struct Case {
        const char *line;
        std::optional<QString> title;
    };
    // Short acknowledgements are skipped: "Done." goes and the next sentence becomes the title
    // without its full stop, while "Ok: D'accord !" leaves nothing. A semicolon also ends the
    // title. The text is found in three payload shapes, and the phase "final" gives no title.
    const Case cases[] = {
        {R"({"payload":{"type":"agent_message","phase":"commentary","message":"Done. Let me look at the failing test."}})",
         QStringLiteral("Let me look at the failing test")},
        {R"({"payload":{"type":"agent_message","phase":"final","message":"Looking at it"}})", std::nullopt},
        {R"({"payload":{"type":"agent_message","phase":"commentary","message":"Ok: D'accord !"}})", std::nullopt},
        {R"({"payload":{"type":"agent_message","phase":"commentary","message":"Okay. Done!"}})", std::nullopt},
        {R"({"payload":{"type":"agent_message","phase":"commentary","message":"Très bien. Reading the parser"}})",
         QStringLiteral("Reading the parser")},
        {R"({"payload":{"type":"message","role":"assistant","phase":"commentary","content":[{"type":"output_text","text":"Checking the build; then tests"}]}})",
         QStringLiteral("Checking the build")},
        {R"({"payload":{"type":"item_completed","item":{"type":"AgentMessage","phase":"commentary","content":[{"type":"Text","text":"Running tests"}]}}})",
         QStringLiteral("Running tests")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kavrit::TranscriptTitles::fromCodexAgentMessageLine(QString::fromUtf8(c.line)), c.title) << c.line;
}
