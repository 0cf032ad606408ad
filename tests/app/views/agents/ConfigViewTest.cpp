/*
 * Drives the agent configuration screens against real files in a temporary home: quick settings
 * chips, the file editor sheet and the skills panel, plus the row-wrapping arithmetic the chips
 * rely on. The view tests share one pattern: write the starting files, build the view, click a
 * chip or switch tab, let the event loop settle, then read the file back from disk. Files are
 * compared as exact bytes or parsed JSON, so a write that loses unrelated content shows up.
 */
#include "app/views/agents/ConfigView.h"
#include "app/views/agents/ConfigWidgets.h"
#include "app/views/kit/FlowLayout.h"
#include "app/views/agents/LauncherKit.h"
#include "tests/app/services/agents/SignalWait.h"
#include "tests/app/views/agents/FakeLauncherContext.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QWindow>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

// Finds a chip by its "option" property, not by its visible label. Returns null when no chip
// matches, and the callers click the result directly, so the option passed must be one the row
// offers.
DrawnButton *chip(OptionRow *row, const QString &option)
{
    for (DrawnButton *c : row->chips()) {
        if (c->property("option").toString() == option)
            return c;
    }
    return nullptr;
}

// Gives the first selected chip's option, or an empty string when no chip is selected; the tests
// use the empty result to check for an unset value.
QString selectedChip(OptionRow *row)
{
    for (DrawnButton *c : row->chips()) {
        if (c->property("selected").toBool())
            return c->property("option").toString();
    }
    return {};
}

// Several passes are made because handling one event may post another that a single pass could
// leave queued. It does not wait for timers or for work that has yet to report back.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// The base class is constructed before these members, so env is ready when the config service
// takes its home and data paths. The projects and the service outlive the views, which are locals
// of each test.
class ConfigViewTest : public TempHomeTest {
protected:
    FakeLauncherContext projects;
    AgentConfigService config{{env.home(), env.path(QStringLiteral("data")), QUrl()}};
    QString claudeFile() const { return env.home() + QStringLiteral("/.claude/settings.json"); }
};

} // namespace

TEST(FlowLayoutArrange, WrapsStrictlyAndKeepsIdealSizes)
{
    // One row of the table: the item sizes, the width on offer (nullopt for unlimited), and the
    // expected top-left corners and overall size.
    struct Case {
        std::vector<QSizeF> sizes;
        std::optional<double> width;
        std::vector<QPointF> origins;
        QSizeF size;
    };
    const QSizeF c100(100, 20);
    // The gap is 6. Two items of 100 need 100 + 6 + 100 = 206, so they share a row at 206 but wrap
    // at 205, the second starting at 20 + 6 = 26. A row is as tall as its tallest item: with
    // heights 20 and 30 the next row starts at 36. Width 0 still places one item per row, and an
    // item of 900 in a width of 300 keeps its size while the reported width stays 300. With no
    // width the result reports 600.
    const Case cases[] = {
        {{}, std::nullopt, {}, {600, 0}},
        {{c100, c100, c100}, std::nullopt, {{0, 0}, {106, 0}, {212, 0}}, {600, 20}},
        {{c100, c100}, 206, {{0, 0}, {106, 0}}, {206, 20}},
        {{c100, c100}, 205, {{0, 0}, {0, 26}}, {205, 46}},
        {{c100, {50, 30}, c100}, 0, {{0, 0}, {0, 26}, {0, 62}}, {0, 82}},
        {{{100, 20}, {100, 30}, {100, 10}}, 210, {{0, 0}, {106, 0}, {0, 36}}, {210, 46}},
        {{{900, 20}}, 300, {{0, 0}}, {300, 20}},
    };
    for (const Case &c : cases) {
        const auto result = FlowLayout::arrange(c.sizes, c.width, 6);
        // Asserted before the loop, which indexes the frames by the expected origins.
        ASSERT_EQ(result.frames.size(), c.origins.size());
        for (size_t i = 0; i < c.origins.size(); ++i) {
            EXPECT_EQ(result.frames[i].topLeft(), c.origins[i]) << i;
            EXPECT_EQ(result.frames[i].size(), c.sizes[i]);
        }
        EXPECT_EQ(result.size, c.size);
    }
}

