#include "tests/support/TestEnvironment.h"

#include <QApplication>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Set before the application object exists: Qt caches the settings and data folders.
    kavrit::test::TempHome home;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication::setOrganizationName(QStringLiteral("Kavrit"));
    QApplication::setApplicationName(QStringLiteral("Kavrit"));
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
