#include "app/store/AppStore.h"

#include "app/services/mcp/ClaudeFolderTrust.h"

#include "app/services/browser/BrowserBridge.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/PlanBook.h"
#include "app/store/QuitDrain.h"
#include "app/store/RemoteFeeds.h"
#include "app/store/SessionRestore.h"
#include "app/store/StateFile.h"
#include "app/base/DataPaths.h"
#include "app/base/NoticeBoard.h"
#include "app/base/StoredBool.h"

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

AppStore::~AppStore()
{
    // The last edits reach the disk while the sessions they name are still here.
    flushState();
}

const QString &AppStore::stateFilePath() const { return m_stateFile->path(); }
const QString &AppStore::stateFileIssue() const { return m_stateFile->issue(); }

void AppStore::initialise(const Options &options)
{
    // Initial values, three of them from the settings.
    QSettings settings;
    m_shellCollapse = ShellCollapse{false, false, switchSetting(QStringLiteral("shell.rail.hidden"), false),
                                    switchSetting(QStringLiteral("shell.panel.hidden"), false)};
    const QString tab = settings.value(QStringLiteral("shell.panel.tab")).toString();
    m_panelTab = tab == QLatin1String("files")    ? ShellPanelTab::files
                 : tab == QLatin1String("review") ? ShellPanelTab::review
                                                  : ShellPanelTab::changes;
    m_shellWindowWidth = 1440;

    QString statePath = options.stateFilePath;
    if (statePath.isEmpty()) {
        const QString dir = DataPaths::dataDir();
        statePath = dir.isEmpty() ? QString() : QDir(dir).filePath(QStringLiteral("state.json"));
    } else {
        QDir().mkpath(QFileInfo(statePath).absolutePath());
    }
    m_otherInstance = options.otherInstance;
    // A second copy keeps none: it is about to hand over to the first and quit.
    if (!m_otherInstance)
        m_services = options.services;
    m_stateFile = new StateFile(statePath, m_otherInstance, this);
    connect(m_stateFile, &StateFile::saveDue, this, [this] { writeState(false); });
    connect(m_stateFile, &StateFile::issueChanged, this, &AppStore::stateFileIssueChanged);
    connect(m_stateFile, &StateFile::keptAside, this, &AppStore::fileKeptAside);
    // What did not read or write is reported where the user sees it (the state file, the
    // plan index).
    const auto post = [this](const Notice &notice) {
        if (m_services.notices)
            m_services.notices->post(notice);
    };
    connect(m_stateFile, &StateFile::unreadable, this, [post](const QString &path) { post(Notices::unreadable(path)); });
    // A write that failed stays in memory and is tried again with the next edit, and on the
    // board's slow timer until it lands.
    connect(m_stateFile, &StateFile::saved, this, [this](const QString &path, const platform::WriteOutcome &outcome) {
        if (m_services.notices)
            m_services.notices->reportSave(path, outcome, this, [this] { flushState(); });
    });
    connect(this, &AppStore::fileKeptAside, this, [this, post](const QString &path, const QString &keptAs) {
        const bool newer = path == m_stateFile->path() && m_stateFile->fromNewerVersion();
        post(newer ? Notices::newerKeptAside(path, keptAs) : Notices::keptAside(path, keptAs));
    });
    m_remoteFeeds = std::make_unique<RemoteFeeds>();
    m_restore = new SessionRestore(m_workspace, this);
    connect(m_restore, &SessionRestore::restoreDue, this, &AppStore::restoreSession);
    // Panes that waited for a record that will not come offer to start a session again.
    connect(m_restore, &SessionRestore::awaitingEnded, this, &AppStore::surfacesChanged);
    m_quitDrain = new QuitDrain(this);
    connect(m_quitDrain, &QuitDrain::finished, this, [this] { emit terminationReply(true); });
    m_planBook = new PlanBook(statePath.isEmpty() ? DataPaths::dataDir() : QFileInfo(statePath).absolutePath(), this);
    connect(m_planBook, &PlanBook::keptAside, this, &AppStore::fileKeptAside);
    connect(m_planBook, &PlanBook::saved, this,
            [this](const QString &path, const platform::WriteOutcome &outcome, const QString &key) {
                if (m_services.notices)
                    m_services.notices->reportSave(path, outcome, this, [this, key] { m_planBook->writeFile(key); });
            });
    // A second copy is about to hand over to the first and quit.
    if (m_otherInstance)
        return;

    loadState();
    // From here on every change of what the file holds writes it (see noteEdit).
    for (const auto signal : {&AppStore::projectsChanged, &AppStore::sessionsChanged, &AppStore::selectionChanged,
                              &AppStore::surfacesChanged, &AppStore::templatesChanged,
                              &AppStore::collapsedProjectsChanged, &AppStore::countersChanged})
        connect(this, signal, this, &AppStore::noteEdit);
    dropMissingWorktrees();
    if (m_services.claudeTrust)
        connect(m_services.claudeTrust, &ClaudeFolderTrust::answersChanged, this, &AppStore::recheckFolderTrust);
    if (m_services.browserBridge)
        m_services.browserBridge->start();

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
