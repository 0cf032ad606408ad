/*
 * Drives the start page and its clone sheet through their widgets, with a fake context that
 * records what they ask for instead of a store. The clone tests run against a local repository and
 * temporary folders, so git really runs but needs no network. Cloning is asynchronous: the tests
 * check the sheet's working state right after starting it, then wait for the sheet to close or
 * report a failure. The start page tests click cards and rows and read the fake's counters and
 * lists.
 */
#include "app/views/onboarding/CloneRepositorySheet.h"
#include "app/views/onboarding/WelcomeHome.h"

#include "app/base/FeatureUsage.h"
#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/store/integration/WelcomeContext.h"
#include "tests/support/GitRepo.h"
#include "tests/support/Screenshots.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

// Keeps a record of each request so tests can assert on it. As the page expects, adding a known
// path returns the existing project, so its id stays the same.
class FakeWelcome : public WelcomeContext {
public:
    QList<Project> list;
    QList<QString> added;
    QList<QUuid> selected;
    int settingsToggles = 0;
    int tours = 0;

    QList<Project> projects() const override { return list; }
    Project addProject(const QString &path) override
    {
        // Recorded before the lookup, so a path added twice appears twice here but only once in
        // the project list.
        added << path;
        for (const Project &p : std::as_const(list))
            if (p.path == path)
                return p;
        Project p{QUuid::createUuid(), path.section(u'/', -1), path, list.size(), std::nullopt};
        list << p;
        // Sent only when the list has grown; a known path returns earlier without a signal.
        emit projectsChanged();
        return p;
    }
    void selectProject(const Project &project) override { selected << project.id; }
    void toggleSettings() override { ++settingsToggles; }
    void showTour() override { ++tours; }
};

void shoot(QWidget &widget, const QString &name)
{
    // Lets pending layout and paint events run first, so the picture shows the widget's current
    // state.
    QApplication::processEvents();
    EXPECT_TRUE(widget.grab().save(screenshotPath(name)));
}

class Onboarding : public ::testing::Test {
protected:
    // The language is process-wide state that one of the tests changes, so each test starts by
    // setting it to English for the texts it compares.
    void SetUp() override { L10n::shared().setPreference(QStringLiteral("en")); }
    FakeWelcome context;
};

Project project(const QString &path, qint64 colour = 0)
{
    return {QUuid::createUuid(), path.section(u'/', -1), path, colour, std::nullopt};
}

} // namespace

