/*
 * Runs small settings texts through two sets of functions, one for line-based Codex configuration
 * and one for Claude's JSON, and compares the results. An edit hands back a new text or object,
 * which some tests read again with the matching getter so that writing and reading agree. An empty
 * optional means "not set" from a getter, but "refused" or "unreadable" from an edit or a parse.
 */
#include "core/settings/ClaudeSettings.h"
#include "core/settings/CodexConfig.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

// `model` stands both at the top level and in a table, `approval_policy` in the table alone, so
// code that overlooked the table header would give visibly different results.
const QString tabled = QStringLiteral(
    "# user comment\n"
    "model = \"gpt-5.6-sol\"\n"
    "model_reasoning_effort = \"high\"\n"
    "\n"
    "[profiles.fast]\n"
    "model = \"gpt-5.4-mini\"\n"
    "approval_policy = \"never\"\n");

} // namespace

TEST(CodexConfig, ReadsTopLevelValuesOnly)
{
    struct Case {
        const char *text;
        const char *key;
        std::optional<QString> expected;
    };
    // A header ends the top level even when indented or doubled, as in `  [[array]]`. The key must
    // match whole: `model_reasoning_effort` does not answer for `model`. Bare values stop before
    // the blank and the `#`, and escapes are undone in double quotes.
    const Case cases[] = {
        {"model = \"a\"\n[t]\nmodel = \"b\"\n", "model", QStringLiteral("a")},
        {"[t]\nmodel = \"b\"\n", "model", std::nullopt},
        {"model_reasoning_effort = \"low\"\n", "model", std::nullopt},
        {"model=bare\n", "model", QStringLiteral("bare")},
        {"model = 'single'\n", "model", QStringLiteral("single")},
        {"model = \"x\" # note\n", "model", QStringLiteral("x")},
        {"model = bare # note\n", "model", QStringLiteral("bare")},
        {"model = \"a \\\"q\\\" \\\\ b\"\n", "model", QStringLiteral("a \"q\" \\ b")},
        {"model = \"crlf\"\r\nother = 1\r\n", "model", QStringLiteral("crlf")},
        {"# model = \"off\"\n", "model", std::nullopt},
        {"  [[array]]\nmodel = \"in\"\n", "model", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CodexConfig::value(QString::fromUtf8(c.text), QString::fromUtf8(c.key)), c.expected) << c.text;
}

TEST(CodexConfig, EditKeepsTablesCommentsAndOtherKeys)
{
    // The old line is dropped and the new one goes first, above the user's comment. Appended at
    // the end, it would belong to `[profiles.fast]` instead.
    const auto edited = CodexConfig::withValue(tabled, QStringLiteral("model"), QStringLiteral("gpt-5.6-luna"));
    ASSERT_TRUE(edited);
    EXPECT_EQ(*edited, QStringLiteral("model = \"gpt-5.6-luna\"\n"
                                      "# user comment\n"
                                      "model_reasoning_effort = \"high\"\n"
                                      "\n"
                                      "[profiles.fast]\n"
                                      "model = \"gpt-5.4-mini\"\n"
                                      "approval_policy = \"never\"\n"));

    // Removing a key that only a table sets changes nothing.
    EXPECT_EQ(CodexConfig::withValue(tabled, QStringLiteral("approval_policy"), std::nullopt), tabled);
    // Setting it adds a top-level line and leaves the table's own line.
    const auto added = CodexConfig::withValue(tabled, QStringLiteral("approval_policy"), QStringLiteral("on-request"));
    ASSERT_TRUE(added);
    EXPECT_TRUE(added->startsWith(QStringLiteral("approval_policy = \"on-request\"\n# user comment")));
    EXPECT_TRUE(added->endsWith(QStringLiteral("approval_policy = \"never\"\n")));
    EXPECT_EQ(CodexConfig::value(*added, QStringLiteral("approval_policy")), QStringLiteral("on-request"));
}

TEST(CodexConfig, EditsCrlfFilesAndEmptyFiles)
{
    const auto crlf = CodexConfig::withValue(QStringLiteral("model = \"a\"\r\nx = 1\r\n"), QStringLiteral("model"),
                                             QStringLiteral("b"));
    // The replaced line loses its CRLF and the new one ends in a plain LF, while the untouched
    // line keeps its own ending.
    EXPECT_EQ(crlf, QStringLiteral("model = \"b\"\nx = 1\r\n"));
    EXPECT_EQ(CodexConfig::withValue(QString(), QStringLiteral("model"), QStringLiteral("m")),
              QStringLiteral("model = \"m\""));
    // The result holds an empty text; an empty optional would not compare equal here.
    EXPECT_EQ(CodexConfig::withValue(QString(), QStringLiteral("model"), std::nullopt), QString());
}

TEST(CodexConfig, ValuesAreEscapedAndControlsRefused)
{
    const QString tricky = QStringLiteral("a\"b\\c");
    const auto edited = CodexConfig::withValue(QString(), QStringLiteral("model"), tricky);
    ASSERT_TRUE(edited);
    EXPECT_EQ(*edited, QStringLiteral("model = \"a\\\"b\\\\c\""));
    EXPECT_EQ(CodexConfig::value(*edited, QStringLiteral("model")), tricky);

    // A raw line break would end the quoted value and let `y = 1` become a setting of its own.
    // Tabs are refused as well, and the refusal covers the whole edit instead of stripping the
    // character.
    for (const QString &bad : {QStringLiteral("x\ny = 1"), QStringLiteral("x\r"), QStringLiteral("\x1b[31m"),
                              QStringLiteral("tab\there")})
        EXPECT_FALSE(CodexConfig::withValue(tabled, QStringLiteral("model"), bad)) << bad.toStdString();
}

TEST(ClaudeSettings, ReadsAndEditsTheDocumentedKeys)
{
    EXPECT_EQ(ClaudeSettings::parse("[1, 2]"), std::nullopt);
    EXPECT_EQ(ClaudeSettings::parse("{broken"), std::nullopt);
    // Empty text counts as settings with nothing set, unlike broken JSON or a top-level array.
    EXPECT_EQ(ClaudeSettings::parse(""), QJsonObject());

    const QJsonObject both = *ClaudeSettings::parse(R"({"effortLevel": "high", "effort": "low"})");
    EXPECT_EQ(ClaudeSettings::effortLevel(both), QStringLiteral("high"));
    // `effortLevel` wins over `effort` when both are strings, and writing it removes `effort`, so
    // one value remains.
    EXPECT_EQ(ClaudeSettings::withEffortLevel(both, QStringLiteral("medium")),
              (QJsonObject{{QStringLiteral("effortLevel"), QStringLiteral("medium")}}));
    EXPECT_EQ(ClaudeSettings::effortLevel(*ClaudeSettings::parse(R"({"effortLevel": 3, "effort": "low"})")),
              QStringLiteral("low"));

    const QJsonObject onlyMode = *ClaudeSettings::parse(R"({"permissions": {"defaultMode": "plan"}})");
    EXPECT_EQ(ClaudeSettings::permissionMode(onlyMode), QStringLiteral("plan"));
    // Taking out the last entry removes `permissions` too; with `allow` beside it, just
    // `defaultMode` goes.
    EXPECT_EQ(ClaudeSettings::withPermissionMode(onlyMode, std::nullopt), QJsonObject());
    const QJsonObject withAllow = *ClaudeSettings::parse(R"({"permissions": {"defaultMode": "plan", "allow": ["x"]}})");
    EXPECT_EQ(ClaudeSettings::withPermissionMode(withAllow, std::nullopt).value("permissions").toObject(),
              (QJsonObject{{QStringLiteral("allow"), QJsonArray{QStringLiteral("x")}}}));
    const QJsonObject stringPermissions = *ClaudeSettings::parse(R"({"permissions": "odd"})");
    EXPECT_EQ(ClaudeSettings::permissionMode(stringPermissions), std::nullopt);
    // A `permissions` value that is no object cannot take an entry, so a new object replaces it.
    EXPECT_EQ(ClaudeSettings::withPermissionMode(stringPermissions, QStringLiteral("plan")).value("permissions"),
              QJsonValue(QJsonObject{{QStringLiteral("defaultMode"), QStringLiteral("plan")}}));
}

TEST(ClaudeSettings, SerialisesSortedAndPretty)
{
    const QJsonObject settings = *ClaudeSettings::parse(R"({"z": {"b": 1, "a": 2}, "a": true})");
    const QByteArray text = ClaudeSettings::serialize(settings);
    // The nested object also has an `a`, so the search includes the value to tell the two apart.
    EXPECT_LT(text.indexOf("\"a\": true"), text.indexOf("\"z\""));
    EXPECT_LT(text.indexOf("\"a\": 2"), text.indexOf("\"b\": 1"));
    EXPECT_TRUE(text.contains('\n'));
}
