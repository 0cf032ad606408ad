#pragma once

#include "core/orchestrator/RevozevPlanProgress.h"

#include <QList>
#include <QPainterPath>
#include <QUuid>
#include <QWidget>

class QLabel;

namespace kavrit {

class FrameTicker;
class RevozevService;

// The emblem's motion: eased orbits and a breathing core, all from the frame time.
namespace RevozevSynapse {

// A value in [0, 1): where x lies in its period.
double phase(double x, double period);
// The ease-in-out cubic Bézier (0.42, 0, 0.58, 1) at x, solved by bisection.
double ease(double x);
// One period rising from 0 to 1 in two eased halves.
double ease2(double p);

struct Orbit {
    double a;         // semi-axes, in points
    double b;
    double degrees;   // tilt
    double opacity;   // of the accent
};
// The three orbits around the centre for radius r at time t (seconds since 2001).
QList<Orbit> orbits(double r, double t);
// The core dot's radius at time t: 4 to 7.2 points.
double coreRadius(double t);
QPainterPath orbitPath(const QPointF &centre, const Orbit &orbit);

} // namespace RevozevSynapse

// The animated emblem of a planning run; it ticks only while it is shown.
class RevozevSynapseCore : public QWidget {
    Q_OBJECT
public:
    // Room around the drawing's frame for the orbits that swing past it.
    static constexpr QSize margin{40, 24};

    explicit RevozevSynapseCore(QWidget *parent = nullptr);
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FrameTicker *m_ticker;
};

// What the planner is doing while a run plans: the files it has looked at, the stage it is
// in among the others, its latest action and, on a retry, why. Read-only.
class RevozevThinkingPane : public QWidget {
    Q_OBJECT
public:
    RevozevThinkingPane(RevozevService &service, const QUuid &surfaceID, QWidget *parent = nullptr);

    // The stages shown: every one, less the judge unless plans compete.
    static QList<RevozevPlanProgress::Stage> shownStages(bool ultra);
    // The sentence and the fallback action line of a stage; English, as the pane shows them.
    static QString sentence(RevozevPlanProgress::Stage stage);
    static QString fallbackAction(RevozevPlanProgress::Stage stage);

    void refresh();
    QString titleText() const;
    QString actionText() const;
    QString sentenceText() const;
    QString countText() const;   // empty while nothing was scanned
    bool showsRetry() const;
    QString retryText() const;   // the attempt and the reason
    QWidget *track() const { return m_track; }

private:
    RevozevService &m_service;
    QUuid m_surfaceID;
    QLabel *m_count;
    QLabel *m_title;
    QWidget *m_track;
    QLabel *m_action;
    QLabel *m_sentence;
    QWidget *m_retry;
    QLabel *m_attempt;
    QLabel *m_reason;
    QString m_actionFull;
};

} // namespace kavrit
