/*
 * Checks the mining of repeated requests, from the single prompt to the ranked list. The steps are
 * tested alone: isTask tells requests from questions and chat, tokens reduces a text to a set of
 * words, jaccard compares two sets, cluster groups items and makeCluster sums a group up. Other
 * tests run mine on whole corpora that corpusOf builds in memory. The time is passed in as kNow,
 * so the expected scores do not depend on the clock.
 */
#include "core/habits/HabitMiner.h"

#include <gtest/gtest.h>

using namespace kavrit;
using kavrit::SessionHistory::Provider;

namespace {

QSet<QString> set(std::initializer_list<const char16_t *> words)
{
    QSet<QString> out;
    for (const char16_t *w : words)
        out.insert(QString::fromUtf16(w));
    return out;
}

// Seconds since the epoch for 2026-03-01 10:00 UTC, the time the scanner tests also write into
// their lines.
constexpr double kNow = 1772359200.0;
constexpr double kDay = 86400.0;

// A corpus of entries "/t/<file>" in project "/p/<project>", prompts with their times.
struct Prompt {
    const char *file;
    const char *project;
    const char *text;
    std::optional<double> at;
};

HabitCorpus corpusOf(const std::vector<Prompt> &prompts)
{
    HabitCorpus corpus;
    for (const Prompt &p : prompts) {
        // Prompts with the same file name land in one entry, which counts as one session. Each
        // prompt sets the project anew, so the last one given for a file stays.
        HabitCorpus::Entry &e = corpus.entries[QStringLiteral("/t/") + QLatin1String(p.file)];
        e.projectPath = p.project[0] ? QStringLiteral("/p/") + QLatin1String(p.project) : QString();
        e.prompts.push_back({QString::fromUtf8(p.text), p.at});
    }
    return corpus;
}

HabitMiner::Item item(const QSet<QString> &tokens, const char *session, const char *project, std::optional<double> at,
                      const char *text = "some prompt text")
{
    // QSet has no fixed order, so the tokens are sorted before they are joined. Equal sets must
    // give equal keys, because ids are made from them.
    QStringList sorted(tokens.begin(), tokens.end());
    std::sort(sorted.begin(), sorted.end());
    return {QString::fromUtf8(text), sorted, sorted.join(u' '), at, QLatin1String(session), QLatin1String(project)};
}

} // namespace

TEST(HabitMiner, IsTask)
{
    // Polite words in front do not decide: ok please deploy the app is a task, ok so what now is
    // not. Quotes and spaces around the text are ignored and full-width letters read as plain
    // ones. Text that opens with a slash command, a home path or a link is no task, even when a
    // verb follows.
    const std::vector<std::pair<const char16_t *, bool>> cases = {
        {u"please fix the failing tests", true},
        {u"ok please deploy the app", true},
        {u"why does the build fail", false},
        {u"what's wrong with the build", false},
        {u"ok so what now", false},
        {u"ok thanks", false},
        {u"  \u201cRefactor the parser\u201d ", true},
        {u"/review the diff", false},
        {u"~/notes has the plan", false},
        {u"https://example.com fix this page", false},
        {u"\u00c9cris les tests du module", true},
        {u"J\u2019ai un souci avec le build", false},
        {u"Warum schl\u00e4gt der Build fehl", false},
        {u"Ｆｉｘ the ｌｉｎｔ", true},
        {u"", false},
    };
    for (const auto &[text, task] : cases)
        EXPECT_EQ(HabitMiner::isTask(QString::fromUtf16(text)), task) << QString::fromUtf16(text).toStdString();
}

