/*
 * Checks the decisions behind a chat panel as plain function calls, with no window or agent
 * process involved. The picker tests follow one path: offers and presets become groups, a search
 * narrows them, the selectable choices are taken out, and the highlight moves over those ids. The
 * other tests cover command options, wrapping of outgoing prompts, mode switches, gauge texts and
 * the matching of sent prompts against a transcript. Inputs are built inside the tests, so they
 * share no state and can run in any order.
 */
#include "core/chatsurface/ChatSurfaceRules.h"

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::ChatSurface;

namespace {

// The uuid text has to be well formed: QUuid::fromString returns a null id for malformed text, and
// the expected choice ids below are built from this one.
AgentSpec preset(const char *uuid, const char *name)
{
    AgentSpec spec;
    spec.id = QUuid::fromString(QString::fromLatin1(uuid));
    spec.name = QString::fromLatin1(name);
    spec.command = QStringLiteral("agent");
    return spec;
}

// Keeps order and duplicates, so a single comparison of the result checks both which choices are
// there and how they are sorted.
std::vector<QString> ids(const std::vector<ChatModelChoice> &choices)
{
    std::vector<QString> out;
    for (const auto &c : choices)
        out.push_back(c.id);
    return out;
}

} // namespace

TEST(ChatSurfaceRules, ModelGroupsFollowTheAgentsAndPresets)
{
    // The offers are deliberately not in the expected order: gemini, codex, claude go in, and
    // claude, codex, custom come out. Gemini is connected but offers no models, so it gets no
    // group.
    const std::vector<AgentOffer> offers = {
        {SessionKind::gemini, {}, true},
        {SessionKind::codex, {"gpt-5.2", "gpt-5"}, true},
        {SessionKind::claude, {"claude-opus-4-5"}, false},
    };
    const auto groups = modelGroups(offers, {preset("00000000-0000-0000-0000-0000000000AB", "Aider")}, "Custom agent");
    // An assert rather than an expectation, because the lines below index up to groups[2] and
    // would read past the end of a shorter result.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].id, "claude");
    EXPECT_EQ(groups[0].provider, "Anthropic");
    EXPECT_FALSE(groups[0].connected);   // installed but not signed in: still listed
    EXPECT_EQ(groups[1].id, "codex");
    EXPECT_EQ(groups[1].provider, "OpenAI");
    // A choice id is the group id, a colon and the model name, with the models in the order they
    // were offered.
    EXPECT_EQ(ids(groups[1].choices), (std::vector<QString>{"codex:gpt-5.2", "codex:gpt-5"}));
    EXPECT_EQ(groups[2].id, "custom");
    EXPECT_TRUE(groups[2].connected);
    // QUuid prints lower case in braces by default, while the id holds the bare upper-case form.
    // activeChoiceID further down has to format it the same way, or the running preset would not
    // be found among the choices.
    EXPECT_EQ(groups[2].choices[0].id, "custom:00000000-0000-0000-0000-0000000000AB");
    EXPECT_EQ(groups[2].choices[0].kind, SessionKind::custom);
    EXPECT_FALSE(groups[2].choices[0].model);
    // Without presets there is no custom group at all, not one with zero choices.
    EXPECT_TRUE(modelGroups({}, {}, "Custom agent").empty());
}

