/*
 * Checks how an icon for a session kind is chosen and drawn, and that the KavritMark drawing keeps
 * its geometry and colours. The icon tests mostly read the decision from plan() (source, symbol,
 * colour, glyph size) rather than pixels. Image lookup depends on a folder and cache shared
 * through BrandImages, so tests that redirect the folder run under a fixture that restores it.
 * Pixel checks paint into an off-screen image and compare colours within a tolerance.
 */
#include "app/services/chrome/BrandIcon.h"

#include "app/services/chrome/Theme.h"
#include "tests/support/TestEnvironment.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavrit;
using Source = BrandIcon::Plan::Source;

namespace {

class BrandIconTest : public ::testing::Test {
protected:
    // Runs even after a failed ASSERT, and after the test's QTemporaryDir is gone. Without it,
    // later tests would look for images in a deleted folder.
    void TearDown() override { BrandImages::setFolderForTesting(QStringLiteral(":/brand")); }
};

// The fill is needed because a new QImage holds uninitialised pixels, and the alpha checks rely on
// untouched areas being 0. Ending the painter finishes all drawing before the image is returned.
QImage render(const std::function<void(QPainter &)> &draw, int side)
{
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    draw(p);
    p.end();
    return img;
}

// Compares each channel separately, alpha included, with an inclusive limit: at tolerance 8, 247
// matches 255 but 246 does not.
bool near(QColor a, QColor b, int tolerance = 8)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// Any coverage counts, so a faint antialiased edge pixel with alpha 1 adds as much as a solid one.
int opaquePixels(const QImage &img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qAlpha(img.pixel(x, y)) > 0;
    return n;
}

} // namespace

TEST_F(BrandIconTest, BuiltInAgentsUseTheirCompiledInImages)
{
    for (SessionKind kind : {SessionKind::claude, SessionKind::codex, SessionKind::gemini}) {
        const BrandIcon icon{kind, 32, std::nullopt};
        const auto plan = icon.plan();
        EXPECT_EQ(plan.source, Source::brandImage) << SessionKinds::toRaw(kind).toStdString();
        const QImage img = render([&](QPainter &p) { icon.paint(p, QRectF(0, 0, 32, 32)); }, 32);
        EXPECT_GT(opaquePixels(img), 200) << "the brand image draws something";
    }
}

TEST_F(BrandIconTest, KindsWithoutAnImageShowTheirSymbolInTheirTint)
{
    // An empty folder makes the image lookup miss for claude, codex and gemini, which would
    // otherwise plan a brand image.
    QTemporaryDir empty;
    BrandImages::setFolderForTesting(empty.path());
    struct Case {
        SessionKind kind;
        const char *symbol;
    };
    const Case cases[] = {{SessionKind::claude, "sparkle"},   {SessionKind::codex, "sparkles"},
                          {SessionKind::gemini, "diamond"},   {SessionKind::shell, "terminal"},
                          {SessionKind::service, "server.rack"}, {SessionKind::custom, "cpu"}};
    for (const Case &c : cases) {
        const auto plan = BrandIcon{c.kind, 20, std::nullopt}.plan();
        EXPECT_EQ(plan.source, Source::kindSymbol);
        EXPECT_EQ(plan.symbol, QString::fromLatin1(c.symbol));
        EXPECT_EQ(plan.color, SessionKinds::tint(c.kind));
        // The glyph takes 0.85 of the icon side: 20 gives 17 here, and 40 gives 34 in the preset
        // test.
        EXPECT_DOUBLE_EQ(plan.glyphSize, 17.0);
    }
    // Misses leave no cache entry, and nothing loaded from a previous folder is still counted.
    EXPECT_EQ(BrandImages::cacheSizeForTesting(), 0);
}

