/*
 * Drives the model picker chip and its popover as a user would, over a service where claude and
 * codex are ready and gemini is not. A host sets the chip's assignment, a click opens the popover,
 * and a row picked there comes back as the chip's picked signal, after which the popover closes.
 * Rows are looked up by "cli/model" ids or "auto", and a null row means it is not offered under
 * the present query. The popover is also built without a chip to check search and selection, and a
 * last test looks at the drawn result.
 */
#include "app/services/chrome/Theme.h"
#include "app/views/orchestrator/RevozevModelPicker.h"
#include "tests/app/views/orchestrator/RevozevViewFixture.h"

#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace kavrit::test {
namespace {

using Assignment = std::optional<WorkerAssignment>;

// Leaving out the model gives an assignment of a CLI alone, which is a different value from one
// with a model and from no assignment at all.
WorkerAssignment pick(const char *cli, std::optional<QString> model = std::nullopt)
{
    return WorkerAssignment{QString::fromLatin1(cli), std::move(model)};
}

class RevozevModelPickerTest : public RevozevViewTest {};

TEST_F(RevozevModelPickerTest, ChipNamesWhatTheHostPassesIn)
{
    RevozevModelPickerChip chip(*service);
    // A current pick wins over autoPick: codex against claude in the first case names Codex.
    // Without a current pick autoPick is named, and allowAuto decides on the "Auto" in front: with
    // true claude/opus reads "Auto Claude Code · Opus", with false codex reads just "Codex".
    struct Case {
        Assignment current, autoPick;
        bool allowAuto;
        QString text;
    } cases[] = {
        {pick("codex", QStringLiteral("gpt-5.2")), pick("claude"), true, QStringLiteral("Codex · GPT 5.2")},
        {pick("claude"), std::nullopt, false, QStringLiteral("Claude Code")},
        {std::nullopt, pick("claude", QStringLiteral("opus")), true, QStringLiteral("Auto Claude Code · Opus")},
        {std::nullopt, std::nullopt, true, QStringLiteral("Auto")},
        {std::nullopt, pick("codex"), false, QStringLiteral("Codex")},
        {std::nullopt, std::nullopt, false, QStringLiteral("No agent")},
        // A model no longer offered keeps a readable label; an unknown CLI shows its id.
        {pick("claude", QStringLiteral("claude-9-foo")), std::nullopt, true, QStringLiteral("Claude Code · ") + WorkerModels::label(QStringLiteral("claude-9-foo"))},
        {pick("aider"), std::nullopt, true, QStringLiteral("aider")},
    };
    for (const Case &c : cases) {
        // One chip goes through all the cases, so a call must replace everything the one before it
        // set, such as a model that the next case lacks.
        chip.setAssignment(c.current, c.autoPick, c.allowAuto);
        EXPECT_EQ(chip.text(), c.text);
        // Drawn, so the same words go to a screen reader.
        EXPECT_EQ(chip.accessibleName(), c.text);
        // The width the chip asks for is capped, however long the label of an unknown model gets.
        EXPECT_LE(chip.sizeHint().width(), 220);
    }
}

// A narrow chip gives up the CLI's name before the model's, and cuts only at the end.
TEST_F(RevozevModelPickerTest, ANarrowChipKeepsTheModelWhole)
{
    // The widths are measured with the metrics that fitted() gets, so the expected results hold
    // whatever font the machine supplies.
    const QFontMetrics metrics(ThemePalette::font(11));
    const QString label = QStringLiteral("Gemini CLI \u00B7 Gemini 3 Pro Preview");
    const int whole = metrics.horizontalAdvance(label);
    const int model = metrics.horizontalAdvance(QStringLiteral("Gemini 3 Pro Preview"));
    EXPECT_EQ(RevozevModelPickerChip::fitted(label, metrics, whole), label);
    // One pixel short of the whole label, the CLI's name and the separator go together; the label
    // is not cut at its end yet. The same result holds down to exactly the model's own width.
    EXPECT_EQ(RevozevModelPickerChip::fitted(label, metrics, whole - 1), QStringLiteral("Gemini 3 Pro Preview"));
    EXPECT_EQ(RevozevModelPickerChip::fitted(label, metrics, model), QStringLiteral("Gemini 3 Pro Preview"));
    // At half the model's width not even the model fits, so its end gives way to an ellipsis
    // (U+2026) and its first letters stay.
    const QString cut = RevozevModelPickerChip::fitted(label, metrics, model / 2);
    EXPECT_TRUE(cut.startsWith(QStringLiteral("Gem")) && cut.endsWith(QChar(0x2026))) << cut.toStdString();
    // A label without a separator has no CLI part to give up and comes back as it is when there is
    // room.
    EXPECT_EQ(RevozevModelPickerChip::fitted(QStringLiteral("Codex"), metrics, 200), QStringLiteral("Codex"));
}

TEST_F(RevozevModelPickerTest, PickReportsOnceAndCloses)
{
    RevozevModelPickerChip chip(*service);
    chip.setAssignment(pick("claude", QStringLiteral("opus")), std::nullopt, true);
    show(chip, {200, 22});
    QSignalSpy picked(&chip, &RevozevModelPickerChip::picked);

    chip.click();
    ASSERT_TRUE(chip.popover());
    // The popover exists as soon as click() returns, but it may be shown later, and the mouse
    // clicks below need it on screen.
    ASSERT_TRUE(waitUntil([&] { return chip.popover()->isVisible(); }));
    RevozevModelPickerPopover *popover = chip.popover();
    EXPECT_TRUE(popover->row(QStringLiteral("claude/opus")));
    // Gemini is not signed in: its rows show, dimmed, and a click does nothing.
    QAbstractButton *gemini = popover->row(QStringLiteral("gemini/gemini-2.5-pro"));
    ASSERT_TRUE(gemini);
    EXPECT_FALSE(gemini->isEnabled());
    // A disabled button takes no click, so there must be no signal and the popover must stay open
    // for another choice.
    QTest::mouseClick(gemini, Qt::LeftButton);
    EXPECT_EQ(picked.count(), 0);
    EXPECT_TRUE(popover->isVisible());

    QAbstractButton *codex = popover->row(QStringLiteral("codex/gpt-5.2"));
    ASSERT_TRUE(codex);
    // The row's accessible name is the model's label alone; the provider goes into the
    // description, so a screen reader can tell apart models of different CLIs.
    EXPECT_EQ(codex->accessibleName(), QStringLiteral("GPT 5.2"));
    EXPECT_TRUE(codex->accessibleDescription().startsWith(QStringLiteral("OpenAI"))) << codex->accessibleDescription().toStdString();
    QTest::mouseClick(codex, Qt::LeftButton);
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.at(0).at(0).value<Assignment>(), Assignment(pick("codex", QStringLiteral("gpt-5.2"))));
    // The popover may go only after the event loop has run, so its end is waited for. The row and
    // popover pointers from above must not be used from here on.
    EXPECT_TRUE(waitUntil([&] { return !chip.popover(); }));

