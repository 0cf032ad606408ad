/*
 * Runs the habits section and the draft sheet against a real HabitService, with session files in a
 * temporary home and a shell script standing in for the claude command. Two tests write requests,
 * wait for a scan to group them into cards, and trigger card actions by label. The service holds
 * the draft, so it can outlast the section that started it and open its sheet in another. Scans
 * and drafts finish later, hence the polling with waitUntil. The third test skips both and gives
 * the sheet a cluster built by hand.
 */
#include "app/services/chrome/Theme.h"
#include "app/views/discover/HabitViews.h"
#include "app/views/discover/SkillsTab.h"
#include "app/services/habits/HabitService.h"
#include "app/views/kit/HoverFade.h"

#include "tests/support/Screenshots.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

using Kind = HabitService::DraftState::Kind;

// Builds one session record, stamped five minutes ago. The closing line feed lets two results be
// joined into a file of two records. Nothing is escaped, so neither argument may hold a quote or a
// backslash.
QByteArray claudeLine(const char *prompt, const char *cwd)
{
    return QByteArray(R"({"type":"user","cwd":")") + cwd + R"(","message":{"role":"user","content":")" + prompt
        + R"("},"timestamp":")" + QDateTime::currentDateTimeUtc().addSecs(-300).toString(Qt::ISODate).toUtf8() + "\"}\n";
}

// A writer that prints its answer at once, or waits until it is stopped when the prompt
// holds "slowly".
constexpr const char *kWriter = R"SH(#!/bin/sh
prompt=$(cat)
case "$prompt" in *slowly*) sleep 30 & wait ;; esac
echo '{"type":"result","is_error":false,"result":"{\"name\":\"Write Changelog\",\"description\":\"Writes it.\",\"instructions\":\"1. Read the log.\"}"}'
)SH";

// Gives each test a fresh service, a window to lay sections out in, and the writer script at
// bin/claude.
class HabitViewsTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        // Settings can outlive a test, so the key is cleared before the service is built.
        QSettings().remove(QStringLiteral("habits.dismissed"));
        const QString bin = env.path(QStringLiteral("bin/claude"));
        ASSERT_TRUE(writeFile(bin, kWriter));
        // Without the execute bit the script could not be started as a command.
        QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        HabitService::Options o;
        o.cacheFile = env.dataDir() + "/habits.json";
        const QString dir = env.path(QStringLiteral("bin"));
        // The folder is captured by value because the service keeps this function after SetUp has
        // returned.
        o.environment = [dir] {
            QMap<QString, QString> e;
            const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
            for (const QString &k : own.keys())
                e.insert(k, own.value(k));
            // Replaces the PATH copied above with one that has the script's folder in front, so it
            // is found before an installed claude; the rest must stay, as the script itself calls
            // cat and sleep.
            e.insert(QStringLiteral("PATH"), dir + u':' + e.value(QStringLiteral("PATH")));
            return e;
        };
        habits = std::make_unique<HabitService>(o);
        window.setPalette(ThemePalette::windowPalette());
        window.setAutoFillBackground(true);
        window.resize(1000, 560);
        layout = new QVBoxLayout(&window);
        layout->setContentsMargins(24, 24, 24, 24);
    }

    // Writes six requests in four files, meant to form two habits. The changelog one has three
    // requests from two files, all in /w/app; the billing one has three from two files, spread
    // over /w/billing and /w/site.
    void writeHabits()
    {
        const QString projects = env.home() + "/.claude/projects/";
        ASSERT_TRUE(writeFile(projects + "a/1.jsonl", claudeLine("write the changelog entry", "/w/app")
                                                          + claudeLine("write a changelog entry", "/w/app")));
        ASSERT_TRUE(writeFile(projects + "a/2.jsonl", claudeLine("please write the changelog entries", "/w/app")));
        // "slowly" is the word kWriter looks for: a draft for this habit hangs until it is
        // cancelled, while the changelog draft finishes at once.
        ASSERT_TRUE(writeFile(projects + "b/3.jsonl", claudeLine("review the billing tests slowly", "/w/billing")
                                                          + claudeLine("review billing tests slowly again", "/w/site")));
        ASSERT_TRUE(writeFile(projects + "b/4.jsonl", claudeLine("review the billing test slowly", "/w/site")));
    }

    // Declared before the window so that it is destroyed after it: the sections inside the window
    // hold a plain pointer to this service.
    std::unique_ptr<HabitService> habits;
    QWidget window;
    QVBoxLayout *layout = nullptr;
};

