#include "core/sessions/TerminalComposer.h"

#include "ScreenFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kavrit::sessions;

TEST(TerminalComposer, RecordedInputBoxes)
{
    struct Case {
        const char *file;
        std::optional<QString> draft;
    };
    const Case cases[] = {
        {"claude-input-empty.txt", QString()},
        {"claude-input-draft.txt", QStringLiteral("fix the parser")},
        // Claude's box has no side borders: the wrapped rest of a long draft sits indented under
        // its text. It is kept behind a line break, so a command is never typed around half a draft.
        {"claude-input-wrapped.txt", QStringLiteral("fix the parser and then make sure that every single test in the "
                                                    "whole suite passes again before you write the commit\nmessage for it")},
        {"codex-input-placeholder.txt", QString()},
        {"codex-input-draft.txt", QStringLiteral("fix the")},
        {"claude-busy-retrying.txt", QString()},
        // The pointer of Codex's sign-in menu reads like a prompt marker.
        {"codex-sign-in.txt", QStringLiteral("1. Sign in with ChatGPT\nUsage included with Plus, Pro, Business, and Enterprise plans")},
        {"gemini-auth-menu.txt", std::nullopt},
        // Gemini opens its box with "*" in yolo mode and ">" otherwise.
        {"gemini-input-yolo.txt", QString()},
        {"gemini-input-autoedit.txt", QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TerminalComposer::draft(bottomRows(screenRows(QString::fromLatin1(c.file)), 14), {}), c.draft) << c.file;

    QStringList yolo = bottomRows(screenRows(QStringLiteral("gemini-input-yolo.txt")), 14);
    yolo.replaceInStrings(QStringLiteral("*   Type your message or @path/to/file"), QStringLiteral("* explain the build"));
    EXPECT_EQ(TerminalComposer::draft(yolo, {}), QStringLiteral("explain the build"));
    // On a terminal of many colours Gemini draws the box's edges with half blocks.
    const QString line(60, QChar(0x2500));
    EXPECT_EQ(TerminalComposer::draft({line, QStringLiteral(" YOLO Ctrl+Y"), QString(60, QChar(0x2584)),
                                       QStringLiteral(" * explain the build"), QString(60, QChar(0x2580)),
                                       QStringLiteral(" workspace (/directory)")},
                                      {}),
              QStringLiteral("explain the build"));
    // A list item is no box.
    EXPECT_EQ(TerminalComposer::draft({QStringLiteral("Steps:"), QString(), QStringLiteral(" * one"), QStringLiteral(" * two")}, {}),
              std::nullopt);
}

// A known CLI's box is found wherever it stands on the whole screen, rows a redraw left under
// it or not; a pointer or a field's bare prompt is none.
TEST(TerminalComposer, AKnownCliBoxStandsUnderItsRule)
{
    const struct {
        const char *file;
        std::optional<QString> draft;
    } cases[] = {
        {"claude-input-empty.txt", QString()},
        {"claude-input-draft.txt", QStringLiteral("fix the parser")},
        {"claude-input-stale-row-built.txt", QString()},
        {"claude-input-bypass-stale-narrow.txt", QString()},
        {"codex-input-placeholder.txt", QString()},
        {"gemini-input-yolo.txt", QString()},
        {"gemini-input-draft-built.txt", QStringLiteral("explain the build")},
        {"claude-theme-short.txt", std::nullopt},
        {"claude-login-code.txt", std::nullopt},
        {"codex-sign-in.txt", std::nullopt},
        {"codex-question-built.txt", std::nullopt},
    };
    for (const auto &c : cases) {
        const QStringList rows = screenRows(QString::fromLatin1(c.file));
        EXPECT_EQ(TerminalComposer::draftAt(rows, TerminalComposer::inputBoxRow(rows), {}), c.draft) << c.file;
    }
    // gemini folds a long paste into a note in its box: the box holds it, its Return is to come.
    QStringList pasted = screenRows(QStringLiteral("gemini-input-yolo.txt"));
    pasted.replaceInStrings(QStringLiteral("*   Type your message or @path/to/file"), QStringLiteral("* [Pasted Text: 57 lines]"));
    EXPECT_EQ(TerminalComposer::draftAt(pasted, TerminalComposer::inputBoxRow(pasted), {}), QStringLiteral("[Pasted Text: 57 lines]"));

    // Far above its last written row, where the old window of rows did not reach.
    const QStringList stale = screenRows(QStringLiteral("claude-input-stale-row-built.txt"));
    EXPECT_LT(TerminalComposer::inputBoxRow(stale), stale.size() - 15);

    // On a terminal that tells its colours codex draws its box on shaded rows, no rules.
    const QStringList codex = {QString(), QStringLiteral("› fix the"), QString(), QStringLiteral("  gpt-6.3-astra default · ~/x")};
    EXPECT_EQ(TerminalComposer::inputBoxRow(codex, {true, true, true, false}), 1);
    EXPECT_EQ(TerminalComposer::draftAt(codex, 1, {}), QStringLiteral("fix the"));
    EXPECT_EQ(TerminalComposer::inputBoxRow(codex), -1);
    EXPECT_EQ(TerminalComposer::inputBoxRow(codex, {false, true, false, false}), -1) << "one shaded row is no block";

    // A line codex wrote past its drawing while it started lies over the rest of its prompt row
    // and the row under it: the row is shaded from its start only, under the box's top.
    const QStringList stray = {QString(), QStringLiteral("› Ask Codex to do anything in  at / o e/ u er/.co"),
                               QStringLiteral("e                          re retryi g startu  n"),
                               QStringLiteral("  GPT-6.3-Astra default · ~/work/g")};
    EXPECT_EQ(TerminalComposer::inputBoxRow(stray, {true, false, false, false}, {true, true, false, false}), 1);
    EXPECT_EQ(TerminalComposer::draftAt(stray, 1, {}), QString());
    EXPECT_EQ(TerminalComposer::inputBoxRow(stray, {true, false, false, false}), -1);
    EXPECT_EQ(TerminalComposer::inputBoxRow(stray, {false, false, false, false}, {true, true, false, false}), -1)
        << "a row shaded from its start alone is no block";
}

// For a while after it starts codex twinkles stars (braille glyphs of one dot) over the shaded
// rows of its box, over the blank after its marker too: its box and draft read as without them;
// its logo's glyphs stay.
TEST(TerminalComposer, CodexBoxUnderItsStars)
{
    for (const char *file : {"codex-input-stars-80x24.txt", "codex-input-stars-marker-80x24.txt", "codex-input-stars-48x15.txt"}) {
        SCOPED_TRACE(file);
        QStringList rows = screenRows(QString::fromLatin1(file));
        const auto marker = std::find_if(rows.cbegin(), rows.cend(), [](const QString &row) {
            return row.startsWith(QStringLiteral("›")) && row.contains(QStringLiteral("Ask Codex"));
        });
        ASSERT_NE(marker, rows.cend());
        const qsizetype box = marker - rows.cbegin();
        QList<bool> shaded(rows.size(), false);
        for (qsizetype i = box - 1; i <= box + 1; ++i)
            shaded[i] = true;
        EXPECT_EQ(TerminalComposer::inputBoxRow(rows, shaded), box);
        EXPECT_EQ(TerminalComposer::draftAt(rows, box, {}), QString());
        rows[box].replace(QStringLiteral("Ask Codex to do anything"), QStringLiteral("fix the login    "));
        EXPECT_EQ(TerminalComposer::draftAt(rows, TerminalComposer::inputBoxRow(rows, shaded), {}), QStringLiteral("fix the login"));
    }
    const QStringList logo = screenRows(QStringLiteral("codex-input-placeholder.txt"));
    EXPECT_EQ(TerminalComposer::withoutTwinkles(logo), logo);
    // A star among a placeholder's faint letters is drawn bright; the row is the placeholder still.
    EXPECT_TRUE(TerminalComposer::isDimPlaceholderRow({{U'›', false}, {U'⠁', false}, {U'A', true}, {U'⠈', false}}));
}

TEST(TerminalComposer, FramedBoxes)
{
    const QString top = QStringLiteral("╭────────────────────╮");
    const QString bottom = QStringLiteral("╰────────────────────╯");
    auto framed = [](const QString &inner) { return QStringLiteral("│") + inner.leftJustified(20) + QStringLiteral("│"); };
    EXPECT_EQ(TerminalComposer::draft({top, framed(QStringLiteral(" › ")), bottom}, {}), QString());
    EXPECT_EQ(TerminalComposer::draft({framed(QStringLiteral(" > first line")), framed(QStringLiteral("   second line")), bottom}, {}),
              QStringLiteral("first line\nsecond line"));
    // A row filled up to the border continues on the next without a line break.
    EXPECT_EQ(TerminalComposer::draft({framed(QStringLiteral(" > abcdefghijklmnopq")), framed(QStringLiteral("rs"))}, {}),
              QStringLiteral("abcdefghijklmnopqrs"));
    // A rule row, a row framed on one side or a dimmed row ends the draft.
    EXPECT_EQ(TerminalComposer::draft({framed(QStringLiteral(" > a")), framed(QStringLiteral("────")), framed(QStringLiteral("b"))}, {}),
              QStringLiteral("a"));
    EXPECT_EQ(TerminalComposer::draft({framed(QStringLiteral(" > a")), QStringLiteral("│ b")}, {}), QStringLiteral("a"));
    EXPECT_EQ(TerminalComposer::draft({framed(QStringLiteral(" > a")), framed(QStringLiteral(" hint"))}, {false, true}),
              QStringLiteral("a"));
}

TEST(TerminalComposer, PromptRowsAndPlaceholders)
{
    struct Case {
        QStringList rows;
        QList<bool> dimmed;
        std::optional<QString> draft;
    };
    const Case cases[] = {
        {{QStringLiteral("no prompt here")}, {}, std::nullopt},
        {{QStringLiteral(">text without a space")}, {}, std::nullopt},
        {{QStringLiteral("> real words")}, {true}, QString()},
        {{QStringLiteral("❯ Try \"refactor the parser\"")}, {}, QString()},
        {{QStringLiteral("❯ try harder")}, {}, QStringLiteral("try harder")},
        {{QStringLiteral("> old"), QStringLiteral("output"), QStringLiteral("> new")}, {}, QStringLiteral("new")},
        {{QStringLiteral("> one"), QStringLiteral("  two"), QStringLiteral("three")}, {}, QStringLiteral("one\ntwo")},
        {{QStringLiteral("> one"), QStringLiteral(" two")}, {}, QStringLiteral("one")},
        {{QStringLiteral("> one"), QStringLiteral("  ───")}, {}, QStringLiteral("one")},
        {{QStringLiteral("> one"), QStringLiteral("  faint hint")}, {false, true}, QStringLiteral("one")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TerminalComposer::draft(c.rows, c.dimmed), c.draft) << c.rows.join(QLatin1Char('|')).toStdString();
}

TEST(TerminalComposer, DimPlaceholderRows)
{
    using Cell = TerminalComposer::ScreenCell;
    EXPECT_TRUE(TerminalComposer::isDimPlaceholderRow({{U'│', false}, {U'›', false}, {U'A', true}, {U's', true}}));
    EXPECT_FALSE(TerminalComposer::isDimPlaceholderRow({{U'›', false}, {U'A', true}, {U'x', false}}));
    EXPECT_FALSE(TerminalComposer::isDimPlaceholderRow({{U' ', true}, {U'│', false}}));
    EXPECT_FALSE(TerminalComposer::isDimPlaceholderRow(QList<Cell>{}));
}