TEST(ChatSurfaceRules, PickerSearchAndKeyboard)
{
    const std::vector<ChatModelGroup> groups = {
        {"claude", "Anthropic", false, {{"claude:opus", SessionKind::claude, QString("opus"), std::nullopt}}},
        {"codex", "OpenAI", true,
         {{"codex:gpt-5.2", SessionKind::codex, QString("gpt-5.2"), std::nullopt},
          {"codex:gpt-5", SessionKind::codex, QString("gpt-5"), std::nullopt}}},
    };
    // A provider name keeps all its choices; case is ignored; a leading blank is kept.
    EXPECT_EQ(visibleGroups(groups, "openai").size(), 1u);
    EXPECT_EQ(visibleGroups(groups, "OPENAI")[0].choices.size(), 2u);
    EXPECT_TRUE(visibleGroups(groups, " gpt").empty());
    EXPECT_TRUE(visibleGroups(groups, "nothing like it").empty());

    const auto all = visibleGroups(groups, "");
    // An empty search keeps both groups, but claude is not connected, so of the three visible
    // choices only the two of codex can be picked.
    const auto selectable = selectableChoices(all);
    EXPECT_EQ(ids(selectable), (std::vector<QString>{"codex:gpt-5.2", "codex:gpt-5"}));

    // The active choice is highlighted on opening even in an unconnected group; Return does
    // nothing there, and Down lands on the first selectable choice.
    const auto open = openingHighlight(QString("claude:opus"), selectable);
    EXPECT_EQ(open, "claude:opus");
    EXPECT_FALSE(returnChoice(open, selectable));
    EXPECT_EQ(steppedHighlight(open, +1, selectable), "codex:gpt-5.2");
    // "claude:opus" is not in the selectable list and so has no position to step from; going up
    // lands on the first choice as well, not on the last.
    EXPECT_EQ(steppedHighlight(open, -1, selectable), "codex:gpt-5.2");
    // The highlight stops at both ends of the list instead of wrapping round.
    EXPECT_EQ(steppedHighlight(QString("codex:gpt-5"), +1, selectable), "codex:gpt-5");
    EXPECT_EQ(steppedHighlight(QString("codex:gpt-5.2"), -1, selectable), "codex:gpt-5.2");
    EXPECT_EQ(returnChoice(QString("codex:gpt-5"), selectable)->model, "gpt-5");
    EXPECT_EQ(openingHighlight(std::nullopt, selectable), "codex:gpt-5.2");
    // With nothing selectable there is no highlight, so callers have to test the result before
    // they use it.
    EXPECT_FALSE(openingHighlight(std::nullopt, {}));
    EXPECT_FALSE(steppedHighlight(std::nullopt, 1, {}));

    EXPECT_EQ(activeChoiceID(SessionKind::codex, std::nullopt, QString("gpt-5")), "codex:gpt-5");
    EXPECT_EQ(activeChoiceID(SessionKind::custom, preset("00000000-0000-0000-0000-0000000000AB", "A"), std::nullopt),
              "custom:00000000-0000-0000-0000-0000000000AB");
    // No id is made up when neither a preset nor a model is known.
    EXPECT_FALSE(activeChoiceID(SessionKind::claude, std::nullopt, std::nullopt));
}