TEST(HabitMiner, Tokens)
{
    // Filler words go and tests loses its s, while class, status, analysis and bus keep theirs.
    // Paths and file names become file and links become url, so the same request about another
    // file gives the same set. Chinese and Korean runs are cut into overlapping pairs: six
    // characters give five, and a lone one stands for itself. Plain numbers, single letters and
    // the hex run with digits are dropped; v2 and deadbeef stay.
    const std::vector<std::pair<const char16_t *, QSet<QString>>> cases = {
        {u"please fix the failing tests", set({u"fix", u"failing", u"test"})},
        {u"Fix the failing tests in src/api.ts", set({u"fix", u"failing", u"test", u"file"})},
        {u"open https://example.com/a now", set({u"open", u"url"})},
        {u"~/notes /tmp ./run.sh notes.md 3.14", set({u"file"})},
        {u"class status analysis bus tests", set({u"class", u"status", u"analysis", u"bus", u"test"})},
        {u"drop a1b2c3d4e5 deadbeef", set({u"drop", u"deadbeef"})},
        {u"\u4fee\u590d\u767b\u5f55\u9875\u9762", set({u"\u4fee\u590d", u"\u590d\u767b", u"\u767b\u5f55", u"\u5f55\u9875", u"\u9875\u9762"})},
        {u"\u4fee fix\u4fee\u590d", set({u"\u4fee", u"\u4fee\u590d"})},
        {u"\ud55c\uad6d\uc5b4 \ubc88\uc5ed", set({u"\ud55c\uad6d", u"\uad6d\uc5b4", u"\ubc88\uc5ed"})},
        {u"Cr\u00e9e les migrations, puis lance-les", set({u"cree", u"migration", u"lance"})},
        {u"build 42 v2 x", set({u"build", u"v2"})},
    };
    for (const auto &[text, tokens] : cases)
        EXPECT_EQ(HabitMiner::tokens(QString::fromUtf16(text)), tokens) << QString::fromUtf16(text).toStdString();

    // Shared tokens over all distinct ones: a, b and c out of five make 0.6. Two empty sets would
    // be 0 divided by 0 and count as 0.
    EXPECT_DOUBLE_EQ(HabitMiner::jaccard(set({u"a", u"b", u"c", u"d"}), set({u"a", u"b", u"c", u"e"})), 0.6);
    EXPECT_DOUBLE_EQ(HabitMiner::jaccard(set({u"a", u"b"}), set({u"a", u"c"})), 1.0 / 3.0);
    EXPECT_EQ(HabitMiner::jaccard({}, {}), 0.0);
}

TEST(HabitMiner, FiltersAndSessionsGate)
{
    // Three in two files: one habit. Three in one file: none. Filtered prompts never count.
    const HabitCorpus corpus = corpusOf({
        {"a", "app", "fix the failing tests", kNow - kDay},
        {"a", "app", "fix the failing test", kNow - 2 * kDay},
        {"b", "app", "please fix failing tests", kNow - 3 * kDay},
        {"c", "", "write the changelog entry", kNow},
        {"c", "", "write the changelog entries", kNow},
        {"c", "", "write a changelog entry", kNow},
        {"d", "", "can you run lint?", kNow},
        {"e", "", "can you run lint?", kNow},
        {"f", "", "can you run lint?", kNow},
        {"d", "", "short one", kNow},
    });
    // The three fix prompts reduce to one token set and come from files a and b. The changelog
    // prompts are all in c and fail on sessions; the lint prompts span three files but are
    // questions.
    const auto clusters = HabitMiner::mine(corpus, {}, kNow);
    ASSERT_EQ(clusters.size(), 1u);
    const HabitCluster &c = clusters[0];
    EXPECT_EQ(c.occurrences, 3);
    EXPECT_EQ(c.sessions, 2);
    EXPECT_EQ(c.projects, QStringList{QStringLiteral("/p/app")});
    EXPECT_EQ(c.projectNames(), QStringList{QStringLiteral("app")});
    EXPECT_EQ(c.examples, (QStringList{QStringLiteral("fix the failing tests"), QStringLiteral("fix the failing test"),
                                       QStringLiteral("please fix failing tests")}));
    EXPECT_EQ(c.firstAt, kNow - 3 * kDay);
    EXPECT_EQ(c.lastAt, kNow - kDay);
    // All three share the key "failing fix test".
    EXPECT_EQ(c.id, HabitMiner::stableID(u"failing fix test"));
    // The three items are equally like each other, so the newest wording gives the title.
    EXPECT_EQ(c.title, QStringLiteral("fix the failing tests"));

    // More than 40 tokens is no item.
    QString many;
    for (int i = 0; i < 41; ++i)
        many += QStringLiteral("word%1x ").arg(i);
    EXPECT_EQ(HabitMiner::tokens(many).size(), 41);
    EXPECT_TRUE(HabitMiner::mine(corpusOf({{"a", "", "x", {}}}), {}, kNow).empty());
}

