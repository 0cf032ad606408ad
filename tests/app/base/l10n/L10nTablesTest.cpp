// Holds every compiled-in table to the key list: same keys, same placeholders as English,
// both plural forms, no empty text. Tables not written yet are skipped, not failed.
#include "app/base/L10n.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace kavrit {
// Readable parameter values in failure messages.
void PrintTo(AppLanguage language, std::ostream *os) { *os << qPrintable(AppLanguages::toRaw(language)); }
} // namespace kavrit

using namespace kavrit;

namespace {

// Lines are trimmed and blank ones dropped, so the file may end in a newline. An unreadable file
// gives an empty list, which SetUp turns into a failure.
QStringList expectedKeys()
{
    QFile file(QStringLiteral(KAVRIT_FIXTURES_DIR "/l10n/keys.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList keys;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            keys.append(QString::fromUtf8(line.trimmed()));
    }
    return keys;
}

QString resourcePath(AppLanguage language)
{
    return QStringLiteral(":/l10n/%1.json").arg(AppLanguages::toRaw(language));
}

// The object keys of a flat JSON object in file order, duplicates included (QJsonDocument
// would keep only the last of a duplicate silently).
QStringList rawKeys(const QByteArray &json)
{
    // Walks the text from one quoted string to the next and keeps those followed by a colon. In
    // {"a": "b: c"} the string a is kept; the value is consumed whole, so its inner colon is never
    // looked at, and the brace after it rules it out. Expects JSON that SetUp has already parsed.
    QStringList keys;
    const QString text = QString::fromUtf8(json);
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) != QLatin1Char('"')) {
            ++i;
            continue;
        }
        QString token;
        qsizetype j = i + 1;
        for (; j < text.size() && text.at(j) != QLatin1Char('"'); ++j) {
            // The character after a backslash is taken as it stands, so an escaped quote does not
            // end the string. Escapes are not decoded: \n would become n.
            if (text.at(j) == QLatin1Char('\\'))
                ++j;
            token.append(text.at(j));
        }
        qsizetype k = j + 1;
        while (k < text.size() && text.at(k).isSpace())
            ++k;
        if (k < text.size() && text.at(k) == QLatin1Char(':'))
            keys.append(token);
        // Resumes just past the closing quote; the outer loop steps over the blanks and the colon.
        i = j + 1;
    }
    return keys;
}

QStringList sortedPlaceholders(const QString &text)
{
    // Sorted, so that a translation may use the same placeholders in another order and still
    // compare equal.
    QStringList list = L10n::placeholders(text);
    std::sort(list.begin(), list.end());
    return list;
}

