/*
 * Checks localisation from language values up to formatted text: raw values and locales, detection
 * from a preferred list, the stored preference, table lookup with its English fallback, plural
 * forms and printf-like placeholders. Cases that change the preference act on the single
 * L10n::shared() object and the QSettings value behind it, so they run on a fixture that puts the
 * preference back. The detection, lookup and format cases hand their input to static functions
 * instead. Texts quoted literally from the tables, such as "Needs you", are compared only after
 * the language has been set to en.
 */
#include "app/base/L10n.h"

#include <QSet>
#include <QSettings>

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

// Restores the preference the test found, so the order of tests does not matter.
class L10nPreference : public ::testing::Test {
protected:
    // Saves the preference text, not the language it leads to: a value such as "system" or an
    // unknown one must come back as it was.
    void SetUp() override { saved = L10n::shared().preference(); }
    void TearDown() override { L10n::shared().setPreference(saved); }
    // Reads through QSettings rather than through L10n, so a preference that is only remembered in
    // memory fails the check.
    QString stored() const { return QSettings().value(QStringLiteral("appLanguage")).toString(); }
    QString saved;
};

} // namespace

TEST(AppLanguage, RawValuesNamesAndLocales)
{
    struct Row {
        AppLanguage language;
        const char *raw, *name, *locale;
    };
    const Row rows[] = {
        {AppLanguage::en, "en", "English", "en_US"},
        {AppLanguage::fr, "fr", "Français", "fr_FR"},
        {AppLanguage::es, "es", "Español", "es_ES"},
        {AppLanguage::pt, "pt", "Português", "pt_BR"},
        {AppLanguage::zhHans, "zh-Hans", "简体中文", "zh_CN"},
        {AppLanguage::ja, "ja", "日本語", "ja_JP"},
        {AppLanguage::de, "de", "Deutsch", "de_DE"},
    };
    // Has to stop the test when it fails, because the loop indexes all() by row. A language added
    // to the enum's list needs a row here.
    ASSERT_EQ(AppLanguages::all().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row &row = rows[i];
        // The position counts too: all() must give the languages in the order of the rows.
        EXPECT_EQ(AppLanguages::all()[i], row.language);
        EXPECT_EQ(AppLanguages::toRaw(row.language), QString::fromUtf8(row.raw));
        EXPECT_EQ(AppLanguages::fromRaw(QString::fromUtf8(row.raw)), row.language);
        EXPECT_EQ(AppLanguages::displayName(row.language), QString::fromUtf8(row.name));
        EXPECT_EQ(AppLanguages::localeIdentifier(row.language), QString::fromUtf8(row.locale));
        // QLocale falls back to another locale when it does not know the one asked for, so the
        // name is read back from the built object.
        EXPECT_EQ(AppLanguages::locale(row.language).name(), QString::fromUtf8(row.locale));
    }
    // fromRaw takes exact raw values only: no case folding, and no prefix match as in
    // detectLanguage, which accepts "zh_TW" for zhHans. "system" is a valid preference but not a
    // language.
    EXPECT_FALSE(AppLanguages::fromRaw(QStringLiteral("ZH-HANS")));
    EXPECT_FALSE(AppLanguages::fromRaw(QStringLiteral("zh")));
    EXPECT_FALSE(AppLanguages::fromRaw(QStringLiteral("system")));
}

TEST(L10nDetect, FirstMatchingPreferredLanguageWins)
{
    struct Case {
        QStringList preferred;
        AppLanguage expected;
    };
    // Region and script are ignored, with either separator: "es-419" gives es and "zh_TW" gives
    // zhHans. An unsupported entry is skipped, so "it", "pt-BR" gives pt. English is a match like
    // the others, not just the fallback; otherwise "en-GB", "fr" would give fr. With no match or
    // an empty list the result is en.
    const Case cases[] = {
        {{"de-DE", "en"}, AppLanguage::de},
        {{"en-GB", "fr"}, AppLanguage::en},  // an English entry stops the walk
        {{"it", "pt-BR"}, AppLanguage::pt},
        {{"zh-Hant-TW"}, AppLanguage::zhHans},
        {{"zh_TW"}, AppLanguage::zhHans},
        {{"FR-ca"}, AppLanguage::fr},  // compared lower-cased
        {{"ja_JP"}, AppLanguage::ja},
        {{"es-419", "de"}, AppLanguage::es},
        {{"it", "ru"}, AppLanguage::en},
        {{}, AppLanguage::en},
    };
    for (const Case &c : cases)
        EXPECT_EQ(L10n::detectLanguage(c.preferred), c.expected) << qPrintable(c.preferred.join(u','));
}

