#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QPointer>

#include <memory>

namespace kavrit {

class AppDelegate;
class AppStore;
class CloseSurfaceAsker;
class CloseSurfaceSheet;
class CommandMenus;
class UpdaterService;

// The main window: the workspace in the centre, the menus above. Its content is rebuilt
// when the interface language changes; closing it only hides it while a tray icon keeps
// the program reachable.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(AppStore *store = nullptr, AppDelegate *delegate = nullptr,
                        UpdaterService *updater = nullptr, QWidget *parent = nullptr);
    ~MainWindow() override;

    QWidget *workspace() const { return m_workspace; }
    CommandMenus *commandMenus() const { return m_menus.get(); }
    // The in-window quit confirmation while it is shown.
    QDialog *quitConfirmation() const { return m_quitConfirmation; }
    // The release notes sheet while it is shown.
    QDialog *whatsNewSheet() const { return m_whatsNew; }

    // Discards the window's content and builds it again in the current language.
    void rebuildContent();

Q_SIGNALS:
    // Each time the window is shown after being hidden (and the first time).
    void appeared();
    void contentRebuilt();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void syncQuitConfirmation();
    void syncWhatsNew();

    QPointer<AppStore> m_store;
    QPointer<AppDelegate> m_delegate;
    QPointer<UpdaterService> m_updater;
    std::unique_ptr<CommandMenus> m_menus;
    std::unique_ptr<CloseSurfaceAsker> m_closeAsker;
    std::unique_ptr<CloseSurfaceSheet> m_closeSheet;
    QWidget *m_workspace = nullptr;
    QPointer<QDialog> m_quitConfirmation;
    QPointer<QDialog> m_whatsNew;
    bool m_visibleNow = false;
    bool m_appearedOnce = false;
};

} // namespace kavrit
