/*
 * Covers what happens to a chat message around the moment it is sent: the mode briefing put before
 * it, the envelope that carries attachments, the slash commands handled locally, the warning shown
 * to the user and the digit keys that pick a Codex model. Both wrappers are tested by a round
 * trip, since the user's own words must be found again in the sent text. The warning logic takes
 * the current time as an argument, so its time limits can be tested exactly.
 */
#include "core/chat/ChatComposer.h"
#include "core/chat/ChatLocalCommand.h"
#include "core/chat/ChatMode.h"
#include "core/chat/ChatPromptEnvelope.h"
#include "core/chat/CodexPicker.h"

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

TEST(ChatModeBriefing, WrapAndReadBack)
{
    // The newline at the end shows a difference: wrap keeps the request as it is, while stripped
    // returns it trimmed, as "why?".
    const QString request = QStringLiteral("why?\n");
    for (ChatMode m : {ChatMode::agent, ChatMode::multitask})
        for (bool native : {false, true})
            EXPECT_EQ(ChatModeBriefing::wrap(m, native, request), request);
    // Plan needs no briefing when the agent has the mode natively. Debug and ask are still briefed
    // in that case.
    EXPECT_EQ(ChatModeBriefing::wrap(ChatMode::plan, true, request), request);
    const QString plan = ChatModeBriefing::wrap(ChatMode::plan, false, request);
    EXPECT_TRUE(plan.startsWith(QStringLiteral("<kavrit-mode name=\"plan\">\nPlan mode.")));
    // These sizes are UTF-8 byte counts that pin the wording, so a change to a briefing text must
    // update its number here.
    EXPECT_EQ(ChatModes::briefing(ChatMode::plan, false)->toUtf8().size(), 776);
    EXPECT_EQ(ChatModes::briefing(ChatMode::debug, true)->toUtf8().size(), 273);
    EXPECT_EQ(ChatModes::briefing(ChatMode::ask, false)->toUtf8().size(), 233);
    EXPECT_EQ(ChatModes::briefing(ChatMode::ask, true)->toUtf8().size(), 259);
    const QString debug = ChatModeBriefing::wrap(ChatMode::debug, true, request);
    EXPECT_TRUE(debug.endsWith(QStringLiteral("</kavrit-mode>\nwhy?\n")));
    EXPECT_EQ(ChatModeBriefing::stripped(debug), QStringLiteral("why?"));
    EXPECT_EQ(ChatModeBriefing::mode(debug), ChatMode::debug);

    // A slash command goes out without a briefing, even after leading spaces. A leading newline
    // does not count as such a space, so "\n/compact" is wrapped like ordinary text.
    EXPECT_EQ(ChatModeBriefing::wrap(ChatMode::debug, false, "  /compact"), "  /compact");
    EXPECT_FALSE(ChatModeBriefing::carries("  /compact"));
    EXPECT_NE(ChatModeBriefing::wrap(ChatMode::debug, false, "\n/compact"), "\n/compact");
    // A block is recognised only with its closing tag and at the very start of the text. Otherwise
    // the text comes back unchanged, even if a single space precedes the block.
    EXPECT_EQ(ChatModeBriefing::stripped("<kavrit-mode name=\"debug\"> no end"), "<kavrit-mode name=\"debug\"> no end");
    EXPECT_EQ(ChatModeBriefing::stripped(" " + debug), " " + debug);
    EXPECT_EQ(ChatModeBriefing::mode(" " + debug), std::nullopt);
    EXPECT_EQ(ChatModeBriefing::mode("<kavrit-mode name=\"Debug\">"), std::nullopt);
    EXPECT_EQ(ChatModes::fromRaw("multitask"), ChatMode::multitask);
    EXPECT_EQ(ChatModes::fromRaw("Multitask"), std::nullopt);
    EXPECT_EQ(ChatModes::fromRaw("multi-task"), std::nullopt);
    EXPECT_EQ(ChatModes::permissionMode(ChatMode::ask), QStringLiteral("plan"));
    EXPECT_TRUE(ChatModes::opensOrchestration(ChatMode::multitask));
}

