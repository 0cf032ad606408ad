/*
 * Checks how a folder is judged trusted for codex and gemini, and how the user's trust is
 * recorded. Codex is read from TOML text; gemini from JSON files, two variables and a path
 * resolver. Nothing here touches the disk: the tests hand over text and get back a bool or an
 * optional new text. The tests of withTrusted feed its result back into trusts, so writer and
 * reader must agree on the format.
 */
#include "core/tools/CliFolderTrust.h"

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

// The folder's own table decides; its checkout's counts only where it has none, and only
// "trusted" is trust.
TEST(CodexFolderTrust, TheFolderOrElseItsCheckoutMustSayTrusted)
{
    struct Case {
        const char *name;
        QString config;
        bool trusted;
    };
    // The order is the precedence: the folder first, its checkout second. Swapped, the row with a
    // refused folder under a trusted checkout would come out true.
    const QStringList folders{QStringLiteral("/w/repo/sub"), QStringLiteral("/w/repo")};
    const Case cases[] = {
        {"nothing", QString(), false},
        {"the folder", QStringLiteral("[projects.\"/w/repo/sub\"]\ntrust_level = \"trusted\"\n"), true},
        {"its checkout", QStringLiteral("[projects.\"/w/repo\"]\ntrust_level = \"trusted\"\n"), true},
        {"the folder refused under a trusted checkout",
         QStringLiteral("[projects.\"/w/repo/sub\"]\ntrust_level = \"untrusted\"\n\n[projects.\"/w/repo\"]\ntrust_level = \"trusted\"\n"),
         false},
        {"a parent of the checkout", QStringLiteral("[projects.\"/w\"]\ntrust_level = \"trusted\"\n"), false},
        {"a key of another table", QStringLiteral("[profiles.x]\ntrust_level = \"trusted\"\n"), false},
        {"a top-level key", QStringLiteral("trust_level = \"trusted\"\n"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexFolderTrust::trusts(c.config, folders), c.trusted);
    }
}

// The user's yes as codex records it, every other line of the file as it was.
TEST(CodexFolderTrust, TrustIsRecordedInTheFolderTableKeepingTheRest)
{
    // The dot matters: a bare my.repo in a TOML table header would be two nested keys, so the path
    // has to stand in quotes as one key.
    const QString folder = QStringLiteral("/w/my.repo");
    struct Case {
        const char *name;
        QString before;
        QString after;
    };
    // The whole text is compared, so the place of each edit counts. In a file with text the new
    // table goes last, after one blank line. An existing level is replaced as a whole line, its
    // comment "# said no" included, and a missing one goes right under the header, above note = 1.
    const Case cases[] = {
        {"an empty file", QString(), QStringLiteral("[projects.\"/w/my.repo\"]\ntrust_level = \"trusted\"\n")},
        {"keys and another table",
         QStringLiteral("# mine\nmodel = \"m\"\n\n[profiles.fast]\nmodel = \"x\"\n"),
         QStringLiteral("# mine\nmodel = \"m\"\n\n[profiles.fast]\nmodel = \"x\"\n\n[projects.\"/w/my.repo\"]\ntrust_level = \"trusted\"\n")},
        {"no newline at the end", QStringLiteral("model = \"m\""),
         QStringLiteral("model = \"m\"\n\n[projects.\"/w/my.repo\"]\ntrust_level = \"trusted\"\n")},
        {"the folder refused before",
         QStringLiteral("[projects.\"/w/my.repo\"]\ntrust_level = \"untrusted\" # said no\n\n[x]\ny = 1\n"),
         QStringLiteral("[projects.\"/w/my.repo\"]\ntrust_level = \"trusted\"\n\n[x]\ny = 1\n")},
        {"the folder's table without a level",
         QStringLiteral("[projects.\"/w/my.repo\"]\nnote = 1\n"),
         QStringLiteral("[projects.\"/w/my.repo\"]\ntrust_level = \"trusted\"\nnote = 1\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto after = CodexFolderTrust::withTrusted(c.before, folder);
        ASSERT_TRUE(after);
        EXPECT_EQ(*after, c.after);
        EXPECT_TRUE(CodexFolderTrust::trusts(*after, {folder}));
    }
    // A folder with a line break in its name gives no text at all, even for an empty file.
    EXPECT_FALSE(CodexFolderTrust::withTrusted(QString(), QStringLiteral("/w/a\nb")));
}

// Gemini's own order: its variables, the setting that turns folder trust off (the system's
// over the user's), then the longest rule of its file that holds the folder.
TEST(GeminiFolderTrust, TheVariablesTheSettingThenTheLongestRuleDecide)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> file;
        std::optional<QByteArray> user;
        std::optional<QByteArray> system;
        QString trustVariable;
        QString restricted;
        bool trusted;
    };
    const QByteArray off = R"({"security":{"folderTrust":{"enabled":false}}})";
    const QByteArray on = R"({"security":{"folderTrust":{"enabled":true}}})";
    // After the name come the rules file, user settings, system settings, trust variable and
    // restricted mode; {} leaves one unset. Rules match by path component: /w/rep begins /w/repo
    // as text but does not hold it, while TRUST_PARENT on /w/other trusts /w, which does. One
    // unknown level, here on /x, costs the whole file its say, even the good rule for /w/repo.
    const Case cases[] = {
        {"no file", std::nullopt, {}, {}, {}, {}, false},
        {"the folder", R"({"/w/repo": "TRUST_FOLDER"})", {}, {}, {}, {}, true},
        {"a folder above", R"({"/w": "TRUST_FOLDER"})", {}, {}, {}, {}, true},
        {"a sibling whose parent is trusted", R"({"/w/other": "TRUST_PARENT"})", {}, {}, {}, {}, true},
        {"a folder whose name begins the same", R"({"/w/rep": "TRUST_FOLDER"})", {}, {}, {}, {}, false},
        {"a folder below", R"({"/w/repo/sub": "TRUST_FOLDER"})", {}, {}, {}, {}, false},
        {"refused below a trusted parent", R"({"/w": "TRUST_FOLDER", "/w/repo": "DO_NOT_TRUST"})", {}, {}, {}, {}, false},
        {"trusted below a refused parent", R"({"/w": "DO_NOT_TRUST", "/w/repo": "TRUST_FOLDER"})", {}, {}, {}, {}, true},
        {"a level gemini does not know", R"({"/w/repo": "TRUST_FOLDER", "/x": "MAYBE"})", {}, {}, {}, {}, false},
        {"not JSON", QByteArray("{\"/w/repo\": \"TRUST_FOLDER\""), {}, {}, {}, {}, false},
        {"folder trust off", std::nullopt, off, {}, {}, {}, true},
        {"off for the user, on for the system", std::nullopt, off, on, {}, {}, false},
        {"the variable", std::nullopt, {}, {}, QStringLiteral("true"), {}, true},
        {"the variable against the file", R"({"/w/repo": "TRUST_FOLDER"})", {}, {}, QStringLiteral("false"), {}, false},
        {"restricted mode", R"({"/w/repo": "TRUST_FOLDER"})", {}, {}, QStringLiteral("true"), QStringLiteral("true"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GeminiFolderTrust::Sources sources;
        sources.trustedFolders = c.file;
        sources.userSettings = c.user;
        sources.systemSettings = c.system;
        sources.trustWorkspace = c.trustVariable;
        sources.restrictedMode = c.restricted;
        EXPECT_EQ(GeminiFolderTrust::trusts(sources, QStringLiteral("/w/repo")), c.trusted);
    }
}

// A link to the folder is the folder: gemini compares real paths.
TEST(GeminiFolderTrust, RulesAndTheFolderAreComparedByTheirRealPaths)
{
    GeminiFolderTrust::Sources sources;
    sources.trustedFolders = R"({"/link": "TRUST_FOLDER"})";
    // "/link" is five characters, so mid(5) keeps what follows it: /link becomes /w/repo and
    // /link/sub becomes /w/repo/sub. Other paths come back unchanged.
    sources.realPath = [](const QString &path) {
        return path.startsWith(QLatin1String("/link")) ? QStringLiteral("/w/repo") + path.mid(5) : path;
    };
    // The rule resolves to /w/repo, which holds /w/repo/sub. Compared as written, /link would not
    // hold it and the answer would be false.
    EXPECT_TRUE(GeminiFolderTrust::trusts(sources, QStringLiteral("/w/repo/sub")));
}

TEST(GeminiFolderTrust, TrustIsRecordedAsItsDialogDoesAndAFileItCannotReadIsLeftAlone)
{
    // The slash at the end must not make another folder of it: trust is asked below for /w/repo
    // without one.
    const auto written = GeminiFolderTrust::withTrusted(QByteArray(R"({"/w/other": "DO_NOT_TRUST"})"), QStringLiteral("/w/repo/"));
    ASSERT_TRUE(written);
    GeminiFolderTrust::Sources sources;
    sources.trustedFolders = *written;
    EXPECT_TRUE(GeminiFolderTrust::trusts(sources, QStringLiteral("/w/repo")));
    EXPECT_FALSE(GeminiFolderTrust::trusts(sources, QStringLiteral("/w/other")));
    EXPECT_TRUE(GeminiFolderTrust::withTrusted(std::nullopt, QStringLiteral("/w/repo")));
    // [1] is valid JSON but no object, so it has no place for a rule; the empty answer leaves the
    // caller no bytes to write over the file.
    EXPECT_FALSE(GeminiFolderTrust::withTrusted(QByteArray("[1]"), QStringLiteral("/w/repo")));
}

} // namespace