TEST_F(L10nPreference, KnownRawValuesSelectTheirLanguageOthersFollowTheSystem)
{
    // Depends on the machine's own languages, so it is computed rather than written down. The
    // unknown preferences below must all lead to it.
    const AppLanguage detected = L10n::detectLanguage();
    struct Case {
        const char *preference;
        AppLanguage expected;
    };
    const Case cases[] = {
        {"zh-Hans", AppLanguage::zhHans}, {"de", AppLanguage::de}, {"en", AppLanguage::en},
        {"ZH-HANS", detected},            {"it", detected},        {"", detected},
        {"system", detected},
    };
    for (const Case &c : cases) {
        L10n::shared().setPreference(QString::fromUtf8(c.preference));
        EXPECT_EQ(L10n::shared().language(), c.expected) << c.preference;
        // The stored value is the one given, unknown ones included.
        EXPECT_EQ(stored(), QString::fromUtf8(c.preference));
        EXPECT_EQ(L10n::shared().preference(), QString::fromUtf8(c.preference));
    }
}

TEST_F(L10nPreference, SwitchingAnnouncesTheLanguageAndTheNextLookupUsesIt)
{
    // Starting from en makes every switch in the loop a real change. If the preference found were
    // already fr, switching to fr would announce nothing.
    L10n::shared().setPreference(QStringLiteral("en"));
    QList<AppLanguage> announced;
    const auto connection = QObject::connect(&L10n::shared(), &L10n::languageChanged,
                                             [&](AppLanguage language) { announced.append(language); });
    const QString key = QStringLiteral("status.waiting");
    for (AppLanguage language : AppLanguages::all()) {
        // No switch is made for en, which is the starting language and would not be announced.
        if (language == AppLanguage::en)
            continue;
        announced.clear();
        L10n::shared().setPreference(AppLanguages::toRaw(language));
        // Exactly one announcement per switch, already delivered when setPreference returns.
        ASSERT_EQ(announced, QList<AppLanguage>{language});
        // Applies the same English fallback as text(), so a language without this key still
        // passes.
        const QString expected = L10n::table(language).value(key, L10n::table(AppLanguage::en).value(key));
        EXPECT_EQ(L10n::shared().text(key), expected);
        EXPECT_EQ(L(qPrintable(key)), expected);
    }
    // The same language again announces nothing.
    announced.clear();
    // German is the last entry of all(), so it is still current after the loop. Another order of
    // that list would turn this into a real change.
    L10n::shared().setPreference(QStringLiteral("de"));
    EXPECT_TRUE(announced.isEmpty());

    L10n::shared().setPreference(QStringLiteral("en"));
    EXPECT_EQ(L10n::shared().text(key), QStringLiteral("Needs you"));
    QObject::disconnect(connection);
}

TEST(L10nLookup, CurrentThenEnglishThenTheKey)
{
    // "a" is in both tables, "b" only in the English one and "c" in neither, so each key stops at
    // a different step of the lookup.
    const L10n::Table french{{QStringLiteral("a"), QStringLiteral("fr a")}};
    const L10n::Table english{{QStringLiteral("a"), QStringLiteral("en a")},
                              {QStringLiteral("b"), QStringLiteral("en b")}};
    EXPECT_EQ(L10n::lookup(french, english, QStringLiteral("a")), QStringLiteral("fr a"));
    EXPECT_EQ(L10n::lookup(french, english, QStringLiteral("b")), QStringLiteral("en b"));
    EXPECT_EQ(L10n::lookup(french, english, QStringLiteral("c")), QStringLiteral("c"));
    EXPECT_EQ(L10n::lookup({}, english, QStringLiteral("a")), QStringLiteral("en a"));

    EXPECT_EQ(L10n::shared().text(QStringLiteral("no.such.key")), QStringLiteral("no.such.key"));
}

TEST(L10nEveryLanguage, ReadsEachKeysTextsAsTheBuiltTablesHoldThem)
{
    // Every key of every table, texts with escapes, quotes and non-Latin scripts included.
    QSet<QString> keys;
    // The keys are the union over all tables, so one that only a translation has is covered as
    // well.
    for (const AppLanguage language : AppLanguages::all())
        for (auto it = L10n::table(language).constBegin(); it != L10n::table(language).constEnd(); ++it)
            keys.insert(it.key());
    // Keeps the loop below from passing on empty or nearly empty tables.
    ASSERT_GT(keys.size(), 1000);
    for (const QString &key : keys) {
        QStringList expected;
        for (const AppLanguage language : AppLanguages::all())
            if (const auto it = L10n::table(language).constFind(key); it != L10n::table(language).constEnd())
                expected.append(it.value());
        ASSERT_EQ(L10n::textsInEveryLanguage(key), expected) << qPrintable(key);
    }
    EXPECT_TRUE(L10n::textsInEveryLanguage(QStringLiteral("no.such.key")).isEmpty());
    // A key that is only the start of others, or a text that reads like a key, matches nothing.
    EXPECT_TRUE(L10n::textsInEveryLanguage(QStringLiteral("shell.tab")).isEmpty());
}

