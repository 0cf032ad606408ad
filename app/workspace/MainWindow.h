#pragma once

#include "app/agentconfig/ConfigView.h"
#include "app/agents/AgentConfigService.h"
#include "app/launcher/LauncherSheet.h"

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QStackedWidget>

#include <memory>

class QHBoxLayout;

namespace kavrit {

class AgentConfigService;
class AppStore;
class BrowserAdoptionPrompt;
class CloseSurfaceAsker;
class ConfigView;
class CustomAgentStore;
class LauncherSheet;
class StoreLauncherContext;
class SidebarRail;
class WorkspaceSurfaceView;
class CloseSurfaceSheet;
class UpdaterService;

// The main window: the workspace in the centre, the menus (made by the application) above.
// A language change retitles what it shows in place; closing it only hides it while a tray
// icon keeps the program reachable.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(AppStore *store = nullptr, UpdaterService *updater = nullptr,
                        QWidget *parent = nullptr);
    ~MainWindow() override;

    QWidget *workspace() const { return m_workspace; }
    // The selected project's workspace: its tab bar and active surface.
    WorkspaceSurfaceView *surfaceView() const { return m_surfaceView; }
    // The rail of projects and sessions on the leading side.
    SidebarRail *rail() const { return m_rail; }
    // The page stack of the centre column (the workspace is its first page).
    QStackedWidget *centre() const { return m_centre; }
    // The agent configuration the configuration page edits; set once by the application.
    void setAgentConfig(AgentConfigService *config) { m_config = config; }
    // The launcher sheet while it is open, and the configuration page once it was shown.
    LauncherSheet *launcherSheet() const { return m_launcher; }
    ConfigView *configPage() const { return m_configPage; }
    // The in-window quit confirmation while it is shown.
    QDialog *quitConfirmation() const { return m_quitConfirmation; }
    // The release notes sheet while it is shown.
    QDialog *whatsNewSheet() const { return m_whatsNew; }

    // Termination was decided: closing the window no longer asks to quit.
    void setTerminating() { m_terminating = true; }

Q_SIGNALS:
    // Each time the window is shown after being hidden (and the first time).
    void appeared();
    // The window's texts were set in the new language.
    void retranslated();
    // Closed while no tray icon could bring it back: the program should quit.
    void quitRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void retranslate();
    void syncQuitConfirmation();
    void syncWhatsNew();
    void syncPages();
    void syncLauncher();

    QPointer<AppStore> m_store;
    QPointer<UpdaterService> m_updater;
    std::unique_ptr<CloseSurfaceAsker> m_closeAsker;
    std::unique_ptr<CloseSurfaceSheet> m_closeSheet;
    QPointer<AgentConfigService> m_config;
    std::unique_ptr<StoreLauncherContext> m_launcherContext;
    std::unique_ptr<CustomAgentStore> m_customAgents;
    QHBoxLayout *m_zones = nullptr;
    QStackedWidget *m_centre = nullptr;
    WorkspaceSurfaceView *m_surfaceView = nullptr;
    SidebarRail *m_rail = nullptr;
    QWidget *m_workspace = nullptr;
    QPointer<ConfigView> m_configPage;
    QPointer<LauncherSheet> m_launcher;
    BrowserAdoptionPrompt *m_adoption = nullptr;
    QPointer<QDialog> m_quitConfirmation;
    QPointer<QDialog> m_whatsNew;
    bool m_visibleNow = false;
    bool m_appearedOnce = false;
    bool m_terminating = false;
};

} // namespace kavrit
