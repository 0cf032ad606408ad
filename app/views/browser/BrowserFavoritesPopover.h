#pragma once

#include <QFrame>

class QTreeWidget;
class QTreeWidgetItem;

namespace kavrit {

class BrowserLibraryService;

// The favourites panel of a browser surface: own favourites (unfiled, then one group per
// folder) and, below a line, the Chrome bookmarks. Clicking opens; menus file, rename,
// copy and delete.
class BrowserFavoritesPopover : public QFrame {
    Q_OBJECT
public:
    BrowserFavoritesPopover(BrowserLibraryService &library, QWidget *parent = nullptr);

    void popUp(QWidget *anchor);
    QTreeWidget *tree() const { return m_tree; }

signals:
    void openRequested(const QString &url);

private:
    void rebuild();
    void showMenu(const QPoint &pos);

    BrowserLibraryService &m_library;
    QTreeWidget *m_tree = nullptr;
};

} // namespace kavrit
