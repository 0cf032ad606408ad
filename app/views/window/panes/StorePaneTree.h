#pragma once

#include "app/views/window/panes/PaneSplitView.h"

namespace kavrit {

class AppStore;

// The split view's tree over the store: the project's active tree, its divider edits and the
// store's pane views.
class StorePaneTree final : public PaneTreeSource {
    Q_OBJECT
public:
    StorePaneTree(AppStore &store, const QUuid &projectID, QObject *parent = nullptr);

    PaneNode tree() const override;
    void setSplitFractions(const QUuid &splitID, const std::vector<double> &fractions) override;
    PaneView *createPane(const QUuid &leafID, const std::optional<QUuid> &contentID, QWidget *parent) override;

private:
    AppStore &m_store;
    QUuid m_projectID;
};

} // namespace kavrit
