#include "app/shell/StartupWarmup.h"

#include "app/base/FirstFrame.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/views/window/MainWindow.h"
#include "tests/support/Wait.h"

#include <QFile>
#include <QFileInfo>
#include <QPixmapCache>

#include <gtest/gtest.h>

#include <thread>

using namespace kavrit;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One start's window, shown until its first frame is painted.
void showFirstFrame()
{
    MainWindow window;
    window.show();
    ASSERT_TRUE(test::waitUntil([] { return !FirstFrame::isWaiting(); }));
}

} // namespace

TEST(StartupWarmup, TheFirstFramesGlyphsAreMadeAheadAtTheNextStart)
{
    ASSERT_TRUE(platform::SymbolGlyphs::available());
    const QString list = platform::SymbolGlyphs::firstFrameList();
    QFile::remove(list);

    // The first start: nothing to make ahead; its window's glyphs are listed.
    FirstFrame::arm(600000);
    std::jthread nothing(StartupWarmup::firstFrameGlyphs, list);
    StartupWarmup::noteFirstFrameGlyphs();
    showFirstFrame();
    nothing.join();
    const QByteArray listed = readAll(list);
    ASSERT_TRUE(listed.startsWith("kavrit-first-frame-glyphs 1\n"));
    const int glyphs = int(listed.count('\n')) - 1;
    EXPECT_GT(glyphs, 3);
    EXPECT_EQ(platform::SymbolGlyphs::readyMaskCount(), 0);

    // The next start: the same glyphs made on the warm-up's thread, taken by the window.
    QPixmapCache::clear();
    FirstFrame::arm(600000);
    StartupWarmup::noteFirstFrameGlyphs();
    std::jthread(StartupWarmup::firstFrameGlyphs, list).join();
    EXPECT_EQ(platform::SymbolGlyphs::readyMaskCount(), glyphs);
    const QDateTime written = QFileInfo(list).lastModified();
    showFirstFrame();
    EXPECT_EQ(platform::SymbolGlyphs::readyMaskCount(), 0);
    EXPECT_EQ(readAll(list), listed);
    EXPECT_EQ(QFileInfo(list).lastModified(), written) << "the same list is not written again";
}