// Covers a successful clone from empty form to selected project: choosing a parent, typing the
// address, starting with Return and waiting for the sheet to accept.
TEST_F(Onboarding, CloneSheetClonesALocalRepositoryAsAProject)
{
    GitRepo source;
    source.commitFile(QStringLiteral("README.md"), "hello\n");
    // Created inside the home folder so that the target label can be checked in its short form
    // starting with "~/".
    QTemporaryDir parent(QDir::homePath() + QStringLiteral("/code-XXXXXX"));
    CloneRepositorySheet sheet(context);
    // Stands in for the folder dialog, which would block the test. With no parent chosen yet, it
    // is opened at the home folder.
    sheet.setFolderChooser([&](QWidget *, const QString &start) -> std::optional<QString> {
        EXPECT_EQ(start, QDir::homePath());
        return parent.path();
    });
    sheet.show();
    EXPECT_FALSE(sheet.canClone());
    EXPECT_FALSE(sheet.cloneButton()->isEnabled());
    // Without an address there is no repository name to append, so the label shows the parent
    // folder alone.
    EXPECT_EQ(sheet.targetLabel(), QStringLiteral("~"));
    shoot(sheet, QStringLiteral("onboarding-clone-empty.png"));

    sheet.chooseFolder();
    const QString name = QFileInfo(source.path()).fileName();
    // A trailing space or line feed does not reach git.
    QTest::keyClicks(sheet.addressField(), source.path() + QStringLiteral(" "));
    EXPECT_TRUE(sheet.canClone());
    EXPECT_EQ(sheet.targetLabel(), QStringLiteral("~/") + QFileInfo(parent.path()).fileName() + u'/' + name);
    shoot(sheet, QStringLiteral("onboarding-clone-ready.png"));

    // The counter may already hold uses from elsewhere, so only the increase by one is checked.
    const qint64 before = featureUseCount(QStringLiteral("project_clone"));
    QTest::keyClick(sheet.addressField(), Qt::Key_Return);
    // No event loop has turned since the key press, so these checks require the sheet to lock its
    // controls as part of starting the clone, not at some later point.
    EXPECT_TRUE(sheet.isWorking());
    EXPECT_FALSE(sheet.cloneButton()->isEnabled());
    EXPECT_FALSE(sheet.addressField()->isEnabled());
    EXPECT_FALSE(sheet.cancelButton()->isEnabled());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet.isVisible()) << "a running clone is waited for";
    ASSERT_TRUE(waitUntil([&] { return !sheet.isVisible(); }));
    const QString target = parent.path() + u'/' + name;
    EXPECT_EQ(context.added, QList<QString>{target});
    ASSERT_EQ(context.selected.size(), 1);
    EXPECT_EQ(context.selected.first(), context.list.first().id);
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("/README.md")));
    EXPECT_EQ(featureUseCount(QStringLiteral("project_clone")), before + 1);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST_F(Onboarding, CloneSheetShowsWhyAndStaysOpen)
{
    GitRepo source;
    QTemporaryDir parent(QDir::homePath() + QStringLiteral("/code-XXXXXX"));
    const QString name = QFileInfo(source.path()).fileName();
    // Occupies the folder the first case would clone into, which produces the "already exists"
    // failure.
    QDir(parent.path()).mkdir(name);
    CloneRepositorySheet sheet(context);
    sheet.setParentFolder(parent.path());
    sheet.show();
    struct Case {
        QString address;
        QString failureContains;
    } cases[] = {
        {source.path(), name + QStringLiteral(" already exists in that folder.")},
        {parent.path() + QStringLiteral("/missing-repo"), QStringLiteral("missing-repo")},
        // An address that reads as an option stays an address: git fails, nothing runs.
        {QStringLiteral("--upload-pack=touch pwned"), QStringLiteral("upload-pack")},
    };
    for (const Case &c : cases) {
        sheet.setRemote(c.address);
        sheet.clone();
        // Even the folder that already exists is reported through the event loop, not from within
        // clone(). That leaves a moment in which the previous case's failure must be gone and the
        // new one has not arrived.
        EXPECT_FALSE(sheet.failure().has_value()) << "a new attempt clears the failure";
        ASSERT_TRUE(waitUntil([&] { return !sheet.isWorking(); }));
        ASSERT_TRUE(sheet.failure().has_value()) << c.address.toStdString();
        EXPECT_TRUE(sheet.failure()->contains(c.failureContains)) << sheet.failure()->toStdString();
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_TRUE(sheet.findChild<QLabel *>(QStringLiteral("cloneFailure"))->isVisible());
        if (c.address == source.path())
            shoot(sheet, QStringLiteral("onboarding-clone-failed.png"));
    }
    // Had the option in the third address been obeyed, its command would have created this file.
    // Both the parent folder and the home folder are checked for it.
    EXPECT_FALSE(QFile::exists(parent.path() + QStringLiteral("/pwned")));
    EXPECT_FALSE(QFile::exists(QDir::homePath() + QStringLiteral("/pwned")));
    EXPECT_TRUE(context.added.isEmpty());

    // A blank address names no folder: Clone stays off and Return does nothing.
    sheet.setRemote(QStringLiteral("   "));
    EXPECT_FALSE(sheet.canClone());
    QTest::keyClick(sheet.addressField(), Qt::Key_Return);
    EXPECT_FALSE(sheet.isWorking());

    // The name is the last part of the address without ".git", so "team/app.git" gives "app". A
    // parent outside the home folder is shown in full.
    sheet.setParentFolder(QStringLiteral("/srv/repos"));
    sheet.setRemote(QStringLiteral("git@example.com:team/app.git"));
    EXPECT_EQ(sheet.targetLabel(), QStringLiteral("/srv/repos/app"));
}

