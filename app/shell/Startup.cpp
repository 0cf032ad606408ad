#include "app/shell/Startup.h"

#include "KavritVersion.h"
#include "app/store/diagnostics/SelfTest.h"
#include "app/platform/DescriptorLimit.h"
#include "app/platform/OwnFolders.h"
#include "app/platform/SessionBus.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/platform/UnixSignals.h"
#include "app/platform/UserRuntimeDir.h"
#include "app/shell/AppDelegate.h"
#include "app/base/DataPaths.h"
#include "app/base/FirstFrame.h"
#include "app/base/SettingsFile.h"
#include "app/shell/KavritApp.h"
#include "app/shell/MenuBarExtra.h"
#include "app/shell/StartupWarmup.h"
#include "app/views/window/MainWindow.h"

#include "app/services/chrome/Theme.h"
#include "app/services/chrome/WindowStyle.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QScopeGuard>
#include <QThreadPool>

#include <cstdio>
#include <thread>

namespace kavrit {
namespace {

void configureCommandLine(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Kavrit: a desktop workspace for AI coding agent CLIs."));
    parser.addHelpOption();
    parser.addVersionOption();
    // Qt's own options (-platform, -style, ...) are read by QApplication itself.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
}

} // namespace

WindowStart::WindowStart(QApplication &app)
    : m_glyphs(StartupWarmup::firstFrameGlyphs, platform::SymbolGlyphs::firstFrameList())
{
    // The window always uses the dark theme; Fusion draws Qt's own widgets in its palette.
    QApplication::setStyle(new WindowStyle);
    QApplication::setPalette(ThemePalette::windowPalette());
    m_fonts = std::jthread(StartupWarmup::fontDatabase);
    if (platform::SessionBus::available())
        m_bus = std::jthread(StartupWarmup::sessionBus);
    // The tray icon keeps the program running without a window.
    app.setQuitOnLastWindowClosed(false);
    // Work the window's first frame does not show waits until it is painted.
    FirstFrame::arm();
    StartupWarmup::noteFirstFrameGlyphs();
}

int runKavrit(int argc, char **argv)
{
    // Before anything is written: what a save of this run leaves behind is stamped no earlier.
    const qint64 started = platform::OwnFolders::fileClockNow();
    // Before any thread: the limit is read by every child.
    platform::raiseDescriptorLimit();
    // A private runtime folder made in place of a refused one goes with the run, last.
    const auto runtimeFolder = qScopeGuard([] { platform::UserRuntimeDir::removeFallback(); });
    // A self-test run lives in a throwaway profile, set before anything reads a path.
    if (SelfTest::isRequested() && !SelfTest::enterProfile()) {
        std::fprintf(stderr, "kavrit: cannot make the self-test's temporary profile\n");
        return SelfTest::kAborted;
    }
    QApplication::setOrganizationName(QStringLiteral("Kavrit"));
    QApplication::setApplicationName(QStringLiteral("Kavrit"));
    QApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    QApplication::setDesktopFileName(QString::fromLatin1(kAppId));
    // Before anything reads a setting: the settings file is written by the checked writer.
    SettingsFile::install();

    // --version and --help answer without a display, so they are read before the GUI exists.
    {
        QCoreApplication probe(argc, argv);
        QCommandLineParser parser;
        configureCommandLine(parser);
        parser.parse(QCoreApplication::arguments());
        if (parser.isSet(QStringLiteral("help")))
            parser.showHelp(0);
        if (parser.isSet(QStringLiteral("version")))
            parser.showVersion();
    }

    // Before anything is written: the program's own folders are the user's alone.
    const QStringList ownFolders = DataPaths::ownFolders();

    // Before any thread, as it sets the environment.
    platform::SessionBus::preventAutolaunch();
    std::jthread early(StartupWarmup::beforeApplication);
    QApplication app(argc, argv);
    early.join();
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/kavrit.svg")));
    KavritApp kavrit;
    AppDelegate &delegate = kavrit.appDelegate();
    // Before any warm-up starts: a copy that hands over to the running one has nothing to
    // wait for on its way out.
    if (!delegate.applicationDidFinishLaunching()) {
        // Another copy runs and was asked to come forward, or runs and does not answer, or the
        // data folder is not the user's own.
        const platform::SingleInstance::Role role = delegate.instance().role();
        return role == platform::SingleInstance::Role::blocked || role == platform::SingleInstance::Role::foreign ? 1 : 0;
    }
    // Only the copy that holds the data folder: another one might be in the middle of a save.
    if (delegate.instance().role() == platform::SingleInstance::Role::primary) {
        StartupWarmup::sweepLeftovers(*QThreadPool::globalInstance(), ownFolders, DataPaths::dataDir(), started);
    }
    // Before the application object goes.
    const WindowStart start(app);

    if (DataPaths::dataDir().isEmpty()) {
        std::fprintf(stderr, "kavrit: cannot create the data folder\n");
        return 1;
    }

    // SIGTERM, SIGINT and SIGHUP (a closed terminal or session) quit without asking, through
    // the same drain of the sessions as a confirmed Quit: the confirmation is for the user's
    // own quit command.
    auto *signals_ = platform::UnixSignals::install();
    QObject::connect(signals_, &platform::UnixSignals::terminationRequested, &delegate,
                     [&delegate] { delegate.quitWithoutAsking(); });

    kavrit.store();
    MainWindow &window = kavrit.mainWindow();
    // The tray asks the session bus and the X server whether a tray is there: not for the
    // window's first frame.
    FirstFrame::after(&kavrit, [&kavrit] { kavrit.menuBarExtra(); });

    // Asked before the window shows and sessions are restored: a relaunch from the installed
    // copy then has nothing to stop.
    const bool installing = delegate.finishLaunching();
    // A quit signal that came while a dialog was open before the window: nothing more
    // to start.
    if (delegate.isTerminating())
        return 0;
    if (!installing)
        window.show();

    const int status = app.exec();
    return SelfTest::exitStatus().value_or(status);
}

} // namespace kavrit
