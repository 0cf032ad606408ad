/*
 * Checks how a CLI and model are chosen for a block, for the next try after a failure, for
 * planning and for reviewing. The choice depends on pins, remaining quota, past results and the
 * models each CLI offers, all passed in as arguments, so the cases are plain tables. Three sample
 * CLIs with deliberate gaps drive the tests, and an empty optional means that there is nobody to
 * choose.
 */
#include "core/orchestrator/RevozevRouting.h"

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::RevozevRouting;

namespace {

constexpr auto deep = RevozevTier::deep;
constexpr auto standard = RevozevTier::standard;
constexpr auto quick = RevozevTier::quick;

// The planner flag says whether the CLI may be chosen for planning when it isn't pinned for it.
WorkerCLI cli(const char *id, QList<WorkerModel> models, bool planner = true)
{
    return WorkerCLI{QString::fromUtf8(id), QString::fromUtf8(id).toUpper(), planner, std::move(models)};
}

WorkerModel model(const char *id, RevozevTier tier)
{
    return WorkerModel{QString::fromUtf8(id), QString::fromUtf8(id), tier};
}

// The gaps in these catalogues matter to the cases below: codex has no quick model, and gemini has
// nothing but a quick one and can't plan.
const WorkerCLI claude = cli("claude", {model("claude-opus", deep), model("claude-sonnet", standard), model("claude-haiku", quick)});
const WorkerCLI codex = cli("codex", {model("gpt-5", deep), model("gpt-5-mini", standard)});
const WorkerCLI gemini = cli("gemini", {model("gemini-flash", quick)}, false);

// Without a model ID the assignment names just the CLI, which is not equal to the same CLI with a
// model.
WorkerAssignment on(const char *cliID, std::optional<const char *> modelID = std::nullopt)
{
    return WorkerAssignment{QString::fromUtf8(cliID),
                            modelID ? std::optional<QString>(QString::fromUtf8(*modelID)) : std::nullopt};
}

// Each sample gives the runs and how many of them passed at the first try; the other figures of
// the record stay 0.
RevozevStats statsOf(std::initializer_list<std::tuple<const char *, RevozevTier, int, int>> samples)
{
    RevozevStats stats;
    for (const auto &[id, tier, runs, firstPass] : samples) {
        stats.samples.insert(RevozevStats::key(QString::fromUtf8(id), tier),
                             RevozevStats::Sample{runs, firstPass, 0, 0, 0});
    }
    return stats;
}

} // namespace

TEST(RevozevRouting, NothingAvailable)
{
    const RevozevConfig config;
    EXPECT_FALSE(assignment(deep, config, {}, {}, {}, {}));
    EXPECT_FALSE(escalation(on("claude"), deep, config, {}, {}, {}));
    EXPECT_FALSE(plannerAssignment(config, {}, {}, {}));
    EXPECT_FALSE(reviewer(on("claude"), config, {}, {}, {}));
}