TEST_F(Onboarding, StartPageActions)
{
    WelcomeHome home(context);
    home.resize(1000, 640);
    QPalette palette = home.palette();
    palette.setColor(QPalette::Window, ThemePalette::ground());
    home.setPalette(palette);
    home.setAutoFillBackground(true);
    home.show();
    // The tests below reach the cards by index: 0 opens a folder, 1 opens the clone sheet, 2
    // toggles the settings and 3 shows the tour. Reordering the cards means changing these
    // indexes.
    ASSERT_EQ(home.actions().size(), 4);
    EXPECT_TRUE(home.actions()[0]->isProminent());
    EXPECT_FALSE(home.actions()[1]->isProminent());
    for (WelcomeAction *card : home.actions())
        EXPECT_EQ(card->height(), WelcomeAction::cardHeight);
    EXPECT_EQ(home.actions()[0]->fill(), ThemePalette::accent());
    EXPECT_EQ(home.actions()[1]->fill(), ThemePalette::controlFill());
    EXPECT_TRUE(home.projectRows().isEmpty());
    shoot(home, QStringLiteral("onboarding-start-page.png"));
    // A language change retitles the same cards in place.
    L10n::shared().setPreference(QStringLiteral("de"));
    EXPECT_EQ(home.actions()[0]->title(), L("welcome.open.title"));
    // Comparing with L() alone would also pass if the German text were missing and the English one
    // came back, so the title must differ from the English one too.
    EXPECT_NE(home.actions()[0]->title(), QStringLiteral("Open a project"));
    shoot(home, QStringLiteral("onboarding-start-page-de.png"));
    L10n::shared().setPreference(QStringLiteral("en"));

    // A cancelled panel changes nothing; a chosen folder becomes the selected project.
    std::optional<QString> answer;
    // The lambda captures answer by reference, so assigning to it later changes what the next
    // click receives. It starts empty, which stands for a cancelled panel.
    home.setFolderChooser([&](QWidget *) { return answer; });
    QTest::mouseClick(home.actions()[0], Qt::LeftButton);
    EXPECT_TRUE(context.added.isEmpty());
    answer = QDir::homePath() + QStringLiteral("/code/app");
    QTest::mouseClick(home.actions()[0], Qt::LeftButton);
    EXPECT_EQ(context.added, QList<QString>{*answer});
    ASSERT_EQ(context.selected.size(), 1);
    QTest::mouseClick(home.actions()[0], Qt::LeftButton);
    EXPECT_EQ(context.list.size(), 1) << "the same folder is the same project";

    QTest::mouseClick(home.actions()[2], Qt::LeftButton);
    EXPECT_EQ(context.settingsToggles, 1);
    QTest::mouseClick(home.actions()[3], Qt::LeftButton);
    EXPECT_EQ(context.tours, 1);

    QTest::mouseClick(home.actions()[1], Qt::LeftButton);
    ASSERT_NE(home.cloneSheet(), nullptr);
    EXPECT_TRUE(home.cloneSheet()->isVisible());
    EXPECT_EQ(home.cloneSheet()->targetLabel(), QStringLiteral("~"));
    home.cloneSheet()->cancelButton()->click();
    EXPECT_FALSE(home.cloneSheet()->isVisible());
    // Deferred deletes are not handled by a plain processEvents() call, so they are delivered here
    // explicitly. Only then can the page's pointer to the closed sheet become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(home.cloneSheet(), nullptr) << "a new sheet each time";
}

TEST_F(Onboarding, StartPageListsProjectsUnderTheirFolders)
{
    const QString h = QDir::homePath();
    // The third path has no slash after the home folder on purpose: it names a sibling whose name
    // merely begins with the home folder's. With a home of /home/me it is /home/meops/x, so its
    // label must be /home/meops and not a "~" form.
    context.list = {project(h + QStringLiteral("/app"), 0), project(h + QStringLiteral("/code/app"), 7),
                    project(h + QStringLiteral("ops/x"), 2),
                    project(QStringLiteral("/very/long/path/to/some/deeply/nested/folder/of/projects/that/goes/on/kavrit"), 3)};
    WelcomeHome home(context);
    home.resize(1000, 640);
    QPalette palette = home.palette();
    palette.setColor(QPalette::Window, ThemePalette::ground());
    home.setPalette(palette);
    home.setAutoFillBackground(true);
    home.show();
    ASSERT_EQ(home.projectRows().size(), 4);
    QStringList labels;
    for (WelcomeProjectRow *row : home.projectRows())
        labels << row->parentLabel();
    // The label holds the long path whole; any shortening to fit the row must not change this
    // text.
    EXPECT_EQ(labels, (QStringList{QStringLiteral("~"), QStringLiteral("~/code"), QFileInfo(h + QStringLiteral("ops/x")).path(),
                                   QStringLiteral("/very/long/path/to/some/deeply/nested/folder/of/projects/that/goes/on")}));
    // Rows follow the order of the context's list, so the second row must select the second
    // project's id.
    QTest::mouseClick(home.projectRows()[1], Qt::LeftButton);
    EXPECT_EQ(context.selected, QList<QUuid>{context.list[1].id});
    shoot(home, QStringLiteral("onboarding-start-page-projects.png"));
}