// Loads one language's table afresh for each test. The checks in SetUp are fatal, so a test body
// runs only with a parsed object and a key list that is not empty.
class Table : public ::testing::TestWithParam<AppLanguage> {
protected:
    void SetUp() override
    {
        // Every language has its table: a missing one fails.
        QFile file(resourcePath(GetParam()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(AppLanguages::toRaw(GetParam())) << " table missing";
        raw = file.readAll();
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(raw, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << qPrintable(error.errorString())
                                                         << " at offset " << error.offset;
        ASSERT_TRUE(doc.isObject());
        object = doc.object();
        keys = expectedKeys();
        ASSERT_FALSE(keys.isEmpty()) << "key list missing";
    }

    // The bytes are kept beside the parsed object because only they still show duplicate keys.
    QByteArray raw;
    QJsonObject object;
    QStringList keys;
};

TEST_P(Table, HoldsExactlyTheListedKeysOnce)
{
    const QStringList found = rawKeys(raw);
    QSet<QString> seen;
    QStringList duplicates;
    for (const QString &key : found) {
        if (seen.contains(key))
            duplicates.append(key);
        seen.insert(key);
    }
    EXPECT_TRUE(duplicates.isEmpty()) << "duplicate: " << qPrintable(duplicates.join(u' '));

    const QSet<QString> expected(keys.cbegin(), keys.cend());
    QStringList missing, extra;
    for (const QString &key : keys) {
        if (!seen.contains(key))
            missing.append(key);
    }
    for (const QString &key : seen) {
        if (!expected.contains(key))
            extra.append(key);
    }
    // A QSet has no fixed order; sorting keeps the failure message the same from run to run.
    extra.sort();
    EXPECT_TRUE(missing.isEmpty()) << missing.size() << " missing: " << qPrintable(missing.join(u' '));
    EXPECT_TRUE(extra.isEmpty()) << extra.size() << " unknown: " << qPrintable(extra.join(u' '));
    // The table the program loads must have as many entries as the file's object, so loading may
    // not drop any.
    EXPECT_EQ(L10n::table(GetParam()).size(), object.size());
}

TEST_P(Table, EveryTextIsANonEmptyString)
{
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // Checked first because toString() gives an empty string for a number or an object, which
        // would hide the real fault.
        ASSERT_TRUE(it.value().isString()) << qPrintable(it.key());
        EXPECT_FALSE(it.value().toString().trimmed().isEmpty()) << qPrintable(it.key());
    }
}

TEST_P(Table, PlaceholdersMatchTheEnglishText)
{
    const L10n::Table &english = L10n::table(AppLanguage::en);
    // With an empty English table every key below would be skipped and the test would pass without
    // comparing anything.
    ASSERT_FALSE(english.isEmpty());
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const auto source = english.constFind(it.key());
        if (source == english.constEnd())
            continue;  // reported by the key test
        const QString text = it.value().toString();
        EXPECT_EQ(sortedPlaceholders(text), sortedPlaceholders(source.value()))
            << qPrintable(it.key()) << ": \"" << qPrintable(text) << "\" vs \""
            << qPrintable(source.value()) << "\"";
        // Non-positional placeholders are filled in order, so their order must agree too.
        if (!text.contains(QLatin1Char('$')) && !source.value().contains(QLatin1Char('$'))) {
            // A dollar sign in either text marks numbered placeholders, which may change places,
            // so such pairs are held only to the sorted comparison above.
            EXPECT_EQ(L10n::placeholders(text), L10n::placeholders(source.value()))
                << qPrintable(it.key());
        }
    }
}

TEST_P(Table, PluralFormsTakeAtMostTheCount)
{
    QStringList bases;
    for (const QString &key : keys) {
        // The suffix .one is four characters: quit.alertTitle.one gives the base quit.alertTitle,
        // which counts as a plural only if quit.alertTitle.other is listed too.
        if (key.endsWith(QLatin1String(".one")) && keys.contains(key.chopped(4) + QLatin1String(".other")))
            bases.append(key.chopped(4));
    }
    // Changes with the key list: adding or removing a plural pair means changing this number. It
    // also keeps the loop below from passing over an empty list.
    EXPECT_EQ(bases.size(), 23);
    for (const QString &base : bases) {
        for (const char *form : {".one", ".other"}) {
            const QString key = base + QLatin1String(form);
            ASSERT_TRUE(object.contains(key)) << qPrintable(key);
            // No placeholder at all is allowed, so a singular form may spell the number out or
            // leave it away.
            const QStringList found = L10n::placeholders(object.value(key).toString());
            // plural() passes the count as its only argument, an integer.
            EXPECT_LE(found.size(), 1) << qPrintable(key);
            for (const QString &p : found)
                EXPECT_TRUE(p.startsWith(QLatin1String("1$")) && p.endsWith(QLatin1Char('d')))
                    << qPrintable(key) << ": " << qPrintable(p);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, Table, ::testing::ValuesIn(AppLanguages::all()),
                         [](const ::testing::TestParamInfo<AppLanguage> &info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so hyphens are removed; the results must still differ
                             // between languages.
                             return AppLanguages::toRaw(info.param).remove(u'-').toStdString();
                         });

} // namespace

TEST(EnglishTable, IsCompiledInWithEveryKey)
{
    const QStringList keys = expectedKeys();
    // Every key the tables started with, and those added since.
    EXPECT_GE(keys.size(), 1439);
    const L10n::Table &english = L10n::table(AppLanguage::en);
    // The table holds each key once, so this also fails when the key list names one twice.
    EXPECT_EQ(english.size(), keys.size());
    // One known text, to show that the values are loaded as well as the keys.
    EXPECT_EQ(english.value(QStringLiteral("quit.alertTitle.other")),
              QStringLiteral("%d sessions still active"));
}
