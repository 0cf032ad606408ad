/*
 * Checks the orchestrator's settings section against the service it edits and the file the service
 * writes. A change made in the section goes through the service's config or commands at once and
 * is then read back from data/revozev.json, while a config set on the service must show up in the
 * section. The selected project comes from a callback and the agent CLIs from the fixture's tools,
 * so after changing either the test calls refresh() or builds a new section. The last test looks
 * at the whole section in two languages.
 */
#include "app/base/L10n.h"
#include "app/platform/FileWriter.h"
#include "app/views/orchestrator/RevozevModelPicker.h"
#include "app/views/orchestrator/RevozevSettingsSection.h"
#include "tests/app/views/orchestrator/RevozevViewFixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace kavrit::test {
namespace {

class RevozevSettingsSectionTest : public RevozevViewTest {
protected:
    // Reading before the writer is done could give the old content. A file that cannot be opened
    // gives an empty object, so lookups in it find nothing instead of failing.
    QJsonObject savedFile() const
    {
        // Once the writer's thread has written what was asked.
        platform::FileWriter::shared().wait(env.path(QStringLiteral("data/revozev.json")));
        QFile file(env.path(QStringLiteral("data/revozev.json")));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }
    QJsonObject savedConfig() const { return savedFile()[u"config"].toObject(); }

