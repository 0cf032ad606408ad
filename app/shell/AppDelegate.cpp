#include "app/shell/AppDelegate.h"

#include "KavritVersion.h"
#include "app/services/chat/ChatTrace.h"
#include "app/views/chat/composer/PastedImages.h"
#include "app/services/chrome/WindowConfigurator.h"
#include "app/store/diagnostics/DiagWatcher.h"
#include "app/services/sessions/SessionController.h"
#include "app/shell/InstallGuard.h"
#include "app/base/DataPaths.h"
#include "app/base/L10n.h"
#include "app/store/AppStore.h"
#include "app/views/confirmations/ConfirmSheets.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <cstdio>

namespace kavrit {
namespace {

bool showQuitAlert(int liveCount, const std::vector<QuitPlanningRun> &planning, const QString &unsaved)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Kavrit"),
                    liveCount > 0 ? L10n::plural(QStringLiteral("quit.alertTitle"), liveCount) : L("quit.title"));
    QStringList info;
    if (liveCount > 0)
        info.append(L("quit.alertInfo"));
    for (const QuitPlanningRun &run : planning)
        info.append(QuitConfirmSheet::planningLine(run));
    if (!unsaved.isEmpty())
        info.append(unsaved + u' ' + L("quit.unsavedLost"));
    box.setInformativeText(info.join(u'\n'));
    QPushButton *confirm =
        box.addButton(unsaved.isEmpty() ? L("quit.confirm") : L("quit.withoutSaving"), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(L("common.cancel"), QMessageBox::RejectRole);
    // Quitting stops the sessions and may lose what could not be saved: Return keeps them.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == confirm;
}

// A window the quit confirmation can be shown in: visible, titled, a real window.
QWidget *firstVisibleTitledWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (w->isVisible() && !w->isMinimized() && !w->windowTitle().isEmpty()
            && (type == Qt::Window || type == Qt::Dialog))
            return w;
    }
    return nullptr;
}

} // namespace

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent), m_instance(DataPaths::dataDir()), m_quitAlert([this](int liveCount) {
        const std::optional<Notice> lost = unsaved();
        return showQuitAlert(liveCount, store ? store->planningRunsForQuit() : std::vector<QuitPlanningRun>{},
                             lost ? lost->text() : QString());
    }),
      m_tellRefusal([](const QString &text) {
          QMessageBox box(QMessageBox::Critical, QStringLiteral("Kavrit"), text);
          box.addButton(L("common.close"), QMessageBox::AcceptRole);
          box.exec();
      })
{
    m_instance.setNamedAs(DataPaths::namedDataDir());
    connect(&m_instance, &platform::SingleInstance::activationRequested, this,
            &AppDelegate::activateFromSecondaryInstance);
    // Whatever ends the event loop, the store gets to save and stop first.
    if (QCoreApplication::instance())
        connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
}

AppDelegate::~AppDelegate() = default;

QString AppDelegate::activateExistingNotification()
{
    return QString::fromLatin1(kAppId) + QStringLiteral(".activate-existing");
}

QString AppDelegate::foreignFolderText() const
{
    using Why = platform::SingleInstance::ForeignFolder::Why;
    const auto &foreign = *m_instance.foreignFolder();
    const QString folder = m_instance.folder();
    const QString owner = QString::number(foreign.owner);
    QString why;
    switch (foreign.why) {
    case Why::otherOwner: why = L10n::format(L("instance.foreignOwner"), {folder, owner}); break;
    case Why::openToAll: why = L10n::format(L("instance.openToAll"), {folder}); break;
    case Why::openToGroup:
        why = L10n::format(L("instance.openToGroup"), {folder, QString::number(foreign.group)});
        break;
    case Why::othersEntry:
        why = L10n::format(L("instance.foreignEntry"), {folder, QDir(folder).relativeFilePath(foreign.entry), owner});
        break;
    case Why::othersLink: why = L10n::format(L("instance.foreignLink"), {folder, foreign.entry, owner}); break;
    }
    // A folder the user named can be another; the usual one must be made theirs.
    const QString usual = DataPaths::usualDataDir();
    const bool named = !qEnvironmentVariableIsEmpty("KAVRIT_DATA_DIR") && !usual.isEmpty() && usual != folder;
    return why + u' ' + (named ? L10n::format(L("instance.chooseOwnFolder"), {usual}) : L("instance.makeFolderOwn"));
}

bool AppDelegate::applicationDidFinishLaunching()
{
    chatTrace(QStringLiteral("launch: didFinishLaunching bundle=") + QCoreApplication::applicationDirPath());
    const platform::SingleInstance::Role role = m_instance.start();
    if (role == platform::SingleInstance::Role::blocked || role == platform::SingleInstance::Role::foreign) {
        // Never a second copy on the same data: the two would save over each other. Never data
        // where another user can read, change or take it.
        const QString text = role == platform::SingleInstance::Role::blocked
                                 ? L10n::format(L("instance.unreachable"), {m_instance.folder()})
                                 : foreignFolderText();
        std::fprintf(stderr, "kavrit: %s\n", qPrintable(text));
        if (m_tellRefusal)
            m_tellRefusal(text);
        return false;
    }
    if (m_instance.start() == platform::SingleInstance::Role::secondary) {
        const auto &other = m_instance.otherInstance();
        chatTrace(QStringLiteral("launch: instance secondaire, primaire = ")
                  + (other && !other->executable.isEmpty() ? other->executable : QStringLiteral("?"))
                  + QStringLiteral(" pid=") + QString::number(other ? other->pid : 0));
        // The running copy was asked to come forward when the check connected to it.
        return false;
    }
    chatTrace(QStringLiteral("launch: instance primaire"));
    // Only the one listening copy may clear the images pasted in an earlier run: a copy that
    // could not listen might share the folder with one still running.
    if (m_instance.start() == platform::SingleInstance::Role::primary)
        PastedImageStore().removeLeftovers();
    return true;
}

