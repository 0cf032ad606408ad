#pragma once

#include "app/services/git/GitStateWatcher.h"
#include "core/git/GitStatus.h"
#include "core/shell/SessionModels.h"

#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace kavrit {

class ChangesContext;
class DeltaCounts;
class DiffService;
class EmptyStateBlock;
class PanelSectionHeader;
class SearchField;

// The changes tab of the trailing panel: branch and base, scope, and the staged and unstaged
// trees of the checkout with stage, unstage and discard (after asking).
class PanelChangesTab : public QWidget {
    Q_OBJECT
public:
    // Builds the worktrees section shown under the change sections (none: the slot stays empty).
    using SectionFactory = std::function<QWidget *(const Project &project)>;

    PanelChangesTab(ChangesContext &context, DiffService &diff, SectionFactory worktrees = {}, QWidget *parent = nullptr);

    QString checkoutPath() const;
    // Where the tree's actions run: the checkout the tree was read from.
    QString actionPath() const;
    void refresh();
    void selectBase(const QString &branch);
    void stageAll();
    void unstageAll();
    void requestDiscard(const QList<GitChange> &changes);
    void collapseAll();
    void toggleFolder(const QString &path);
    void openChange(const GitChange &change);

    const std::optional<QString> &currentBranch() const { return m_currentBranch; }
    // The checkout is no git repository (known once git answered).
    bool isNotRepository() const { return m_notRepository; }
    const QStringList &branches() const { return m_branches; }
    const QSet<QString> &collapsedFolders() const { return m_collapsedFolders; }
    const std::optional<QString> &selected() const { return m_selected; }
    QWidget *worktreesSlot() const { return m_worktreesSlot; }
    QWidget *listContent() const { return m_content; }
    // The branch picker's matches for a query.
    QStringList branchMatches(const QString &query) const;
    void showBranchPicker();

protected:
    void changeEvent(QEvent *event) override;

private:
    void follow();
    // A project folder that was moved or deleted is no repository either, but says what it is.
    bool folderGone() const;
    void rebuildHeader();
    void rebuildList();
    enum class Side { staged, unstaged, committed };
    void addSection(QVBoxLayout *layout, Side side);
    // Rows of the committed side offer neither stage nor discard.
    void addFolder(QVBoxLayout *layout, const ChangeFolder &folder, int depth, bool actionable = true);
    void runIndexCommand(const QStringList &args);

    ChangesContext &m_context;
    DiffService &m_diff;
    SectionFactory m_worktreesFactory;
    std::optional<Project> m_project;
    QString m_checkout;
    int m_settled = -1;
    QStringList m_branches;
    std::optional<QString> m_currentBranch;
    bool m_notRepository = false;
    // The checkout's git state: a commit or a stage made anywhere refreshes the tab.
    GitStateWatcher m_git;
    QString m_branchQuery;
    bool m_stagedCollapsed = false;
    bool m_unstagedCollapsed = false;
    bool m_committedCollapsed = false;
    QSet<QString> m_collapsedFolders;
    std::optional<QString> m_selected;

    QStackedLayout *m_stack = nullptr;
    EmptyStateBlock *m_noProject = nullptr;
    QWidget *m_page = nullptr;
    QLabel *m_branchIcon = nullptr;
    QLabel *m_branchName = nullptr;
    QLabel *m_from = nullptr;
    QToolButton *m_baseButton = nullptr;
    QToolButton *m_scope = nullptr;
    QLabel *m_fileCount = nullptr;
    DeltaCounts *m_totals = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_worktreesSlot = nullptr;
};

} // namespace kavrit
