#include "app/base/SettingsFile.h"
#include "tests/support/ChildRole.h"
#include "tests/support/FakeAgent.h"
#include "tests/support/GlDriverLeak.h"
#include "app/services/git/GitRunner.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>

// Chromium inside Qt WebEngine frees some objects through a base of another size; that is
// not ours to mend.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

// What tests/lsan.supp names for the libraries the web engine brings along. The discovered
// tests get only the first of the variables ctest is given for them, so the suppressions
// are built in here. Weak: a test folder may bring its own list.
extern "C" __attribute__((weak)) const char *__lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n"
           "leak:libQt6WebEngineCore.so\n"
           "leak:libfontconfig.so\n"
           "leak:libudev.so\n"
           "leak:_dri.so\n"
           "leak:libGLX_mesa.so\n"
           // Qt PDF's loader, its view's kinetic scroller and FFmpeg's demuxers (the media
           // previews) keep a few objects to the end of the process.
           "leak:libQt6Pdf.so\n"
           "leak:QScroller::grabGesture\n"
           "leak:libavutil.so\n"
           "leak:libavformat.so\n"
           "leak:libavcodec.so\n";
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Set before the application object exists: Qt caches the settings and data folders.
    kavrit::test::TempHome home;
    // Chat sessions start their agent CLI: a test that chose none gets fakes that wait quietly,
    // never a real CLI that would reach the network.
    qputenv("PATH", (kavrit::test::FakeAgent::binDir() + QStringLiteral("/chat:") + qEnvironmentVariable("PATH")).toLocal8Bit());

    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Offscreen tests keep off the X server, which Qt WebEngine's start-up would reach for
    // a GL context whenever DISPLAY is set.
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == u"offscreen")
        qunsetenv("DISPLAY");
    QApplication::setOrganizationName(QStringLiteral("Kavrit"));
    QApplication::setApplicationName(QStringLiteral("Kavrit"));
    // The settings file goes through the program's own format, as in the program.
    kavrit::SettingsFile::install();
    QApplication app(argc, argv);
    if (const auto role = kavrit::test::runChildRole(argc, argv))
        return *role;
    const int result = RUN_ALL_TESTS();
    kavrit::test::keepGlDriverNamedForLeakCheck();
    // As the program does: a git run a test left going ends before the statics do.
    kavrit::Git::drainPool(30000);
    return result;
}
