/*
 * Checks that the project popover reports choices through signals and leaves applying them to its
 * owner, and that kit texts follow a change of language. In the popover tests the owner's part is
 * played by hand: a signal is read from a spy, then a changed project is passed back in. The
 * language tests work on one shared L10n object, so they store the preference first and put it
 * back last; otherwise later tests would run in another language.
 */
#include "app/base/L10n.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/kit/ProjectEditPopover.h"
#include "app/views/kit/QuotaRow.h"
#include "app/views/kit/ShellKit.h"
#include "app/views/kit/SpectrumColorPicker.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

// Each call creates a new id, so two projects from here share name and path but not identity.
// Without a second argument the project has no custom colour and its index decides.
Project project(qint64 colorIndex, std::optional<QString> custom = std::nullopt)
{
    Project p;
    p.id = QUuid::createUuid();
    p.name = QStringLiteral("alpha");
    p.path = QStringLiteral("/work/alpha");
    p.colorIndex = colorIndex;
    p.customColorHex = custom;
    return p;
}

} // namespace

TEST(ProjectEditPopover, SignalsRenamesAndColourChoices)
{
    ProjectEditPopover popover(project(13));
    EXPECT_EQ(popover.selectedPreset(), 3);
    popover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    QSignalSpy renames(&popover, &ProjectEditPopover::renameRequested);
    QSignalSpy presets(&popover, &ProjectEditPopover::presetChosen);
    QSignalSpy customs(&popover, &ProjectEditPopover::customColorChosen);

    popover.selectPreset(5);
    ASSERT_EQ(presets.count(), 1);
    // The chosen preset is the second signal argument, hence index 1.
    EXPECT_EQ(presets.at(0).at(1).toInt(), 5);
    EXPECT_TRUE(popover.isVisible()) << "a preset keeps the popover open";

    // Opening the picker changes no colour; a drag signals live, its end persists.
    popover.setSpectrumOpen(true);
    EXPECT_EQ(customs.count(), 0);
    SpectrumColorPicker *picker = popover.spectrum();
    // Press and release on one spot already make a full drag: the press signals a live colour with
    // false as third argument, the release signals it with true for the owner to store.
    QTest::mousePress(picker, Qt::LeftButton, {}, QPoint(picker->fieldRect().right(), 0));
    QTest::mouseRelease(picker, Qt::LeftButton, {}, QPoint(picker->fieldRect().right(), 0));
    ASSERT_EQ(customs.count(), 2);
    EXPECT_FALSE(customs.at(0).at(2).toBool());
    EXPECT_TRUE(customs.at(1).at(2).toBool());
    // The signal carries six upper-case digits without a #, while a project's own text may have
    // one, as the value passed in below does.
    const QString hex = customs.at(1).at(1).toString();
    EXPECT_EQ(hex, hex.toUpper());
    EXPECT_EQ(hex.size(), 6);

    // The owner applies it; the popover follows the project's new value.
    popover.setCurrentProject(project(13, QStringLiteral("#ffba47")));
    // The result is an optional, so this tests for no selection at all; preset 0 would count as
    // true.
    EXPECT_FALSE(popover.selectedPreset()) << "a custom colour selects no preset";

    popover.nameField()->setText(QStringLiteral("  beta "));
    QTest::keyClick(popover.nameField(), Qt::Key_Return);
    EXPECT_FALSE(popover.isVisible()) << "Return closes it";
    // The name is sent twice with one key press, so whoever handles the signal has to accept the
    // same name again.
    ASSERT_EQ(renames.count(), 2) << "once on Return, once on closing";
    EXPECT_EQ(renames.at(0).at(1).toString(), QStringLiteral("  beta ")) << "the owner trims";
}

TEST(ProjectEditPopover, UnreadableCustomTextKeepsTheSpectrumValues)
{
    // Text that cannot be read as a colour still counts as a custom colour, so no preset is
    // marked.
    ProjectEditPopover popover(project(2, QStringLiteral("zz")));
    EXPECT_FALSE(popover.selectedPreset());
    // The starting values stay: hue 0, saturation 0.8, brightness 0.9.
    EXPECT_EQ(popover.spectrum()->value(), (Hsb{0, 0.8, 0.9}));
    ProjectEditPopover preset(project(0));
    // Without custom text the picker starts from the preset's own colour.
    EXPECT_EQ(preset.spectrum()->hexString(), QStringLiteral("6BA8FF"));
}

TEST(KitTexts, RetranslateInPlaceOnALanguageChange)
{
    L10n &l10n = L10n::shared();
    const QString before = l10n.preference();
    l10n.setPreference(QStringLiteral("en"));
    QuotaRow row;
    EXPECT_EQ(row.hintText(), QStringLiteral("Claude & Codex limits"));
    InlineErrorStrip strip(QStringLiteral("failed"), QStringLiteral("details"));
    // The label is found by its English text and the pointer is kept across the switch. Reading it
    // afterwards proves that the strip changed the label in place and did not build a new one.
    QLabel *copy = nullptr;
    for (QLabel *label : strip.findChildren<QLabel *>())
        if (label->text() == QStringLiteral("Copy details"))
            copy = label;
    ASSERT_TRUE(copy);
    l10n.setPreference(QStringLiteral("fr"));
    // Asks just for a different text, so the French wording can be edited without touching this
    // test.
    EXPECT_NE(copy->text(), QStringLiteral("Copy details")) << "the same label, retitled";
    EXPECT_NE(row.hintText(), QStringLiteral("Claude & Codex limits"));
    l10n.setPreference(before);
}

// Icon buttons named by a key keep their tooltips in the language in use, there and back;
// one whose caller set its own tooltip keeps that.
TEST(KitTexts, IconButtonTooltipsFollowALanguageChange)
{
    L10n &l10n = L10n::shared();
    const QString before = l10n.preference();
    l10n.setPreference(QStringLiteral("en"));
    // Passing a HelpKey instead of plain text lets the button look its tooltip up again when the
    // language changes.
    IconButton dismiss(QStringLiteral("xmark"), HelpKey("notice.dismiss"));
    IconButton own(QStringLiteral("plus"), HelpKey("common.install"));
    // Set after construction, so it replaces the text from the key and has to survive both
    // language changes.
    own.setToolTip(QStringLiteral("main.rs"));
    l10n.setPreference(QStringLiteral("ja"));
    // Compared with the table's entry and not a literal, so a reworded translation does not break
    // the test.
    EXPECT_EQ(dismiss.toolTip(), L10n::table(AppLanguage::ja).value("notice.dismiss"));
    EXPECT_EQ(own.toolTip(), QStringLiteral("main.rs"));
    l10n.setPreference(QStringLiteral("en"));
    EXPECT_EQ(dismiss.toolTip(), QStringLiteral("Dismiss"));
    l10n.setPreference(before);
}