TEST_F(L10nPreference, PluralPicksOneOnlyForExactlyOne)
{
    // The plural texts expected below are the English ones.
    L10n::shared().setPreference(QStringLiteral("en"));
    // The count picks the suffix, ".one" for 1 and ".other" for the rest, and is then filled into
    // the text found. Zero and -1 therefore take the plural form.
    EXPECT_EQ(L10n::plural(QStringLiteral("quit.alertTitle"), 1), QStringLiteral("1 session still active"));
    EXPECT_EQ(L10n::plural(QStringLiteral("quit.alertTitle"), 3), QStringLiteral("3 sessions still active"));
    EXPECT_EQ(L10n::plural(QStringLiteral("quit.alertTitle"), 0), QStringLiteral("0 sessions still active"));
    EXPECT_EQ(L10n::plural(QStringLiteral("quit.alertTitle"), -1), QStringLiteral("-1 sessions still active"));
    // A form without a placeholder comes back unchanged.
    EXPECT_EQ(L10n::plural(QStringLiteral("shipped.git.commits"), 1), QStringLiteral("commit"));
    EXPECT_EQ(L10n::plural(QStringLiteral("quit.working"), 1), QStringLiteral(" One of them is still working."));
    // No table has it: the extended key itself.
    EXPECT_EQ(L10n::plural(QStringLiteral("no.such"), 2), QStringLiteral("no.such.other"));
    EXPECT_EQ(L10n::plural(QStringLiteral("no.such"), 1), QStringLiteral("no.such.one"));
}

TEST(L10nFormat, FillsTheTablePlaceholders)
{
    struct Case {
        const char *pattern;
        QVariantList args;
        const char *expected;
    };
    // Plain placeholders take the arguments in order, numbered ones by position: "%2$@ before
    // %1$@" with a and b gives "b before a". "%%" becomes one percent sign and uses up no
    // argument, and a percent sign that starts no conversion stays as text. 1 << 40 does not fit
    // in 32 bits, so that row fails if %ld is narrowed. Arguments left over are ignored.
    const Case cases[] = {
        {"%d files", {3}, "3 files"},
        {"Crashed (%d)", {qint32(-127)}, "Crashed (-127)"},
        {"%ld and %lld", {qint64(1) << 40, qint64(-5)}, "1099511627776 and -5"},
        {"%@ needs your approval", {QStringLiteral("Codex")}, "Codex needs your approval"},
        {"No free port between %@ and %@", {QStringLiteral("7000"), QStringLiteral("7010")},
         "No free port between 7000 and 7010"},
        {"%1$d of %2$d tasks", {2, 5}, "2 of 5 tasks"},
        {"%2$@ before %1$@", {QStringLiteral("a"), QStringLiteral("b")}, "b before a"},
        {"%d%% used", {75}, "75% used"},
        {"%@: 75%% of quota crossed", {QStringLiteral("Claude")}, "Claude: 75% of quota crossed"},
        {"75% then 90% of a window.", {}, "75% then 90% of a window."},
        {"10 % de quota, %d", {4}, "10 % de quota, 4"},  // "% d" is text, not a conversion
        {"%@", {42}, "42"},
        {"%.1f× in parallel", {2.345}, "2.3× in parallel"},
        {"%02d:%02d", {7, 5}, "07:05"},
        {"Step %d", {}, "Step %d"},  // a missing argument leaves the placeholder visible
        {"trailing %", {1}, "trailing %"},
        {"no placeholder", {1}, "no placeholder"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(L10n::format(QString::fromUtf8(c.pattern), c.args), QString::fromUtf8(c.expected)) << c.pattern;
}

TEST(L10nFormat, PlaceholdersAreListedByArgument)
{
    // Unnumbered placeholders get the position of the argument they would take, and "%%" is not
    // listed.
    EXPECT_EQ(L10n::placeholders(QStringLiteral("%@ quota at %d %%.")),
              (QStringList{QStringLiteral("1$@"), QStringLiteral("2$d")}));
    // The list keeps the order of the text, not of the arguments, so a translation that swaps them
    // gives the same entries in another order.
    EXPECT_EQ(L10n::placeholders(QStringLiteral("%2$d von %1$d")),
              (QStringList{QStringLiteral("2$d"), QStringLiteral("1$d")}));
    // Length and precision stay part of the entry: "%.1f" in second place becomes "2$.1f".
    EXPECT_EQ(L10n::placeholders(QStringLiteral("%ld, %.1f")),
              (QStringList{QStringLiteral("1$ld"), QStringLiteral("2$.1f")}));
    // "% d" in "100 % de" is no placeholder here, just as format() leaves it alone.
    EXPECT_TRUE(L10n::placeholders(QStringLiteral("75% then 90% (100 % de)")).isEmpty());
}
