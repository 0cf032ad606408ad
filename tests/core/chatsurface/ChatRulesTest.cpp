/*
 * Checks the small decision rules behind the chat surface, kept as free functions apart from any
 * widget. They cover editing the draft, mapping keys, reading notices, picking answers, filtering
 * choices, and choosing labels, tints and thumbnail cache keys. Most take plain values and return
 * a result; addAttachment and togglePick instead change the container passed to them, so the order
 * of calls matters in their tests.
 */
#include "core/chatsurface/ChatRules.h"

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::ChatRules;

TEST(ChatRules, MentionReplacesFromTheLastAt)
{
    struct Case {
        const char *draft, *mention, *expected;
    };
    // Everything from the last @ to the end of the draft gives way to the mention and one space; a
    // draft without @ is unchanged. The bytes cc 81 are a combining accent, which must stay on its
    // "e". The expected literal is split in two because the "f" would otherwise be read as another
    // digit of the hex escape.
    const Case cases[] = {
        {"look at @src/ma", "src/main.c", "look at src/main.c "},
        {"@a and @b", "lib/x.h", "@a and lib/x.h "},
        {"no mention", "x", "no mention"},
        {"e\xcc\x81@", "f", "e\xcc\x81" "f "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(insertMention(QString::fromUtf8(c.draft), QString::fromUtf8(c.mention)), QString::fromUtf8(c.expected));

    QStringList attachments;
    EXPECT_TRUE(addAttachment(attachments, "/a.png"));
    EXPECT_TRUE(addAttachment(attachments, "/b.png"));
    EXPECT_FALSE(addAttachment(attachments, "/a.png"));
    EXPECT_EQ(attachments, (QStringList{"/a.png", "/b.png"}));
    // The smaller of the two numbers wins, so the highlight can't exceed either.
    EXPECT_EQ(commandHighlightLength(3, 10), 3);
    EXPECT_EQ(commandHighlightLength(10, 0), 0);
}

TEST(ChatRules, ComposerKeysWithoutOtherModifiersOnly)
{
    EXPECT_EQ(composerKey(Qt::Key_Return, Qt::NoModifier), ComposerKey::ret);
    // The keypad flag is ignored because macOS sets it on arrow keys.
    EXPECT_EQ(composerKey(Qt::Key_Up, Qt::KeypadModifier), ComposerKey::up);
    EXPECT_EQ(composerKey(Qt::Key_Escape, Qt::NoModifier), ComposerKey::escape);
    EXPECT_EQ(composerKey(Qt::Key_V, Qt::ControlModifier), ComposerKey::pasteImage);
    // With Shift or Alt held, Return is not claimed as a composer key.
    EXPECT_EQ(composerKey(Qt::Key_Return, Qt::ShiftModifier), std::nullopt);
    EXPECT_EQ(composerKey(Qt::Key_Return, Qt::AltModifier), std::nullopt);
    EXPECT_EQ(composerKey(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier), std::nullopt);
    EXPECT_EQ(composerKey(Qt::Key_V, Qt::NoModifier), std::nullopt);
    EXPECT_EQ(composerKey(Qt::Key_Enter, Qt::NoModifier), std::nullopt);
}

TEST(ChatRules, NoticesIndexAndScrollEdge)
{
    EXPECT_EQ(noticeText("context_compacted")->key, "shell.chat.notice.compacted");
    EXPECT_EQ(noticeText("turn_aborted")->argument, std::nullopt);
    EXPECT_EQ(noticeText("turn_aborted: user left"), (NoticeText{"shell.chat.notice.abortedReason", QString("user left")}));
    // The prefix includes the space after the colon. With it, an empty reason is still an
    // argument; without it, the text is no notice at all.
    EXPECT_EQ(noticeText("turn_aborted: ")->argument, QString());
    EXPECT_EQ(noticeText("turn_aborted:"), std::nullopt);
    EXPECT_EQ(noticeText("Turn_aborted"), std::nullopt);

    struct Event {
        QString id;
        int n;
    };
    const auto index = indexByID(std::vector<Event>{{"a", 1}, {"b", 2}, {"a", 3}});
    EXPECT_EQ(index.size(), 2);
    // A repeated id keeps the last event.
    EXPECT_EQ(index.value("a").n, 3);

    // A distance of up to 48 counts as the bottom. The distance is ignored when the second size
    // exceeds the third by no more than 1, as with 301 against 300.
    EXPECT_TRUE(isAtBottom(48, 1000, 300));
    EXPECT_FALSE(isAtBottom(49, 1000, 300));
    EXPECT_TRUE(isAtBottom(500, 301, 300));
    EXPECT_FALSE(isAtBottom(500, 302, 300));
}

TEST(ChatRules, QuestionPicksAndImmediateSubmission)
{
    // A single-choice pick replaces the previous one, and picking it again clears it but leaves an
    // empty set under the question. Submitting at once needs exactly one question, single choice,
    // a pick and no typed text; even a lone space holds it back.
    Picks picks;
    EXPECT_EQ(togglePick(picks, "Q", "A", false), QSet<QString>{"A"});
    EXPECT_TRUE(submitsAtOnce(1, false, picks["Q"], QString()));
    EXPECT_FALSE(submitsAtOnce(1, false, picks["Q"], QStringLiteral(" ")));
    EXPECT_FALSE(submitsAtOnce(2, false, picks["Q"], QString()));
    EXPECT_EQ(togglePick(picks, "Q", "B", false), QSet<QString>{"B"});
    EXPECT_TRUE(togglePick(picks, "Q", "B", false).isEmpty());
    EXPECT_TRUE(picks.contains("Q"));
    EXPECT_FALSE(submitsAtOnce(1, false, picks["Q"], QString()));

    EXPECT_EQ(togglePick(picks, "M", "A", true), QSet<QString>{"A"});
    EXPECT_EQ(togglePick(picks, "M", "B", true), (QSet<QString>{"A", "B"}));
    EXPECT_EQ(togglePick(picks, "M", "A", true), QSet<QString>{"B"});
    EXPECT_FALSE(submitsAtOnce(1, true, picks["M"], QString()));

    EXPECT_TRUE(modelChoiceMatches("Opus 4.5", std::nullopt, "Anthropic", "OPUS"));
    EXPECT_TRUE(modelChoiceMatches("Default", QString("gpt-5"), "OpenAI", "gpt"));
    EXPECT_TRUE(modelChoiceMatches("Sonnet", std::nullopt, "Claude Code", "claude"));
    EXPECT_FALSE(modelChoiceMatches("Sonnet", std::nullopt, "Claude Code", "gpt"));
    // An empty query matches no model here, whereas filterTitles returns every index for one.
    EXPECT_FALSE(modelChoiceMatches("Sonnet", std::nullopt, "Claude Code", ""));
}

TEST(ChatRules, ChoiceFilterAndHighlight)
{
    const QStringList titles{"Manual", "Semi-auto", "No approval"};
    EXPECT_EQ(filterTitles(titles, ""), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(filterTitles(titles, "AUTO"), std::vector<int>{1});
    EXPECT_EQ(filterTitles(titles, " approval"), std::vector<int>{2});
    EXPECT_TRUE(filterTitles(titles, "zzz").empty());
    // The highlight stops at the last row instead of wrapping, and stays at 0 for an empty list,
    // where returnIndex gives nothing to choose.
    EXPECT_EQ(highlightDown(2, 3), 2);
    EXPECT_EQ(highlightDown(0, 0), 0);
    EXPECT_EQ(highlightUp(0), 0);
    EXPECT_EQ(returnIndex(0, 0), std::nullopt);
    EXPECT_EQ(returnIndex(1, 3), 1);
}

TEST(ChatRules, LabelTablesAndTints)
{
    EXPECT_EQ(effortKeys("ultra"), effortKeys("max"));
    EXPECT_EQ(effortKeys("High").titleKey, QString());
    EXPECT_EQ(approvalKeys("acceptEdits").symbol, approvalKeys("workspace-write").symbol);
    EXPECT_EQ(approvalKeys("bypassPermissions").symbol, QString("bolt.shield"));
    EXPECT_EQ(approvalKeys("danger-full-access").symbol, QString("bolt.shield"));
    EXPECT_EQ(approvalKeys(""), (LabelKeys{QString(), QString(), QString("shield")}));
    // Walking the full list of modes makes one without a symbol or body key fail here.
    for (ChatMode mode : ChatModes::all()) {
        EXPECT_FALSE(chatModeKeys(mode).symbol.isEmpty());
        EXPECT_TRUE(chatModeKeys(mode).bodyKey.endsWith(".body"));
    }

    struct Tint {
        const char *mode;
        PermissionTint tint;
    };
    // Modes match exactly: a capital letter or trailing space falls back to the primary tint.
    const Tint tints[] = {{"bypassPermissions", PermissionTint::warning}, {"dontAsk", PermissionTint::warning},
                          {"danger-full-access", PermissionTint::warning}, {"plan", PermissionTint::plan},
                          {"Plan", PermissionTint::primary},             {"bypasspermissions", PermissionTint::primary},
                          {"plan ", PermissionTint::primary},            {"workspace-write", PermissionTint::primary},
                          {"", PermissionTint::primary}};
    for (const Tint &t : tints)
        EXPECT_EQ(permissionTint(t.mode), t.tint) << t.mode;
}

TEST(ChatRules, ThumbnailKeysAndCosts)
{
    // Sizes and scale are rounded up, so 63.2 at 1.6 shares the key of 64 at 2 and nearly equal
    // requests reuse one thumbnail.
    EXPECT_EQ(thumbnailKey("/f.png", 63.2, 64, 1.6, 6), thumbnailKey("/f.png", 64, 64, 2, 6));
    EXPECT_EQ(thumbnailKey("/f.png", 64, 64, 2.5, 6), "/f.png|64x64|3|6");
    EXPECT_EQ(thumbnailKey("/f.png", 64, 64, 2, allRepresentations), "/f.png|64x64|2|18446744073709551615");
    EXPECT_EQ(thumbnailCost(64, 64, 0.5), thumbnailCost(64, 64, 1));
    // 64 at scale 2 is 128 pixels a side, and 128 x 128 x 4 bytes is 65536. A scale below 1 costs
    // the same as 1.
    EXPECT_EQ(thumbnailCost(64, 64, 2), 65536);
}
