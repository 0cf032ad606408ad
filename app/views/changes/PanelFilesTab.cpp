/*
 * Shows the files of the selected project's checkout as a flat, indented list that acts like a
 * tree, with search, opening, creating, renaming and moving to the trash. follow() sets m_root,
 * refresh() asks the FileTreeService and the DiffService to load it, and their signals lead to
 * rebuild(). That method filters the nodes, flattens them with rows() and passes them to
 * FileRowsModel, from which FileRowDelegate paints. The model's rows are pointers into m_filtered,
 * so list and model must be replaced together, and handlers copy a node before they do anything
 * that can rebuild.
 */
#include "app/views/changes/PanelFilesTab.h"

#include "app/base/L10n.h"
#include "app/services/changes/ChangesContext.h"
#include "app/services/changes/DiffService.h"
#include "app/services/changes/FileActions.h"
#include "app/services/changes/FileTreeService.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/FileReveal.h"
#include "app/platform/SymbolGlyphs.h"
#include "core/docs/FileOpening.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QVBoxLayout>

namespace kavrit {

using namespace ThemePalette;

namespace {

// The private channel between model and delegate. The values start above Qt::UserRole, so they
// cannot collide with the roles Qt itself asks for.
enum Role { depthRole = Qt::UserRole + 1, directoryRole, expandedRole, selectedRole, markedRole, pathRole };

constexpr int rowHeight = 24;

} // namespace

// Owns its sets and the row list but not the nodes behind the rows: those belong to the tab's
// m_filtered and must stay alive until the next setRows().
class FileRowsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<FileRowEntry> rows, QSet<QString> marked, QSet<QString> expanded, std::optional<QString> selected)
    {
        // A full reset, because rows, marks, expansion and selection change as one. Views drop
        // their indexes here, so none is left pointing at an old row.
        beginResetModel();
        m_rows = std::move(rows);
        m_marked = std::move(marked);
        m_expanded = std::move(expanded);
        m_selected = std::move(selected);
        endResetModel();
    }
    // Gives null for a row out of range. Callers lean on this: an invalid index has row -1, which
    // is what a point outside the rows yields.
    const FileNode *node(int row) const { return row >= 0 && row < m_rows.size() ? m_rows[row].node : nullptr; }

    // A valid parent has no children, as the tree is already flattened and depth is just a number
    // on each row.
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const FileNode *n = node(index.row());
        if (!n)
            return {};
        switch (role) {
        case Qt::DisplayRole: return n->name;
        case Qt::ToolTipRole:
        case pathRole: return n->path;
        case depthRole: return m_rows[index.row()].depth;
        case directoryRole: return n->isDirectory;
        case expandedRole: return m_expanded.contains(n->path);
        // An empty optional equals no path, so without a selection this is false for each row.
        case selectedRole: return m_selected == n->path;
        case markedRole: return m_marked.contains(n->path);
        default: return {};
        }
    }

private:
    QList<FileRowEntry> m_rows;
    QSet<QString> m_marked;
    QSet<QString> m_expanded;
    std::optional<QString> m_selected;
};

