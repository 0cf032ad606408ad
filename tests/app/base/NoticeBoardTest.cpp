#include "app/base/NoticeBoard.h"

#include <QObject>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

namespace kavrit {
namespace {

using platform::WriteOutcome;

const QString state = QStringLiteral("/data/state.json");
const QString runs = QStringLiteral("/data/revozev-runs.json");
const QString cache = QStringLiteral("/data/cost-index-v2.json");

TEST(NoticeBoard, TheCauseOfAFailedSaveInTheUsersWords)
{
    const struct {
        int error;
        const char *key;
    } cases[] = {{ENOSPC, "notice.cannotSave.full"},     {EDQUOT, "notice.cannotSave.quota"},
                 {EROFS, "notice.cannotSave.readOnly"},  {EACCES, "notice.cannotSave.denied"},
                 {EPERM, "notice.cannotSave.denied"},    {EIO, "notice.cannotSave"}};
    for (const auto &c : cases) {
        const Notice notice = Notices::unsaved({state, runs}, WriteOutcome::failed(c.error));
        EXPECT_EQ(notice.textKey, QLatin1String(c.key)) << c.error;
        EXPECT_EQ(notice.file, state);
        EXPECT_TRUE(notice.text().contains(QStringLiteral("state.json, revozev-runs.json"))) << notice.text().toStdString();
        EXPECT_FALSE(notice.text().contains(u'%')) << notice.text().toStdString();
    }
    // Causes without words of their own keep the system's.
    EXPECT_TRUE(Notices::unsaved({state}, WriteOutcome::failed(EIO)).text().contains(WriteOutcome::failed(EIO).reason));
}

// Files that cannot be saved share one notice, shown once however often the retries fail,
// retried on the slow timer while their owner lives, and gone when every file is saved.
TEST(NoticeBoard, FilesThatCannotBeSavedShareOneNoticeUntilTheyAreSaved)
{
    NoticeBoard board;
    const auto owner = std::make_unique<QObject>();
    auto runsOwner = std::make_unique<QObject>();
    int stateRetries = 0;
    int runsRetries = 0;
    const WriteOutcome full = WriteOutcome::failed(ENOSPC);

    board.reportSave(state, full, owner.get(), [&] { ++stateRetries; });
    board.reportSave(runs, full, runsOwner.get(), [&] { ++runsRetries; });
    ASSERT_EQ(board.notices().size(), 1);
    EXPECT_EQ(board.notices().front().id, Notices::unsavedID());
    EXPECT_EQ(board.notices().front().args, QVariantList{QStringLiteral("state.json, revozev-runs.json")});
    EXPECT_TRUE(board.isRetrying());

    // Dismissed, it stays away while the same files keep failing the same way.
    board.dismiss(Notices::unsavedID());
    board.reportSave(runs, full, runsOwner.get(), [&] { ++runsRetries; });
    EXPECT_TRUE(board.notices().isEmpty());
    // A new failure is news again.
    board.reportSave(cache, WriteOutcome::failed(EDQUOT));
    ASSERT_EQ(board.notices().size(), 1);
    EXPECT_EQ(board.notices().front().textKey, QStringLiteral("notice.cannotSave.quota"));
    EXPECT_EQ(board.unsavedFiles(), (QStringList{state, runs, cache}));

    board.retryUnsaved();
    EXPECT_EQ(stateRetries, 1);
    EXPECT_EQ(runsRetries, 1);
    runsOwner.reset();
    board.retryUnsaved();
    EXPECT_EQ(stateRetries, 2);
    EXPECT_EQ(runsRetries, 1) << "no retry once its owner is gone";

    // Writing works again: the saved file goes, and the cache no retry rewrites goes with it.
    board.reportSave(state, {});
    EXPECT_EQ(board.unsavedFiles(), QStringList{runs});
    board.reportSave(runs, {});
    EXPECT_TRUE(board.notices().isEmpty());
    EXPECT_FALSE(board.isRetrying());
    EXPECT_FALSE(board.unsavedNotice());

    // A later failure is shown again.
    board.reportSave(state, full, owner.get(), [] {});
    EXPECT_EQ(board.notices().size(), 1);
}

} // namespace
} // namespace kavrit
