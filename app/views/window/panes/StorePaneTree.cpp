/*
 * Shows a split view the active pane tree of one project in the store. Reads and divider edits go
 * straight to the store and no copy of the tree is held, so after `changed` a fresh call to tree()
 * gives the current state.
 */
#include "app/views/window/panes/StorePaneTree.h"

#include "app/views/window/panes/PaneView.h"
#include "app/store/AppStore.h"

namespace kavrit {

StorePaneTree::StorePaneTree(AppStore &store, const QUuid &projectID, QObject *parent)
    : PaneTreeSource(parent), m_store(store), m_projectID(projectID)
{
    // Store signals are passed on without a check of the project, so `changed` can arrive while
    // this tree is the same.
    connect(&store, &AppStore::surfacesChanged, this, &PaneTreeSource::changed);
    connect(&store, &AppStore::sessionsChanged, this, &PaneTreeSource::changed);
    connect(&store, &AppStore::selectionChanged, this, &PaneTreeSource::changed);
}

PaneNode StorePaneTree::tree() const { return m_store.activeTree(m_projectID); }

void StorePaneTree::setSplitFractions(const QUuid &splitID, const std::vector<double> &fractions)
{
    m_store.setSplitFractions(splitID, fractions, m_projectID);
}

PaneView *StorePaneTree::createPane(const QUuid &leafID, const std::optional<QUuid> &contentID, QWidget *parent)
{
    return new PaneView(m_store, m_projectID, leafID, contentID, parent);
}

} // namespace kavrit
