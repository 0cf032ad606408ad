#pragma once

#include "core/workspace/PaneAxis.h"
#include "core/workspace/PaneNode.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace kavrit {

class AgentConfigService;
class PaneView;
class SplitContainer;
class SurfaceViewFactory;

// What the split view shows and changes: a project's active tree, the one edit a divider
// makes, and the views of its panes. `changed` makes it read the tree again. The workspace
// view implements it over the store.
class PaneTreeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual PaneNode tree() const = 0;
    virtual void setSplitFractions(const QUuid &splitID, const std::vector<double> &fractions) = 0;
    virtual PaneView *createPane(const QUuid &leafID, const std::optional<QUuid> &contentID, QWidget *parent) = 0;

Q_SIGNALS:
    void changed();
};

// The line between two panes of a split, with a hit area of 5 points beyond it on each side.
class SplitDivider : public QWidget {
    Q_OBJECT
public:
    SplitDivider(PaneAxis axis, QWidget *parent = nullptr);
    static constexpr int hitSlop = 5;
    bool isHovering() const { return m_hovering; }
    bool isDragging() const { return m_dragging; }
    QColor lineColor() const;
    QColor glowColor() const;
    void retranslate();

Q_SIGNALS:
    void dragged(double translation);   // along the axis since the drag began
    void dragEnded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    PaneAxis m_axis;
    bool m_hovering = false;
    bool m_dragging = false;
    bool m_pressed = false;
    QPointF m_pressAt;
};

// The children of one split side by side or stacked, in whole-point lengths that honour the
// minimum pane sizes. A divider drag changes only the shown shares; its end writes the tree.
class SplitContainer : public QWidget {
    Q_OBJECT
public:
    SplitContainer(PaneTreeSource &source, const QUuid &splitID, QWidget *parent = nullptr);
    const QUuid &splitID() const { return m_splitID; }
    void setSplit(PaneAxis axis, const std::vector<double> &fractions, const std::vector<QWidget *> &children);
    PaneAxis axis() const { return m_axis; }
    std::vector<double> currentFractions() const;
    const std::optional<std::vector<double>> &liveFractions() const { return m_live; }
    const std::vector<SplitDivider *> &dividers() const { return m_dividers; }
    double available() const;

    void drag(int divider, double delta);
    void commitDrag();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void relayout();

    PaneTreeSource &m_source;
    QUuid m_splitID;
    PaneAxis m_axis = PaneAxis::horizontal;
    std::vector<double> m_fractions;
    std::vector<QWidget *> m_children;
    std::vector<SplitDivider *> m_dividers;
    std::optional<std::vector<double>> m_live;
    std::optional<std::vector<double>> m_dragBase;
};

// The split tree of the project's active terminal surface. A tree change keeps the pane and
// split widgets whose node ids remain, so sessions keep their screens.
class PaneTreeView : public QWidget {
    Q_OBJECT
public:
    PaneTreeView(std::unique_ptr<PaneTreeSource> source, QWidget *parent = nullptr);
    void sync();
    // Makes the views of surfaces shown in panes; held, not owned.
    void setSurfaceFactory(SurfaceViewFactory *factory);
    // Handed to every pane; held, not owned.
    void setAgentConfig(AgentConfigService *config);
    PaneView *paneView(const QUuid &leafID) const { return m_panes.value(leafID); }
    SplitContainer *splitContainer(const QUuid &splitID) const { return m_splits.value(splitID); }
    QWidget *root() const { return m_root; }
    PaneTreeSource *source() const { return m_source.get(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void syncOnce();
    QWidget *build(const PaneNode &node, QHash<QUuid, PaneView *> &oldPanes,
                   QHash<QUuid, SplitContainer *> &oldSplits);

    std::unique_ptr<PaneTreeSource> m_source;
    SurfaceViewFactory *m_factory = nullptr;
    QPointer<AgentConfigService> m_agentConfig;
    QHash<QUuid, PaneView *> m_panes;
    QHash<QUuid, SplitContainer *> m_splits;
    QWidget *m_root = nullptr;
    bool m_syncing = false;
    bool m_syncAgain = false;
};

} // namespace kavrit