namespace {

class FileRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // The view is told that its items have uniform sizes, so this height must not come to
        // depend on the index.
        return {option.rect.width(), rowHeight};
    }

    // Lays a row out from left to right with x as the running position. For a row starting at 0
    // with depth 2, the chevron slot begins at 8 + 24 = 32, the icon at 50 and the name at 72.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF r = option.rect;
        // Selection is tested first, so a selected row keeps its own shade under the mouse.
        if (index.data(selectedRole).toBool())
            p->fillRect(r, white(0.075));
        else if (option.state & QStyle::State_MouseOver)
            p->fillRect(r, rowHover());
        const bool folder = index.data(directoryRole).toBool();
        const QString path = index.data(pathRole).toString();
        double x = r.left() + 8 + 12 * index.data(depthRole).toInt();
        if (folder) {
            const QRectF slot(x, r.top(), 14, r.height());
            // The inner save keeps the shift and the turn to the chevron alone. Moving the origin
            // to the middle of the slot makes it turn in place, from pointing right to pointing
            // down.
            p->save();
            p->translate(slot.center());
            if (index.data(expandedRole).toBool())
                p->rotate(90);
            platform::SymbolGlyphs::paint(*p, QRectF(-7, -7, 14, 14), QStringLiteral("chevron.right"), textSecondary(),
                                          symbolPixels(8.5));
            p->restore();
        }
        // Added for files too, though they have no chevron, so icons at the same depth line up.
        x += 14 + 4;
        // The svg ending is tested by itself and counts as media here, whatever mediaKind()
        // answers for it; the icon takes the accent colour though fileIcon() gives it a code
        // symbol.
        const bool media = !folder
                           && (path.toLower().endsWith(QStringLiteral(".svg")) || FileOpening::mediaKind(path).has_value());
        platform::SymbolGlyphs::paint(*p, QRectF(x, r.top(), 18, r.height()), PanelFilesTab::fileIcon(path, folder),
                                      media ? withOpacity(accent(), 0.82) : textSecondary(), symbolPixels(13));
        x += 18 + 4;
        const bool marked = index.data(markedRole).toBool();
        // Room for the dot is taken off just when there is one. In a row from 0 to 200 the name
        // may reach 192 without it and 183 with it, and the dot fills 187 to 192.
        const double right = r.right() - 8 - (marked ? 5 + 4 : 0);
        p->setFont(bodyFont());
        p->setPen(textPrimary());
        // Deep nesting in a narrow panel can push x past the right edge; the width then stops at 0
        // instead of going negative.
        const QRectF text(x, r.top(), std::max(0.0, right - x), r.height());
        p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                    p->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, int(text.width())));
        if (marked) {
            p->setPen(Qt::NoPen);
            p->setBrush(warning());
            p->drawEllipse(QRectF(r.right() - 8 - 5, r.center().y() - 2.5, 5, 5));
        }
        p->restore();
    }
};

} // namespace

