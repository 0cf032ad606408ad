#include "app/services/agents/AgentConfigService.h"
#include "core/sessions/SessionDisplay.h"
#include "tests/app/services/agents/SignalWait.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <gtest/gtest.h>

using namespace kavrit;
using kavrit::test::readFile;
using kavrit::test::writeFile;

namespace {

class AgentConfigTest : public kavrit::test::TempHomeTest {
protected:
    AgentConfigService::Options options(const QUrl &catalog = {}) const
    {
        return {env.home(), env.path(QStringLiteral("data")), catalog};
    }
    QString claudeFile() const { return env.home() + QStringLiteral("/.claude/settings.json"); }
    QString codexFile() const { return env.home() + QStringLiteral("/.codex/config.toml"); }
};

QJsonObject jsonFile(const QString &path) { return QJsonDocument::fromJson(readFile(path)).object(); }

} // namespace

TEST_F(AgentConfigTest, ClaudeEditsStartFromTheFileAndKeepOtherKeys)
{
    AgentConfigService config(options());
    config.loadClaudeSettings(std::nullopt);
    EXPECT_TRUE(config.claudeSettings().isEmpty());

    ASSERT_TRUE(config.setClaudePermissionMode(QStringLiteral("plan")));
    EXPECT_EQ(jsonFile(claudeFile()), QJsonDocument::fromJson(R"({"permissions": {"defaultMode": "plan"}})").object());
    EXPECT_TRUE(readFile(claudeFile()).contains('\n'));

    // Another writer (the CLI, the user) adds keys after our read: the next edit keeps them.
    ASSERT_TRUE(writeFile(claudeFile(), R"({"permissions": {"defaultMode": "plan", "allow": ["Bash"]}, "hooks": {"x": 1}})"));
    ASSERT_TRUE(config.setClaudeEffortLevel(QStringLiteral("high")));
    const QJsonObject after = jsonFile(claudeFile());
    EXPECT_EQ(after.value("hooks").toObject().value("x").toInt(), 1);
    EXPECT_EQ(after.value("permissions").toObject().value("allow").toArray().size(), 1);
    EXPECT_EQ(config.claudeEffortLevel(), QStringLiteral("high"));
    EXPECT_EQ(config.claudePermissionMode(), QStringLiteral("plan"));
    EXPECT_FALSE(QFileInfo::exists(claudeFile() + QStringLiteral(".tmp")));
}

TEST_F(AgentConfigTest, ClaudeFileThatIsNotAnObjectIsNeverWritten)
{
    const QByteArray cases[] = {"[1, 2, 3]", "{\"model\": \"opus\", broken", "\"text\""};
    for (const QByteArray &content : cases) {
        ASSERT_TRUE(writeFile(claudeFile(), content));
        AgentConfigService config(options());
        kavrit::test::SignalCount refused(&config, &AgentConfigService::fileRefused);
        config.loadClaudeSettings(std::nullopt);
        EXPECT_TRUE(config.claudeSettings().isEmpty());
        EXPECT_FALSE(config.setClaudeSetting(QStringLiteral("opus"), QStringLiteral("model")));
        EXPECT_FALSE(config.setClaudePermissionMode(std::nullopt));
        EXPECT_EQ(readFile(claudeFile()), content);
        ASSERT_EQ(refused.count(), 2);
        EXPECT_EQ(refused.last().first().toString(), claudeFile());
    }

    // A path that cannot be read as a file is not replaced either.
    QFile::remove(claudeFile());
    ASSERT_TRUE(QDir().mkpath(claudeFile() + QStringLiteral("/inside")));
    AgentConfigService config(options());
    EXPECT_FALSE(config.setClaudeSetting(QStringLiteral("opus"), QStringLiteral("model")));
    EXPECT_TRUE(QFileInfo(claudeFile() + QStringLiteral("/inside")).isDir());
    ASSERT_TRUE(QDir().mkpath(codexFile() + QStringLiteral("/inside")));
    EXPECT_FALSE(config.setCodexValue(QStringLiteral("m"), QStringLiteral("model")));
    EXPECT_TRUE(QFileInfo(codexFile() + QStringLiteral("/inside")).isDir());
}

