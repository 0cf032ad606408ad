/*
 * Hands the shared services to newly built tab widgets. No parent is passed to them, so the caller
 * has to place or delete them.
 */
#include "app/views/changes/ContextPanelTabs.h"

#include "app/services/changes/MergeSource.h"
#include "app/views/changes/PanelFilesTab.h"
#include "app/views/changes/PanelReviewTab.h"

namespace kavrit {

ContextPanelTabs::ContextPanelTabs(ChangesContext &context, DiffService &diff, FileTreeService &files, GhService &gh)
    : m_context(context), m_diff(diff), m_files(files), m_gh(gh)
{
}

QWidget *ContextPanelTabs::makeFiles() const
{
    return new PanelFilesTab(m_context, m_files, m_diff);
}

QWidget *ContextPanelTabs::makeChanges() const
{
    return new PanelChangesTab(m_context, m_diff, m_worktrees);
}

QWidget *ContextPanelTabs::makeReview() const
{
    // A merge source deleted since it was set arrives here as null.
    return new PanelReviewTab(m_context, m_gh, m_merge.data());
}

} // namespace kavrit