TEST(ChatPromptEnvelope, WrapAndUnpack)
{
    using namespace ChatPromptEnvelope;
    EXPECT_EQ(wrap("hi", {}), "hi");
    const QString sent = wrap("hi", {{"a.png", "/tmp/a.png"}});
    const QStringList lines = sent.split(u'\n');
    // This must be an ASSERT, because the lines below index into the list.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], "The user attached the following files to this message. Use them as context when relevant:");
    EXPECT_EQ(lines[1], "- /tmp/a.png");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "<kavrit-chat-prompt>");
    // Slashes in the path are written as \/, which JSON reads back as a plain slash.
    EXPECT_TRUE(lines[4].contains("\\/tmp\\/a.png"));
    EXPECT_EQ(lines[5], "</kavrit-chat-prompt>");
    EXPECT_EQ(unpack(sent), (Payload{"hi", {{"a.png", "/tmp/a.png"}}}));

    // Holds a newline, quotes, non-ASCII letters and a literal backslash before a slash, which
    // must not be mistaken for the escape that the envelope itself uses.
    const QString odd = QStringLiteral("line\n\"quoted\" é ✓ a\\/b");
    EXPECT_EQ(unpack("<kavrit-mode name=\"debug\">x</kavrit-mode>\n" + wrap(odd, {{"n", "/p"}}))->message, odd);
    EXPECT_EQ(visibleRequest(wrap(odd, {{"n", "/p"}})), odd);
    EXPECT_EQ(visibleRequest("plain"), "plain");
    // In order: no closing tag, no opening tag, broken JSON, and a payload without the attachments
    // key. An empty attachments list is accepted, as the next check shows.
    for (const char *bad : {"<kavrit-chat-prompt>{\"message\":\"x\",\"attachments\":[]}",
                            "{\"message\":\"x\",\"attachments\":[]}</kavrit-chat-prompt>",
                            "<kavrit-chat-prompt>{nope</kavrit-chat-prompt>",
                            "<kavrit-chat-prompt>{\"message\":\"x\"}</kavrit-chat-prompt>"})
        EXPECT_EQ(unpack(bad), std::nullopt) << bad;
    EXPECT_EQ(unpack("<kavrit-chat-prompt>\n  {\"message\":\"x\",\"attachments\":[]} \n</kavrit-chat-prompt>"),
              (Payload{"x", {}}));

    // Each number from 0 to 15 is one combination of the four flags. For example, 13 is 8 + 4 + 1,
    // so ready, cooldown and grace are set and sending is allowed; 3 has ready and settled but
    // neither of the others, so it is not.
    for (int bits = 0; bits < 16; ++bits) {
        const bool ready = bits & 1, settled = bits & 2, cooldown = bits & 4, grace = bits & 8;
        EXPECT_EQ(ChatPromptReadiness::canSend(ready, settled, cooldown, grace), cooldown && grace && (ready || settled));
    }
}