    // Auto reports none.
    chip.click();
    ASSERT_TRUE(chip.popover());
    QTest::mouseClick(chip.popover()->row(QStringLiteral("auto")), Qt::LeftButton);
    ASSERT_EQ(picked.count(), 2);
    // Auto arrives as an empty optional, not as an assignment with an empty CLI, so a host can
    // store it directly as "no pin".
    EXPECT_EQ(picked.at(1).at(0).value<Assignment>(), Assignment());
}

TEST_F(RevozevModelPickerTest, AHostMayDropTheChipForThePick)
{
    // On the heap, because the slot below deletes it; a chip on the stack would be destroyed
    // twice.
    auto *chip = new RevozevModelPickerChip(*service);
    chip->setAssignment(std::nullopt, std::nullopt, true);
    show(*chip, {200, 22});
    QPointer<RevozevModelPickerChip> watch(chip);
    // Sender and receiver live in one thread, so the slot runs inside the emission and the chip is
    // gone before it returns. Nothing in the chip or its popover may touch the chip's members
    // after emitting picked.
    QObject::connect(chip, &RevozevModelPickerChip::picked, chip, [chip] { delete chip; });
    chip->click();
    ASSERT_TRUE(chip->popover());
    QTest::mouseClick(chip->popover()->row(QStringLiteral("auto")), Qt::LeftButton);
    // The QPointer turns null when its object is destroyed, so this shows that the deletion took
    // place during the click and the click still returned.
    EXPECT_FALSE(watch);
}

// Return in the search picks the first row it leaves that a click could pick; a CLI not
// signed in is passed over, and a search that leaves none picks nothing.
TEST_F(RevozevModelPickerTest, ReturnPicksTheFirstRowTheSearchLeaves)
{
    RevozevModelPickerChip chip(*service);
    chip.setAssignment(std::nullopt, std::nullopt, true);
    show(chip, {200, 22});
    QSignalSpy picked(&chip, &RevozevModelPickerChip::picked);
    chip.click();
    ASSERT_TRUE(chip.popover());
    chip.popover()->setQuery(QStringLiteral("gemini"));
    QTest::keyClick(chip.popover()->searchField(), Qt::Key_Return);
    // The search leaves gemini's rows, but none that can be picked. Return then neither reports
    // nor closes the popover, which the next query relies on.
    EXPECT_EQ(picked.count(), 0);
    ASSERT_TRUE(chip.popover());
    chip.popover()->setQuery(QStringLiteral("gpt 5.2"));
    // The query is in lower case and has a space, as the label "GPT 5.2" does where the id
    // "gpt-5.2" has a hyphen.
    QTest::keyClick(chip.popover()->searchField(), Qt::Key_Return);
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.at(0).at(0).value<Assignment>(), Assignment(pick("codex", QStringLiteral("gpt-5.2"))));
}

