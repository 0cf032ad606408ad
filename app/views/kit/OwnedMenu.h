#pragma once

#include <QMenu>
#include <QPointer>

namespace kavrit {

// The context menu of a view that may go while the menu is open (its row removed by a change
// from elsewhere): made on the heap as the view's child, it goes with the view rather than
// being freed twice, by the view and by the handler's stack. `exec` answers the entry chosen,
// none once the view went, and then the handler must touch nothing of the view.
class OwnedMenu {
public:
    explicit OwnedMenu(QWidget *owner)
        : m_menu(new QMenu(owner))
    {
    }
    ~OwnedMenu() { delete m_menu.data(); }
    OwnedMenu(const OwnedMenu &) = delete;
    OwnedMenu &operator=(const OwnedMenu &) = delete;

    QMenu *operator->() const { return m_menu; }
    QMenu *get() const { return m_menu; }

    QAction *exec(const QPoint &at)
    {
        QAction *chosen = m_menu->exec(at);
        return m_menu ? chosen : nullptr;
    }

private:
    QPointer<QMenu> m_menu;
};

} // namespace kavrit