TEST(ChatLocalCommand, Parsing)
{
    using K = ChatLocalCommand::Kind;
    struct Case {
        const char *text;
        std::optional<ChatLocalCommand> expected;
    };
    // The command word ignores case, but its argument keeps it. Only a space ends the word, so a
    // tab or newline after "/model" makes it unknown. Commands that take no argument ignore the
    // words after them.
    const Case cases[] = {
        {"/MODEL GPT-5", ChatLocalCommand{K::model, QStringLiteral("GPT-5")}},
        {"/model", ChatLocalCommand{K::model, std::nullopt}},
        {"/reasoning high", ChatLocalCommand{K::effort, QStringLiteral("high")}},
        {"/sandbox read-only", ChatLocalCommand{K::approvals, QStringLiteral("read-only")}},
        {"/access", ChatLocalCommand{K::approvals, std::nullopt}},
        {"/clear", ChatLocalCommand{K::newConversation, std::nullopt}},
        {"/new chat please", ChatLocalCommand{K::newConversation, std::nullopt}},
        {"/status of things", ChatLocalCommand{K::status, std::nullopt}},
        {"/?", ChatLocalCommand{K::help, std::nullopt}},
        {"  /help \n", ChatLocalCommand{K::help, std::nullopt}},
        {"/model    o3 ", ChatLocalCommand{K::model, QStringLiteral("o3")}},
        {"/ model", ChatLocalCommand{K::model, std::nullopt}},
        {"/model\to3", std::nullopt},
        {"/model\nmore", std::nullopt},
        {"/", std::nullopt},
        {"model", std::nullopt},
        {"/compact", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChatLocalCommand::parse(QString::fromUtf8(c.text)), c.expected) << c.text;
}

QuotaWindow window(QuotaWindow::Provider p, double percent, std::optional<QString> model = std::nullopt,
                   std::optional<QDateTime> resets = std::nullopt)
{
    QuotaWindow w;
    w.provider = p;
    w.percent = percent;
    w.modelName = model;
    w.resetsAt = resets;
    return w;
}

TEST(ChatComposer, WarningOrder)
{
    using K = ComposerWarning::Kind;
    const auto claude = QuotaWindow::Provider::claude;
    // Taken once and shared, so that a window can reset at exactly this moment; such a window no
    // longer counts.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto kind = [&](std::vector<QuotaWindow> windows, bool connected, double spent, std::optional<double> ceiling,
                          std::optional<QString> model = std::nullopt) {
        return ChatComposer::warning(windows, claude, model, connected, spent, ceiling, now).kind;
    };
    // The checks run from the most to the least urgent: not connected, quota at 100, quota from
    // 90, cost ceiling, quota from 75. With 2 spent of 2, a quota of 95 still wins, but one of 80
    // gives way to the ceiling. A ceiling of 0 means there is none.
    EXPECT_EQ(kind({window(claude, 100)}, false, 5, 1), K::agentNotConnected);
    EXPECT_EQ(kind({window(claude, 100)}, true, 0, std::nullopt), K::quotaExhausted);
    EXPECT_EQ(kind({window(claude, 99.9)}, true, 0, std::nullopt), K::quotaCritical);
    EXPECT_EQ(kind({window(claude, 90)}, true, 0, std::nullopt), K::quotaCritical);
    EXPECT_EQ(kind({window(claude, 75)}, true, 0, std::nullopt), K::quotaWarning);
    EXPECT_EQ(kind({window(claude, 74.9)}, true, 0, std::nullopt), K::none);
    EXPECT_EQ(kind({window(claude, 95)}, true, 2, 2), K::quotaCritical);
    EXPECT_EQ(kind({window(claude, 80)}, true, 2, 2), K::costCeiling);
    EXPECT_EQ(kind({}, true, 2, 0), K::none);
    EXPECT_EQ(kind({window(claude, 99, std::nullopt, now)}, true, 0, std::nullopt), K::none);
    EXPECT_EQ(kind({window(QuotaWindow::Provider::codex, 99)}, true, 0, std::nullopt), K::none);
    // A window named for the chosen model replaces the general one, even when the general one is
    // fuller: "opus" is found in "claude-opus-4", so 40 counts and 90 does not. For "sonnet" no
    // name matches and the general window applies.
    EXPECT_EQ(kind({window(claude, 40, "opus"), window(claude, 90)}, true, 0, std::nullopt, "claude-opus-4"), K::none);
    EXPECT_EQ(kind({window(claude, 40, "opus"), window(claude, 90)}, true, 0, std::nullopt, "sonnet"), K::quotaCritical);
    const ComposerWarning ceiling = ChatComposer::warning({}, std::nullopt, std::nullopt, true, 3, 2, now);
    EXPECT_EQ(ceiling, (ComposerWarning{K::costCeiling, std::nullopt, 3, 2}));
    QuotaWindow first = window(claude, 50);
    // The kind marks the first of two windows with equal percentages; a tie goes to the earlier
    // one.
    first.kind = QuotaWindow::Kind::weekly;
    EXPECT_EQ(ChatComposer::relevantWindow({first, window(claude, 50)}, claude, std::nullopt, now), first);
}

