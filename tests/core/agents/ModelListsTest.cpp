/*
 * Pins down how a CLI's model list is chosen among several sources, how the catalogue and its
 * cache files are read, and how skills are parsed, sorted and filtered. The model tests pass each
 * source in as a plain value, so precedence shows by leaving sources out one at a time. Catalogue
 * tests feed JSON text through the same helper, and cache tests encode a value and expect an equal
 * one back.
 */
#include "core/agents/InstalledSkill.h"
#include "core/agents/ModelLists.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::ModelLists;

namespace {

QJsonObject catalog(const char *json) { return QJsonDocument::fromJson(json).object(); }

} // namespace

TEST(ModelLists, PrecedenceCodexCacheInstalledCatalogFallback)
{
    const QStringList codexCache{QStringLiteral("A"), QStringLiteral("B")};
    const Table installed{{QStringLiteral("claude"), {QStringLiteral("claude-opus-4-1"), QStringLiteral("claude-opus-4-5"),
                                                      QStringLiteral("claude-opus-4"), QStringLiteral("claude-sonnet-4-5")}}};
    const Table catalogued{{QStringLiteral("claude"), {QStringLiteral("claude-x-20250101")}},
                           {QStringLiteral("codex"), {QStringLiteral("gpt-cat")}}};

    // For codex the cache wins. With it empty, the installed table has no codex entry, so the
    // catalogue answers, and with nothing at all the built-in fallback does.
    EXPECT_EQ(modelsFor(QStringLiteral("codex"), codexCache, installed, catalogued), codexCache);
    EXPECT_EQ(modelsFor(QStringLiteral("codex"), {}, installed, catalogued), QStringList{QStringLiteral("gpt-cat")});
    EXPECT_EQ(modelsFor(QStringLiteral("codex"), {}, {}, {}), fallbackModels(QStringLiteral("codex")));
    // The codex cache has no say for claude, whose installed list beats the catalogue. That list
    // is also reworked: opus-4-5 and sonnet-4-5 move ahead of opus-4-1, and the bare claude-opus-4
    // is gone.
    EXPECT_EQ(modelsFor(QStringLiteral("claude"), codexCache, installed, catalogued),
              (QStringList{QStringLiteral("claude-opus-4-5"), QStringLiteral("claude-sonnet-4-5"),
                           QStringLiteral("claude-opus-4-1")}));
    EXPECT_EQ(modelsFor(QStringLiteral("claude"), {}, {}, catalogued), catalogued.value(QStringLiteral("claude")));
    EXPECT_EQ(modelsFor(QStringLiteral("gemini"), {}, {}, {}),
              (QStringList{QStringLiteral("gemini-2.5-pro"), QStringLiteral("gemini-2.5-flash")}));
    // These kinds have no fallback list, so without other sources the result is empty.
    for (const char *kind : {"shell", "service", "custom"})
        EXPECT_TRUE(modelsFor(QString::fromLatin1(kind), {}, {}, {}).isEmpty());
}

