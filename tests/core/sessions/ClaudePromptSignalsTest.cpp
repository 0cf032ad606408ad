#include "core/sessions/ClaudePromptSignals.h"

#include "ScreenFixtures.h"

#include <gtest/gtest.h>

using namespace kavrit::sessions;
using Kind = kavrit::ApprovalPolicy::Request::Kind;

TEST(ClaudePromptSignals, RecordedScreens)
{
    const QStringList busy = screenRows(QStringLiteral("claude-busy-retrying.txt"));
    EXPECT_TRUE(ClaudePromptSignals::isBusy(bottomRows(busy, 8)));
    EXPECT_FALSE(ClaudePromptSignals::request(bottomRows(busy, 60)));

    for (const char *idle : {"claude-input-empty.txt", "claude-input-draft.txt", "claude-input-wrapped.txt"}) {
        const QStringList rows = screenRows(QString::fromLatin1(idle));
        EXPECT_FALSE(ClaudePromptSignals::isBusy(bottomRows(rows, 8))) << idle;
        EXPECT_FALSE(ClaudePromptSignals::awaitsUser(rows)) << idle;
    }

    // The unnumbered menus of the start-up dialogs are found by their footer.
    const QStringList key = screenRows(QStringLiteral("claude-api-key.txt"));
    EXPECT_TRUE(ClaudePromptSignals::awaitsUser(key));
    const auto request = ClaudePromptSignals::request(key);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->kind, Kind::revealOnly);
    EXPECT_EQ(request->toolName, QStringLiteral("❯ No (recommended)"));
    EXPECT_TRUE(ClaudePromptSignals::request(screenRows(QStringLiteral("claude-trust-folder.txt"))));
}

TEST(ClaudePromptSignals, PermissionDialogIsAnApprovalWithItsCommand)
{
    const QStringList rows = screenRows(QStringLiteral("claude-permission-built.txt"));
    const auto request = ClaudePromptSignals::request(rows);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->kind, Kind::approval);
    EXPECT_EQ(request->toolName, QStringLiteral("Do you want to proceed?"));
    EXPECT_EQ(request->detail, QStringLiteral("npm test -- --watch=false"));
    EXPECT_TRUE(request->options.isEmpty());

    // The pointer off "Yes" makes it a plain menu of its labels.
    QStringList moved = rows;
    for (QString &row : moved) {
        if (row.contains(QStringLiteral("1. Yes")))
            row.replace(QStringLiteral("❯ 1."), QStringLiteral("  1."));
        else if (row.contains(QStringLiteral("2. Yes")))
            row.replace(QStringLiteral("  2."), QStringLiteral("❯ 2."));
    }
    const auto menu = ClaudePromptSignals::request(moved);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->kind, Kind::revealOnly);
    EXPECT_EQ(menu->options.size(), 3);
    EXPECT_EQ(menu->options.first(), QStringLiteral("Yes"));
    EXPECT_TRUE(menu->options.at(1).endsWith(QChar(0x2026)));
    EXPECT_LE(menu->options.at(1).size(), 42);
}

TEST(ClaudePromptSignals, QuestionDropsFreeFormOptions)
{
    const auto request = ClaudePromptSignals::request(screenRows(QStringLiteral("claude-question-built.txt")));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->kind, Kind::revealOnly);
    EXPECT_EQ(request->toolName, QStringLiteral("Which database should the service use?"));
    EXPECT_EQ(request->options, (QStringList{QStringLiteral("SQLite"), QStringLiteral("PostgreSQL")}));
}

TEST(ClaudePromptSignals, BusyLooksAtTheBottomThreeWrittenRows)
{
    const QString spinner = QStringLiteral("✻ Pondering… (3s · esc to interrupt)");
    EXPECT_TRUE(ClaudePromptSignals::isBusy({spinner, QString(), QStringLiteral("│ ❯ │"), QStringLiteral("───")}));
    EXPECT_FALSE(ClaudePromptSignals::isBusy({spinner, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_FALSE(ClaudePromptSignals::isBusy({QStringLiteral("❯ wait..."), QStringLiteral("1. more...")}));
}

TEST(ClaudePromptSignals, DecisionHints)
{
    struct Case {
        QString row;
        bool hint;
    };
    const Case cases[] = {
        {QStringLiteral("Enter to confirm · Esc to cancel"), true},
        {QStringLiteral("Press enter to continue"), true},
        {QStringLiteral("tab to amend"), true},
        {QStringLiteral("? for shortcuts · enter to confirm"), false},
        {QStringLiteral("esc to interrupt"), false},
        {QStringLiteral("ctrl+o to confirm"), false},
        {QStringLiteral("enter to open the file"), false},
        {QStringLiteral("Enter to confirm · ") + QString(102, QLatin1Char('x')), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ClaudePromptSignals::isDecisionHint(c.row), c.hint) << c.row.toStdString();
}

TEST(ClaudePromptSignals, LiveMenuRules)
{
    const QString q = QStringLiteral("Pick one");
    auto awaits = [](const QStringList &rows) { return ClaudePromptSignals::awaitsUser(rows); };
    EXPECT_FALSE(awaits({q, QStringLiteral("❯ 1. only")}));
    EXPECT_FALSE(awaits({q, QStringLiteral("❯ 2. two"), QStringLiteral("3. three")}));
    EXPECT_TRUE(awaits({q, QStringLiteral("1. one"), QStringLiteral("❯ 2. two")}));
    const QStringList menu = {q, QStringLiteral("❯ 1. one"), QStringLiteral("2. two")};
    EXPECT_FALSE(awaits(menu + QStringList(6, QStringLiteral("log"))));
    EXPECT_TRUE(awaits(menu + QStringList(5, QStringLiteral("log"))));
    EXPECT_FALSE(awaits({q, QStringLiteral("❯ 1. one"), QStringLiteral("2. two"), QStringLiteral("> ")}));
    // A live menu without any question row above it asks nothing.
    EXPECT_FALSE(ClaudePromptSignals::request({QStringLiteral("❯ 1. one"), QStringLiteral("2. two")}));

    for (const char *notChoice : {"10. ten", "1) one", "1.", "❯ 1.  "})
        EXPECT_FALSE(ClaudePromptSignals::choice(QString::fromUtf8(notChoice))) << notChoice;
    EXPECT_EQ(ClaudePromptSignals::choice(QStringLiteral("│ ❯ 3. Maybe │")),
              (ClaudePromptSignals::Choice{3, QStringLiteral("Maybe"), true}));
}