TEST_F(ConfigViewTest, QuickSettingsWriteTheCliFilesAndFileRowsPointAtThem)
{
    // The hooks entry has nothing to do with the chips; it is there to prove that a write keeps
    // keys it does not own.
    ASSERT_TRUE(writeFile(claudeFile(), R"({"hooks": {"Stop": []}})"));
    const Project project = kavrit::test::project("site", env.path(QStringLiteral("site")));
    // The selected project is deliberately second, so a view that simply took the first one would
    // fail the file row checks below.
    projects.projectList = {kavrit::test::project("other", env.path(QStringLiteral("other"))), project};
    projects.selectedProject = project.id;
    ConfigView view(config, projects);
    view.resize(1100, 900);
    view.show();
    settle();

    ASSERT_EQ(view.optionRows().size(), 3);
    OptionRow *permissions = view.optionRows()[2];
    // No mode set: the CLI's own, which asks before acting.
    EXPECT_EQ(selectedChip(permissions), QStringLiteral("default"));
    // Unlike the permissions row, this row has no default to show: with nothing in the file, no
    // chip is selected.
    EXPECT_EQ(selectedChip(view.optionRows()[1]), QString());
    chip(permissions, QStringLiteral("plan"))->click();
    settle();
    EXPECT_EQ(QJsonDocument::fromJson(readFile(claudeFile())).object().value("permissions").toObject().value("defaultMode"),
              QStringLiteral("plan"));
    EXPECT_TRUE(QJsonDocument::fromJson(readFile(claudeFile())).object().contains("hooks"));
    // The row is fetched again after the write, so the check does not depend on the earlier
    // pointer still being the row on display.
    permissions = view.optionRows()[2];
    EXPECT_EQ(selectedChip(permissions), QStringLiteral("plan"));
    // Clicking the selected chip clears the setting. Since defaultMode was the only entry in
    // permissions, the emptied object must go too rather than stay behind as {}.
    chip(permissions, QStringLiteral("plan"))->click();
    settle();
    EXPECT_FALSE(QJsonDocument::fromJson(readFile(claudeFile())).object().contains("permissions"));

    const auto claudeRows = view.fileRows();
    ASSERT_EQ(claudeRows.size(), 3);
    EXPECT_EQ(claudeRows[0].second, env.home() + QStringLiteral("/.claude/CLAUDE.md"));
    EXPECT_EQ(claudeRows[1], std::make_pair(QStringLiteral("Project site"), project.path + QStringLiteral("/CLAUDE.md")));
    EXPECT_EQ(claudeRows[2].second, claudeFile());

    // The same three rows now act on the other CLI's TOML file, and the project row points to
    // AGENTS.md instead of CLAUDE.md.
    view.setTab(SessionKind::codex);
    settle();
    ASSERT_EQ(view.optionRows().size(), 3);
    chip(view.optionRows()[2], QStringLiteral("on-request"))->click();
    settle();
    // An exact comparison: the file holds just this assignment, with no trailing newline.
    EXPECT_EQ(readFile(env.home() + QStringLiteral("/.codex/config.toml")), "approval_policy = \"on-request\"");
    EXPECT_EQ(selectedChip(view.optionRows()[2]), QStringLiteral("on-request"));
    EXPECT_EQ(view.fileRows()[1].second, project.path + QStringLiteral("/AGENTS.md"));
    EXPECT_EQ(view.fileRows()[2].second, env.home() + QStringLiteral("/.codex/config.toml"));
}

TEST_F(ConfigViewTest, RefusedSettingsFileIsReportedAndLeftAlone)
{
    // Valid JSON whose root is an array, so there is no object to put a key in. Replacing it with
    // a new object would destroy the user's content, hence the refusal.
    ASSERT_TRUE(writeFile(claudeFile(), "[\"not an object\"]"));
    ConfigView view(config, projects);
    view.show();
    settle();
    chip(view.optionRows()[1], QStringLiteral("high"))->click();
    settle();
    EXPECT_EQ(readFile(claudeFile()), "[\"not an object\"]");
    EXPECT_TRUE(view.refusalText().contains(QStringLiteral("settings.json")));
}

