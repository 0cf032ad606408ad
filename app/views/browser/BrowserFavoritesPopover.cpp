/*
 * Fills a tree in a popup frame from the browser library and lets the user open or manage the
 * entries. rebuild() writes what a row stands for into item data roles; the click handler and
 * showMenu() read those roles, not the row's text or position. Menu actions change the library
 * alone, and its change signals bring the tree up to date through rebuild(). A click on a link
 * emits openRequested and closes the popup, which deletes itself.
 */
#include "app/views/browser/BrowserFavoritesPopover.h"

#include "app/services/browser/BrowserLibraryService.h"
#include "app/base/L10n.h"
#include "app/views/browser/BrowserSymbols.h"
#include "app/services/chrome/PopoverPlacement.h"
#include "core/workspace/ShellLayout.h"

#include <QApplication>
#include <QClipboard>
#include <QCollator>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kavrit {

namespace {

// The roles decide what a row can do: with an address it opens on a click, with an id it is an own
// favourite, with a folder name it can be renamed or deleted. A row with none of these gets no
// menu.
enum Role { urlRole = Qt::UserRole, idRole, folderRole, chromeRole };

QTreeWidgetItem *linkItem(const QIcon &icon, const QString &title, const QString &url)
{
    auto *item = new QTreeWidgetItem(QStringList{title.isEmpty() ? url : title});
    item->setIcon(0, icon);
    item->setData(0, urlRole, url);
    item->setToolTip(0, url);
    return item;
}

} // namespace

BrowserFavoritesPopover::BrowserFavoritesPopover(BrowserLibraryService &library, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_library(library)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(320);
    setStyleSheet(QStringLiteral("QFrame{background:rgb(18,19,22);color:rgb(240,241,245);}"
                                 "QTreeWidget{background:transparent;border:none;color:rgb(240,241,245);}"
                                 "QTreeWidget::item{height:24px;} QTreeWidget::item:hover{background:rgba(255,255,255,22);}"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(ShellSpace::xs, ShellSpace::xs, ShellSpace::xs, ShellSpace::xs);
    m_tree = new QTreeWidget(this);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setIconSize(QSize(14, 14));
    column->addWidget(m_tree);
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        const QString url = item->data(0, urlRole).toString();
        // Folder groups, the Chrome header and the empty note carry no address, so a click on them
        // leaves the popup open.
        if (url.isEmpty())
            return;
        emit openRequested(url);
        close();
    });
    connect(m_tree, &QTreeWidget::customContextMenuRequested, this, &BrowserFavoritesPopover::showMenu);
    connect(&m_library, &BrowserLibraryService::favoritesChanged, this, &BrowserFavoritesPopover::rebuild);
    connect(&m_library, &BrowserLibraryService::chromeBookmarksChanged, this, &BrowserFavoritesPopover::rebuild);
    rebuild();
}

// Relies on the rows rebuild() made in the constructor. 15 top-level rows give 15 * 24 + 8 = 368;
// 16 would give 392 and are cut to 380. Links inside a folder are not counted, so expanding a
// folder does not make the popup taller.
void BrowserFavoritesPopover::popUp(QWidget *anchor)
{
    // As tall as the rows, up to 380 points; a longer list scrolls.
    m_tree->setFixedHeight(std::min(380, m_tree->topLevelItemCount() * 24 + 8));
    popUpBy(this, anchor, {PopoverPlacement::Side::below, PopoverPlacement::Align::end, 0});
}

