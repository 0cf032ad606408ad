/*
 * Compares glyphs painted through SymbolGlyphs with the same ligatures drawn as text, then follows
 * the first-frame list over simulated starts: startNoting, painting, saveNoted to write the list,
 * and prepareListed at the next start to make its masks before the frame. The cases share the
 * process's QPixmapCache, the noting state and the list file, so they clear the cache or call
 * startNoting before relying on either.
 */
#include "app/platform/SymbolGlyphs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace kavrit::platform;

namespace {

// `symbol` is the name callers paint with, not the font's ligature: "gearshape" ends up in the
// list as "settings". `pixelSize` is in logical units, which `dpr` scales to device pixels.
struct Glyph {
    const char *symbol;
    double pixelSize;
    QColor color;
    qreal dpr;
};

// Gives the side that the expected list lines carry as their third field: 16 gives 20 + 2 = 22,
// and 13 gives 16.25, rounded up to 17, + 2 = 19.
double sideOf(double pixelSize) { return std::ceil(pixelSize * 1.25) + 2; }

QImage clearSquare(double side, qreal dpr)
{
    // A side of 22 at a ratio of 2 needs 44 device pixels. With the ratio set on the image,
    // painters still work in the 22 logical units.
    const int pixels = int(std::ceil(side * dpr));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

// The ligature drawn straight in its colour, as glyphs were drawn before masks.
QImage drawnText(const Glyph &g)
{
    const double side = sideOf(g.pixelSize);
    QImage image = clearSquare(side, g.dpr);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(SymbolGlyphs::font(g.pixelSize));
    p.setPen(g.color);
    p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, SymbolGlyphs::materialName(QString::fromLatin1(g.symbol)));
    return image;
}

QImage painted(const Glyph &g)
{
    const double side = sideOf(g.pixelSize);
    QImage image = clearSquare(side, g.dpr);
    QPainter p(&image);
    SymbolGlyphs::paint(p, QRectF(0, 0, side, side), QString::fromLatin1(g.symbol), g.color, g.pixelSize);
    return image;
}

// The largest difference of any channel of any pixel; -1 when the sizes differ.
int maxDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        // Reading the rows as QRgb relies on the 32-bit format from clearSquare. The values
        // compared are premultiplied, so a translucent colour differs by less than its plain
        // channels would.
        const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            worst = std::max({worst, std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                              std::abs(qBlue(pa[x]) - qBlue(pb[x])), std::abs(qAlpha(pa[x]) - qAlpha(pb[x]))});
        }
    }
    return worst;
}

int coveredPixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 0;
    }
    return n;
}

// The tests pick entries by index, so the order matters: 0, 1 and 3 make up the first frame, and 2
// is the glyph painted after it.
const Glyph kGlyphs[] = {
    {"terminal", 16, QColor(232, 232, 240), 1},
    {"gearshape", 13, QColor(120, 200, 255), 1},
    {"xmark", 22, QColor(255, 80, 80, 128), 1},
    {"chevron.right", 16, QColor(40, 160, 90), 2},
    {"server.rack", 13, QColor(255, 255, 255, 90), 2},
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // ASSERT_TRUE needs a function returning void, and a failure leaves only this helper, not the
    // test that called it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A start's first frame: every glyph of `glyphs` painted once, from an empty cache.
void paintFrame(std::initializer_list<Glyph> glyphs)
{
    for (const Glyph &g : glyphs)
        painted(g);
}

int prepareOnAnotherThread(const QString &list)
{
    int made = -1;
    std::jthread worker([&](std::stop_token stop) { made = SymbolGlyphs::prepareListed(list, stop); });
    // Joining before `made` is read is what lets the worker write a plain int. The -1 would show
    // that the worker stored no count.
    worker.join();
    return made;
}

} // namespace

TEST(SymbolGlyphs, TintedMasksShowTheSamePixelsAsTextDrawnInItsColour)
{
    ASSERT_TRUE(SymbolGlyphs::available()) << "the Material Icons font is installed";
    for (const Glyph &g : kGlyphs) {
        SCOPED_TRACE(g.symbol);
        QPixmapCache::clear();
        const QImage expected = drawnText(g);
        // Without the font's glyph both images could be blank and still match, so the reference
        // must show real coverage first.
        ASSERT_GT(coveredPixels(expected), 10);
        EXPECT_LE(maxDifference(painted(g), expected), 2);
        // And again from the cache.
        EXPECT_LE(maxDifference(painted(g), expected), 2);
    }
}

