#include "app/store/AppStore.h"

#include "app/browser/BrowserBridge.h"
#include "app/sessions/SessionController.h"
#include "app/base/DataPaths.h"
#include "app/base/LoginEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSettings>
#include <QTimer>

namespace kavrit {

AppStore::AppStore(QObject *parent) : AppStore(Options{}, parent) {}

AppStore::AppStore(const Options &options, QObject *parent) : QObject(parent)
{
    initialise(options);
}

AppStore::~AppStore() = default;

void AppStore::initialise(const Options &options)
{
    // Initial values, three of them from the settings.
    QSettings settings;
    m_shellCollapse = ShellCollapse{false, false, settings.value(QStringLiteral("shell.rail.hidden"), false).toBool(),
                                    settings.value(QStringLiteral("shell.panel.hidden"), false).toBool()};
    const QString tab = settings.value(QStringLiteral("shell.panel.tab")).toString();
    m_panelTab = tab == QLatin1String("files")    ? ShellPanelTab::files
                 : tab == QLatin1String("review") ? ShellPanelTab::review
                                                  : ShellPanelTab::changes;
    m_shellWindowWidth = 1440;

    m_stateURL = options.stateFilePath;
    if (m_stateURL.isEmpty()) {
        const QString dir = DataPaths::dataDir();
        m_stateURL = dir.isEmpty() ? QString() : QDir(dir).filePath(QStringLiteral("state.json"));
    } else {
        QDir().mkpath(QFileInfo(m_stateURL).absolutePath());
    }

    m_otherInstance = options.otherInstance;
    // A second copy is about to hand over to the first and quit.
    if (m_otherInstance)
        return;

    loadState();
    dropMissingWorktrees();
    LoginEnv::prewarm();
    BrowserBridge::shared().store = this;
    BrowserBridge::shared().start();

    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                startBranchTimer();
            else if (state == Qt::ApplicationInactive || state == Qt::ApplicationHidden
                     || state == Qt::ApplicationSuspended)
                stopBranchTimer();
        });
    }
    startBranchTimer();
    wireNotifier();
}

} // namespace kavrit