// clear() deletes the old items, so no item pointer may be kept across a library change. The new
// groups start collapsed, so open folders close at each rebuild.
void BrowserFavoritesPopover::rebuild()
{
    m_tree->clear();
    const auto &favorites = m_library.favorites();
    const auto &bookmarks = m_library.chromeBookmarks();
    if (favorites.isEmpty() && bookmarks.isEmpty()) {
        auto *empty = new QTreeWidgetItem(QStringList{L("shell.browser.favorites.empty")});
        empty->setFlags(Qt::ItemIsEnabled);
        m_tree->addTopLevelItem(empty);
        return;
    }
    const QIcon star = BrowserSymbols::icon(QStringLiteral("star.fill"), BrowserSymbols::accent());
    const QIcon book = BrowserSymbols::icon(QStringLiteral("book.closed"), BrowserSymbols::textSecondary());
    for (const BrowserFavorite &f : favorites) {
        if (!f.folder) {
            auto *item = linkItem(star, f.title, f.url);
            item->setData(0, idRole, f.id);
            m_tree->addTopLevelItem(item);
        }
    }
    for (const QString &folder : m_library.folders()) {
        auto *group = new QTreeWidgetItem(QStringList{folder});
        group->setData(0, folderRole, folder);
        m_tree->addTopLevelItem(group);
        for (const BrowserFavorite &f : favorites) {
            if (f.folder == folder) {
                auto *item = linkItem(star, f.title, f.url);
                item->setData(0, idRole, f.id);
                group->addChild(item);
            }
        }
    }
    if (bookmarks.isEmpty())
        return;
    // The line only separates the two parts, so it is left out when there are no own favourites
    // above it. Without flags it cannot be selected.
    if (!favorites.isEmpty()) {
        auto *line = new QTreeWidgetItem(QStringList{QString()});
        line->setFlags(Qt::NoItemFlags);
        line->setSizeHint(0, QSize(1, 9));
        m_tree->addTopLevelItem(line);
    }
    auto *header = new QTreeWidgetItem(QStringList{L("shell.browser.favorites.chrome")});
    header->setFlags(Qt::ItemIsEnabled);
    header->setForeground(0, QColor::fromRgbF(0.58f, 0.6f, 0.65f));
    m_tree->addTopLevelItem(header);
    QStringList chromeFolders;
    QSet<QString> seen;
    // One pass places the unfiled bookmarks and collects each folder name once; the groups are
    // made afterwards, since the names are sorted first. Links in Work, Read and Work again give
    // the names Work, Read and, after sorting, Read, Work.
    for (const ChromeBookmark &b : bookmarks) {
        if (!b.folder) {
            auto *item = linkItem(book, b.title, b.url);
            item->setData(0, chromeRole, true);
            m_tree->addTopLevelItem(item);
        } else if (!seen.contains(*b.folder)) {
            seen.insert(*b.folder);
            chromeFolders << *b.folder;
        }
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(chromeFolders.begin(), chromeFolders.end(), [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    for (const QString &folder : chromeFolders) {
        auto *group = new QTreeWidgetItem(QStringList{folder});
        m_tree->addTopLevelItem(group);
        for (const ChromeBookmark &b : bookmarks) {
            if (b.folder == folder) {
                auto *item = linkItem(book, b.title, b.url);
                item->setData(0, chromeRole, true);
                group->addChild(item);
            }
        }
    }
}

// Chooses the menu by the item's roles: folder first, then own favourite, then plain link. Chrome
// folders and the header have none of the three, so they return before an empty menu is shown.
void BrowserFavoritesPopover::showMenu(const QPoint &pos)
{
    QTreeWidgetItem *item = m_tree->itemAt(pos);
    if (!item)
        return;
    QMenu menu(this);
    // Copies are taken because an action may change the library, and the rebuild that follows
    // deletes the item.
    const QString url = item->data(0, urlRole).toString();
    const QString folder = item->data(0, folderRole).toString();
    const QUuid id = item->data(0, idRole).toUuid();
    if (!folder.isEmpty()) {
        menu.addAction(L("shell.browser.favorites.renameFolder"), this, [this, folder] {
            bool ok = false;
            const QString name = QInputDialog::getText(this, L("shell.browser.favorites.renameFolder"),
                                                       L("shell.browser.favorites.folderName"), QLineEdit::Normal, folder, &ok);
            if (ok)
                m_library.renameFolder(folder, name);
        });
        menu.addAction(L("shell.browser.favorites.deleteFolder"), this, [this, folder] { m_library.deleteFolder(folder); });
    } else if (!id.isNull()) {
        // The folder the favourite is in now is left out of the targets. One in Work, with the
        // folders Read and Work, is offered the root and Read; an unfiled one has no value here,
        // equals no name, and is offered each folder but not the root.
        std::optional<QString> own;
        for (const BrowserFavorite &f : m_library.favorites()) {
            if (f.id == id)
                own = f.folder;
        }
        QMenu *move = menu.addMenu(L("shell.browser.favorites.moveTo"));
        if (own)
            move->addAction(L("shell.browser.favorites.root"), this, [this, id] { m_library.moveFavorite(id, std::nullopt); });
        for (const QString &name : m_library.folders()) {
            if (name != own)
                move->addAction(name, this, [this, id, name] { m_library.moveFavorite(id, name); });
        }
        move->addSeparator();
        move->addAction(L("shell.browser.favorites.newFolder"), this, [this, id] {
            bool ok = false;
            const QString name = QInputDialog::getText(this, L("shell.browser.favorites.folderName"),
                                                       L("shell.browser.favorites.folderName"), QLineEdit::Normal, QString(), &ok);
            if (ok)
                m_library.moveFavorite(id, name);
        });
        menu.addAction(L("shell.browser.copyURL"), this, [url] { QApplication::clipboard()->setText(url); });
        menu.addSeparator();
        menu.addAction(L("shell.browser.favorites.delete"), this, [this, id] { m_library.removeFavorite(id); });
    } else if (!url.isEmpty()) {
        menu.addAction(L("shell.browser.copyURL"), this, [url] { QApplication::clipboard()->setText(url); });
    } else {
        return;
    }
    menu.exec(m_tree->viewport()->mapToGlobal(pos));
}

} // namespace kavrit
