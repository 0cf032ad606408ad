/*
 * Checks the reading and writing of hex colours, the fixed palette, the terminal's font and
 * background, and how menus are painted in the window's style. The font tests steer terminalFont
 * through the terminal.font key in QSettings and remove it again, because that setting outlives a
 * test. The style tests render a menu into an image and compare the grey levels of its pixels, so
 * they check what is drawn and not which colours were asked for.
 */
#include "app/services/chrome/Theme.h"
#include "app/services/chrome/WindowStyle.h"

#include <QAction>
#include <QFontInfo>
#include <QMenu>
#include <QFontDatabase>
#include <QSettings>

#include <gtest/gtest.h>

using namespace kavrit;

TEST(HexColor, ReadsSixDigitsWithAnyEdgeDecoration)
{
    // An empty expected value means that the text must be refused.
    struct Case {
        const char *text;
        std::optional<Rgb> expected;
    };
    // Hex 88 is 136, so ff8800 reads as red 1, green 136/255 and blue 0.
    const Rgb orange{1.0, 136.0 / 255.0, 0.0};
    const Case cases[] = {
        {"#ff8800", orange},
        {"ff8800", orange},
        {"  FF8800 ", orange},
        {"#ff8800;", orange},
        {"000000", Rgb{0, 0, 0}},
        {"FFFFFF", Rgb{1, 1, 1}},
        {"#fff", std::nullopt},       // three digits
        {"", std::nullopt},
        {"#", std::nullopt},
        {"ff88g0", std::nullopt},     // not a hex digit
        {"ff8800a", std::nullopt},    // seven digits
        {"ff 880", std::nullopt},     // inner blank stays and is no digit
        {"-ff880", std::nullopt},     // the sign is trimmed, five digits remain
        {"\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93\xef\xbc\x94\xef\xbc\x95\xef\xbc\x96", std::nullopt},  // full-width digits
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto rgb = parseHexColor(QString::fromUtf8(c.text));
        // Leaves the test on a mismatch, so that expected is known to hold a value wherever it is
        // dereferenced below.
        ASSERT_EQ(rgb.has_value(), c.expected.has_value());
        if (rgb) {
            EXPECT_DOUBLE_EQ(rgb->red, c.expected->red);
            EXPECT_DOUBLE_EQ(rgb->green, c.expected->green);
            EXPECT_DOUBLE_EQ(rgb->blue, c.expected->blue);
        }
    }
}

// A colour written by hexString is six upper-case digits without a leading #, and parseHexColor
// gives the same colour back within rounding.
TEST(HexColor, PickerOutputReadsBack)
{
    const QColor hsv = QColor::fromHsvF(0.1f, 0.8f, 0.9f);
    const QString hex = hexString(hsv);
    EXPECT_EQ(hex.size(), 6);
    EXPECT_EQ(hex, hex.toUpper());
    EXPECT_FALSE(hex.startsWith(QLatin1Char('#')));
    const auto rgb = parseHexColor(hex);
    ASSERT_TRUE(rgb);
    const QColor back = hsv.toRgb();
    // Two hex digits a channel give steps of 1/255, so the nearest step lies at most half a step
    // from the picked colour.
    EXPECT_NEAR(rgb->red, back.redF(), 0.5 / 255);
    EXPECT_NEAR(rgb->green, back.greenF(), 0.5 / 255);
    EXPECT_NEAR(rgb->blue, back.blueF(), 0.5 / 255);
    EXPECT_EQ(hexString(QColor::fromRgbF(1.0f, 136.0f / 255.0f, 0.0f)), QStringLiteral("FF8800"));
}

TEST(ThemePalette, ColoursAreTheFixedOnes)
{
    const auto &palette = ThemePalette::projectPalette();
    // QColor stores RGB channels as 16-bit integers, so 0.42 comes back only approximately; hence
    // the tolerance.
    EXPECT_NEAR(palette[0].redF(), 0.42, 1e-3);
    EXPECT_NEAR(palette[0].greenF(), 0.66, 1e-3);
    EXPECT_NEAR(palette[0].blueF(), 1.0, 1e-3);
    EXPECT_NEAR(palette[9].redF(), 0.8, 1e-3);
    EXPECT_NEAR(palette[9].blueF(), 0.55, 1e-3);
    for (const QColor &c : palette)
        EXPECT_EQ(c.alphaF(), 1.0f);
    EXPECT_NEAR(ThemePalette::neutral().greenF(), 0.60, 1e-3);
    EXPECT_NEAR(ThemePalette::accent().greenF(), 0.996, 1e-3);
}