TEST_F(AgentConfigTest, CodexEditsTouchTopLevelKeysOnly)
{
    const QByteArray original = "# mine\nmodel = \"old\"\n\n[profiles.work]\nmodel = \"keep-me\"\napproval_policy = \"never\"\n";
    ASSERT_TRUE(writeFile(codexFile(), original));
    AgentConfigService config(options());
    kavrit::test::SignalCount changed(&config, &AgentConfigService::codexChanged);
    EXPECT_EQ(config.codexValue(QStringLiteral("approval_policy")), std::nullopt);

    ASSERT_TRUE(config.setCodexValue(QStringLiteral("gpt \"q\""), QStringLiteral("model")));
    EXPECT_EQ(readFile(codexFile()),
              "model = \"gpt \\\"q\\\"\"\n# mine\n\n[profiles.work]\nmodel = \"keep-me\"\napproval_policy = \"never\"\n");
    EXPECT_EQ(config.codexValue(QStringLiteral("model")), QStringLiteral("gpt \"q\""));

    const QByteArray before = readFile(codexFile());
    EXPECT_FALSE(config.setCodexValue(QStringLiteral("x\n[evil]"), QStringLiteral("model")));
    EXPECT_EQ(readFile(codexFile()), before);
    EXPECT_EQ(changed.count(), 2);

    // A file that is not UTF-8 is not rewritten from a lossy decoding.
    const QByteArray latin1 = "model = \"caf\xe9\"\n";
    ASSERT_TRUE(writeFile(codexFile(), latin1));
    EXPECT_FALSE(config.setCodexValue(QStringLiteral("m"), QStringLiteral("model")));
    EXPECT_EQ(readFile(codexFile()), latin1);

    // A missing file is created holding the one line.
    QFile::remove(codexFile());
    ASSERT_TRUE(config.setCodexValue(QStringLiteral("on-request"), QStringLiteral("approval_policy")));
    EXPECT_EQ(readFile(codexFile()), "approval_policy = \"on-request\"");
}

TEST_F(AgentConfigTest, ModelListsFromCodexCacheInstalledBinaryAndCachedCatalogue)
{
    // A cached catalogue fetched an hour ago: restored, no download.
    const QByteArray cached = R"({"models": {"claude": ["claude-cat-4-20250101"]}, "fetchedAt": )"
                              + QByteArray::number(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)
                                                       .secsTo(QDateTime::currentDateTimeUtc().addSecs(-3600)))
                              + R"(, "limits": {"claude-cat-4-20250101": 200000}})";
    ASSERT_TRUE(writeFile(env.path(QStringLiteral("data/models.json")), cached));
    AgentConfigService config(options(QUrl(QStringLiteral("http://127.0.0.1:9/api.json"))));
    EXPECT_FALSE(config.catalogDownloadInFlight());
    EXPECT_EQ(config.models(SessionKind::claude), QStringList{QStringLiteral("claude-cat-4-20250101")});
    EXPECT_EQ(config.contextLimits().value(QStringLiteral("claude-cat-4-20250101")), 200000);
    EXPECT_EQ(config.resolvedModel(QStringLiteral("cat"), SessionKind::claude), QStringLiteral("claude-cat-4-20250101"));

    // The installed binary wins over the catalogue once scanned.
    const QString binary = env.path(QStringLiteral("bin/claude"));
    ASSERT_TRUE(writeFile(binary, QByteArray("\0claude-opus-4-5\0", 17).repeated(3) + QByteArray("claude-rare-1-1")));
    kavrit::test::SignalCount scanned(&config, &AgentConfigService::installedScanFinished);
    config.refreshInstalledModels({{QStringLiteral("claude"), binary}, {QStringLiteral("codex"), binary}});
    ASSERT_TRUE(scanned.wait());
    EXPECT_EQ(config.models(SessionKind::claude), QStringList{QStringLiteral("claude-opus-4-5")});
    EXPECT_TRUE(QFileInfo::exists(env.path(QStringLiteral("data/installed-models.json"))));

    // The Codex CLI's own cache comes first for codex.
    ASSERT_TRUE(writeFile(env.home() + QStringLiteral("/.codex/models_cache.json"),
                          R"({"models": [{"slug": "gpt-a", "visibility": "list"}, {"slug": "gpt-h", "visibility": "hide"}]})"));
    EXPECT_EQ(config.models(SessionKind::codex), QStringList{QStringLiteral("gpt-a")});
    EXPECT_EQ(config.models(SessionKind::gemini), (QStringList{QStringLiteral("gemini-2.5-pro"), QStringLiteral("gemini-2.5-flash")}));

    // A restart restores the scan without reading the binary again.
    AgentConfigService again(options());
    EXPECT_EQ(again.models(SessionKind::claude), QStringList{QStringLiteral("claude-opus-4-5")});
}