TEST(ModelLists, CatalogueKeepsNewestDatedClaudeIds)
{
    // The first four entries are traps: the newest release but no date in its id, an id that is
    // not claude's, one without a release date, and one whose value is a number instead of an
    // object.
    QByteArray json = R"({"anthropic": {"models": {
        "claude-opus-4-5": {"release_date": "2030-01-01"},
        "gpt-x-20250101": {"release_date": "2030-01-01"},
        "claude-undated-20250101": {},
        "claude-bad-20250101": 3,)";
    // Adds claude-m1-20250101 to claude-m9-20250109, each released a day after the one before,
    // with a context of 1000 times its number.
    for (int i = 1; i <= 9; ++i)
        json += "\"claude-m" + QByteArray::number(i) + "-2025010" + QByteArray::number(i) + "\": {\"release_date\": \"2025-01-0"
                + QByteArray::number(i) + "\", \"limit\": {\"context\": " + QByteArray::number(i * 1000) + "}},";
    // Removes the comma after the last entry, which would make the JSON invalid.
    json.chop(1);
    json += R"(}}, "openai": {"models": {"claude-m1-20250101": {"limit": {"context": 7}}, "o": {"limit": {"context": 1.5}}}}})";
    const QJsonObject cat = catalog(json.constData());
    // Newest first with a limit of 8, the nine dated entries fill the list from m9 down to m2.
    const QStringList models = catalogModels(cat, QStringLiteral("anthropic"), 8);
    ASSERT_EQ(models.size(), 8);
    EXPECT_EQ(models.first(), QStringLiteral("claude-m9-20250109"));
    EXPECT_FALSE(models.contains(QStringLiteral("claude-opus-4-5")));
    EXPECT_FALSE(models.contains(QStringLiteral("claude-undated-20250101")));  // no date sorts last, cut off
    const auto limits = catalogContextLimits(cat);
    EXPECT_EQ(limits.value(QStringLiteral("claude-m2-20250102")), 2000);
    // The id appears under both providers, with 1000 under anthropic and 7 under openai; the
    // openai value stands.
    EXPECT_EQ(limits.value(QStringLiteral("claude-m1-20250101")), 7);
    // A limit of 1.5 is not a whole number, so the model gets no entry.
    EXPECT_FALSE(limits.contains(QStringLiteral("o")));
    // A provider whose ids all fail the filter leaves no key in the table, rather than a key with
    // an empty list.
    EXPECT_TRUE(catalogTable(catalog(R"({"anthropic": {"models": {"claude-opus": {}}}})")).isEmpty());
}

TEST(ModelLists, StalenessCountsTheFutureAsStale)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_TRUE(catalogIsStale(std::nullopt, now));
    // The limit is one day, 86400 seconds, and is inclusive: one second less is fresh, exactly a
    // day is stale.
    EXPECT_FALSE(catalogIsStale(now.addSecs(-86399), now));
    EXPECT_TRUE(catalogIsStale(now.addSecs(-86400), now));
    // A fetch time ahead of now, as after the clock was set back, would otherwise look fresh until
    // the clock caught up.
    EXPECT_TRUE(catalogIsStale(now.addSecs(3600), now));
}

TEST(ModelLists, CacheFilesRoundTripAndRejectMissingKeys)
{
    CachedCatalog cached{{{QStringLiteral("claude"), {QStringLiteral("claude-a-20250101")}}},
                         QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC), std::nullopt};
    EXPECT_EQ(decodeCatalog(encodeCatalog(cached)), cached);
    // Limits are optional, so the cache has to survive the round trip both without them and with
    // them.
    cached.limits = QHash<QString, qint64>{{QStringLiteral("m"), 200000}};
    EXPECT_EQ(decodeCatalog(encodeCatalog(cached)), cached);
    // Each text lacks one of the two required keys, fetchedAt or models, and decoding then gives
    // no value instead of a partly filled one.
    EXPECT_FALSE(decodeCatalog(R"({"models": {}})"));
    EXPECT_FALSE(decodeCatalog(R"({"fetchedAt": 1})"));

    const QHash<QString, InstalledEntry> installed{
        {QStringLiteral("claude"), {{QStringLiteral("/bin/c"), 10, 1.5}, {QStringLiteral("claude-opus-4-5")}}}};
    EXPECT_EQ(decodeInstalled(encodeInstalled(installed)), installed);
    // An entry with models alone is refused, because the details of the binary it was read from
    // are absent.
    EXPECT_FALSE(decodeInstalled(R"({"claude": {"models": []}})"));
}