TEST_F(HabitViewsTest, SectionShowsTheEmptyCardThenTheHabitsWithTheirActions)
{
    // The section's callback captures this variable by reference, so the reset further down
    // changes what later calls return.
    std::optional<WorkerCLI> writer = WorkerCatalog::cli("claude");
    auto *section = new HabitsSection(habits.get(), [&] { return writer; });
    layout->addWidget(section);
    layout->addStretch(1);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // No session file has been written yet, so the first scan ends with nothing to show.
    ASSERT_TRUE(waitUntil([&] { return !habits->scanning(); }));
    EXPECT_EQ(section->content(), HabitsSection::Content::empty);
    EXPECT_EQ(section->statusText(), QString());
    EXPECT_TRUE(window.grab().save(screenshotPath("habits-empty.png")));

    writeHabits();
    section->hide();
    section->show();   // on screen again: a new scan
    // Checking scanning() alone would not do, since it is also false before a new scan has begun;
    // the two suggestions show that the new files were read.
    ASSERT_TRUE(waitUntil([&] { return !habits->scanning() && habits->suggestions().size() == 2; }));
    EXPECT_EQ(section->content(), HabitsSection::Content::cards);
    // The files hold 2, 1, 2 and 1 requests: 4 sessions, 6 requests.
    EXPECT_EQ(section->statusText(), "4 sessions \u00b7 6 requests");
    const QList<HabitCard *> cards = section->cards();
    ASSERT_EQ(cards.size(), 2);
    // The cards are told apart by title, so the test does not depend on their order.
    HabitCard *slow = cards[0]->cluster().title.contains("billing") ? cards[0] : cards[1];
    HabitCard *fast = slow == cards[0] ? cards[1] : cards[0];
    EXPECT_EQ(fast->actions(), (QStringList{"Create the skill", "Ignore"}));
    // A habit seen in one project names it by the last part of its path, /w/app giving "app"; one
    // seen in several gives their number. The rest of the line is left unchecked.
    EXPECT_TRUE(HabitCard::metaLine(fast->cluster(), 0).startsWith("3 times \u00b7 2 sessions \u00b7 in app \u00b7 "));
    EXPECT_TRUE(HabitCard::metaLine(slow->cluster(), 0).startsWith("3 times \u00b7 2 sessions \u00b7 2 projects"))
        << HabitCard::metaLine(slow->cluster(), 0).toStdString();

    // The actions change within the trigger call itself, so no wait is needed before they are
    // checked. The hanging writer keeps the card in this state for the screenshot.
    slow->trigger("Create the skill");
    EXPECT_EQ(slow->actions(), QStringList{"Cancel"});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.grab().save(screenshotPath("habits-cards.png")));
    slow->trigger("Cancel");
    EXPECT_EQ(slow->actions(), (QStringList{"Create the skill", "Ignore"}));

    // A ready draft opens the sheet by itself.
    fast->trigger("Create the skill");
    ASSERT_TRUE(waitUntil([&] { return section->sheet() != nullptr; }));
    EXPECT_EQ(fast->actions(), (QStringList{"Review and install", "Ignore"}));
    section->sheet()->reject();
    // Closing the sheet must also end the review in the service, or the draft would still count as
    // being reviewed.
    ASSERT_TRUE(waitUntil([&] { return !habits->reviewing(); }));

    // Without a writer the card says what to install.
    writer.reset();
    // A copy, because dismissing takes the card out of the section: cards() drops from 2 to 1 with
    // no wait between.
    const HabitCluster dismissed = slow->cluster();
    habits->dismiss(dismissed);
    ASSERT_EQ(section->cards().size(), 1);
    // Three requests went into this habit, but the card shows two examples.
    EXPECT_EQ(HabitCard::shownExamples(section->cards()[0]->cluster()).size(), 2);
}

