/*
 * Checks that a small window is fitted to the primary screen's available area, that the fit is
 * repeated by delayed retries, and that the configurator remembers the main window without keeping
 * it alive. The first fit is done when the call returns, while retries come later, so those tests
 * wait with a time limit. A last test checks that ProjectChanges has one shared instance.
 */
#include "app/services/chrome/ProjectChanges.h"
#include "app/services/chrome/WindowConfigurator.h"
#include "tests/support/Wait.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

using namespace kavrit;
using kavrit::test::waitUntil;

namespace {

QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }


} // namespace

TEST(FitWindow, SmallWindowFillsTheAvailableAreaLargeOneStays)
{
    const QRect area = available();
    QWidget small;
    small.resize(area.width() / 2, area.height() * 95 / 100);  // narrow enough on its own
    small.show();
    fitWindowToVisibleFrame(&small, 0);
    EXPECT_EQ(small.frameGeometry().size(), area.size());

    QWidget large;
    // At 95 % in both directions the window counts as large enough and keeps its size.
    const QSize big(area.width() * 95 / 100, area.height() * 95 / 100);
    large.resize(big);
    large.show();
    fitWindowToVisibleFrame(&large, 0);
    EXPECT_EQ(large.size(), big);
}

TEST(FitWindow, RetriesRefitAWindowThatShrinksBackAndStopWhenItGoes)
{
    const QRect area = available();
    auto window = std::make_unique<QWidget>();
    window->resize(200, 150);
    window->show();
    fitWindowToVisibleFrame(window.get(), 6);
    ASSERT_EQ(window->frameGeometry().size(), area.size());

    // Shrinks back before the first retry: the retry fits it again.
    window->resize(200, 150);
    EXPECT_TRUE(waitUntil([&] { return window->frameGeometry().size() == area.size(); }, 1000));

    // A pending retry on a window that is gone does nothing.
    window->resize(200, 150);
    fitWindowToVisibleFrame(window.get(), 3);
    window->resize(200, 150);
    window.reset();
    // The condition never holds, so this is a plain wait of 400 ms in which the pending retries
    // come due; one that touched the deleted window would fail here.
    waitUntil([] { return false; }, 400);
}

TEST(FitWindow, RetriesGoOnAfterOneThatFoundTheWindowLargeEnough)
{
    const QRect area = available();
    QWidget window;
    window.resize(200, 150);
    window.show();
    fitWindowToVisibleFrame(&window, 6);
    ASSERT_EQ(window.frameGeometry().size(), area.size());

    // The first retry finds nothing to do; a shrink after it is still caught by a later one.
    waitUntil([] { return false; }, 250);
    window.resize(200, 150);
    // Only a retry can enlarge the window again, as nothing calls the fit a second time.
    EXPECT_TRUE(waitUntil([&] { return window.frameGeometry().size() == area.size(); }, 800));
}

TEST(WindowConfigurator, RemembersTheMainWindowWeakly)
{
    // Holds because the tests above call fitWindowToVisibleFrame directly and never configure a
    // window.
    EXPECT_TRUE(WindowConfigurator::mainWindow().isNull());
    auto window = std::make_unique<QWidget>();
    window->resize(300, 200);
    window->show();
    WindowConfigurator::configure(window.get());
    EXPECT_EQ(WindowConfigurator::mainWindow().data(), window.get());
    // configure also fits the window, from 300 x 200 to the whole available area.
    EXPECT_EQ(window->frameGeometry().size(), available().size());
    window.reset();
    EXPECT_TRUE(WindowConfigurator::mainWindow().isNull());
}

TEST(ProjectChanges, IsOneSharedInstance)
{
    EXPECT_EQ(&ProjectChanges::shared(), &ProjectChanges::shared());
}
