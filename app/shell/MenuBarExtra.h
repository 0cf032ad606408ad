#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace kavrit {

class AppDelegate;
class AppStore;

// The tray menu: every session (jump to it), "New session" and "Quit Kavrit". Rebuilt when
// the store's sessions change, when it opens and when the interface language changes.
class MenuBarContent : public QObject {
    Q_OBJECT
public:
    MenuBarContent(AppStore *store, AppDelegate *delegate, QObject *parent = nullptr);
    ~MenuBarContent() override;

    QMenu *menu() const { return m_menu.get(); }
    void rebuild();

    // "● " when it needs attention, the title, " · " and the project's name (nothing when
    // unknown), " · " and the status label.
    static QString entryTitle(bool needsAttention, const QString &displayTitle,
                              const std::optional<QString> &projectName, const QString &statusLabel);

private:
    QPointer<AppStore> m_store;
    QPointer<AppDelegate> m_delegate;
    std::unique_ptr<QMenu> m_menu;
};

// The tray icon: the hexagon-grid mark, filled and with the count while sessions need the
// user. Absent when the desktop has no system tray.
class MenuBarExtra : public QObject {
    Q_OBJECT
public:
    MenuBarExtra(AppStore *store, AppDelegate *delegate, QObject *parent = nullptr);
    ~MenuBarExtra() override;

    MenuBarContent &content() { return *m_content; }
    QSystemTrayIcon *trayIcon() const { return m_tray.get(); }

    // The symbol name and the number the label shows for a count of sessions that need
    // attention.
    struct Label {
        QString symbol;
        std::optional<int> count;
        bool operator==(const Label &) const = default;
    };
    static Label label(int attentionCount);
    static QIcon labelIcon(int attentionCount);

    void refresh();

private:
    QPointer<AppStore> m_store;
    std::unique_ptr<MenuBarContent> m_content;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::optional<int> m_shownCount;
};

} // namespace kavrit