TEST(HabitMiner, StableIDs)
{
    // FNV-1a 64 of the UTF-8 bytes, lower-case hex without leading zeros.
    EXPECT_EQ(HabitMiner::stableID(u""), QStringLiteral("cbf29ce484222325"));
    EXPECT_EQ(HabitMiner::stableID(u"a"), QStringLiteral("af63dc4c8601ec8c"));
    EXPECT_EQ(HabitMiner::stableID(u"failing fix test"), HabitMiner::stableID(u"failing fix test"));
    EXPECT_NE(HabitMiner::stableID(u"\u00e9"), HabitMiner::stableID(u"e"));
}

TEST(HabitMiner, ClusteringJoinsAtHalfSimilarity)
{
    using I = std::vector<HabitMiner::Item>;
    // {a,b,c,d} and {a,b,c,e}: 0.6, one cluster of 4 from two files.
    const I joined = {item(set({u"aa", u"bb", u"cc", u"dd"}), "s1", "", kNow),
                      item(set({u"aa", u"bb", u"cc", u"dd"}), "s1", "", kNow),
                      item(set({u"aa", u"bb", u"cc", u"ee"}), "s2", "", kNow),
                      item(set({u"aa", u"bb", u"cc", u"ee"}), "s2", "", kNow)};
    const auto one = HabitMiner::cluster(joined, kNow);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].occurrences, 4);
    // {a,b} and {a,c}: a third, apart; neither alone reaches three items.
    const I apart = {item(set({u"aa", u"bb"}), "s1", "", kNow), item(set({u"aa", u"bb"}), "s2", "", kNow),
                     item(set({u"aa", u"cc"}), "s1", "", kNow), item(set({u"aa", u"cc"}), "s2", "", kNow)};
    EXPECT_TRUE(HabitMiner::cluster(apart, kNow).empty());
    // A chain: {a,b,c} joins {a,b,c,d}, then {b,c,d,x}... each close to one member only.
    const I chain = {item(set({u"aa", u"bb", u"cc", u"dd"}), "s1", "", kNow),
                     item(set({u"aa", u"bb", u"cc", u"dd"}), "s1", "", kNow),
                     item(set({u"bb", u"cc", u"dd", u"xx"}), "s2", "", kNow),
                     item(set({u"cc", u"dd", u"xx", u"yy"}), "s2", "", kNow)};
    // Neighbours in the chain share three of five tokens, 0.6, while the first set and the last
    // share cc and dd out of six, a third. One close member is thus enough to join; an item need
    // not be close to the whole group.
    const auto chained = HabitMiner::cluster(chain, kNow);
    ASSERT_EQ(chained.size(), 1u);
    EXPECT_EQ(chained[0].occurrences, 4);
}

TEST(HabitMiner, Scores)
{
    const QSet<QString> t = set({u"deploy", u"app"});
    auto four = [&](std::optional<double> last) {
        return std::vector<HabitMiner::Item>{item(t, "s1", "/p/a", last ? std::optional(*last - 10) : std::nullopt),
                                             item(t, "s1", "/p/a", last), item(t, "s2", "/p/b", last),
                                             item(t, "s2", "/p/b", last)};
    };
    // Four prompts in two projects score 5.4 when a day old. Age scales that: 20 days leave 0.7 of
    // it, 3.78, and 61 days leave 0.4, 2.16. Unknown times leave 0.6, 3.24.
    const std::vector<std::pair<std::optional<double>, double>> cases = {
        {kNow - kDay, 5.4}, {kNow - 20 * kDay, 3.78}, {kNow - 61 * kDay, 2.16}, {std::nullopt, 3.24}};
    for (const auto &[last, score] : cases)
        EXPECT_NEAR(HabitMiner::makeCluster(four(last), 2, kNow).score, score, 1e-9);
    // No project at all: no bonus, no penalty.
    EXPECT_NEAR(HabitMiner::makeCluster({item(t, "s1", "", kNow), item(t, "s2", "", kNow), item(t, "s2", "", kNow)}, 2, kNow).score,
                3.0, 1e-9);
}

