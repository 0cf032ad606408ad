#pragma once

#include "core/git/FileTree.h"
#include "core/git/UnifiedDiff.h"
#include "core/shell/SessionModels.h"

#include <QListView>
#include <QSet>
#include <QWidget>

#include <optional>

class QStackedLayout;

namespace kavrit {

class ChangesContext;
class DiffService;
class EmptyStateBlock;
class FileTreeService;
class SearchField;
class FileRowsModel;

// One visible row of the files tree.
struct FileRowEntry {
    const FileNode *node = nullptr;
    int depth = 0;
};

// The files tab of the trailing panel: a searchable tree of the checkout's files, the ones
// git reports changed (and the folders above them) dotted, with the actions of a file browser.
class PanelFilesTab : public QWidget {
    Q_OBJECT
public:
    PanelFilesTab(ChangesContext &context, FileTreeService &files, DiffService &diff, QWidget *parent = nullptr);
    ~PanelFilesTab() override;

    // The folder the tree is listed from; empty without a selected project.
    QString root() const { return m_root; }
    QList<FileRowEntry> rows(const QList<FileNode> &nodes, int depth) const;
    static QSet<QString> dirtyPaths(const QList<DiffFile> &files);
    static QString fileIcon(const QString &path, bool isDirectory);

    void setQuery(const QString &query);
    void toggle(const FileNode &node);
    void open(const FileNode &node, bool pin);
    void collapseAll();
    void refresh();
    // The dialogs of the toolbar and the row menu; each asks before it touches the disk.
    void create(bool folder);
    void rename(const FileNode &node);
    void remove(const FileNode &node);

    const QSet<QString> &expanded() const { return m_expanded; }
    const std::optional<QString> &selected() const { return m_selected; }
    QListView *list() const { return m_list; }
    SearchField *search() const { return m_search; }
    // What the list area shows: rows, or the "Empty folder" / "No result" block.
    bool showsRows() const;
    QString absolutePath(const FileNode &node) const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void follow();
    void rebuild();
    void showMenu(const QPoint &at);

    ChangesContext &m_context;
    FileTreeService &m_files;
    DiffService &m_diff;
    QString m_root;
    std::optional<Project> m_project;
    QString m_query;
    QSet<QString> m_expanded;
    std::optional<QString> m_selected;
    QList<FileNode> m_filtered;
    QStackedLayout *m_stack = nullptr;
    QStackedLayout *m_listStack = nullptr;
    EmptyStateBlock *m_noProject = nullptr;
    EmptyStateBlock *m_emptyList = nullptr;
    SearchField *m_search = nullptr;
    QListView *m_list = nullptr;
    FileRowsModel *m_model = nullptr;
};

} // namespace kavrit
