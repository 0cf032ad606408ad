#pragma once

#include "app/services/changes/MergeSource.h"
#include "app/views/changes/PanelChangesTab.h"

#include <QPointer>

namespace kavrit {

class ChangesContext;
class DiffService;
class FileTreeService;
class GhService;


// Makes the trailing panel's tab views over the shared services. Each call makes a fresh
// view: a tab switched away from is dropped and starts anew when chosen again.
class ContextPanelTabs {
public:
    ContextPanelTabs(ChangesContext &context, DiffService &diff, FileTreeService &files, GhService &gh);

    QWidget *makeFiles() const;
    QWidget *makeChanges() const;
    QWidget *makeReview() const;

    // The merge service the review tab reads; none leaves its merge section empty.
    void setMergeSource(MergeSource *merge) { m_merge = merge; }
    // Builds the worktrees section under the changes tab's lists.
    void setWorktreesSection(PanelChangesTab::SectionFactory factory) { m_worktrees = std::move(factory); }

private:
    ChangesContext &m_context;
    DiffService &m_diff;
    FileTreeService &m_files;
    GhService &m_gh;
    QPointer<MergeSource> m_merge;
    PanelChangesTab::SectionFactory m_worktrees;
};

} // namespace kavrit