TEST(TerminalFont, FollowsTheSettingAndSize)
{
    QSettings settings;
    // With the key gone terminalFont picks the system's font, whatever an earlier run left in the
    // settings.
    settings.remove(QStringLiteral("terminal.font"));
    const QFont system = terminalFont(13);
    EXPECT_DOUBLE_EQ(system.pointSizeF(), 13.0);
    EXPECT_TRUE(system.fixedPitch());

    settings.setValue(QStringLiteral("terminal.font"), QStringLiteral("DejaVu Sans Mono"));
    const QFont chosen = terminalFont(11.5);
    // This needs DejaVu Sans Mono on the machine, since a font that is not installed falls back to
    // the system's fixed font.
    EXPECT_EQ(chosen.family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_DOUBLE_EQ(chosen.pointSizeF(), 11.5);
    settings.remove(QStringLiteral("terminal.font"));
}

TEST(ThemePalette, TerminalColoursAndFonts)
{
    // Untinted, or an index outside the six tints: the base at 0.92.
    for (std::optional<int> index : {std::optional<int>(), std::optional<int>(6), std::optional<int>(-1)}) {
        const QColor plain = terminalBackgroundColor(index);
        EXPECT_NEAR(plain.alphaF(), 0.92, 1e-3);
        EXPECT_NEAR(plain.redF(), 0.025, 2e-3);
    }
    // Tint 0: 55 % base, 45 % dark blue, at 0.38.
    const QColor blue = terminalBackgroundColor(0);
    EXPECT_NEAR(blue.alphaF(), 0.38, 1e-3);
    // The base's blue is 0.03 and the tint's 0.3: 0.0165 + 0.135 gives 0.1515.
    EXPECT_NEAR(blue.blueF(), 0.55 * 0.03 + 0.45 * 0.3, 2e-3);
    const QColor highlight = tintHighlightColor(0);
    // The highlight mixes the tint with white instead of the base: 45 % of red 0.1 plus 55 % of 1
    // is 0.595.
    EXPECT_NEAR(highlight.redF(), 0.45 * 0.1 + 0.55, 2e-3);
    // An index past the tints gives plain white.
    EXPECT_EQ(tintHighlightColor(9), QColor(Qt::white));
    EXPECT_EQ(ThemePalette::accent2(), ThemePalette::accent());
    EXPECT_EQ(ThemePalette::terminalTints()[5].first, std::string("tint.cyan"));

    // A font that is not installed falls back like "system".
    QSettings settings;
    settings.setValue(QStringLiteral("terminal.font"), QStringLiteral("No Such Mono 9"));
    const QFont missing = terminalFont(12);
    // Removed before the comparison, so that the terminalFont call on the next line runs without a
    // setting and gives the fallback to compare with.
    settings.remove(QStringLiteral("terminal.font"));
    EXPECT_EQ(missing.family(), terminalFont(12).family());
    EXPECT_EQ(missing.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    for (const QString &name : availableTerminalFonts())
        EXPECT_TRUE(QFontDatabase::isFixedPitch(name)) << name.toStdString();
}

// In the window's style and palette a disabled menu item is drawn dimmer than an enabled one.
TEST(WindowStyle, DisabledMenuItemsAreDimmerThanEnabledOnes)
{
    // setStyle does not take ownership. Declared before the menu, the style is destroyed after it
    // and stays valid for as long as the menu uses it.
    WindowStyle style;
    QMenu menu;
    menu.setStyle(&style);
    menu.setPalette(ThemePalette::windowPalette());
    QAction *enabled = menu.addAction(QStringLiteral("Enabled item WWW"));
    QAction *disabled = menu.addAction(QStringLiteral("Disabled item WWW"));
    disabled->setEnabled(false);
    // The menu is never shown, so it is polished and sized by hand; the row geometry and the
    // picture then belong to the same layout.
    menu.ensurePolished();
    menu.adjustSize();
    const QImage picture = menu.grab().toImage();
    // On a dark menu the text is the brightest part of a row, so the highest grey level in the row
    // stands for the text's brightness.
    const auto brightest = [&](QAction *action) {
        const QRect row = menu.actionGeometry(action);
        int best = 0;
        // QRect::bottom() and right() are the last row and column inside the rectangle, hence <=
        // in both loops.
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x)
                best = std::max(best, qGray(picture.pixel(x, y)));
        return best;
    };
    // The margin of 40 grey levels out of 255 asks for a difference that can be seen, not just one
    // from rounding.
    EXPECT_GT(brightest(enabled), brightest(disabled) + 40);
}

// A menu's separator is a line that shows on the window's dark menu.
TEST(WindowStyle, MenuSeparatorsShowOnTheDarkMenu)
{
    WindowStyle style;
    QMenu menu;
    menu.setStyle(&style);
    menu.setPalette(ThemePalette::windowPalette());
    menu.addAction(QStringLiteral("Welcome Tour"));
    QAction *separator = menu.addSeparator();
    menu.addAction(QStringLiteral("Quit"));
    menu.ensurePolished();
    menu.adjustSize();
    const QImage picture = menu.grab().toImage();
    const QRect row = menu.actionGeometry(separator);
    // An empty row would leave no pixels to compare, so the test stops here.
    ASSERT_FALSE(row.isEmpty());
    // A pixel at the row's top left, away from the line, serves as the menu's background.
    const int ground = qGray(picture.pixel(row.left() + 1, row.top()));
    int brightest = 0;
    // One column through the middle is enough: a horizontal line crosses it at whatever height it
    // is drawn.
    for (int y = row.top(); y <= row.bottom(); ++y)
        brightest = std::max(brightest, qGray(picture.pixel(row.center().x(), y)));
    EXPECT_GT(brightest, ground + 20);
}