TEST_F(ConfigViewTest, EditorCreatesSavesAndNeverOverwritesNonUtf8Files)
{
    // Neither the file nor its parent folders exist yet: loading gives an empty text, not a
    // failure, and saving has to create the folders as well.
    const QString missing = env.path(QStringLiteral("deep/new/CLAUDE.md"));
    FileEditorSheet create({missing, missing, QStringLiteral("Global")});
    create.load();
    EXPECT_EQ(create.text(), QString());
    create.setText(QStringLiteral("# notes\nno newline added"));
    // Connected before the save so that no change of the flash is missed. The flash is up as soon
    // as save returns and goes down by itself while the event loop runs.
    SignalCount flash(&create, &FileEditorSheet::savedFlashChanged);
    ASSERT_TRUE(create.save());
    EXPECT_EQ(readFile(missing), "# notes\nno newline added");
    EXPECT_TRUE(create.savedFlash());
    ASSERT_TRUE(flash.wait(5000));
    EXPECT_FALSE(create.savedFlash());

    const QString latin1 = env.path(QStringLiteral("AGENTS.md"));
    // In UTF-8 the byte e9 must be followed by continuation bytes, and here a space follows, so
    // decoding fails. Each hex escape ends at the space or the m because neither is a hex digit.
    const QByteArray bytes = "caf\xe9 cr\xe8me\n";
    ASSERT_TRUE(writeFile(latin1, bytes));
    FileEditorSheet sheet({latin1, latin1, QStringLiteral("Project")});
    sheet.load();
    EXPECT_TRUE(sheet.readOnly());
    // Text can still be set from code on a read-only sheet, so save itself has to refuse;
    // otherwise the original bytes would be lost.
    sheet.setText(QStringLiteral("replaced"));
    EXPECT_FALSE(sheet.save());
    EXPECT_EQ(readFile(latin1), bytes);
}

TEST_F(ConfigViewTest, SkillsPanelGroupsSearchesAndRemembersOpenGroups)
{
    SkillsPanel panel;
    auto skill = [](const char *name, const char *group, const char *description = "") {
        return InstalledSkill{QString::fromUtf8(name), QString::fromUtf8(name), QString::fromUtf8(description),
                              QString::fromUtf8(name), QString::fromUtf8(group)};
    };
    EXPECT_EQ(panel.message(), QStringLiteral("No skills detected. Head to Durad to install some."));
    // The groups Perso and Projet are shown as Personal and Project and come first, whatever the
    // input order; the others keep their names and follow alphabetically. toggleGroup and
    // isExpanded take the stored group name, not the header shown.
    panel.setSkills({skill("deploy", "Projet"), skill("review", "Perso", "Reads diffs"), skill("z", "zeta"), skill("a", "Alpha")});
    EXPECT_EQ(panel.headers(), (QStringList{"Personal", "Project", "Alpha", "zeta"}));
    EXPECT_TRUE(panel.rows().isEmpty());
    panel.toggleGroup(QStringLiteral("zeta"));
    EXPECT_EQ(panel.rows().size(), 1);

    // Matches "Reads diffs" in the description whatever the case, and shows the row although its
    // group was never opened.
    panel.setQuery(QStringLiteral("DIFFS"));
    EXPECT_EQ(panel.headers(), QStringList{"Personal"});
    EXPECT_EQ(panel.rows().size(), 1);
    panel.toggleGroup(QStringLiteral("Perso"));  // headers do nothing while searching
    panel.setQuery(QStringLiteral("nothing"));
    EXPECT_EQ(panel.message(), QStringLiteral("No results for “nothing”"));
    // Clearing the search brings back the open groups as they were: zeta still open, Perso still
    // closed despite the toggle made during the search.
    panel.setQuery(QString());
    EXPECT_FALSE(panel.isExpanded(QStringLiteral("Perso")));
    EXPECT_TRUE(panel.isExpanded(QStringLiteral("zeta")));
}

TEST_F(ConfigViewTest, Screenshot)
{
    ASSERT_TRUE(writeFile(claudeFile(), R"({"model": "opus", "effortLevel": "high"})"));
    ASSERT_TRUE(writeFile(env.home() + "/.claude/CLAUDE.md", "# memory"));
    ASSERT_TRUE(writeFile(env.home() + "/.claude/skills/review/SKILL.md", "---\nname: review\ndescription: Reviews the diff before a commit\n---\n"));
    ASSERT_TRUE(writeFile(env.home() + "/.claude/plugins/cache/m/docs/skills/write/SKILL.md", "---\nname: write-docs\n---\n"));
    projects.projectList = {kavrit::test::project("kavrit", env.path(QStringLiteral("kavrit")))};
    ConfigView view(config, projects);
    view.resize(1000, 900);
    view.show();
    // Waits for the native window to be on screen, so the picture is taken of a window that has
    // been laid out at its real size.
    kavrit::test::waitUntil([&] { return view.windowHandle() && view.windowHandle()->isExposed(); });
    view.skillsPanel()->toggleGroup(QStringLiteral("Perso"));
    settle();
    const QString dir = qEnvironmentVariable("KAVRIT_SCREENSHOT_DIR", env.path(QStringLiteral("shots")));
    // Saving an image does not create missing folders, so the target must exist first.
    QDir().mkpath(dir);
    ASSERT_TRUE(view.grab().save(dir + QStringLiteral("/config.png")));
    view.setTab(SessionKind::codex);
    settle();
    ASSERT_TRUE(view.grab().save(dir + QStringLiteral("/config-codex.png")));
}