TEST(HabitMiner, RepresentativeExamplesAndProjects)
{
    // The item most like the others is the representative; equal sums go to the later time.
    const std::vector<HabitMiner::Item> items = {
        item(set({u"aa", u"bb", u"cc"}), "s1", "/p/z", kNow - 50, "first wording"),
        item(set({u"aa", u"bb", u"cc", u"dd"}), "s1", "/p/y", kNow - 40, "centre wording"),
        item(set({u"aa", u"bb", u"cc", u"dd"}), "s2", "/p/y", kNow - 10, "centre wording later"),
        item(set({u"bb", u"cc", u"dd"}), "s2", "/p/z", std::nullopt, "last wording"),
        item(set({u"aa", u"bb", u"cc", u"dd"}), "s2", "/p/x", kNow - 10, "centre wording later"),
        item(set({u"aa", u"bb", u"cc"}), "s2", "/p/w", kNow - 5, "first wording"),
        item(set({u"aa", u"bb", u"cc"}), "s2", "/p/w", kNow - 1, "newest wording"),
    };
    // An item with all four tokens scores 1 against its two equals and 0.75 against each of the
    // four smaller sets, 5.0 in sum. Those with aa bb cc reach 4.75 and the one with bb cc dd
    // 3.75. Of the three at 5.0 two share the latest time, and also the wording, so the title does
    // not depend on which is taken.
    const HabitCluster c = HabitMiner::makeCluster(items, 2, kNow);
    EXPECT_EQ(c.title, QStringLiteral("centre wording later"));
    EXPECT_EQ(c.id, HabitMiner::stableID(u"aa bb cc dd"));
    // Newest first, each wording once and at its latest time: first wording counts from 5 seconds
    // ago, not 50. The item without a time goes last.
    EXPECT_EQ(c.examples, (QStringList{QStringLiteral("newest wording"), QStringLiteral("first wording"),
                                       QStringLiteral("centre wording later"), QStringLiteral("centre wording"),
                                       QStringLiteral("last wording")}));
    // Counts first, then paths in ascending order.
    EXPECT_EQ(c.projects, (QStringList{QStringLiteral("/p/w"), QStringLiteral("/p/y"), QStringLiteral("/p/z"),
                                       QStringLiteral("/p/x")}));
    EXPECT_EQ(c.firstAt, kNow - 50);
    EXPECT_EQ(c.lastAt, kNow - 1);

    HabitCluster paths;
    paths.projects = {QStringLiteral("/a/b/"), QStringLiteral("/"), QString(), QStringLiteral("rel")};
    // A closing slash is ignored when the last part is taken. A path without such a part, / or
    // empty, comes back as it is.
    EXPECT_EQ(paths.projectNames(), (QStringList{QStringLiteral("b"), QStringLiteral("/"), QString(), QStringLiteral("rel")}));
}

TEST(HabitMiner, OrderDismissalsAndTheTopEight)
{
    // Nine habits of unrelated words, each three prompts in two files; the first has five.
    static const char *habits[] = {"deploy staging cluster", "review billing invoices", "refactor parser module",
                                   "translate readme chapters", "benchmark cache layer", "document webhook endpoints",
                                   "package desktop installer", "migrate postgres schema", "profile renderer frames"};
    // Both files hold all nine habits, as even turns go to two and odd ones to one, so each habit
    // reaches two sessions.
    std::vector<Prompt> prompts;
    for (int h = 0; h < 9; ++h)
        for (int k = 0; k < (h == 0 ? 5 : 3); ++k)
            prompts.push_back({k % 2 ? "one" : "two", "", habits[h], kNow});
    const HabitCorpus corpus = corpusOf(prompts);

    const auto top = HabitMiner::mine(corpus, {}, kNow);
    ASSERT_EQ(top.size(), 8u);
    EXPECT_EQ(top[0].title, QStringLiteral("deploy staging cluster"));
    EXPECT_EQ(top[0].occurrences, 5);
    EXPECT_EQ(top[0].examples, QStringList{QStringLiteral("deploy staging cluster")});
    // Starts at 2 because top[0] has five prompts and a higher score. The rest tie with three
    // prompts each at the same time.
    for (size_t i = 2; i < top.size(); ++i)
        EXPECT_LT(top[i - 1].id, top[i].id) << "equal scores come in ascending order of id";

    // Dismissed ids are taken out before the list is cut to eight: one of nine habits goes, the
    // one left out before moves in, and there are still eight.
    const auto without = HabitMiner::mine(corpus, {top[0].id}, kNow);
    ASSERT_EQ(without.size(), 8u);
    for (const HabitCluster &c : without)
        EXPECT_NE(c.id, top[0].id);
    EXPECT_EQ(without.back().occurrences, 3);
}