PanelFilesTab::PanelFilesTab(ChangesContext &context, FileTreeService &files, DiffService &diff, QWidget *parent)
    : QWidget(parent), m_context(context), m_files(files), m_diff(diff)
{
    setObjectName(QStringLiteral("panelFilesTab"));
    m_stack = new QStackedLayout(this);
    m_noProject = new EmptyStateBlock(QStringLiteral("folder"), L("shell.files.empty.title"), L("shell.files.empty.body"), 240);
    // The order of the pages counts: this one is index 0, and follow() shows the file page as
    // index 1.
    m_stack->addWidget(m_noProject);

    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QWidget;
    header->setFixedHeight(30);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(12);
    m_search = new SearchField(L("shell.files.search"));
    // The language setting changes without Qt's translator: its signal says so.
    connect(&L10n::shared(), &L10n::languageChanged, this, &PanelFilesTab::retranslate);
    row->addWidget(m_search, 1);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    // The help key serves as the object name too. The row of buttons is captured by reference, so
    // the lambda is for use inside this constructor.
    const auto addButton = [&](const char *symbol, const char *help, auto action) {
        auto *button = new IconButton(QString::fromLatin1(symbol), HelpKey(help), false, 22);
        button->setObjectName(QString::fromLatin1(help));
        connect(button, &Pressable::clicked, this, action);
        buttons->addWidget(button);
    };
    addButton("doc.badge.plus", "shell.files.newFile", [this] { create(false); });
    addButton("folder.badge.plus", "shell.files.newFolder", [this] { create(true); });
    addButton("arrow.clockwise", "shell.files.refresh", [this] { refresh(); });
    addButton("rectangle.compress.vertical", "shell.files.collapseAll", [this] { collapseAll(); });
    row->addLayout(buttons);
    column->addWidget(header);
    auto *rule = new QWidget;
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    rule->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(hairline())));
    column->addWidget(rule);

    auto *listArea = new QWidget;
    m_listStack = new QStackedLayout(listArea);
    m_emptyList = new EmptyStateBlock(std::nullopt, L("shell.files.emptyFolder"), QString(), 240);
    m_listStack->addWidget(m_emptyList);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("filesList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setUniformItemSizes(true);
    // The view's own selection is off because the highlight comes from m_selected through the
    // model, which lets it survive the reset at each rebuild.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_model = new FileRowsModel(m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new FileRowDelegate(m_list));
    m_listStack->addWidget(m_list);
    column->addWidget(listArea, 1);
    m_stack->addWidget(page);

    connect(m_search, &SearchField::textChanged, this, &PanelFilesTab::setQuery);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (const FileNode *node = m_model->node(index.row())) {
            // toggle() and open() rebuild, which replaces the list this pointer leads into. The
            // copy keeps the node valid until they are done.
            const FileNode copy = *node;
            copy.isDirectory ? toggle(copy) : open(copy, false);
        }
    });
    connect(m_list, &QListView::doubleClicked, this, [this](const QModelIndex &index) {
        // The first click of a double click has already opened the file unpinned; this opens it
        // again, pinned. Folders are left out, as the plain click toggles them.
        if (const FileNode *node = m_model->node(index.row()); node && !node->isDirectory)
            open(FileNode(*node), true);
    });
    connect(m_list, &QListView::customContextMenuRequested, this, &PanelFilesTab::showMenu);
    // The service reports by folder, so news about a folder other than the one shown is ignored.
    connect(&m_files, &FileTreeService::rootsChanged, this, [this](const QString &folder) {
        if (folder == m_root)
            rebuild();
    });
    // The diff just decides which rows carry a dot, but marks go into the model with the rows, so
    // the whole list is rebuilt.
    connect(&m_diff, &DiffService::filesChanged, this, &PanelFilesTab::rebuild);
    connect(&m_context, &ChangesContext::checkoutChanged, this, &PanelFilesTab::follow);
    follow();
}

PanelFilesTab::~PanelFilesTab() = default;

void PanelFilesTab::follow()
{
    m_project = m_context.selectedProject();
    if (!m_project) {
        // With an empty root refresh() and create() do nothing, and selecting a project again
        // differs from it and so loads.
        m_root.clear();
        m_stack->setCurrentWidget(m_noProject);
        return;
    }
    m_stack->setCurrentIndex(1);
    const QString root = m_context.checkoutPath(*m_project);
    if (root == m_root)
        return;
    m_root = root;
    // Draws first with whatever nodes the service holds for this root, then asks for fresh ones,
    // which come back through the signals.
    rebuild();
    refresh();
}

void PanelFilesTab::refresh()
{
    if (m_root.isEmpty())
        return;
    m_files.load(m_root);
    m_diff.load(m_root);
}

// Flattens depth first, a folder directly followed by its children: an expanded "src" holding
// "main.cpp" gives "src" at 0 and "main.cpp" at 1. The entries point into the list passed in, so
// it must outlive them; a temporary would leave them dangling.
QList<FileRowEntry> PanelFilesTab::rows(const QList<FileNode> &nodes, int depth) const
{
    QList<FileRowEntry> out;
    for (const FileNode &node : nodes) {
        out.append({&node, depth});
        // During a search folders are walked as if open, so that hits inside closed ones show.
        // m_expanded is not changed, and the earlier state returns when the query is cleared.
        if (node.isDirectory && (m_expanded.contains(node.path) || !m_query.isEmpty()))
            out.append(rows(node.children, depth + 1));
    }
    return out;
}

QSet<QString> PanelFilesTab::dirtyPaths(const QList<DiffFile> &files)
{
    QList<GitChange> changes;
    for (const DiffFile &file : files) {
        // FileTree::dirtyPaths() takes changes rather than diff files, so each is wrapped in a
        // change with nothing but its path filled in.
        GitChange change;
        change.path = file.displayPath();
        changes.append(change);
    }
    return FileTree::dirtyPaths(changes);
}

