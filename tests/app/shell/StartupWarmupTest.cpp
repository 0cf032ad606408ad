#include "app/shell/StartupWarmup.h"

#include "app/base/FirstFrame.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/views/window/MainWindow.h"
#include "app/platform/OwnFolders.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QPixmapCache>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <semaphore>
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

class StartupSweepTest : public test::TempHomeTest {};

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

// The sweep of what earlier runs left goes to the pool and the start goes on: here the pool's
// one thread is held, so a sweep run by the caller would be seen done when the call returns.
TEST_F(StartupSweepTest, TheLeftoversGoOnAPoolThreadWhileTheStartGoesOn)
{
    const QString data = env.path(QStringLiteral("data"));
    const QString cache = env.path(QStringLiteral("cache"));
    ASSERT_TRUE(QDir().mkpath(data) && QDir().mkpath(cache));
    const QString cut = data + QStringLiteral("/revozev-runs.json.a1B2c3");
    QFile file(cut);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    ASSERT_TRUE(QFile::setPermissions(cache, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                 | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                 | QFileDevice::ExeOther));
    const qint64 started = platform::OwnFolders::fileClockNow();

    QThreadPool pool;
    pool.setMaxThreadCount(1);
    std::binary_semaphore running(0), release(0);
    pool.start([&] {
        running.release();
        release.acquire();
    });
    running.acquire();
    StartupWarmup::sweepLeftovers(pool, {cache}, data, started);
    EXPECT_TRUE(QFile::exists(cut));
    EXPECT_TRUE(QFileInfo(cache).permissions() & QFileDevice::ReadOther);
    release.release();
    ASSERT_TRUE(pool.waitForDone(60000));
    EXPECT_FALSE(QFile::exists(cut));
    EXPECT_FALSE(QFileInfo(cache).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
}
