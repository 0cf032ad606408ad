#pragma once

#include "app/base/NoticeBoard.h"
#include "app/platform/SingleInstance.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace kavrit {

class AppStore;

// Answers the moments of the application's life: launch (one running copy per user, the
// install guard), activation by a later copy, reopening, quit requests and termination.
// GUI thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    enum class TerminateReply { now, cancel, later };

    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // The store, set when the main window first appears; held from then on.
    QPointer<AppStore> store;

    // The application id + ".activate-existing": the name of the activation socket.
    static QString activateExistingNotification();

    // The single-instance check; decided once per run.
    platform::SingleInstance &instance() { return m_instance; }
    // This copy may not touch the data folder: another copy holds it, or it is not the user's
    // own. Its store reads nothing and writes nothing.
    bool keepsOffTheData()
    {
        const platform::SingleInstance::Role role = m_instance.start();
        return role != platform::SingleInstance::Role::primary && role != platform::SingleInstance::Role::standalone;
    }

    // First part of the launch sequence: logs, finds another running copy and, when there
    // is one, asks it to come forward. False when this copy must quit: handed over, or
    // refused (another copy holds the data folder and does not answer, or the folder is not
    // the user's own; said to the user).
    bool applicationDidFinishLaunching();
    // Second part, for the first copy: the install guard. True when an installed copy is
    // being started (this copy is quitting).
    bool finishLaunching();

    // A later copy asked to come forward.
    void activateFromSecondaryInstance();
    // The user asked for the program again (the tray icon, a second launch). False when the
    // main window was brought back.
    bool applicationShouldHandleReopen();

    // What the quit request would do now; `later` shows a confirmation first.
    TerminateReply applicationShouldTerminate();
    // The one way to quit: decides and, for `now`, terminates.
    void requestQuit();
    // SIGTERM and SIGINT: the quit path's session drain without a confirmation (a sheet on
    // screen is answered for the user), then the program ends.
    void quitWithoutAsking();
    // Just before the process ends: has the store save and stop, once.
    void applicationWillTerminate();
    // Termination was decided: windows close without asking.
    bool isTerminating() const { return m_terminating; }
    // The program's exit status once termination was decided: 1 when it quit without saving.
    int exitStatus() const { return m_exitStatus; }

    // Brings the program's main window forward when it is shown (the application
    // activation of the menus and the tray).
    static void activateApplication();

    // Replaces the modal quit alert (tests): gets the live session count, returns true for
    // "Stop everything and quit".
    void setQuitAlertForTesting(std::function<bool(int)> alert) { m_quitAlert = std::move(alert); }
    // Replaces leaving the event loop once termination is decided (tests).
    void setQuitForTesting(std::function<void()> quit) { m_quit = std::move(quit); }
    // Replaces the message of a copy that finds another copy on its data folder that does not
    // answer (tests): gets the text.
    void setRefusalForTesting(std::function<void(const QString &)> tell) { m_tellRefusal = std::move(tell); }
    // Replaces the install guard (tests and self-test runs).
    void setInstallGuard(std::function<bool()> guard) { m_installGuard = std::move(guard); }
    // Saves what can be saved now and answers the notice of what still cannot; none when all
    // is saved. A quit that would lose something asks first, and one that does says so.
    void setUnsavedCheck(std::function<std::optional<Notice>()> check) { m_unsavedCheck = std::move(check); }

Q_SIGNALS:
    // Termination was decided; the application leaves its event loop next.
    void terminating();

private:
    void terminateNow();
    // What a copy says when its data folder is not the user's own: why, where, what to do.
    QString foreignFolderText() const;
    std::optional<Notice> unsaved() const { return m_unsavedCheck ? m_unsavedCheck() : std::nullopt; }
    void connectStore();
    static void bringForward(QWidget *window);

    platform::SingleInstance m_instance;
    std::function<bool(int)> m_quitAlert;
    std::function<void(const QString &)> m_tellRefusal;
    std::function<bool()> m_installGuard;
    std::function<std::optional<Notice>()> m_unsavedCheck;
    std::function<void()> m_quit;
    QPointer<AppStore> m_connectedStore;
    bool m_alertShown = false;
    bool m_terminating = false;
    int m_exitStatus = 0;
    bool m_willTerminateDone = false;
};

} // namespace kavrit