TEST_F(RevozevModelPickerTest, SearchFiltersByProviderLabelOrId)
{
    // The popover works without a chip and without being shown: its rows follow the query, not the
    // screen.
    RevozevModelPickerPopover popover(*service, std::nullopt, pick("claude"), true);
    EXPECT_TRUE(popover.row(QStringLiteral("auto")));
    EXPECT_EQ(popover.closeButton()->toolTip(), QStringLiteral("Close"));

    // The provider's name keeps every model of its CLI; elsewhere a label or id must match.
    popover.setQuery(QStringLiteral("OpenAI"));
    // Auto is filtered like the other rows. Rows are fetched anew after every setQuery() here, as
    // a pointer from before the query need not be valid.
    EXPECT_FALSE(popover.row(QStringLiteral("auto")));
    // The button has two roles: with a query it clears, without one it closes, and the tooltip
    // tells which.
    EXPECT_EQ(popover.closeButton()->toolTip(), QStringLiteral("Clear"));
    for (const char *id : {"codex/gpt-5.6-sol", "codex/gpt-5.2", "codex/gpt-5.2-mini"})
        EXPECT_TRUE(popover.row(QString::fromLatin1(id))) << id;
    EXPECT_FALSE(popover.row(QStringLiteral("claude/opus")));

    // Upper case finds "gemini-2.5-flash", so case is ignored. The provider's name does not match
    // here, so its other model, 2.5 Pro, drops out.
    popover.setQuery(QStringLiteral("FLASH"));
    EXPECT_TRUE(popover.row(QStringLiteral("gemini/gemini-2.5-flash")));
    EXPECT_FALSE(popover.row(QStringLiteral("gemini/gemini-2.5-pro")));
    EXPECT_FALSE(popover.showsNoResult());

    popover.setQuery(QStringLiteral("nothing-like-it"));
    EXPECT_TRUE(popover.showsNoResult());

    // The clear button empties the query and brings Auto back; then it closes.
    popover.closeButton()->click();
    EXPECT_EQ(popover.query(), QString());
    EXPECT_TRUE(popover.row(QStringLiteral("auto")));
    EXPECT_FALSE(popover.showsNoResult());
}

TEST_F(RevozevModelPickerTest, SelectionMarksOnlyTheExactModel)
{
    // Without Auto there is no Auto row, and a CLI without model selects nothing.
    RevozevModelPickerPopover noAuto(*service, pick("claude"), std::nullopt, false);
    EXPECT_FALSE(noAuto.row(QStringLiteral("auto")));
    // Selection is read from the row's dynamic property "selected". A current claude without a
    // model matches none of its rows, as guessing one would show a choice nobody made.
    for (const char *id : {"claude/opus", "claude/sonnet", "claude/haiku"})
        EXPECT_FALSE(noAuto.row(QString::fromLatin1(id))->property("selected").toBool()) << id;
    RevozevModelPickerPopover exact(*service, pick("claude", QStringLiteral("sonnet")), std::nullopt, false);
    EXPECT_TRUE(exact.row(QStringLiteral("claude/sonnet"))->property("selected").toBool());
    EXPECT_FALSE(exact.row(QStringLiteral("claude/opus"))->property("selected").toBool());
}

// The chip names the pick whole and its popover opens on screen below it, Auto and the first
// CLI's models in view, no text cut or lying on another.
TEST_F(RevozevModelPickerTest, TheChipAndItsPopoverShowWhole)
{
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, ThemePalette::ground());
    host.setPalette(palette);
    auto *chip = new RevozevModelPickerChip(*service, &host);
    chip->move(20, 20);
    chip->setAssignment(std::nullopt, pick("claude", QStringLiteral("opus")), true);
    // At the size it asks for the chip must have room for its whole text; a smaller one would let
    // it drop the CLI's name.
    chip->resize(chip->sizeHint());
    show(host, {300, 60});
    saveShot(host, QStringLiteral("revozev-model-chip.png"));
    EXPECT_TRUE(lookFaults(host, {chip}).isEmpty());
    // paintedText() is what was drawn after fitting to the width, text() the full label; they are
    // equal only if nothing was given up.
    EXPECT_EQ(chip->paintedText(), chip->text());

    chip->click();
    ASSERT_TRUE(waitUntil([&] { return chip->popover() && chip->popover()->isVisible(); }));
    RevozevModelPickerPopover *popover = chip->popover();
    saveShot(*popover, QStringLiteral("revozev-model-picker.png"));
    QList<QWidget *> rows{popover->row(QStringLiteral("auto")), popover->row(QStringLiteral("claude/opus")),
                          popover->row(QStringLiteral("claude/haiku"))};
    const QStringList faults = lookFaults(*popover, rows);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    const QRect screen = chip->screen()->availableGeometry();
    // Both rectangles are in global coordinates, and the frame is included so that no edge of the
    // popover is off screen.
    EXPECT_TRUE(screen.contains(popover->frameGeometry()));
    // The chip's lower edge is mapped to global coordinates as well, since the popover is a window
    // of its own.
    EXPECT_GE(popover->geometry().top(), chip->mapToGlobal(QPoint(0, chip->height())).y());
}

} // namespace
} // namespace kavrit::test