TEST(ModelLists, ClaudeAliasesResolveAgainstTheInstalledListFirst)
{
    const QStringList slugs{QStringLiteral("claude-opus-4-1"), QStringLiteral("claude-opus-4-5"), QStringLiteral("claude-sonnet-4")};
    // An installed list that is present but empty wins over the catalogue.
    const Table emptyInstalled{{QStringLiteral("claude"), {}}};
    const Table catalogued{{QStringLiteral("claude"), slugs}};
    // With an empty installed list there is nothing to match, so the alias comes back unchanged.
    // With no claude entry at all, the catalogue is used and opus becomes the higher 4-5, not 4-1.
    EXPECT_EQ(resolvedModel(QStringLiteral("opus"), QStringLiteral("claude"), emptyInstalled, catalogued), QStringLiteral("opus"));
    EXPECT_EQ(resolvedModel(QStringLiteral("opus"), QStringLiteral("claude"), {}, catalogued), QStringLiteral("claude-opus-4-5"));
    // Aliases belong to claude; for codex the same word passes through untouched, though the
    // catalogue could match it.
    EXPECT_EQ(resolvedModel(QStringLiteral("opus"), QStringLiteral("codex"), {}, catalogued), QStringLiteral("opus"));
}

TEST(Skills, FrontMatterRules)
{
    struct Case {
        const char *text;
        QHash<QString, QString> expected;
    };
    // In order: quotes stay in the value and only the first colon splits, so "a: b" survives; text
    // that does not open with the marker gives nothing; with CRLF endings the marker is not
    // recognised; a line without a colon is skipped, a repeated key keeps its last value, and a
    // missing end marker lets the block run to the end of the text.
    const Case cases[] = {
        {"---\nname: \"Quoted\"\ndescription: a: b\n---\nbody: x\n",
         {{QStringLiteral("name"), QStringLiteral("\"Quoted\"")}, {QStringLiteral("description"), QStringLiteral("a: b")}}},
        {"# title\nname: x\n", {}},
        {"---\r\nname: x\r\n---\r\n", {}},
        {"---\nname: a\nno colon\nname: b\nlater: c", {{QStringLiteral("name"), QStringLiteral("b")}, {QStringLiteral("later"), QStringLiteral("c")}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Skills::frontMatter(QString::fromUtf8(c.text)), c.expected) << c.text;
    // Text without a name falls back to the last part of the folder path.
    EXPECT_EQ(Skills::skill(QStringLiteral("/s/folder"), QStringLiteral("plain"), QStringLiteral("Perso")).name,
              QStringLiteral("folder"));
}

TEST(Skills, SortFilterAndGroup)
{
    auto make = [](const char *name, const char *group, const char *description = "") {
        return InstalledSkill{QString::fromUtf8(name), QString::fromUtf8(name), QString::fromUtf8(description),
                              QString::fromUtf8(name), QString::fromUtf8(group)};
    };
    std::vector<InstalledSkill> skills{make("beta", "Perso"), make("alpha", "alphaPlugin"), make("Alpha", "Perso"),
                                       make("z", "zeta"), make("y", "Projet", "Deploys things"), make("w", "Alpha")};
    Skills::sort(skills);
    QStringList order;
    for (const auto &s : skills)
        order << s.name;
    // The group comes first, compared by case, so capitals precede small letters: Alpha, Perso,
    // Projet, alphaPlugin, zeta. Within Perso, Alpha comes before beta.
    EXPECT_EQ(order, (QStringList{"w", "Alpha", "beta", "y", "alpha", "z"}));

    QStringList groupOrder;
    for (const auto &g : Skills::groups(skills))
        groupOrder << g.first;
    // Grouping puts Perso and Projet ahead of the rest, which keep their sorted order.
    EXPECT_EQ(groupOrder, (QStringList{"Perso", "Projet", "Alpha", "alphaPlugin", "zeta"}));

    EXPECT_EQ(Skills::filtered(skills, QString()).size(), skills.size());
    // The search ignores case and looks beyond the name: DEPLOY is found in the description of y,
    // and perso in the group of two skills.
    EXPECT_EQ(Skills::filtered(skills, QStringLiteral("DEPLOY")).size(), 1u);
    EXPECT_EQ(Skills::filtered(skills, QStringLiteral("perso")).size(), 2u);
    EXPECT_TRUE(Skills::filtered(skills, QStringLiteral(" nothing")).empty());
}
