/*
 * Drives showUpdateCheck with hand-made outcomes and a recording callback in place of a browser,
 * then reads the returned message box. The last flag of each result marks a check the user asked
 * for, and it decides whether an outcome with nothing newer gets a box or null.
 */
#include "app/base/L10n.h"
#include "app/shell/UpdateDialog.h"

#include <QAbstractButton>
#include <QMessageBox>

#include <gtest/gtest.h>

using namespace kavrit;

TEST(UpdateDialogTest, ANewerVersionOpensItsDownloadPageAndOnlyAskedChecksReportTheRest)
{
    using O = UpdateCheck::Outcome;
    const ReleaseInfo release{"2.0.0", QUrl("https://kavrit.app/download/2.0.0")};
    QList<QUrl> opened;
    const auto open = [&](const QUrl &url) { opened << url; };

    QMessageBox *box = showUpdateCheck(nullptr, {O::newer, release, false}, open);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), L10n::format(L("updates.available.title"), {QStringLiteral("2.0.0")}));
    QAbstractButton *download = nullptr;
    // The button is found by its translated label, so the test holds in whichever language the
    // strings load.
    for (QAbstractButton *b : box->buttons())
        if (b->text() == L("updates.openDownload"))
            download = b;
    ASSERT_TRUE(download);
    // click() emits its signal before returning, so the recorded list can be compared without
    // waiting.
    download->click();
    EXPECT_EQ(opened, QList<QUrl>{release.downloadPage});

    // Automatic checks that find nothing new stay quiet; asked ones say what they found.
    EXPECT_FALSE(showUpdateCheck(nullptr, {O::current, release, false}, open));
    EXPECT_FALSE(showUpdateCheck(nullptr, {O::failed, {}, false}, open));
    std::unique_ptr<QMessageBox> current(showUpdateCheck(nullptr, {O::current, release, true}, open));
    ASSERT_TRUE(current);
    EXPECT_EQ(current->text(), L("updates.current.title"));
    std::unique_ptr<QMessageBox> failed(showUpdateCheck(nullptr, {O::failed, {}, true}, open));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text(), L("updates.failed.title"));
    // Still the one address from the click above: reporting the other outcomes opens no page.
    EXPECT_EQ(opened.size(), 1);
}