// A draft that became ready while no habits section was on screen waits: the next section
// opens its sheet, and "Review and install" opens it again after it was closed. The section
// turns its spinners while it reads and while a skill is written; a card's hover fades in and
// lights "Ignore".
TEST_F(HabitViewsTest, ADraftFinishedWhileAwayIsReviewedInTheNextSection)
{
    // Written before the section exists, so its very first scan finds both habits.
    writeHabits();
    std::optional<WorkerCLI> writer = WorkerCatalog::cli("claude");
    auto *first = new HabitsSection(habits.get(), [&] { return writer; });
    layout->addWidget(first);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Has to come before the wait below, while the scan is still running.
    EXPECT_TRUE(first->showsScanSpinner());
    ASSERT_TRUE(waitUntil([&] { return !habits->scanning() && habits->suggestions().size() == 2; }));
    EXPECT_FALSE(first->showsScanSpinner());
    // Both start as null, so the assertion after the loop fails if either habit has no card.
    HabitCard *fast = nullptr;
    HabitCard *slow = nullptr;
    for (HabitCard *card : first->cards())
        (card->cluster().title.contains("billing") ? slow : fast) = card;
    ASSERT_TRUE(fast && slow);

    slow->trigger("Create the skill");
    EXPECT_TRUE(slow->showsSpinner());
    slow->trigger("Cancel");
    EXPECT_FALSE(slow->showsSpinner());

    // Sent straight to the card, so the result does not hang on where the real pointer is. The
    // fade is awaited at both ends, exactly 1.0 and then exactly 0.0.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(fast, &enter);
    ASSERT_TRUE(waitUntil([&] { return fast->hoverFade()->amount() == 1.0; }));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(fast, &leave);
    ASSERT_TRUE(waitUntil([&] { return fast->hoverFade()->amount() == 0.0; }));

    // The user leaves while the skill is written.
    const HabitCluster drafted = fast->cluster();
    // The section is deleted right after the trigger, before events are processed again, so the
    // draft finishes with no section to receive it. The cluster was copied first because the card
    // must not be used once its section is gone.
    fast->trigger("Create the skill");
    delete first;
    ASSERT_TRUE(waitUntil([&] { return habits->reviewing() && habits->reviewing()->id == drafted.id; }));

    auto *second = new HabitsSection(habits.get(), [&] { return writer; });
    layout->addWidget(second);
    second->show();
    // Nothing is triggered here: the waiting review alone makes the new section open its sheet.
    ASSERT_TRUE(waitUntil([&] { return second->sheet() && second->sheet()->isVisible(); }));
    second->sheet()->reject();
    // Waits for both the service and the section to let go of the sheet, so the one seen after the
    // next trigger is a new one.
    ASSERT_TRUE(waitUntil([&] { return !habits->reviewing() && !second->sheet(); }));
    // The new section has its own cards, so the habit is found again by its cluster id.
    HabitCard *again = nullptr;
    for (HabitCard *card : second->cards())
        if (card->cluster().id == drafted.id)
            again = card;
    ASSERT_TRUE(again);
    again->trigger("Review and install");
    ASSERT_TRUE(waitUntil([&] { return second->sheet() && second->sheet()->isVisible(); }));
    second->sheet()->reject();
}

