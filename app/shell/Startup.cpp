#include "app/shell/Startup.h"

#include "KavritVersion.h"
#include "app/platform/UnixSignals.h"
#include "app/shell/DataPaths.h"
#include "app/workspace/MainWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include <cstdio>
#include <memory>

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

std::unique_ptr<QSystemTrayIcon> makeTrayIcon(QApplication &app)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return nullptr;
    auto tray = std::make_unique<QSystemTrayIcon>(app.windowIcon());
    tray->setToolTip(QStringLiteral("Kavrit"));
    auto *menu = new QMenu();
    QObject::connect(&app, &QObject::destroyed, menu, [menu] { delete menu; });
    menu->addAction(QStringLiteral("Quit"), &app, &QApplication::quit);
    tray->setContextMenu(menu);
    tray->show();
    return tray;
}

} // namespace

int runKavrit(int argc, char **argv)
{
    QApplication::setOrganizationName(QStringLiteral("Kavrit"));
    QApplication::setApplicationName(QStringLiteral("Kavrit"));
    QApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    QApplication::setDesktopFileName(QString::fromLatin1(kAppId));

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

    QApplication app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/kavrit.svg")));

    if (DataPaths::dataDir().isEmpty()) {
        std::fprintf(stderr, "kavrit: cannot create the data folder\n");
        return 1;
    }

    auto *signals_ = platform::UnixSignals::install();
    QObject::connect(signals_, &platform::UnixSignals::terminationRequested, &app,
                     [] { QApplication::quit(); });

    MainWindow window;
    window.show();
    auto tray = makeTrayIcon(app);

    return app.exec();
}

} // namespace kavrit
