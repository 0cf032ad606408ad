#include "core/sessions/AgentStatusRules.h"

#include <gtest/gtest.h>

using namespace kavrit::sessions;

TEST(AgentCommand, ClearAndSlashCommands)
{
    EXPECT_TRUE(AgentCommand::clearsContext(QStringLiteral("  /clear \n")));
    EXPECT_FALSE(AgentCommand::clearsContext(QStringLiteral("/clear all")));
    EXPECT_FALSE(AgentCommand::clearsContext(QStringLiteral("/Clear")));

    struct Case {
        QString text;
        bool slash;
    };
    const Case cases[] = {
        {QStringLiteral("/model opus"), true},
        {QStringLiteral("/"), false},
        {QStringLiteral("/ model"), false},
        {QStringLiteral("/v1.2"), false},
        {QString(QStringLiteral("/") + QString(64, QLatin1Char('a'))), true},
        {QString(QStringLiteral("/") + QString(65, QLatin1Char('a'))), false},
        {QStringLiteral("/mcp:tool_1-x"), true},
        {QStringLiteral("no slash"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AgentCommand::isSlashCommand(c.text), c.slash) << c.text.toStdString();
}

TEST(PromptSubmission, ReturnOutsidePasteSubmitsTypedTextOrTheDraft)
{
    const QByteArray paste = QByteArray("\x1b[200~line one\nline two\x1b[201~");
    struct Case {
        const char *name;
        QByteArray input;
        std::optional<QString> draft;
        bool submits;
    };
    const Case cases[] = {
        {"lone return, draft", "\r", QStringLiteral("fix it"), true},
        {"lone return, blank draft", "\r", QStringLiteral("  "), false},
        {"lone return, no draft", "\r", std::nullopt, false},
        {"word and return", "hello\r", std::nullopt, true},
        {"paste without return", paste, QStringLiteral("x"), false},
        {"paste then return, draft", paste + "\r", QStringLiteral("line one"), true},
        {"paste then return, blank draft", paste + "\r", QString(), false},
        {"arrow then return", "\x1b[A\r", std::nullopt, false},
        {"arrow then return, draft", "\x1b[A\r", QStringLiteral("old"), true},
        {"unclosed paste drops the rest", "\x1b[200~typed\r", QStringLiteral(""), false},
        {"stray end marker is text", "\x1b[201~x\r", std::nullopt, true},
        {"letters only", "abc", QStringLiteral("abc"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PromptSubmission::submits(c.input, c.draft), c.submits) << c.name;
}

TEST(DialogAnswer, ReturnOrOneDigitClosesADialog)
{
    for (const QByteArray &yes : {QByteArray("\r"), QByteArray("\n"), QByteArray("3"), QByteArray(" 7 "), QByteArray("ab\ncd")})
        EXPECT_TRUE(DialogAnswer::closesDialog(yes)) << yes.constData();
    for (const QByteArray &no : {QByteArray("0"), QByteArray("10"), QByteArray("y"), QByteArray("\x1b"), QByteArray(), QByteArray("\x1b[B")})
        EXPECT_FALSE(DialogAnswer::closesDialog(no)) << no.toHex().constData();
}

TEST(AgentStatusRule, Verdicts)
{
    using enum SilenceVerdict;
    EXPECT_EQ(AgentStatusRule::verdict(AgentPhase::running), working);
    EXPECT_EQ(AgentStatusRule::verdict(AgentPhase::awaitingApproval), needsUser);
    EXPECT_EQ(AgentStatusRule::verdict(AgentPhase::turnEnded), finished);
    EXPECT_EQ(AgentStatusRule::verdict(std::nullopt), unknown);

    EXPECT_EQ(AgentStatusRule::claudeVerdict(AgentPhase::running, true, true), needsUser);
    EXPECT_EQ(AgentStatusRule::claudeVerdict(AgentPhase::awaitingApproval, false, false), working);
    EXPECT_EQ(AgentStatusRule::claudeVerdict(std::nullopt, false, false), finished);

    // A turn its hooks say goes on ends on silence, not on a frame without a spinner.
    EXPECT_EQ(AgentStatusRule::hookedClaudeVerdict(AgentPhase::running, false, false, true), finished);
    EXPECT_EQ(AgentStatusRule::hookedClaudeVerdict(AgentPhase::running, false, false, false), working);
    EXPECT_EQ(AgentStatusRule::hookedClaudeVerdict(AgentPhase::turnEnded, false, false, false), finished);
    EXPECT_EQ(AgentStatusRule::hookedClaudeVerdict(AgentPhase::awaitingApproval, false, false, false), needsUser);
    EXPECT_EQ(AgentStatusRule::hookedClaudeVerdict(AgentPhase::awaitingApproval, false, true, false), working);
    EXPECT_EQ(AgentStatusRule::hookedClaudeVerdict(std::nullopt, false, false, true), unknown);
    EXPECT_EQ(AgentStatusRule::reconcile(unknown, working), working);
    EXPECT_EQ(AgentStatusRule::reconcile(finished, working), finished);

    using C = CustomAgentVerdict;
    EXPECT_EQ(AgentStatusRule::customVerdict(false, true, true), C::ready);
    EXPECT_EQ(AgentStatusRule::customVerdict(true, true, true), C::waiting);
    EXPECT_EQ(AgentStatusRule::reconciledCustomVerdict(true, false, false, C::working), C::working);
    EXPECT_EQ(AgentStatusRule::reconciledCustomVerdict(false, true, false, C::ready), C::ready);
}

TEST(AgentStatusRule, StatusMappingKeepsWhatUnknownCannotTell)
{
    const SessionStatus all[] = {SessionStatus::ready(), SessionStatus::working(), SessionStatus::waiting(),
                                 SessionStatus::idle(), SessionStatus::done(), SessionStatus::failed(2)};
    const SessionStatus afterUnknown[] = {SessionStatus::ready(), SessionStatus::working(), SessionStatus::waiting(),
                                          SessionStatus::idle(), SessionStatus::idle(), SessionStatus::idle()};
    for (size_t i = 0; i < std::size(all); ++i) {
        const SilenceVerdict previous = AgentStatusRule::previousVerdict(all[i]);
        const auto next = AgentStatusRule::status(AgentStatusRule::reconcile(SilenceVerdict::unknown, previous));
        EXPECT_EQ(next.value_or(all[i]), afterUnknown[i]) << i;
    }
}

TEST(InputClear, TypedOrDraftedClearWithReturn)
{
    EXPECT_TRUE(InputClear::clearsContext("/clear\r", std::nullopt));
    EXPECT_TRUE(InputClear::clearsContext("  /clear \n", std::nullopt));
    EXPECT_TRUE(InputClear::clearsContext("\r", QStringLiteral("/clear")));
    EXPECT_FALSE(InputClear::clearsContext("/clear", QStringLiteral("/clear")));
    EXPECT_FALSE(InputClear::clearsContext("/clear all\r", std::nullopt));
    EXPECT_FALSE(InputClear::clearsContext("/Clear\r", std::nullopt));
}