QString PanelFilesTab::fileIcon(const QString &path, bool isDirectory)
{
    if (isDirectory)
        return QStringLiteral("folder");
    // Comes before the media test, so that an svg gets the code symbol in any case. The ending is
    // compared in lower case, so "Logo.SVG" matches too.
    if (path.toLower().endsWith(QStringLiteral(".svg")))
        return QStringLiteral("chevron.left.forwardslash.chevron.right");
    if (const auto kind = FileOpening::mediaKind(path)) {
        switch (*kind) {
        case FileMediaKind::image: return QStringLiteral("photo");
        case FileMediaKind::video: return QStringLiteral("film");
        case FileMediaKind::audio: return QStringLiteral("waveform");
        case FileMediaKind::pdf: return QStringLiteral("doc.richtext");
        }
    }
    return QStringLiteral("doc");
}

void PanelFilesTab::rebuild()
{
    // From here until setRows() the model still points into the old list, which is gone. Both ways
    // out therefore call setRows(), and nothing that might paint or read the model belongs in
    // between.
    m_filtered = FileTree::filter(m_files.nodes(m_root), m_query);
    if (m_filtered.isEmpty()) {
        // An empty result has two meanings: the folder holds nothing, or the query matched
        // nothing. The text is chosen again at each rebuild, which also brings it into the current
        // language.
        if (m_query.isEmpty())
            m_emptyList->setTexts(L("shell.files.emptyFolder"), QString());
        else
            m_emptyList->setTexts(L("shell.search.noResult.title"), L("shell.search.noResult.body"));
        m_model->setRows({}, {}, {}, {});
        m_listStack->setCurrentWidget(m_emptyList);
        return;
    }
    m_model->setRows(rows(m_filtered, 0), dirtyPaths(m_diff.files()), m_expanded, m_selected);
    m_listStack->setCurrentWidget(m_list);
}

bool PanelFilesTab::showsRows() const
{
    return m_listStack->currentWidget() == m_list;
}

void PanelFilesTab::setQuery(const QString &query)
{
    // Stops the loop between field and tab: setText() below can send textChanged, which comes back
    // here with the query already stored.
    if (query == m_query)
        return;
    m_query = query;
    if (m_search->text() != query)
        m_search->setText(query);
    rebuild();
}

void PanelFilesTab::toggle(const FileNode &node)
{
    // remove() is true if the folder was open, which closes it; otherwise it is added and so
    // opened. Paths are the key, so the state survives a reload of the nodes.
    if (!m_expanded.remove(node.path))
        m_expanded.insert(node.path);
    rebuild();
}

void PanelFilesTab::open(const FileNode &node, bool pin)
{
    // Stored before the rebuild, which passes it to the model for the highlight. The caller must
    // hand in a copy of the node, since that rebuild frees the listed ones.
    m_selected = node.path;
    if (m_project)
        m_context.openFile(node.path, node.name, *m_project, pin);
    rebuild();
}

void PanelFilesTab::collapseAll()
{
    m_expanded.clear();
    rebuild();
}

QString PanelFilesTab::absolutePath(const FileNode &node) const
{
    // Node paths are relative to the root: "src/a.txt" under "/work/app" gives
    // "/work/app/src/a.txt".
    return QDir(m_root).filePath(node.path);
}

void PanelFilesTab::create(bool folder)
{
    if (m_root.isEmpty())
        return;
    QInputDialog dialog(this);
    dialog.setWindowTitle(L(folder ? "shell.files.newFolder" : "shell.files.newFile"));
    dialog.setLabelText(L(folder ? "shell.files.newFolder" : "shell.files.newFile"));
    dialog.setOkButtonText(L("common.create"));
    dialog.setCancelButtonText(L("common.cancel"));
    // Cancelling and confirming an empty name both leave the disk alone. exec() blocks here but
    // goes on handling events, so the list may be rebuilt while the dialog is open.
    if (dialog.exec() != QDialog::Accepted || dialog.textValue().isEmpty())
        return;
    FileActions::create(m_root, dialog.textValue(), folder);
    // Loads the tree again; the new entry appears when rootsChanged reports this root.
    m_files.load(m_root);
}