TEST_F(BrandIconTest, AMissingImageIsLookedForAgainAndOtherKindsNeverLook)
{
    QTemporaryDir dir;
    BrandImages::setFolderForTesting(dir.path());
    // This miss must come before the file is written: a remembered miss would make the second
    // lookup fail.
    EXPECT_FALSE(BrandImages::lookup(SessionKind::claude).has_value());
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='300' height='100'>"
                           "<rect width='300' height='100' fill='red'/></svg>";
    ASSERT_TRUE(test::writeFile(dir.filePath(QStringLiteral("claude.svg")), svg));
    // A valid file exists for shell too, so its empty result below comes from the kind, not from a
    // missing file.
    ASSERT_TRUE(test::writeFile(dir.filePath(QStringLiteral("shell.svg")), svg));
    const auto found = BrandImages::lookup(SessionKind::claude);
    ASSERT_TRUE(found.has_value());
    // Larger than 256 on one side: the nominal size becomes 64 x 64.
    EXPECT_EQ(found->size, QSizeF(64, 64));
    EXPECT_FALSE(BrandImages::lookup(SessionKind::shell).has_value());
    EXPECT_EQ(BrandImages::cacheSizeForTesting(), 1);

    // Once loaded it stays, even when the file goes away.
    QFile::remove(dir.filePath(QStringLiteral("claude.svg")));
    EXPECT_TRUE(BrandImages::lookup(SessionKind::claude).has_value());

    // Exactly 256 is still within the limit, so the size is kept.
    ASSERT_TRUE(test::writeFile(dir.filePath(QStringLiteral("codex.svg")),
                                "<svg xmlns='http://www.w3.org/2000/svg' width='256' height='256'/>"));
    EXPECT_EQ(BrandImages::lookup(SessionKind::codex)->size, QSizeF(256, 256));
    // A file that exists but does not parse gives the same empty result as no file.
    ASSERT_TRUE(test::writeFile(dir.filePath(QStringLiteral("gemini.svg")), "not svg"));
    EXPECT_FALSE(BrandImages::lookup(SessionKind::gemini).has_value());
}

TEST_F(BrandIconTest, APresetDecidesSymbolAndColourOverTheImage)
{
    struct Case {
        SessionKind kind;
        const char *hex;
        QColor want;
    };
    // The hex is read with or without "#", and "blue", which is not hex, falls back to the neutral
    // colour. The claude case has a compiled-in image, yet the preset still wins.
    const Case cases[] = {
        {SessionKind::custom, "#1E90FF", QColor::fromRgbF(30 / 255.f, 144 / 255.f, 1.f)},
        {SessionKind::custom, "blue", ThemePalette::neutral()},
        {SessionKind::claude, "00ff00", QColor::fromRgbF(0.f, 1.f, 0.f)},
    };
    for (const Case &c : cases) {
        AgentSpec spec;
        spec.name = QStringLiteral("Bolt");
        spec.symbol = QStringLiteral("bolt");
        spec.colorHex = QString::fromLatin1(c.hex);
        const BrandIcon icon{c.kind, 40, spec};
        const auto plan = icon.plan();
        EXPECT_EQ(plan.source, Source::presetSymbol) << c.hex;
        EXPECT_EQ(plan.symbol, QStringLiteral("bolt"));
        EXPECT_TRUE(near(plan.color, c.want, 1)) << c.hex << " " << plan.color.name().toStdString();
        EXPECT_DOUBLE_EQ(plan.glyphSize, 34.0);
    }
}

TEST(KavritMark, ScalesItsGeometryFromTheDesignGrid)
{
    EXPECT_DOUBLE_EQ((KavritMark{1024}.cornerRadius()), 234.0);
    EXPECT_DOUBLE_EQ((KavritMark{1024}.strokeWidth()), 52.0);
    // Values scale by side / 1024: 234 * 32 / 1024 = 7.3125 and 52 * 32 / 1024 = 1.625.
    EXPECT_DOUBLE_EQ((KavritMark{32}.cornerRadius()), 7.3125);
    EXPECT_DOUBLE_EQ((KavritMark{32}.strokeWidth()), 1.625);
}

TEST(KavritMark, DrawsPromptAndUnderlineOnABlackRoundedSquare)
{
    const QImage mark = render([](QPainter &p) { KavritMark{256}.paint(p); }, 256);
    // Takes design-grid coordinates and divides by 4 for the 256 pixel image, so (416, 412) reads
    // pixel (104, 103).
    const auto at = [&](double x, double y) { return QColor::fromRgba(mark.pixel(int(x / 4), int(y / 4))); };
    EXPECT_EQ(at(8, 8).alpha(), 0) << "outside the rounded corner";
    EXPECT_TRUE(near(at(512, 200), Qt::black));
    EXPECT_TRUE(near(at(416, 412), Qt::white)) << "on the chevron";
    EXPECT_TRUE(near(at(562, 672), ThemePalette::accent())) << "on the underline";
    EXPECT_TRUE(near(at(700, 500), Qt::black));

    // The product icon is the same drawing.
    QSvgRenderer svg(QStringLiteral(":/icons/kavrit.svg"));
    ASSERT_TRUE(svg.isValid());
    const QImage icon = render([&](QPainter &p) { svg.render(&p); }, 256);
    // These are the five points sampled above, already in pixels: (562, 672) became (140, 168).
    // The wider tolerance of 24 allows small differences between the SVG and painter renderings.
    for (QPoint pt : {QPoint(2, 2), QPoint(128, 50), QPoint(104, 103), QPoint(140, 168), QPoint(175, 125)})
        EXPECT_TRUE(near(QColor::fromRgba(icon.pixel(pt)), QColor::fromRgba(mark.pixel(pt)), 24))
            << pt.x() << "," << pt.y();
}
