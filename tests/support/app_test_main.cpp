#include "tests/support/TestEnvironment.h"

#include <QApplication>

// The GL driver Qt WebEngine loads leaks a block at exit, and Chromium inside it frees some
// objects through a base of another size; neither is ours. Test discovery runs without the
// ASAN_OPTIONS of the test runs, so leak checking is turned off here as it is there.
extern "C" const char *__lsan_default_options()
{
    return "detect_leaks=0";
}
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0:new_delete_type_mismatch=0";
}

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