void PanelFilesTab::rename(const FileNode &node)
{
    QInputDialog dialog(this);
    dialog.setWindowTitle(L("shell.files.rename"));
    dialog.setLabelText(L("shell.files.rename"));
    // Starts from the present name, so a small correction needs no retyping.
    dialog.setTextValue(node.name);
    dialog.setOkButtonText(L("common.save"));
    dialog.setCancelButtonText(L("common.cancel"));
    if (dialog.exec() != QDialog::Accepted || dialog.textValue().isEmpty())
        return;
    FileActions::rename(absolutePath(node), dialog.textValue());
    refresh();
}

void PanelFilesTab::remove(const FileNode &node)
{
    QMessageBox box(this);
    box.setText(L("shell.files.delete") + u' ' + node.name);
    box.setInformativeText(L("shell.files.deleteConfirm"));
    QPushButton *cancel = box.addButton(L("common.cancel"), QMessageBox::RejectRole);
    QPushButton *remove = box.addButton(L("shell.files.delete"), QMessageBox::DestructiveRole);
    // Cancel is the default, so pressing Enter by reflex deletes nothing.
    box.setDefaultButton(cancel);
    box.exec();
    // Compares with the delete button itself, so closing the box in another way also counts as a
    // no. The local name hides the method of the same name in this scope.
    if (box.clickedButton() != remove)
        return;
    // Goes to the system's trash rather than being erased, and a folder goes with what it holds.
    QFile::moveToTrash(absolutePath(node));
    refresh();
}

void PanelFilesTab::showMenu(const QPoint &at)
{
    // The point is in viewport coordinates, as indexAt() expects. Beside the rows it yields an
    // invalid index and so null, and no menu opens.
    const FileNode *hit = m_model->node(m_list->indexAt(at).row());
    if (!hit)
        return;
    // The menu runs its own event loop, in which a rebuild can free the listed node. Each action
    // then captures this copy by value, which also serves rename() and remove() while their
    // dialogs are open.
    const FileNode node = *hit;
    QMenu menu(this);
    if (!node.isDirectory) {
        menu.addAction(L("shell.files.open"), this, [this, node] { open(node, false); });
        menu.addAction(L("shell.files.openInTab"), this, [this, node] { open(node, true); });
        menu.addAction(L("shell.files.openInEditor"), this,
                       [this, node] { QDesktopServices::openUrl(QUrl::fromLocalFile(absolutePath(node))); });
        menu.addSeparator();
    }
    menu.addAction(L("shell.files.revealInFinder"), this, [this, node] { revealFileInFileManager(absolutePath(node)); });
    menu.addSeparator();
    menu.addAction(L("shell.files.copyPath"), this,
                   [this, node] { QApplication::clipboard()->setText(absolutePath(node)); });
    menu.addAction(L("shell.files.copyRelativePath"), this, [node] { QApplication::clipboard()->setText(node.path); });
    menu.addSeparator();
    menu.addAction(L("shell.files.rename"), this, [this, node] { rename(node); });
    menu.addAction(L("shell.files.delete"), this, [this, node] { remove(node); });
    // Mapped from the viewport, the same origin the point was given in; mapping from the tab would
    // put the menu in the wrong place.
    menu.exec(m_list->viewport()->mapToGlobal(at));
}

void PanelFilesTab::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

// Reached both from the language signal and from Qt's own event. It just sets texts and rebuilds,
// so running twice for one change does no harm.
void PanelFilesTab::retranslate()
{
    m_noProject->setTexts(L("shell.files.empty.title"), L("shell.files.empty.body"));
    m_search->input()->setPlaceholderText(L("shell.files.search"));
    // Needed for the empty list's message, which depends on the query and is therefore chosen
    // there.
    rebuild();
}

} // namespace kavrit
