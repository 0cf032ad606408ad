#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <utility>

class QAction;
class QMenu;
class QMenuBar;

namespace kavrit {

class AppDelegate;
class AppStore;
class UpdaterService;

// The program's menus: the application menu ("Kavrit"), the File menu and "Terminal View".
// Every item reads the store and calls one store operation; titles are looked up each time
// the menus are built, enabled states and state-dependent titles follow the store.
//
// Every item's keys come from the shortcut table (app/base/Shortcuts.h).
class CommandMenus : public QObject {
    Q_OBJECT
public:
    CommandMenus(QMenuBar *bar, AppStore *store, AppDelegate *delegate, UpdaterService *updater = nullptr,
                 QObject *parent = nullptr);
    ~CommandMenus() override;

    // Sets every menu and item title in the current language; the menus and actions stay
    // the same objects.
    void retranslate();
    // Titles that depend on state, and enabled states.
    void refresh();

    // An item by its object name ("action.settings", "action.surface.3", ...).
    QAction *action(const QString &name) const;
    QList<QMenu *> menus() const { return m_menus; }

private:
    using Title = std::function<QString()>;
    void build();
    QMenu *addMenu(QMenu *parent, const QString &name, Title title);
    // An item named as its row in the shortcut table, bound to that row's keys.
    QAction *add(QMenu *menu, const QString &name, Title title, std::function<void()> run);
    void zoom(int step);

    QPointer<QMenuBar> m_bar;
    QPointer<AppStore> m_store;
    QPointer<AppDelegate> m_delegate;
    QPointer<UpdaterService> m_updater;
    QList<QMenu *> m_menus;
    QHash<QString, QAction *> m_actions;
    QList<std::pair<QPointer<QMenu>, Title>> m_menuTitles;
    QList<std::pair<QPointer<QAction>, Title>> m_actionTitles;
};

} // namespace kavrit