TEST(RevozevRouting, Assignment)
{
    struct Case {
        const char *why;
        RevozevTier tier;
        RevozevConfig config;
        QList<WorkerCLI> available;
        Quota quota;
        RevozevStats stats;
        std::optional<WorkerAssignment> expected;
    };
    RevozevConfig pinnedDeepGemini;
    pinnedDeepGemini.pinned.insert("deep", on("gemini"));
    RevozevConfig pinnedStandardClaude;
    pinnedStandardClaude.pinned.insert("standard", on("claude"));
    RevozevConfig quotaAware;
    quotaAware.quotaAware = true;
    // With nothing else to decide, standard work goes to codex even though claude is listed first.
    // A better record overtakes at 3 runs but not at 2, and only if the first choice has enough
    // runs as well. In the 0.15 case the rates are 10/20 = 0.5 and 13/20 = 0.65, which is too
    // close. Under quotaAware an unknown quota counts as 0.5 and so beats claude's 0.4. A pin is
    // returned as it was written, without a model filled in.
    const Case cases[] = {
        {"tier order", standard, {}, {claude, codex}, {}, {}, on("codex", "gpt-5-mini")},
        {"low quota goes last", standard, {}, {claude, codex}, {{"codex", 0.05}}, {}, on("claude", "claude-sonnet")},
        {"better record overtakes", standard, {}, {claude, codex}, {},
         statsOf({{"codex", standard, 10, 5}, {"claude", standard, 3, 3}}), on("claude", "claude-sonnet")},
        {"too few runs to overtake", standard, {}, {claude, codex}, {},
         statsOf({{"codex", standard, 10, 5}, {"claude", standard, 2, 2}}), on("codex", "gpt-5-mini")},
        {"first choice unproven", standard, {}, {claude, codex}, {},
         statsOf({{"codex", standard, 2, 0}, {"claude", standard, 9, 9}}), on("codex", "gpt-5-mini")},
        {"a lead of 0.15 is not enough", standard, {}, {claude, codex}, {},
         statsOf({{"codex", standard, 20, 10}, {"claude", standard, 20, 13}}), on("codex", "gpt-5-mini")},
        {"statistics outrank low quota", standard, {}, {claude, codex}, {{"claude", 0.01}},
         statsOf({{"codex", standard, 10, 1}, {"claude", standard, 10, 9}}), on("claude", "claude-sonnet")},
        {"pin wins", standard, pinnedStandardClaude, {claude, codex}, {}, {}, on("claude")},
        {"pin of a missing CLI skipped", deep, pinnedDeepGemini, {claude, codex}, {}, {}, on("claude", "claude-opus")},
        {"quota ordering", deep, quotaAware, {claude, codex}, {{"claude", 0.3}, {"codex", 0.9}}, {}, on("codex", "gpt-5")},
        {"unknown quota counts as half", deep, quotaAware, {claude, codex}, {{"claude", 0.4}}, {}, on("codex", "gpt-5")},
        {"nearest tier when none fits", quick, {}, {codex}, {}, {}, on("codex", "gpt-5-mini")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(assignment(c.tier, c.config, c.available, c.quota, c.stats, {}), c.expected) << c.why;

    // The reported catalogue replaces the CLI's own models; an empty entry does not.
    const Models reported{{"codex", {model("o-next", standard)}}, {"claude", {}}};
    EXPECT_EQ(assignment(standard, {}, {codex}, {}, {}, reported), on("codex", "o-next"));
    EXPECT_EQ(assignment(quick, {}, {claude}, {}, {}, reported), on("claude", "claude-haiku"));
    // A CLI without any models can still be chosen; the model is then left open.
    EXPECT_EQ(assignment(quick, {}, {cli("custom", {})}, {}, {}, {}), on("custom"));
}

TEST(RevozevRouting, Escalation)
{
    RevozevConfig pinnedDeep;
    pinnedDeep.pinned.insert("deep", on("gemini"));
    RevozevConfig pinnedTier;
    pinnedTier.pinned.insert("quick", on("codex"));
    const QList<WorkerCLI> all{claude, codex, gemini};
    struct Case {
        const char *why;
        WorkerAssignment after;
        RevozevConfig config;
        QList<WorkerCLI> available;
        Quota quota;
        std::optional<WorkerAssignment> expected;
    };
    // The upgrade first looks for a deep model on the same CLI and goes elsewhere if that CLI is
    // low on quota or was already using its deep model. When the others are all low, the first is
    // taken: claude with 0.01, not codex with 0.02. A pin on the block's own tier rules out
    // escalation. A deep pin is the only target, so if it is missing or already in use the result
    // is empty, whereas assignment() passes over a pin that is not available.
    const Case cases[] = {
        {"same CLI upgrade", on("claude", "claude-sonnet"), {}, all, {}, on("claude", "claude-opus")},
        {"low quota moves to another CLI", on("claude", "claude-sonnet"), {}, all, {{"claude", 0.05}}, on("codex", "gpt-5")},
        {"no other deep CLI keeps the upgrade", on("claude", "claude-sonnet"), {}, {claude, gemini}, {{"claude", 0.05}},
         on("claude", "claude-opus")},
        {"already deep, another CLI", on("claude", "claude-opus"), {}, all, {}, on("codex", "gpt-5")},
        {"already deep, nobody else", on("claude", "claude-opus"), {}, {claude, gemini}, {}, std::nullopt},
        {"all others low: the first", on("gemini", "gemini-flash"), {}, all, {{"claude", 0.01}, {"codex", 0.02}},
         on("claude", "claude-opus")},
        {"pinned tier keeps its worker", on("codex", "gpt-5-mini"), pinnedTier, all, {}, std::nullopt},
        {"deep pin", on("codex", "gpt-5-mini"), pinnedDeep, all, {}, on("gemini")},
        {"deep pin already in use", on("gemini"), pinnedDeep, all, {}, std::nullopt},
        {"deep pin not available", on("codex", "gpt-5-mini"), pinnedDeep, {claude, codex}, {}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(escalation(c.after, quick, c.config, c.available, c.quota, {}), c.expected) << c.why;
}

TEST(RevozevRouting, RemainingQuota)
{
    const Quota cli{{"claude", 0.8}};
    const Quota models{{"opus", 0.3}};
    // The quota key "opus" is found inside the longer model ID, whatever its case, and its 0.3
    // goes before the 0.8 of the whole CLI. Without a matching model the CLI's value counts, and
    // without either the result is empty.
    EXPECT_EQ(remaining(on("claude", "claude-opus-4"), cli, models), 0.3);
    EXPECT_EQ(remaining(on("claude", "CLAUDE-OPUS"), cli, models), 0.3);
    EXPECT_EQ(remaining(on("claude", "claude-sonnet"), cli, models), 0.8);
    EXPECT_EQ(remaining(on("claude"), cli, models), 0.8);
    EXPECT_FALSE(remaining(on("codex"), cli, models));
}

TEST(RevozevRouting, PlannerAndReviewer)
{
    RevozevConfig preferGemini;
    preferGemini.plannerPreferred = QStringLiteral("gemini");
    // Gemini is preferred but can't plan, so the preference is passed over. A pin is stronger:
    // further down gemini is accepted as the planner in spite of its flag.
    EXPECT_EQ(plannerAssignment(preferGemini, {codex, gemini, claude}, {}, {}), on("codex", "gpt-5"));
    RevozevConfig preferClaude;
    preferClaude.plannerPreferred = QStringLiteral("claude");
    EXPECT_EQ(plannerAssignment(preferClaude, {codex, claude}, {}, {}), on("claude", "claude-opus"));
    EXPECT_EQ(plannerAssignment(preferClaude, {codex, claude}, {{"claude-opus", 0.05}}, {}),
              on("claude", "claude-sonnet"));
    // When all models are low the strongest is used anyway, even though haiku has slightly more
    // left.
    EXPECT_EQ(plannerAssignment(preferClaude, {claude}, {{"claude-opus", 0}, {"claude-sonnet", 0}, {"claude-haiku", 0.01}},
                                {}),
              on("claude", "claude-opus"));
    RevozevConfig pinned;
    pinned.plannerPinned = on("gemini", "gemini-flash");
    EXPECT_EQ(plannerAssignment(pinned, {claude, gemini}, {}, {}), on("gemini", "gemini-flash"));
    EXPECT_EQ(plannerAssignment(pinned, {claude}, {}, {}), on("claude", "claude-opus"));
    EXPECT_FALSE(plannerAssignment({}, {gemini}, {}, {}));

    // The reviewer should differ from the worker. Another CLI comes first, then another model of
    // the same CLI, as with gpt-5 for gpt-5-mini, and the worker's own model is the last resort.
    EXPECT_EQ(reviewer(on("codex"), {}, {claude, codex, gemini}, {}, {}), on("gemini", "gemini-flash"));
    EXPECT_EQ(reviewer(on("gemini", "gemini-flash"), {}, {claude, codex, gemini}, {}, {}), on("claude", "claude-sonnet"));
    EXPECT_EQ(reviewer(on("codex", "gpt-5-mini"), {}, {codex}, {}, {}), on("codex", "gpt-5"));
    EXPECT_EQ(reviewer(on("gemini", "gemini-flash"), {}, {gemini}, {}, {}), on("gemini", "gemini-flash"));
    // Gemini would be chosen here, as above, but with 0.02 left it gives way to claude.
    EXPECT_EQ(reviewer(on("codex"), {}, {claude, codex, gemini}, {{"gemini", 0.02}}, {}), on("claude", "claude-sonnet"));
    RevozevConfig reviewerPin;
    reviewerPin.reviewerPinned = on("codex");
    // A pinned reviewer is used even when it is the CLI that did the work.
    EXPECT_EQ(reviewer(on("codex"), reviewerPin, {claude, codex}, {}, {}), on("codex"));
}