TEST_F(HabitViewsTest, SheetKeepsASlugListsEveryTargetAndAsksBeforeReplacing)
{
    // Made before the sheet opens, since the checks below expect Codex as a target beside Claude.
    ASSERT_TRUE(QDir().mkpath(env.home() + "/.codex"));
    HabitCluster cluster;
    cluster.id = "c1";
    cluster.title = "write the changelog";
    cluster.examples = {"write the changelog", "write a changelog entry"};
    cluster.projects = {env.path("proj")};
    auto *sheet = new SkillDraftSheet(*habits, cluster, {"Write Changelog", "Writes it.", "1. Read."}, &window);
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // The drafted name is shown unchanged, while the paths already use its slug, write-changelog.
    EXPECT_EQ(sheet->nameField()->text(), "Write Changelog");
    EXPECT_EQ(sheet->whereText(), "Will be written to ~/.claude/skills/write-changelog/SKILL.md, "
                                  "~/.codex/skills/write-changelog/SKILL.md");
    ASSERT_TRUE(sheet->scopePicker());
    EXPECT_TRUE(sheet->grab().save(screenshotPath("habits-sheet.png")));

    // Typing: a trailing space waits, the next letter makes the slug.
    sheet->nameField()->clear();
    // Capitals are lowered as they are typed. "T" then turns the waiting space into a hyphen, and
    // "!" is dropped: "fix " becomes "fix-t".
    QTest::keyClicks(sheet->nameField(), "Fix ");
    EXPECT_EQ(sheet->nameField()->text(), "fix ");
    QTest::keyClicks(sheet->nameField(), "T!");
    EXPECT_EQ(sheet->nameField()->text(), "fix-t");
    // Instructions made of white space count as empty and block installing, so real text is put
    // back for the steps below.
    sheet->instructionsField()->setPlainText(" \n ");
    EXPECT_FALSE(sheet->canInstall());
    sheet->instructionsField()->setPlainText("1. Read.");

    // A skill already there: asked, declined, nothing written; then replaced.
    ASSERT_TRUE(writeFile(env.home() + "/.claude/skills/fix-t/SKILL.md", "old"));
    // Both are captured by reference, so changing the answer later steers the same callback.
    QStringList asked;
    bool answer = false;
    sheet->confirmReplace = [&](const QStringList &existing) {
        asked = existing;
        return answer;
    };
    sheet->install();
    // The question lists just the file that exists, but declining holds back the new Codex file as
    // well.
    EXPECT_EQ(asked, QStringList{env.home() + "/.claude/skills/fix-t/SKILL.md"});
    EXPECT_EQ(readFile(env.home() + "/.claude/skills/fix-t/SKILL.md"), "old");
    EXPECT_FALSE(QFileInfo::exists(env.home() + "/.codex/skills/fix-t/SKILL.md"));
    EXPECT_TRUE(sheet->isVisible());
    answer = true;
    sheet->install();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(readFile(env.home() + "/.claude/skills/fix-t/SKILL.md").startsWith("---\nname: fix-t\n"));
    EXPECT_TRUE(QFileInfo::exists(env.home() + "/.codex/skills/fix-t/SKILL.md"));
    // The service records the install under the cluster's id.
    EXPECT_EQ(habits->draftState("c1")->kind, Kind::installed);

    // Into the project, where a file blocks the folder: the error stays in the sheet.
    auto *again = new SkillDraftSheet(*habits, cluster, {"other", "d", "i"}, &window);
    again->show();
    // Entry 1 moves the target from the home folder to the cluster's project.
    again->scopePicker()->setCurrentIndex(1);
    // A plain file named .claude makes it impossible to create the skills folder beneath it.
    ASSERT_TRUE(writeFile(env.path("proj") + "/.claude", "a file"));
    EXPECT_TRUE(again->whereText().contains(env.path("proj") + "/.claude/skills/other/SKILL.md"));
    again->install();
    EXPECT_TRUE(again->isVisible());
    EXPECT_FALSE(again->error().isEmpty());
    EXPECT_TRUE(again->grab().save(screenshotPath("habits-sheet-error.png")));
}

} // namespace
} // namespace kavrit::test
