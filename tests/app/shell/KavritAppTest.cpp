#include "app/shell/KavritApp.h"

#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kavrit;

TEST(LegacySupportFolder, MovesOnlyWhenTheOldFolderIsAlone)
{
    test::TempHome env;
    const QString base = env.path(QStringLiteral("share"));
    const QString legacy = base + QStringLiteral("/Quorlen");
    const QString current = base + QStringLiteral("/Kavrit");

    // Neither: nothing is created.
    KavritApp::moveLegacySupportFolder(base);
    EXPECT_FALSE(QFileInfo::exists(current));

    // Only the old one: it becomes the new one, files and all.
    ASSERT_TRUE(test::writeFile(legacy + QStringLiteral("/state.json"), "{\"v\":1}"));
    KavritApp::moveLegacySupportFolder(base);
    EXPECT_FALSE(QFileInfo::exists(legacy));
    EXPECT_EQ(test::readFile(current + QStringLiteral("/state.json")), QByteArray("{\"v\":1}"));

    // Both: both stay as they are.
    ASSERT_TRUE(test::writeFile(legacy + QStringLiteral("/state.json"), "old"));
    KavritApp::moveLegacySupportFolder(base);
    EXPECT_EQ(test::readFile(legacy + QStringLiteral("/state.json")), QByteArray("old"));
    EXPECT_EQ(test::readFile(current + QStringLiteral("/state.json")), QByteArray("{\"v\":1}"));
}
