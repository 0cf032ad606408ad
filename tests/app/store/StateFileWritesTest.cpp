#include "tests/support/FileSizeLimit.h"
#include "tests/support/StoreFixture.h"

#include "app/base/NoticeBoard.h"
#include "app/store/StateFile.h"

#include <QFile>

namespace kavrit::test {
namespace {

using StateFileWritesTest = StoreTest;

// Every edit used to write the whole file at once.
TEST_F(StateFileWritesTest, EditsInARowAreWrittenOnceAndTheLastOneLands)
{
    StateFile file(statePath(), false);
    QByteArray latest;
    QObject::connect(&file, &StateFile::saveDue, &file, [&] { EXPECT_TRUE(file.write(latest, {})); });
    const auto written = record(&file, &StateFile::saved);
    for (int i = 0; i < 50; ++i) {
        latest = QByteArray::number(i);
        file.requestSave();
    }
    EXPECT_FALSE(QFile::exists(statePath()));
    ASSERT_TRUE(waitUntil([&] { return !written->empty(); }));
    EXPECT_EQ(written->size(), 1u);
    EXPECT_EQ(readFile(statePath()), QByteArray("49"));
    EXPECT_FALSE(file.isSavePending());

    // A copy that does not own the file never writes it.
    StateFile other(statePath(), true);
    other.requestSave();
    EXPECT_FALSE(other.isSavePending());
    EXPECT_FALSE(other.write("other", {}));
    EXPECT_EQ(readFile(statePath()), QByteArray("49"));
}

TEST_F(StateFileWritesTest, TheStoreWritesItsLastEditWithoutBeingAskedAndOnceMoreAtTheEnd)
{
    auto store = makeStore();
    store->addProject(projectFolder("one"));
    EXPECT_TRUE(waitUntil([&] { return readFile(statePath()).contains("one"); }));
    store->addProject(projectFolder("two"));
    store->prepareForTermination();
    EXPECT_TRUE(readFile(statePath()).contains("two"));

    auto again = makeStore();
    again->addProject(projectFolder("three"));
    again.reset();
    EXPECT_TRUE(readFile(statePath()).contains("three"));
}

TEST_F(StateFileWritesTest, WhatASaveCutShortLeftIsRemovedAtTheNextStart)
{
    const QString leftover = statePath() + QStringLiteral(".Ab12Cd");
    const QString kept = statePath() + QStringLiteral(".corrupt-20260101-000000");
    const QString other = statePath() + QStringLiteral(".notes");
    for (const QString &path : {leftover, kept, other})
        ASSERT_TRUE(writeFile(path, "x"));
    auto store = makeStore();
    EXPECT_FALSE(QFile::exists(leftover));
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_TRUE(QFile::exists(other));
}

// On a full disk a save used to rename a cut-short file over the good one and say nothing.
// The good file stays, the notice says why, the edit stays in memory and lands once there
// is room again, on the board's slow retry.
TEST_F(StateFileWritesTest, AFullDiskKeepsTheLastGoodFileAndTheEditLandsLater)
{
    NoticeBoard board;
    AppStore::Services services = ownServices.forStore();
    services.notices = &board;
    auto store = makeStore(false, services);
    store->addProject(projectFolder(QStringLiteral("one")));
    store->flushState();
    const QByteArray good = readFile(statePath());
    ASSERT_TRUE(good.contains("one"));

    const QString name(120, u'n');
    {
        FileSizeLimit limit(rlim_t(good.size() + 16));
        store->addProject(projectFolder(name));
        ASSERT_TRUE(waitUntil([&] { return board.unsavedFiles().contains(statePath()); }));
        EXPECT_EQ(readFile(statePath()), good);
        store->flushState();   // as a quit would
        EXPECT_EQ(readFile(statePath()), good);
    }
    ASSERT_TRUE(board.unsavedNotice());
    EXPECT_EQ(board.unsavedNotice()->file, statePath());
    EXPECT_TRUE(board.isRetrying());

    board.retryUnsaved();
    EXPECT_TRUE(readFile(statePath()).contains(name.toUtf8()));
    EXPECT_TRUE(board.unsavedFiles().isEmpty());
    EXPECT_TRUE(board.notices().isEmpty());
}

} // namespace
} // namespace kavrit::test
