#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Set before the application object exists: Qt caches the settings and data folders.
    kavrit::test::TempHome home;
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
