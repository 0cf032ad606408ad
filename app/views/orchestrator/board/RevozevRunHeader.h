#pragma once

#include "app/views/orchestrator/board/RevozevBoardContext.h"
#include "app/views/orchestrator/board/RevozevBoardText.h"
#include "core/orchestrator/RevozevRunState.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>

class QHBoxLayout;
class QLabel;
class QShortcut;

namespace kavrit {

class ElidedLabel;
class RevozevPhasePill;
class RevozevPrimaryButton;
class RevozevTextButton;

// The band over a run: phase and branch, title and subtitle, the counters, the phase's
// actions, the run's own failure message, and the progress along its bottom edge.
class RevozevRunHeader : public QWidget {
    Q_OBJECT
public:
    using Action = RevozevBoard::HeaderAction;

    RevozevRunHeader(const RevozevBoardContext &context, QWidget *parent = nullptr);
    void setRun(const RevozevRunState &run, const QDateTime &now);
    void setNow(const QDateTime &now);

    QString titleText() const;
    QString subtitleText() const;  // empty when hidden
    QString failureText() const;   // empty when hidden
    QStringList counterTexts() const;  // "value|caption" of the shown counters
    double progress() const;
    QColor progressColor() const;
    QList<Action> shownActions() const;
    // The action's control; null for the planner label.
    QWidget *actionWidget(Action action) const;
    bool isActionEnabled(Action action) const;
    void trigger(Action action);
    // The actions are on a row of their own, the top row being too narrow for them.
    bool actionsOwnRow() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void refreshCounters();
    void placeActions();
    QList<Action> actionsNow() const;
    void addCounter(const QString &key);
    // Runs a long service call with its button off until the call has returned.
    void runLong(Action action, const std::function<QFuture<void>()> &call);
    void openDiff();

    RevozevBoardContext m_context;
    RevozevRunState m_run;
    QDateTime m_now;
    bool m_hasRun = false;
    QHash<Action, bool> m_pending;
    double m_paintedProgress = -1;
    QColor m_paintedColor;

    RevozevPhasePill *m_pill;
    QWidget *m_branchRow;
    ElidedLabel *m_branch;
    QLabel *m_title;
    QLabel *m_subtitle;
    QLabel *m_failure;
    QHash<QString, std::pair<QLabel *, QLabel *>> m_counters;
    QHash<QString, QWidget *> m_counterBoxes;
    QWidget *m_countersBox;
    QWidget *m_actionsBox;
    QHBoxLayout *m_topRow;
    QHBoxLayout *m_actionRow;
    QStringList m_counterOrder;
    QLabel *m_plannerLabel;
    QHash<Action, QWidget *> m_actions;
    QShortcut *m_launchShortcut;
};

} // namespace kavrit
