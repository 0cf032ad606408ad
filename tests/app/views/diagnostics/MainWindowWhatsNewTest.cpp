/*
 * Runs a real main window and updater through one upgrade. The settings hold an older version than
 * the running application, so starting the updater brings up the notes sheet. Closing the sheet
 * stores the running version and clears the updater's pending notes. The settings are shared by
 * everything here, so they are emptied before and after.
 */
#include "app/store/diagnostics/UpdaterService.h"
#include "app/views/diagnostics/WhatsNewSheet.h"
#include "app/views/window/MainWindow.h"
#include "tests/support/FakeEndpoint.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QSettings>

#include <gtest/gtest.h>

using namespace kavrit;
using kavrit::test::waitUntil;

TEST(MainWindowWhatsNew, AfterAnUpgradeTheWindowShowsTheNotesOnceAndClosingMarksThemSeen)
{
    QSettings().clear();
    QCoreApplication::setApplicationVersion(QStringLiteral("1.4.2"));
    QSettings().setValue(QStringLiteral("lastSeenVersion"), QStringLiteral("1.3.0"));
    test::FakeEndpoint site;
    site.answer(200, "{}");
    QNetworkAccessManager network;
    UpdaterService updater(network, site.url().resolved(QUrl(QStringLiteral("/updates/feed.json"))));
    updater.setAutomaticChecks(false);
    MainWindow window(nullptr, &updater);
    window.show();
    updater.start();

    ASSERT_TRUE(waitUntil([&] { return window.whatsNewSheet() != nullptr; }));
    auto *sheet = qobject_cast<WhatsNewSheet *>(window.whatsNewSheet());
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    // Showing the notes does not mark them seen: 1.3.0 stays stored until the sheet closes.
    EXPECT_EQ(QSettings().value(QStringLiteral("lastSeenVersion")).toString(), QStringLiteral("1.3.0"));

    sheet->reject(); // Escape, or the window's close: seen all the same
    EXPECT_EQ(QSettings().value(QStringLiteral("lastSeenVersion")).toString(), QStringLiteral("1.4.2"));
    EXPECT_FALSE(updater.whatsNew());
    // The window lets go of the sheet a little after it closes, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return window.whatsNewSheet() == nullptr; }));
    QSettings().clear();
}
