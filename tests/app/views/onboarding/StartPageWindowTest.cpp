#include "app/views/onboarding/CloneRepositorySheet.h"
#include "app/views/onboarding/WelcomeHome.h"
#include "app/views/window/rail/SidebarRail.h"

#include "app/base/FeatureUsage.h"
#include "app/base/L10n.h"
#include "app/store/AppStore.h"
#include "app/views/window/MainWindow.h"
#include "tests/support/GitRepo.h"
#include "tests/support/Screenshots.h"
#include "tests/support/StoreFixture.h"
#include "tests/support/Wait.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

class StartPageWindow : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        QSettings().setValue(QStringLiteral("welcomeTourSeen"), 31);
        L10n::shared().setPreference(QStringLiteral("en"));
    }
};

// The window a new user meets: the start page in the empty centre; a clone through its sheet
// becomes the selected project, and the page gives way to the workspace until the user
// leaves the project again.
TEST_F(StartPageWindow, ACloneFromTheStartPageOpensTheProject)
{
    GitRepo source;
    source.commitFile(QStringLiteral("README.md"), "hello\n");
    auto store = makeStore(false, ownServices.forStore());
    ASSERT_TRUE(store->projects().isEmpty());
    MainWindow window(store.get());
    window.resize(1280, 800);
    window.show();
    auto *home = window.emptyState()->findChild<WelcomeHome *>();
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(waitUntil([&] { return home->isVisible(); }));
    EXPECT_TRUE(window.grab().save(screenshotPath(QStringLiteral("onboarding-window-start-page.png"))));

    // "Check my tools" opens the settings page, and a second click closes it.
    QTest::mouseClick(home->actions()[2], Qt::LeftButton);
    EXPECT_TRUE(store->showSettings());
    store->setShowSettings(false);

    QTest::mouseClick(home->actions()[1], Qt::LeftButton);
    CloneRepositorySheet *sheet = home->cloneSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
    sheet->setParentFolder(env.path(QStringLiteral("code")));
    QDir().mkpath(env.path(QStringLiteral("code")));
    QTest::keyClicks(sheet->addressField(), source.path());
    QApplication::processEvents();
    EXPECT_TRUE(window.grab().save(screenshotPath(QStringLiteral("onboarding-window-clone-sheet.png"))));
    EXPECT_TRUE(sheet->grab().save(screenshotPath(QStringLiteral("onboarding-window-clone-sheet-alone.png"))));
    sheet->cloneButton()->click();

    ASSERT_TRUE(waitUntil([&] { return store->projects().size() == 1; }));
    const QString target = env.path(QStringLiteral("code/")) + QFileInfo(source.path()).fileName();
    EXPECT_EQ(store->projects().first().path, target);
    EXPECT_EQ(store->selectedProjectID(), store->projects().first().id);
    EXPECT_EQ(featureUseCount(QStringLiteral("project_clone")), 1);
    EXPECT_EQ(featureUseCount(QStringLiteral("project_add")), 1);
    ASSERT_TRUE(waitUntil([&] { return window.centre()->currentWidget() == window.workspace(); }));

    // The name at the top of the rail leads back to the page, which now lists the project;
    // its row opens it again.
    QTest::mouseClick(window.rail()->homeButton(), Qt::LeftButton);
    EXPECT_FALSE(store->selectedProject());
    ASSERT_EQ(window.centre()->currentWidget(), window.emptyState());
    ASSERT_TRUE(waitUntil([&] { return home->projectRows().size() == 1 && home->projectRows().first()->isVisible(); }));
    EXPECT_TRUE(window.grab().save(screenshotPath(QStringLiteral("onboarding-window-start-page-again.png"))));
    QTest::mouseClick(home->projectRows().first(), Qt::LeftButton);
    EXPECT_EQ(store->selectedProjectID(), store->projects().first().id);
    EXPECT_EQ(window.centre()->currentWidget(), window.workspace());

    // Closing the last tab, which stays, leads there too.
    const auto tabs = store->tabSurfaces(store->projects().first().id).size();
    store->closeCurrent();
    EXPECT_EQ(window.centre()->currentWidget(), window.emptyState());
    EXPECT_EQ(store->tabSurfaces(store->projects().first().id).size(), tabs);
}

} // namespace
} // namespace kavrit::test
