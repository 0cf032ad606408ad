/*
 * Puts the model picker chip on the board: setCurrent() hands the assignment down to the chip, and
 * the chip's picks return through choose() and go out as picked(). A pick leaves m_current alone;
 * only setCurrent() changes it.
 */
#include "app/views/orchestrator/board/RevozevBoardContext.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/views/orchestrator/board/RevozevBoardKit.h"
#include "app/views/orchestrator/RevozevModelPicker.h"

#include <QHBoxLayout>

namespace kavrit {

RevozevAssignmentPicker::RevozevAssignmentPicker(RevozevService &service, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_chip = new RevozevModelPickerChip(service, this);
    m_chip->setObjectName(QStringLiteral("assignmentPicker"));
    row->addWidget(m_chip);
    connect(m_chip, &RevozevModelPickerChip::picked, this, &RevozevAssignmentPicker::choose);
    setCurrent(std::nullopt);
}

void RevozevAssignmentPicker::setCurrent(const std::optional<WorkerAssignment> &current)
{
    // m_set lets the constructor's empty value reach the chip, although m_current is already
    // empty.
    if (m_set && current == m_current)
        return;
    m_set = true;
    m_current = current;
    m_chip->setAssignment(current, std::nullopt, false);
}

void RevozevAssignmentPicker::choose(const std::optional<WorkerAssignment> &assignment)
{
    if (assignment)
        Q_EMIT picked(*assignment);
}

RevozevAssignmentPicker *makeAssignmentPicker(RevozevService *service, QWidget *parent)
{
    // Answers null without a service, so callers must check the result.
    return service ? new RevozevAssignmentPicker(*service, parent) : nullptr;
}

} // namespace kavrit
