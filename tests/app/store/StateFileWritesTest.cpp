#include "tests/support/StoreFixture.h"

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
    QObject::connect(&file, &StateFile::saveDue, &file, [&] { EXPECT_TRUE(file.write(latest)); });
    const auto written = record(&file, &StateFile::written);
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
    other.write("other");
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

} // namespace
} // namespace kavrit::test