std::vector<CodexModel> catalog(const QStringList &slugs, const QStringList &efforts = {}, const QString &def = "medium")
{
    std::vector<CodexModel> list;
    for (const QString &s : slugs)
        list.push_back({s, true, def, efforts});
    return list;
}

TEST(CodexPicker, DigitKeys)
{
    using V = std::optional<std::vector<int>>;
    // The auto models come first in a fixed order, fast before thorough, whatever their order in
    // the list. The rest sit behind one further entry, so "gpt-5" takes 3 to open that menu and
    // then 1.
    const auto autos = catalog({"codex-auto-thorough", "codex-auto-fast", "gpt-5"});
    EXPECT_EQ(CodexPicker::digits("codex-auto-fast", std::nullopt, autos), (V{{1}}));
    EXPECT_EQ(CodexPicker::digits("codex-auto-thorough", std::nullopt, autos), (V{{2}}));
    EXPECT_EQ(CodexPicker::digits("gpt-5", std::nullopt, autos), (V{{3, 1}}));
    const auto three = catalog({"a", "b", "c"}, {"low", "medium", "high"});
    EXPECT_EQ(CodexPicker::digits("c", QStringLiteral("high"), three), (V{{3, 3}}));
    EXPECT_EQ(CodexPicker::digits("c", QStringLiteral("turbo"), three), (V{{3, 2}}));   // the default
    // Neither a wanted effort nor a listed default is there to choose, so no keys are returned.
    EXPECT_EQ(CodexPicker::digits("c", std::nullopt, catalog({"c"}, {"low", "high"}, "x")), std::nullopt);
    // Max and ultra sit in a second menu behind the entry after the ordinary efforts: 1 picks the
    // model, 4 opens the menu and 2 picks ultra.
    const auto high = catalog({"m"}, {"low", "medium", "high", "max", "ultra"});
    EXPECT_EQ(CodexPicker::digits("m", QStringLiteral("ultra"), high), (V{{1, 4, 2}}));
    EXPECT_EQ(CodexPicker::digits("m", QStringLiteral("max"), high), (V{{1, 4, 1}}));
    // With a single effort there is no second menu, so the model's digit is enough.
    EXPECT_EQ(CodexPicker::digits("m", QStringLiteral("high"), catalog({"m"}, {"medium"})), (V{{1}}));
    const auto ten = catalog({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
    // One digit key cannot reach the tenth entry.
    EXPECT_EQ(CodexPicker::digits("10", std::nullopt, ten), std::nullopt);
    auto hidden = catalog({"a", "b"}, {"low"});
    // A hidden model cannot be picked by keys, but its efforts can still be looked up.
    hidden[1].visible = false;
    EXPECT_EQ(CodexPicker::digits("b", std::nullopt, hidden), std::nullopt);
    EXPECT_EQ(CodexPicker::efforts("b", hidden), QStringList{"low"});
    EXPECT_EQ(CodexPicker::efforts("z", hidden), std::nullopt);
}

TEST(CodexPicker, CacheFile)
{
    const QByteArray cache = R"({"models":[
        {"slug":"gpt-5","visibility":"list","default_reasoning_level":"high",
         "supported_reasoning_levels":[{"effort":"low"},{"x":1},{"effort":"high"}]},
        {"slug":"hidden","visibility":"hide","supported_reasoning_levels":[{"effort":"low"},3]},
        {"visibility":"list"}]})";
    // An effort object without the "effort" key is skipped, but the bare 3 empties the whole
    // effort list. The entry without a slug is dropped, and a missing default level becomes
    // "medium".
    const std::vector<CodexModel> expected{{"gpt-5", true, "high", {"low", "high"}}, {"hidden", false, "medium", {}}};
    EXPECT_EQ(CodexPicker::parse(cache), expected);
    // An entry that is not an object discards the whole list, including the valid model before it.
    EXPECT_TRUE(CodexPicker::parse(R"({"models":[{"slug":"a"},1]})").empty());
    EXPECT_TRUE(CodexPicker::parse("[]").empty());
}

} // namespace
} // namespace kavrit::test