    // The section asks for this through its callback instead of keeping a copy. Set it before
    // makeSection(), or call refresh() afterwards.
    std::optional<Project> selected;
    std::unique_ptr<RevozevSettingsSection> makeSection()
    {
        // The callback captures the fixture, so a section must not outlive it; the tests hold it
        // in a local variable.
        return std::make_unique<RevozevSettingsSection>(*service, [this] { return selected; });
    }
};

TEST_F(RevozevSettingsSectionTest, FreshSettingsShowTheDefaults)
{
    auto section = makeSection();
    for (const char *role : {"planner", "deep", "standard", "quick", "reviewer"}) {
        // No current assignment on a chip means Auto, which is also how a pin is taken away below.
        EXPECT_FALSE(section->chip(QString::fromLatin1(role))->current()) << role;
        EXPECT_TRUE(section->pinnedWarning(QString::fromLatin1(role))->isHidden()) << role;
    }
    EXPECT_FALSE(section->toggle(QStringLiteral("quotaAware"))->isChecked());
    EXPECT_TRUE(section->toggle(QStringLiteral("planCritique"))->isChecked());
    EXPECT_TRUE(section->toggle(QStringLiteral("workersInTerminals"))->isChecked());
    EXPECT_FALSE(section->toggle(QStringLiteral("ultraPlanning"))->isChecked());
    EXPECT_EQ(section->stepperText(QStringLiteral("maxConcurrent")), QStringLiteral("4"));
    EXPECT_EQ(section->stepperText(QStringLiteral("maxRetries")), QStringLiteral("2"));
    // The stall limit is stored in seconds and shown in minutes: 600 s reads "10".
    EXPECT_EQ(section->stepperText(QStringLiteral("stallSeconds")), QStringLiteral("10"));
    EXPECT_TRUE(section->autonomySegment(WorkerCLI::Autonomy::autonomous)->isChecked());
    // Careful is told where it is picked, codex's commands in its sandbox among it.
    EXPECT_EQ(section->findChild<QLabel *>(QStringLiteral("revozevAutonomySubtitle"))->text(),
              L("revozev.config.autonomy.subtitle"));
    // No project is selected, so there is no folder whose commands could be edited.
    EXPECT_TRUE(section->commandsCard()->isHidden());
    // Auto previews what routing would pick now; the reviewer is another CLI than the author.
    ASSERT_TRUE(section->tierPreview(RevozevTier::standard));
    ASSERT_TRUE(section->reviewerPreview());
    // The two previews are dereferenced here, which is why they are asserted first; with claude
    // and codex ready there is a second CLI to choose for the reviewer.
    EXPECT_NE(section->reviewerPreview()->cli, section->tierPreview(RevozevTier::standard)->cli);
}

TEST_F(RevozevSettingsSectionTest, PinsAreWrittenAtOnceAndAutoRemovesThem)
{
    auto section = makeSection();
    const WorkerAssignment opus{QStringLiteral("claude"), QStringLiteral("opus")};
    // The chip's signal is emitted directly, leaving out the popover. The section's slot has run
    // when emit returns, so the service can be checked in the next line.
    Q_EMIT section->chip(QStringLiteral("deep"))->picked(opus);
    EXPECT_EQ(service->config().pinned.value(QStringLiteral("deep")), opus);
    // The service's config is changed in memory and on disk; the line above looks at the first,
    // this one at the second.
    EXPECT_TRUE(savedConfig()[u"pinned"].toObject().contains(u"deep"));
    EXPECT_FALSE(section->pinnedWarning(QStringLiteral("deep"))->isHidden());
    EXPECT_EQ(section->chip(QStringLiteral("deep"))->current(), std::optional(opus));
    Q_EMIT section->chip(QStringLiteral("deep"))->picked(std::nullopt);
    // Going back to Auto removes the role's key from the map, so the file holds no empty entry for
    // it.
    EXPECT_FALSE(savedConfig()[u"pinned"].toObject().contains(u"deep"));
    EXPECT_TRUE(section->pinnedWarning(QStringLiteral("deep"))->isHidden());

    // A pinned planner warns, and its chip still gets what Auto would pick.
    Q_EMIT section->chip(QStringLiteral("planner"))->picked(WorkerAssignment{QStringLiteral("codex"), std::nullopt});
    // The pin has a CLI but no model, and that is enough for the warning.
    EXPECT_FALSE(section->pinnedWarning(QStringLiteral("planner"))->isHidden());
    EXPECT_TRUE(section->plannerPreview());
}

TEST_F(RevozevSettingsSectionTest, SteppersKeepToTheirRanges)
{
    auto section = makeSection();
    section->step(QStringLiteral("stallSeconds"), +1);
    // One step is a minute: the default 600 s plus 60 s makes 660 s.
    EXPECT_EQ(service->config().stallSeconds, 660);
    EXPECT_EQ(savedConfig()[u"stallSeconds"].toInt(), 660);
    // More steps than the range has: from 660 s nine reach the floor of 120 s, and the other 31
    // must change nothing.
    for (int i = 0; i < 40; ++i)
        section->step(QStringLiteral("stallSeconds"), -1);
    EXPECT_EQ(service->config().stallSeconds, 120);
    // From 120 s to the ceiling of 1800 s takes 28 steps, so the last 12 are held there.
    for (int i = 0; i < 40; ++i)
        section->step(QStringLiteral("stallSeconds"), +1);
    EXPECT_EQ(service->config().stallSeconds, 1800);
    // The default of 2 reaches 0 after two steps; the rest must not make it negative.
    for (int i = 0; i < 5; ++i)
        section->step(QStringLiteral("maxRetries"), -1);
    EXPECT_EQ(service->config().maxRetries, 0);
    // From the default of 4, sixteen steps reach 20 and the remaining fourteen stay there.
    for (int i = 0; i < 30; ++i)
        section->step(QStringLiteral("maxConcurrent"), +1);
    EXPECT_EQ(service->config().maxConcurrent, 20);
    // A stored stall that is no whole number of minutes shows truncated.
    RevozevConfig config = service->config();
    // 150 s is two and a half minutes, a value the stepper cannot produce itself; 150 / 60 shows
    // as "2". It is set on the service, and the section follows without refresh().
    config.stallSeconds = 150;
    service->setConfig(config);
    EXPECT_EQ(section->stepperText(QStringLiteral("stallSeconds")), QStringLiteral("2"));
}

TEST_F(RevozevSettingsSectionTest, SwitchesAndSegmentsFollowTheServiceBothWays)
{
    auto section = makeSection();
    section->toggle(QStringLiteral("quotaAware"))->click();
    EXPECT_TRUE(service->config().quotaAware);
    EXPECT_TRUE(savedConfig()[u"quotaAware"].toBool());
    // Turned on elsewhere (the composer's switch), shown here.
    RevozevConfig config = service->config();
    // The whole config is copied, changed in one field and set again, so the quotaAware just
    // switched on is kept.
    config.ultraPlanning = true;
    service->setConfig(config);
    EXPECT_TRUE(section->toggle(QStringLiteral("ultraPlanning"))->isChecked());
    section->autonomySegment(WorkerCLI::Autonomy::careful)->click();
    EXPECT_EQ(service->config().autonomy, WorkerCLI::Autonomy::careful);
    EXPECT_TRUE(section->autonomySegment(WorkerCLI::Autonomy::careful)->isChecked());

    // No CLI is ready any more. The service reads tools through a callback, so replacing the field
    // is enough for it, but the section has to be told to look again.
    tools = AgentToolStates();
    section->refresh();
    // With no CLI to route to, the previews are empty instead of naming one that cannot run.
    EXPECT_FALSE(section->plannerPreview());
    EXPECT_FALSE(section->tierPreview(RevozevTier::deep));
    EXPECT_FALSE(section->reviewerPreview());
}

TEST_F(RevozevSettingsSectionTest, CommandsOfTheSelectedProject)
{
    const QString folder = env.path(QStringLiteral("web"));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/package.json"),
                          R"({"scripts": {"build": "vite build", "test": "vitest", "dev": "vite"}})"));
    selected = Project{QUuid::createUuid(), QStringLiteral("Web"), folder, 2, std::nullopt};
    auto section = makeSection();
    ASSERT_FALSE(section->commandsCard()->isHidden());
    // Taken before any typing, to compare the fields that are left alone with what was detected.
    const RevozevCommands detected = service->commands(*selected);
    EXPECT_EQ(section->commandField(QStringLiteral("build"))->text(), detected.build.value_or(QString()));

    QLineEdit *build = section->commandField(QStringLiteral("build"));
    // The field already holds the detected command; selecting it makes the typing replace it
    // rather than add to it.
    build->selectAll();
    QTest::keyClicks(build, QStringLiteral("make"));
    RevozevCommands stored = service->storedCommands().value(folder);
    EXPECT_EQ(stored.build, std::optional(QStringLiteral("make")));
    // Editing one command stores the whole set for the folder: build is the typed "make", while
    // test and dev carry over what was detected.
    EXPECT_EQ(stored.test, detected.test);
    EXPECT_EQ(stored.dev, detected.dev);
    EXPECT_TRUE(savedFile()[u"commands"].toObject().contains(folder));

    build->clear();
    QTest::keyClick(build, Qt::Key_Space);
    // A lone space is stored as typed, without trimming, so a command can be written with spaces
    // while every keystroke is saved.
    EXPECT_EQ(service->storedCommands().value(folder).build, std::optional(QStringLiteral(" ")));
    QTest::keyClick(build, Qt::Key_Backspace);
    // An emptied field is stored as no command, not as an empty string.
    EXPECT_EQ(service->storedCommands().value(folder).build, std::nullopt);

    selected.reset();
    // Nothing announces the change of the selection here, so the section must be asked to read it
    // again.
    section->refresh();
    EXPECT_TRUE(section->commandsCard()->isHidden());
}

