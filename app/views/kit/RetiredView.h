#pragma once

#include <QLayout>
#include <QMenu>
#include <QWidget>

namespace kavrit {

// A view whose item went: out of its layout and hidden now, deleted on a later turn, since
// the click, menu or answer that took its item away may still be running in it. It stays its
// parent's child until then, so nothing of it outlives the parent.
inline void retireView(QWidget *gone, QLayout *layout = nullptr)
{
    if (!gone)
        return;
    if (layout)
        layout->removeWidget(gone);
    gone->hide();
    gone->deleteLater();
}

// Every item of `layout` from `from` on: its widgets retired, the items themselves deleted.
inline void retireItems(QLayout *layout, int from = 0)
{
    while (layout->count() > from) {
        QLayoutItem *item = layout->takeAt(from);
        retireView(item->widget());
        delete item;
    }
}

// A menu refilled while one of its own entries may still be running (the choice refills it):
// the old entries leave the menu now and are deleted on a later turn.
inline void retireActions(QMenu *menu)
{
    for (QAction *old : menu->actions()) {
        menu->removeAction(old);
        if (old->parent() == menu)
            old->deleteLater();
    }
}

} // namespace kavrit
