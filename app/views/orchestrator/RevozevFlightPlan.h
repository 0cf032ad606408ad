#pragma once

#include <QList>
#include <QWidget>

class QLabel;

namespace kavrit {

class RevozevService;

// What a run will do, before anything runs: six numbered steps, the two human gates
// marked, and three assurances. Only the build step's parallel limit changes.
class RevozevFlightPlan : public QWidget {
    Q_OBJECT
public:
    struct Step {
        const char *symbol;
        const char *titleKey;
        const char *bodyKey;
        bool gate;
    };
    static const QList<Step> &steps();

    explicit RevozevFlightPlan(RevozevService &service, QWidget *parent = nullptr);
    void refresh();
    // Off while the surface shows its run: changes are caught up when it is back.
    void setLive(bool live);
    // The body text of the step at an index, as shown.
    QString stepBody(int index) const;
    // Whether the step's card is drawn as a human gate.
    bool showsGate(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RevozevService &m_service;
    bool m_live = true;
    bool m_stale = false;
    QLabel *m_title;
    QLabel *m_body;
    QList<QLabel *> m_stepTitles;
    QList<QLabel *> m_stepBodies;
    QList<QLabel *> m_gateBadges;
    QList<QLabel *> m_assurances;
};

} // namespace kavrit