TEST_F(AgentConfigTest, ScanOfABinaryReplacedMeanwhileIsDropped)
{
    AgentConfigService config(options());
    const QString binary = env.path(QStringLiteral("bin/claude"));
    ASSERT_TRUE(writeFile(binary, QByteArray(" claude-opus-4-5 ").repeated(3)));
    kavrit::test::SignalCount scanned(&config, &AgentConfigService::installedScanFinished);
    config.refreshInstalledModels({{QStringLiteral("claude"), binary}});
    // Replaced before the result reaches the GUI thread: the result no longer describes it.
    ASSERT_TRUE(writeFile(binary, QByteArray(" claude-sonnet-4-5 ").repeated(4)));
    ASSERT_TRUE(scanned.wait());
    EXPECT_EQ(config.models(SessionKind::claude), ModelLists::fallbackModels(QStringLiteral("claude")));

    config.refreshInstalledModels({{QStringLiteral("claude"), binary}});
    ASSERT_TRUE(scanned.wait());
    EXPECT_EQ(config.models(SessionKind::claude), QStringList{QStringLiteral("claude-sonnet-4-5")});
}

TEST_F(AgentConfigTest, OneCatalogueDownloadAtATime)
{
    const QString catalogue = env.path(QStringLiteral("api.json"));
    ASSERT_TRUE(writeFile(catalogue, R"({"anthropic": {"models": {"claude-new-5-20260101": {"release_date": "2026-01-01",
        "limit": {"context": 1000000}}}}})"));
    // A cache stamped in the future is stale too.
    ASSERT_TRUE(writeFile(env.path(QStringLiteral("data/models.json")),
                          R"({"models": {"claude": ["claude-old-1-20200101"]}, "fetchedAt": 4000000000})"));
    AgentConfigService config(options(QUrl::fromLocalFile(catalogue)));
    kavrit::test::SignalCount fetched(&config, &AgentConfigService::catalogFetchFinished);
    EXPECT_TRUE(config.catalogDownloadInFlight());
    config.loadClaudeSettings(std::nullopt);
    config.loadClaudeSettings(std::nullopt);
    ASSERT_TRUE(fetched.wait());
    EXPECT_TRUE(fetched.last().first().toBool());
    EXPECT_EQ(config.models(SessionKind::claude), QStringList{QStringLiteral("claude-new-5-20260101")});
    EXPECT_EQ(config.contextLimits().value(QStringLiteral("claude-new-5-20260101")), 1000000);
    EXPECT_EQ(sessions::catalogContextLimits(), (sessions::ContextLimits{{QStringLiteral("claude-new-5-20260101"), 1000000}}));
    // Fresh now: a reload starts nothing, and the earlier calls started nothing either.
    config.loadClaudeSettings(std::nullopt);
    EXPECT_FALSE(config.catalogDownloadInFlight());
    EXPECT_EQ(fetched.count(), 1);
}

TEST_F(AgentConfigTest, SkillScanCoversPersonalProjectAndPlugins)
{
    const QString home = env.home();
    const QString project = env.path(QStringLiteral("project"));
    ASSERT_TRUE(writeFile(home + "/.claude/skills/review/SKILL.md", "---\nname: Review\ndescription: Reads: diffs\n---\n"));
    ASSERT_TRUE(writeFile(home + "/.claude/skills/plain/SKILL.md", "no front matter"));
    ASSERT_TRUE(writeFile(home + "/.claude/skills/loose.md", "---\nname: loose\n---\n"));
    ASSERT_TRUE(writeFile(project + "/.claude/skills/deploy/SKILL.md", "---\nname: deploy\n---\n"));
    ASSERT_TRUE(writeFile(home + "/.claude/plugins/cache/market/tools/skills/lint/SKILL.md", "---\nname: lint\n---\n"));
    ASSERT_TRUE(writeFile(home + "/.claude/plugins/cache/market/tools/1.0/skills/ignored/SKILL.md", "---\nname: ignored\n---\n"));
    ASSERT_TRUE(writeFile(home + "/.claude/plugins/cache/market/docs/1.0/skills/a/SKILL.md", "---\nname: a\n---\n"));
    ASSERT_TRUE(writeFile(home + "/.claude/plugins/cache/market/docs/2.0/skills/b/SKILL.md", "---\nname: b\n---\n"));

    QStringList seen;
    for (const auto &s : scanSkills(home + QStringLiteral("/.claude"), project))
        seen << s.group + QLatin1Char('/') + s.name;
    EXPECT_EQ(seen, (QStringList{"Perso/plain", "Perso/Review", "Projet/deploy", "docs/a", "docs/b", "tools/lint"}));
    EXPECT_EQ(scanSkills(home + QStringLiteral("/.claude"), std::nullopt).size(), 5u);
    EXPECT_TRUE(scanSkills(env.path(QStringLiteral("nobody/.claude")), std::nullopt).empty());
}