// The section as the settings page holds it, in English and German: every role's chip, the
// pinned model's warning, the switches, the autonomy choice and the selected project's
// commands show, whole, and no text is cut or lies on another.
TEST_F(RevozevSettingsSectionTest, TheSectionShowsEveryRowWhole)
{
    ASSERT_TRUE(writeFile(env.path(QStringLiteral("atlas/package.json")), R"({"scripts": {"build": "vite build"}})"));
    selected = Project{QUuid::createUuid(), QStringLiteral("Atlas"), env.path(QStringLiteral("atlas")), 4, std::nullopt};
    RevozevConfig config = service->config();
    // Pins the deep role so that its warning is visible; lookFaults() counts a hidden widget among
    // those listed as a fault.
    config.pinned.insert(QStringLiteral("deep"), WorkerAssignment{QStringLiteral("claude"), QStringLiteral("opus")});
    service->setConfig(config);
    for (const char *language : {"en", "de"}) {
        SCOPED_TRACE(language);
        // The language is set before the section is built, so its texts are made in it. A new
        // section is built for each language.
        L10n::shared().setPreference(QString::fromLatin1(language));
        auto section = makeSection();
        // The window must hold the section at full height, since a listed widget that reaches
        // outside it is reported as a fault.
        show(*section, {600, 1040});
        QList<QWidget *> shown;
        for (const char *role : {"planner", "deep", "standard", "quick", "reviewer"})
            shown << section->chip(QString::fromLatin1(role));
        shown << section->pinnedWarning(QStringLiteral("deep")) << section->commandsCard()
              << section->commandField(QStringLiteral("build"))
              << section->autonomySegment(WorkerCLI::Autonomy::careful);
        for (const char *field : {"quotaAware", "planCritique", "workersInTerminals", "ultraPlanning"})
            shown << section->toggle(QString::fromLatin1(field));
        saveShot(*section, QStringLiteral("revozev-settings-%1.png").arg(QLatin1String(language)));
        const QStringList faults = lookFaults(*section, shown);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    }
    // The language preference is shared by the whole process, so it is put back for the tests that
    // follow.
    L10n::shared().setPreference(QStringLiteral("en"));
}

} // namespace
} // namespace kavrit::test