bool AppDelegate::finishLaunching()
{
    DiagWatcher::start();
    bool installing = false;
    if (m_installGuard) {
        installing = m_installGuard();
    } else {
        InstallGuard::Hooks hooks = InstallGuard::defaultHooks();
        hooks.releaseInstance = [this] { m_instance.release(); };
        hooks.quit = [this] {
            QMetaObject::invokeMethod(this, &AppDelegate::requestQuit, Qt::QueuedConnection);
        };
        installing = InstallGuard::check(hooks);
    }
    chatTrace(QStringLiteral("launch: fin, installation proposée = ")
              + (installing ? QStringLiteral("true") : QStringLiteral("false")));
    return installing;
}

void AppDelegate::bringForward(QWidget *window)
{
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
    fitWindowToVisibleFrame(window, 6);
}

void AppDelegate::activateApplication()
{
    QWidget *window = WindowConfigurator::mainWindow();
    if (window && window->isVisible() && !window->isMinimized()) {
        window->raise();
        window->activateWindow();
    }
}

void AppDelegate::activateFromSecondaryInstance()
{
    // A closed main window is only hidden: a later launch shows it again, since there is no
    // other place (no dock) to reopen it from.
    bringForward(WindowConfigurator::mainWindow());
}

bool AppDelegate::applicationShouldHandleReopen()
{
    QWidget *window = WindowConfigurator::mainWindow();
    if (!window)
        return true;
    bringForward(window);
    return false;
}

void AppDelegate::connectStore()
{
    if (!store || m_connectedStore == store)
        return;
    if (m_connectedStore)
        disconnect(m_connectedStore, nullptr, this, nullptr);
    m_connectedStore = store;
    connect(store, &AppStore::terminationReply, this, [this](bool terminate) {
        if (terminate)
            terminateNow();
    });
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate()
{
    if (!store)
        return TerminateReply::now;
    const QList<SessionController *> live = store->liveSessionsForQuit();
    // What could not be saved would be lost: the quit asks first, sessions or not; so it does
    // while a run plans, whose draft does not come back.
    if (live.isEmpty() && store->planningRunsForQuit().empty() && !unsaved())
        return TerminateReply::now;
    // A confirmation on screen, or a confirmed quit still stopping the sessions: the
    // earlier request decides.
    if (store->confirmingQuit() || m_alertShown || store->terminationStarted())
        return TerminateReply::cancel;
    connectStore();
    if (QWidget *window = firstVisibleTitledWindow()) {
        window->raise();
        window->activateWindow();
        store->setQuitReplyPending(true);
        store->setConfirmingQuit(true);
        return TerminateReply::later;
    }
    m_alertShown = true;
    const bool confirmed = m_quitAlert && m_quitAlert(int(live.size()));
    m_alertShown = false;
    if (!confirmed || !store)
        return TerminateReply::cancel;
    store->confirmQuit();
    return TerminateReply::later;
}

void AppDelegate::requestQuit()
{
    if (m_terminating)
        return;
    if (applicationShouldTerminate() == TerminateReply::now)
        terminateNow();
}

void AppDelegate::quitWithoutAsking()
{
    if (m_terminating)
        return;
    if (!store || store->liveSessionsForQuit().isEmpty()) {
        terminateNow();
        return;
    }
    connectStore();
    // A drain already running answers when it is done.
    if (store->terminationStarted())
        return;
    store->setQuitReplyPending(false);
    store->setConfirmingQuit(false);
    store->confirmQuit();
}

void AppDelegate::terminateNow()
{
    if (m_terminating)
        return;
    m_terminating = true;
    applicationWillTerminate();
    // After the last saves: a quit that loses what could not be saved does not pretend
    // otherwise (SIGTERM included, where nobody was asked).
    const std::optional<Notice> lost = unsaved();
    m_exitStatus = lost ? 1 : 0;
    if (lost)
        std::fprintf(stderr, "kavrit: quitting without saving %s: what changed since their last save is lost\n",
                     qPrintable(lost->args.value(0).toString()));
    Q_EMIT terminating();
    // A dialog run with exec() (the install offer, the quit alert) spins an event loop of its
    // own, which a quit asked before the main loop runs would never end: it is dismissed.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(w);
        if (dialog && dialog->isVisible() && dialog->windowModality() == Qt::ApplicationModal)
            dialog->reject();
    }
    // exit, not quit: quit first asks every window to close, and a window that cannot (the
    // web page's, held in a container inside the main window) would keep the program running.
    // The quit is decided by now.
    if (m_quit)
        m_quit();
    else
        QMetaObject::invokeMethod(qApp, [status = m_exitStatus] { QCoreApplication::exit(status); },
                                  Qt::QueuedConnection);
}

void AppDelegate::applicationWillTerminate()
{
    if (m_willTerminateDone)
        return;
    m_willTerminateDone = true;
    chatTrace(QStringLiteral("launch: applicationWillTerminate"));
    if (store)
        store->prepareForTermination();
}

} // namespace kavrit
