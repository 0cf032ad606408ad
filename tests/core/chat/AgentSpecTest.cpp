/*
 * Checks how an agent spec is validated, written to JSON and read back, and that the preset
 * catalog keeps its order and ids from run to run. A small helper builds the specs for the
 * validation and JSON tests, with filled pattern lists and a fresh id each time. The last test
 * feeds a preset into a chat model choice and checks which of its parts supplies the label.
 */
#include "core/chat/AgentSpec.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

AgentSpec named(const QString &name)
{
    return AgentSpec{QUuid::createUuid(), name, "cmd", "bolt", "E86A6A", {"work"}, {"wait"}};
}

TEST(AgentSpec, Validation)
{
    using E = AgentSpec::ValidationError;
    // The stored " Amp" keeps its leading space and does not clash with a new "Amp": only the new
    // name is trimmed before the comparison, which ignores case.
    const std::vector<AgentSpec> existing{named("aider"), named(" Amp")};
    struct Case {
        const char *name, *command;
        std::optional<E> expected;
    };
    // A blank name is reported before a blank command, and Unicode spaces are trimmed like ASCII
    // ones.
    const Case cases[] = {
        {" \t ", "x", E::emptyName},   {"", "", E::emptyName},         {"aider", "", E::emptyCommand},
        {" Aider ", "aider", E::duplicateName}, {"Amp", "amp", std::nullopt}, {"Goose", "\t", E::emptyCommand},
        {"Goose", "goose session", std::nullopt}, {"\u00A0Aider\u2003", "x", E::duplicateName},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AgentSpec::validate(QString::fromUtf8(c.name), QString::fromUtf8(c.command), existing), c.expected)
            << c.name << "|" << c.command;
    EXPECT_EQ(AgentSpec::validate("aider", "x", {}), std::nullopt);
}

TEST(AgentSpec, JsonNeedsAllSevenKeys)
{
    const AgentSpec spec = named("Goose");
    QJsonObject json = toJson(spec);
    EXPECT_EQ(json.value("id").toString(), spec.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(json.value("busyPatterns"), QJsonArray{"work"});
    EXPECT_EQ(agentSpecFromJson(json), spec);
    json.insert("extra", 1);
    EXPECT_EQ(agentSpecFromJson(json), spec);
    for (const char *key : {"id", "name", "command", "symbol", "colorHex", "busyPatterns", "waitingPatterns"}) {
        QJsonObject missing = json;
        missing.remove(key);
        EXPECT_FALSE(agentSpecFromJson(missing)) << key;
        // A null value is refused just like a missing key.
        missing.insert(key, QJsonValue::Null);
        EXPECT_FALSE(agentSpecFromJson(missing)) << key;
    }
    QJsonObject badList = json;
    // One element that is not a string rejects the whole spec, not just that element.
    badList.insert("waitingPatterns", QJsonArray{1});
    EXPECT_FALSE(agentSpecFromJson(badList));
    AgentSpec other = spec;
    // The id takes part in equality, so two specs alike in everything else still differ.
    other.id = QUuid::createUuid();
    EXPECT_NE(other, spec);
}

TEST(AgentSpecCatalog, SixPresetsWithFixedIds)
{
    const auto &presets = AgentSpecCatalog::presets();
    ASSERT_EQ(presets.size(), 6u);
    QStringList names;
    for (const AgentSpec &p : presets) {
        names.append(p.name);
        EXPECT_TRUE(p.busyPatterns.isEmpty() && p.waitingPatterns.isEmpty());
    }
    EXPECT_EQ(names, (QStringList{"OpenCode", "Cursor CLI", "Copilot CLI", "Aider", "Amp", "Goose"}));
    EXPECT_EQ(presets.back().command, "goose session");
    // Saved sessions name their preset by id, so the ids are the same in every run.
    EXPECT_EQ(presets.front().id.toString(QUuid::WithoutBraces), "4effc8b7-8656-5159-bb39-7211484384bf");
    // The same address on a second call shows that the list is not rebuilt, so references into it
    // stay usable.
    EXPECT_EQ(&AgentSpecCatalog::presets(), &presets);
}

} // namespace
} // namespace kavrit::test

#include "core/chat/ChatModelChoice.h"
#include "core/chat/InstalledModels.h"

namespace kavrit::test {
namespace {

TEST(ChatModelChoice, LabelPrefersPresetThenModelThenKind)
{
    const AgentSpec goose = AgentSpecCatalog::presets().back();
    EXPECT_EQ((ChatModelChoice{"a", SessionKind::custom, QStringLiteral("x"), goose}).label(), "Goose");
    EXPECT_EQ((ChatModelChoice{"b", SessionKind::claude, QStringLiteral("claude-opus-4-5"), std::nullopt}).label(),
              ModelName::display("claude-opus-4-5"));
    EXPECT_EQ((ChatModelChoice{"c", SessionKind::codex, std::nullopt, std::nullopt}).label(), ModelName::display("codex"));
}

} // namespace
} // namespace kavrit::test