TEST(SymbolGlyphs, FirstFrameGlyphsAreListedOnceAndMadeAheadOnAnotherThread)
{
    ASSERT_TRUE(SymbolGlyphs::available());
    const QString list = SymbolGlyphs::firstFrameList();
    ASSERT_TRUE(list.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)));
    const Glyph terminal = kGlyphs[0];
    Glyph terminalDimmed = terminal;
    // Only the colour differs from `terminal`, so both paints need the same mask.
    terminalDimmed.color = QColor(140, 140, 150);
    const Glyph gear = kGlyphs[1];
    const Glyph chevron = kGlyphs[3];

    QPixmapCache::clear();
    SymbolGlyphs::startNoting();
    paintFrame({terminal, terminalDimmed, gear, chevron});
    // Four paints give three lines, each with ligature name, pixel size, side and device pixel
    // ratio.
    ASSERT_TRUE(SymbolGlyphs::saveNoted(list));
    // One line per mask: the two colours of one glyph share theirs.
    EXPECT_EQ(readAll(list),
              "kavrit-first-frame-glyphs 1\n"
              "terminal 16 22 1\n"
              "settings 13 19 1\n"
              "chevron_right 16 22 2\n");
    // Glyphs painted after the first frame are not listed.
    paintFrame({kGlyphs[2]});

    // The next start: the same frame, its masks made ahead.
    QPixmapCache::clear();
    // Noting has to be open before the warm-up: once saveNoted has closed the frame, prepareListed
    // makes nothing, as the last check of this start shows.
    SymbolGlyphs::startNoting();
    EXPECT_EQ(prepareOnAnotherThread(list), 3);
    EXPECT_EQ(SymbolGlyphs::readyMaskCount(), 3);
    for (const Glyph &g : {terminal, terminalDimmed, gear, chevron}) {
        SCOPED_TRACE(g.symbol);
        EXPECT_LE(maxDifference(painted(g), drawnText(g)), 2);
    }
    const QDateTime written = QFileInfo(list).lastModified();
    // The frame noted the same three masks as the file holds, so nothing is written, yet the call
    // still ends the frame and drops the masks left over.
    EXPECT_FALSE(SymbolGlyphs::saveNoted(list)) << "an unchanged list is not written again";
    EXPECT_EQ(QFileInfo(list).lastModified(), written);
    EXPECT_EQ(SymbolGlyphs::readyMaskCount(), 0) << "what the frame did not take is dropped";
    EXPECT_EQ(prepareOnAnotherThread(list), 0) << "nothing is made once the frame is painted";

    // A start that painted no glyph keeps the list.
    SymbolGlyphs::startNoting();
    EXPECT_FALSE(SymbolGlyphs::saveNoted(list));
    EXPECT_FALSE(readAll(list).isEmpty());
}

TEST(SymbolGlyphs, ACorruptListMakesNothingAndIsWrittenAnew)
{
    ASSERT_TRUE(SymbolGlyphs::available());
    const QString list = SymbolGlyphs::firstFrameList();
    const QByteArray header = "kavrit-first-frame-glyphs 1\n";
    // In order: binary bytes (the explicit length keeps the leading NUL), another header number, a
    // missing field, no final newline, a side that is no number, a huge pixel size, a zero ratio,
    // a name with path characters, too many lines, and an overlong line. The 600 repeated lines
    // are each valid, so a list over the limit is refused whole, not cut.
    const QByteArray corrupt[] = {
        QByteArray("\x00\xff\x13garbage\n", 11),
        "kavrit-first-frame-glyphs 2\nterminal 16 22 1\n",
        header + "terminal 16 22\n",
        header + "terminal 16 22 1",
        header + "terminal 16 x 1\n",
        header + "terminal 100000 22 1\n",
        header + "terminal 16 22 0\n",
        header + "../../x 16 22 1\n",
        header + QByteArray("terminal 16 22 1\n").repeated(600),
        header + QByteArray(70 * 1024, 'a') + '\n',
    };
    for (const QByteArray &bytes : corrupt) {
        SCOPED_TRACE(bytes.left(40).toStdString());
        writeAll(list, bytes);
        SymbolGlyphs::startNoting();
        EXPECT_EQ(prepareOnAnotherThread(list), 0);
        EXPECT_EQ(SymbolGlyphs::readyMaskCount(), 0);
        QPixmapCache::clear();
        paintFrame({kGlyphs[0]});
        // True here means written: the noted frame differs from the corrupt bytes, so they are
        // replaced by a valid one-line list.
        EXPECT_TRUE(SymbolGlyphs::saveNoted(list));
        EXPECT_EQ(readAll(list), header + "terminal 16 22 1\n");
    }
    QFile::remove(list);
    // Opens noting again, so the 0 comes from the absent file and not from a frame already closed.
    SymbolGlyphs::startNoting();
    EXPECT_EQ(prepareOnAnotherThread(list), 0) << "no list yet";
}

TEST(SymbolGlyphs, TheWarmUpStopsWhenAsked)
{
    const QString list = SymbolGlyphs::firstFrameList();
    writeAll(list, "kavrit-first-frame-glyphs 1\nterminal 16 22 1\nsettings 13 19 1\n");
    SymbolGlyphs::startNoting();
    std::stop_source stop;
    // Requested before the call, so the result doesn't depend on timing. The same list with an
    // empty token, which can't be stopped, then makes both masks, so the 0 was due to the stop.
    stop.request_stop();
    EXPECT_EQ(SymbolGlyphs::prepareListed(list, stop.get_token()), 0);
    EXPECT_EQ(SymbolGlyphs::prepareListed(list, {}), 2);
}
