#pragma once

#include "app/views/orchestrator/board/RevozevBoardHost.h"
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

class RevozevModelPickerChip;

// A worker or reviewer chip of the board: the orchestrator's model picker without an
// automatic choice; a pick of no agent is ignored.
class RevozevAssignmentPicker : public QWidget {
    Q_OBJECT
public:
    RevozevAssignmentPicker(RevozevService &service, QWidget *parent = nullptr);
    void setCurrent(const std::optional<WorkerAssignment> &current);
    const std::optional<WorkerAssignment> &current() const { return m_current; }
    // What a pick in the chip does.
    void choose(const std::optional<WorkerAssignment> &assignment);
    RevozevModelPickerChip *chip() const { return m_chip; }

Q_SIGNALS:
    void picked(const kavrit::WorkerAssignment &assignment);

private:
    std::optional<WorkerAssignment> m_current;
    bool m_set = false;
    RevozevModelPickerChip *m_chip;
};

// The one place the board makes a picker, so another chip replaces it in one line.
RevozevAssignmentPicker *makeAssignmentPicker(RevozevService *service, QWidget *parent);

} // namespace kavrit
