#pragma once

#include "app/views/orchestrator/board/RevozevBoardContext.h"

#include <QDateTime>
#include <QTimer>

class QLabel;
class QStackedLayout;

namespace kavrit {

class RevozevDetailPane;

// A tab of one block of a run: the detail pane of the block the payload names, with a clock
// of its own while the block is active, or a notice once the run or the block is gone.
class RevozevTaskSurfaceView : public QWidget {
    Q_OBJECT
public:
    // `tabID` is the tab's own surface: its close closes that tab, whichever is in front.
    RevozevTaskSurfaceView(RevozevService *service, RevozevBoardHost *host, const Project &project, const QUuid &tabID,
                           const QString &payload, QWidget *parent = nullptr);
    RevozevDetailPane *detailPane() const { return m_pane; }
    bool showsGoneNotice() const;
    bool isClockRunning() const { return m_clock.isActive(); }

private:
    void refresh();

    QPointer<RevozevService> m_service;
    QPointer<RevozevBoardHost> m_host;
    Project m_project;
    QUuid m_tabID;
    std::optional<QUuid> m_runID;
    QString m_blockID;
    QDateTime m_now;
    QTimer m_clock;
    QStackedLayout *m_stack;
    QWidget *m_gone;
    QWidget *m_paneHost;
    RevozevDetailPane *m_pane = nullptr;
};

} // namespace kavrit