TEST(ChatSurfaceRules, LocalCommandOptions)
{
    const QStringList efforts{"low", "medium", "high", "xhigh"};
    struct Case {
        const char *argument;
        QStringList options;
        std::optional<QString> expected;
    };
    // "GPT-5.2" finds its option despite the case, "hi" starts "high", and "write" matches in the
    // middle of "workspace-write", so a match need not begin the option.
    const Case cases[] = {
        {"GPT-5.2", {"gpt-5", "gpt-5.2"}, QString("gpt-5.2")},   // equal wins over prefix
        {"hi", efforts, QString("high")},
        {"read", codexSandboxModes, QString("read-only")},
        {"write", codexSandboxModes, QString("workspace-write")},
        {"nothing", codexSandboxModes, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(matchOption(QString::fromLatin1(c.argument), c.options), c.expected) << c.argument;

    // The filled circle marks the current value and the open one the rest; without a current
    // value, as below, the circles stay open.
    EXPECT_EQ(optionList("Model", {"gpt-5", "gpt-5.2"}, QString("gpt-5.2")), "Model\n\u25CB gpt-5\n\u25CF gpt-5.2");
    EXPECT_EQ(optionList("Effort", {"low"}, std::nullopt), "Effort\n\u25CB low");
    // A row with an empty value prints its label alone, without the colon. Thousands are cut, not
    // rounded: 45678 gives 45k, not 46k.
    EXPECT_EQ(reportLines({{"Session status", ""}, {"Context", thousands(45678)}}), "Session status\nContext : 45k");
}

TEST(ChatSurfaceRules, OutgoingPromptNesting)
{
    const QString handoff = "<handoff>hi</handoff>";
    // A slash command keeps both the hand-off and the pending briefing for the next prompt.
    Outgoing out = outgoing("/clear", handoff, true, ChatMode::debug, false);
    EXPECT_EQ(out.text, "/clear");
    EXPECT_FALSE(out.handoffUsed);
    EXPECT_TRUE(out.briefingPending);

    out = outgoing("hi", handoff, true, ChatMode::debug, false);
    EXPECT_TRUE(out.handoffUsed);
    EXPECT_FALSE(out.briefingPending);
    EXPECT_TRUE(ChatModeBriefing::carries(out.text));
    // The briefing is the outer wrapper and the hand-off sits inside it, so a reader has to strip
    // the briefing before looking for the hand-off.
    EXPECT_TRUE(ChatModeBriefing::stripped(out.text).contains(handoff));

    // Claude's own plan mode carries no briefing; agent mode none either.
    EXPECT_EQ(outgoing("hi", std::nullopt, true, ChatMode::plan, true).text, "hi");
    // Here the mode would carry a briefing, but none is pending, so the text goes out unchanged.
    EXPECT_EQ(outgoing("hi", std::nullopt, false, ChatMode::debug, false).text, "hi");

    // In these cases a set first flag is enough by itself; when it is false, the other two must
    // both be false as well.
    EXPECT_TRUE(countsAsFirst(true, true, true));
    EXPECT_FALSE(countsAsFirst(false, true, false));
    EXPECT_TRUE(countsAsFirst(false, false, false));
    EXPECT_FALSE(countsAsFirst(false, false, true));
    // Blanks around the command are ignored, but a word after it makes the text something other
    // than a plain clear.
    EXPECT_TRUE(isClear("  /clear\n"));
    EXPECT_FALSE(isClear("/clear now"));
}

TEST(ChatSurfaceRules, PlanAndAskSwitchOnlyTheSessionAndRestoreWhatRan)
{
    // Entering plan from agent remembers the mode that ran and switches the session to plan.
    ModeSwitch s = modeSwitch(ChatMode::agent, ChatMode::plan, QString("acceptEdits"), std::nullopt);
    EXPECT_EQ(s.remember, "acceptEdits");
    EXPECT_EQ(s.sessionMode, "plan");
    // Ask after plan keeps the first remembered mode.
    s = modeSwitch(ChatMode::plan, ChatMode::ask, QString("plan"), QString("acceptEdits"));
    // The session already runs in "plan" at this point. Remembering that would overwrite
    // "acceptEdits", and the way back to what ran before would be lost.
    EXPECT_FALSE(s.remember);
    EXPECT_EQ(s.sessionMode, "plan");
    // Back to agent puts it back.
    s = modeSwitch(ChatMode::ask, ChatMode::agent, QString("plan"), QString("acceptEdits"));
    // Restoring and forgetting go together: a remembered mode left behind would count as the first
    // one at the next switch to plan and hide what runs by then.
    EXPECT_TRUE(s.forgetRemembered);
    EXPECT_EQ(s.sessionMode, "acceptEdits");
    // Nothing known before: the way back is the default mode, never a bypass.
    s = modeSwitch(ChatMode::agent, ChatMode::plan, std::nullopt, std::nullopt);
    EXPECT_EQ(s.remember, "default");
    // Leaving without anything remembered touches nothing.
    s = modeSwitch(ChatMode::plan, ChatMode::debug, QString("plan"), std::nullopt);
    EXPECT_FALSE(s.sessionMode);
}

TEST(ChatSurfaceRules, PlanKeysAreDistinctPerSession)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    // Item ids can repeat between sessions, so the key must depend on the session too; the next
    // line checks that equal input gives an equal key, which lookups need.
    EXPECT_NE(planKey(a, "item_3"), planKey(b, "item_3"));
    EXPECT_EQ(planKey(a, "item_3"), planKey(a, "item_3"));
    EXPECT_TRUE(planApprovalPrompt("1. do").endsWith("\n\n1. do"));
}

TEST(ChatSurfaceRules, ChipsAndGauge)
{
    EXPECT_EQ(permissionOptions(false).size(), 3);
    EXPECT_EQ(permissionOptions(true).last(), "bypassPermissions");
    const std::vector<CodexModel> catalog = {{"gpt-5", true, "medium", {"low", "medium"}}};
    // The levels come from the catalog entry of the chosen model. With no model there is no entry
    // to look up, and a general list is used that ends in "ultra" instead of the catalog's
    // "medium".
    EXPECT_EQ(effortLevels(SessionKind::codex, QString("gpt-5"), catalog), (QStringList{"low", "medium"}));
    EXPECT_EQ(effortLevels(SessionKind::codex, std::nullopt, catalog).last(), "ultra");
    EXPECT_EQ(effortLevels(SessionKind::gemini, std::nullopt, catalog).last(), "max");

    struct Case {
        double fraction;
        GaugeTint tint;
        int percent;
    };
    // The limits belong to the higher tint: 0.599 is still green, 0.6 is already amber and 0.85 is
    // red. The percentage is cut, so 59.9 shows as 59 and 62.5 as 62.
    for (const Case &c : {Case{0.599, GaugeTint::green, 59}, Case{0.6, GaugeTint::amber, 60},
                          Case{0.625, GaugeTint::amber, 62}, Case{0.85, GaugeTint::red, 85}}) {
        EXPECT_EQ(gaugeTint(c.fraction), c.tint) << c.fraction;
        EXPECT_EQ(gaugePercent(c.fraction), c.percent) << c.fraction;
    }
    EXPECT_EQ(tokenCount(160000), "160k");
    EXPECT_EQ(tokenCount(1200000), "1.2M");
}

TEST(ChatSurfaceRules, RepeatedPromptNeedsItsOwnNewerOccurrence)
{
    const QDateTime t0 = QDateTime::fromString("2026-12-26T10:00:00Z", Qt::ISODate);
    const auto at = [&](int seconds) { return std::optional<QDateTime>(t0.addSecs(seconds)); };
    // The last field is the number of equal prompts the transcript already held at the send. Here
    // it is 1, for the "continue" at 0 s.
    const PendingPrompt sentLater{"continue", "continue", t0.addSecs(60), 1};
    // An earlier "continue" of the transcript does not deliver the one sent at 60 s.
    EXPECT_TRUE(deliveredPrompts({sentLater}, {{"continue", at(0)}, {"other", at(30)}}).empty());
    // The result holds positions in the list of pending prompts, not in the transcript: the match
    // is the second transcript row, yet the answer is 0.
    EXPECT_EQ(deliveredPrompts({sentLater}, {{"continue", at(0)}, {"continue", at(61)}}), (std::vector<size_t>{0}));
    // Without time stamps the count seen at the send decides.
    EXPECT_TRUE(deliveredPrompts({sentLater}, {{"continue", std::nullopt}}).empty());
    // Two occurrences are more than the one counted at the send, so the second must be the new
    // one.
    EXPECT_EQ(deliveredPrompts({sentLater}, {{"continue", std::nullopt}, {"continue", std::nullopt}}),
              (std::vector<size_t>{0}));
    // Two copies in flight need two occurrences.
    const PendingPrompt first{"go", "go", t0, 0}, second{"go", "go", t0.addSecs(1), 0};
    // An occurrence is used up by one prompt, and the earlier one takes it. The "go" at 2 s is
    // newer than both sends but delivers only the first.
    EXPECT_EQ(deliveredPrompts({first, second}, {{"go", at(2)}}), (std::vector<size_t>{0}));
    EXPECT_EQ(deliveredPrompts({first, second}, {{"go", at(2)}, {"go", at(5)}}), (std::vector<size_t>{0, 1}));
    EXPECT_EQ(occurrences("go", {{"go", at(2)}, {"no", at(5)}}), 1);
}
