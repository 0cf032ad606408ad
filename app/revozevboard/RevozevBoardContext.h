#pragma once

#include "core/orchestrator/RevozevConfig.h"
#include "core/shell/SessionModels.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

namespace kavrit {

class RevozevBoardHost;
class RevozevService;

// What every view of one run's board acts through: the service, the workspace, the run's id
// (its orchestrator surface's) and its project.
struct RevozevBoardContext {
    QPointer<RevozevService> service;
    QPointer<RevozevBoardHost> host;
    QUuid surfaceID;
    Project project;
};

class RevozevTextButton;

// The chip that shows a worker assignment and lets the user pick another agent and model.
class RevozevAssignmentPicker : public QWidget {
    Q_OBJECT
public:
    RevozevAssignmentPicker(RevozevService *service, QWidget *parent = nullptr);
    void setCurrent(const std::optional<WorkerAssignment> &current);
    const std::optional<WorkerAssignment> &current() const { return m_current; }
    // Opens the choices; for tests, the choice itself.
    void choose(const WorkerAssignment &assignment);

Q_SIGNALS:
    void picked(const kavrit::WorkerAssignment &assignment);

private:
    void openMenu();

    QPointer<RevozevService> m_service;
    std::optional<WorkerAssignment> m_current;
    RevozevTextButton *m_button;
};

// The one place the board makes a picker, so another chip replaces it in one line.
RevozevAssignmentPicker *makeAssignmentPicker(RevozevService *service, QWidget *parent);

} // namespace kavrit
