/*
 * Converts six-digit hex colours to hue, saturation and brightness and back, demanding the
 * identical text, and checks how typed input is cleaned. All three components are fractions from 0
 * to 1.
 */
#include "core/shell/HexColor.h"

#include <gtest/gtest.h>

using namespace kavrit;

TEST(HexColor, HsbConversionsAndRoundTrips)
{
    struct Case {
        const char *hex;
        Hsb hsb;
    };
    // Brightness is the largest channel over 255, so 808080 gives 128/255. Greys have no hue of
    // their own and report 0; magenta lies at 300 of 360 degrees, hence 5/6.
    const Case cases[] = {
        {"FF0000", {0, 1, 1}},
        {"00FF00", {1.0 / 3, 1, 1}},
        {"0000FF", {2.0 / 3, 1, 1}},
        {"FFFFFF", {0, 0, 1}},
        {"000000", {0, 0, 0}},
        {"808080", {0, 0, 128.0 / 255}},
        {"FF00FF", {5.0 / 6, 1, 1}},
        {"D1FE17", {0, 0, 0}},  // only round-tripped below
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hex);
        const auto hsb = hexToHSB(QString::fromLatin1(c.hex));
        ASSERT_TRUE(hsb);
        if (QLatin1String(c.hex) != QLatin1String("D1FE17")) {
            EXPECT_NEAR(hsb->hue, c.hsb.hue, 1e-12);
            EXPECT_NEAR(hsb->saturation, c.hsb.saturation, 1e-12);
            EXPECT_NEAR(hsb->brightness, c.hsb.brightness, 1e-12);
        }
        // Hue 1 would be a second name for red, so the conversion has to stay below it.
        EXPECT_LT(hsb->hue, 1.0);
        EXPECT_EQ(hsbToHex(hsb->hue, hsb->saturation, hsb->brightness), QString::fromLatin1(c.hex));
    }
    // Hue 1 is red again; brightness 0 is black whatever the rest.
    EXPECT_EQ(hsbToHex(1, 1, 1), QStringLiteral("FF0000"));
    EXPECT_EQ(hsbToHex(0.37, 0.6, 0), QStringLiteral("000000"));
    // Halves round away from zero: 0.5 * 255 = 127.5 -> 128.
    EXPECT_EQ(hsbToHex(0, 0, 0.5), QStringLiteral("808080"));
    EXPECT_FALSE(hexToHSB(QStringLiteral("12345")));
}

TEST(HexColor, EveryWrittenTextReadsBackToItself)
{
    // The steps 15, 17 and 51 all divide 255, so each channel reaches both ends: 18 * 16 * 6 =
    // 1728 colours.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 51) {
                const QString hex = QString::asprintf("%02X%02X%02X", r, g, b);
                const auto hsb = hexToHSB(hex);
                ASSERT_TRUE(hsb) << hex.toStdString();
                ASSERT_EQ(hsbToHex(hsb->hue, hsb->saturation, hsb->brightness), hex);
            }
}

TEST(HexColor, TypedTextKeepsSixUpperCaseDigits)
{
    EXPECT_EQ(sanitizedHexInput(QStringLiteral("#d1fe17")), QStringLiteral("D1FE17"));
    EXPECT_EQ(sanitizedHexInput(QStringLiteral("d1fe170")), QStringLiteral("D1FE17"));
    // Other characters are skipped, not treated as an error, and fewer than six digits may remain
    // while typing.
    EXPECT_EQ(sanitizedHexInput(QStringLiteral("xyz 1g2")), QStringLiteral("12"));
    EXPECT_EQ(sanitizedHexInput(QString()), QString());
}
