#pragma once

#include "app/views/orchestrator/board/RevozevBoardContext.h"
#include "core/orchestrator/RevozevRunState.h"

#include <QDateTime>
#include <QHash>
#include <QTimer>

#include <functional>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace kavrit {

class RevozevCompletionCard;
class RevozevCriticalPathCard;
class RevozevDetailPane;
class RevozevEpilogueBanner;
class RevozevIntegrationLane;
class RevozevLiveBoard;
class RevozevPlanReview;
class RevozevResumeBanner;
class RevozevRunHeader;
class RevozevRunReport;
class RevozevStepSection;
class RevozevTrustCard;

// The divider's 9-point handle: the resize cursor over it, and drags that change the detail
// column's width.
class RevozevResizeHandle : public QWidget {
    Q_OBJECT
public:
    explicit RevozevResizeHandle(QWidget *parent = nullptr);

Q_SIGNALS:
    void dragged(double translation);  // since the press
    void dragEnded();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::optional<double> m_pressX;
};

// The board of one orchestrator run: the header over the live board while blocks execute,
// else the stage (planning pane or the board of cards and steps) beside the detail column.
// It follows the service's publications of its run, a few at a time, and its own clock.
class RevozevRunSurface : public QWidget {
    Q_OBJECT
public:
    RevozevRunSurface(const RevozevBoardContext &context, QWidget *parent = nullptr);
    ~RevozevRunSurface() override;

    // What the stage shows while planning; the surface's own pane when set.
    void setPlanningPaneFactory(std::function<QWidget *(QWidget *parent)> factory);

    const std::optional<QString> &selection() const { return m_selection; }
    void select(const std::optional<QString> &blockID);
    // Takes the service's run now instead of at the next coalesced update.
    void refreshNow();
public Q_SLOTS:
    // The embedder's clock; the surface also keeps its own while the run plans, runs or merges.
    void setNow(const QDateTime &now);

public:
    double detailWidth() const;
    // What a drag of the handle by `translation` from its start does.
    void dragHandle(double translation);
    void endDrag();

    RevozevRunHeader *header() const { return m_header; }
    RevozevPlanReview *planReview() const { return m_planReview; }
    RevozevTrustCard *trustCard() const { return m_trust; }
    RevozevLiveBoard *liveBoard() const { return m_live; }
    RevozevDetailPane *detailPane() const { return m_detail; }
    RevozevCompletionCard *completionCard() const { return m_completion; }
    RevozevEpilogueBanner *epilogue() const { return m_epilogue; }
    RevozevResumeBanner *resumeBanner() const { return m_resume; }
    RevozevRunReport *report() const { return m_report; }
    RevozevCriticalPathCard *criticalPathCard() const { return m_critical; }
    RevozevIntegrationLane *lane() const { return m_lane; }
    QList<RevozevStepSection *> steps() const { return m_steps; }
    QString placeholderText() const;  // empty when hidden
    bool showsPlanningContext() const;
    bool showsDetailColumn() const;
    // How many times the board was brought up to date with the service.
    qint64 updateCount() const { return m_updates; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleUpdate();
    void update(const RevozevRunState &run);
    void layoutColumns();
    void refreshDetail();
    void tick();

    RevozevBoardContext m_context;
    std::optional<RevozevRunState> m_run;
    std::optional<QString> m_selection;
    QDateTime m_now;
    std::optional<double> m_dragBase;
    double m_detailWidth;
    qint64 m_updates = 0;
    QTimer m_coalesce;
    QTimer m_clock;
    std::function<QWidget *(QWidget *)> m_planningFactory;

    RevozevRunHeader *m_header;
    QStackedWidget *m_content;
    QWidget *m_columns;
    QStackedWidget *m_stage;
    QWidget *m_planning = nullptr;
    QScrollArea *m_boardScroll;
    QVBoxLayout *m_boardColumn;
    QWidget *m_divider;
    RevozevResizeHandle *m_handle;
    QStackedWidget *m_detailColumn;
    QWidget *m_planningContext;
    QWidget *m_placeholder;
    QLabel *m_placeholderText;
    QWidget *m_detailHost;
    RevozevDetailPane *m_detail = nullptr;
    RevozevLiveBoard *m_live = nullptr;

    RevozevResumeBanner *m_resume;
    RevozevCompletionCard *m_completion;
    RevozevEpilogueBanner *m_epilogue;
    RevozevRunReport *m_report;
    RevozevPlanReview *m_planReview;
    RevozevTrustCard *m_trust;
    RevozevCriticalPathCard *m_critical;
    QList<RevozevStepSection *> m_steps;
    QVBoxLayout *m_stepColumn;
    RevozevIntegrationLane *m_lane;
};

} // namespace kavrit
