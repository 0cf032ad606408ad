/*
 * Builds a one-button widget whose title names the current worker assignment and whose click opens
 * a menu of workers and their models. A choice leaves only through the picked signal; the title
 * changes when the owner answers with setCurrent.
 */
#include "app/revozevboard/RevozevBoardContext.h"

#include "app/base/L10n.h"
#include "app/chrome/Theme.h"
#include "app/orchestrator/RevozevService.h"
#include "app/revozevboard/RevozevBoardKit.h"

#include <QHBoxLayout>
#include <QMenu>

namespace kavrit {

RevozevAssignmentPicker::RevozevAssignmentPicker(RevozevService *service, QWidget *parent)
    : QWidget(parent), m_service(service)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_button = new RevozevTextButton(QString(), RevozevTextButton::Style::bordered, ThemePalette::textPrimary(), this,
                                     QString(), 9.5);
    m_button->setObjectName(QStringLiteral("assignmentPicker"));
    row->addWidget(m_button);
    connect(m_button, &Pressable::clicked, this, &RevozevAssignmentPicker::openMenu);
    setCurrent(std::nullopt);
}

void RevozevAssignmentPicker::setCurrent(const std::optional<WorkerAssignment> &current)
{
    // The constructor's first call passes nullopt, equal to the initial m_current, so the empty
    // title is what lets it through. Later titles always hold the arrow.
    if (current == m_current && !m_button->title().isEmpty())
        return;
    m_current = current;
    const QString text = current && m_service ? m_service->label(*current) : L("revozev.assignment.none");
    m_button->setTitle(text + QStringLiteral(" \u25be"));
}

void RevozevAssignmentPicker::choose(const WorkerAssignment &assignment)
{
    Q_EMIT picked(assignment);
}

void RevozevAssignmentPicker::openMenu()
{
    if (!m_service)
        return;
    // The menu lives on the stack because exec blocks until it closes, and the chosen action fires
    // before that. Each lambda copies its ids, since the loop variables are gone by then.
    QMenu menu(this);
    for (const WorkerCLI &cli : m_service->availableWorkers()) {
        QMenu *sub = menu.addMenu(cli.name);
        // An assignment with no model stands for the automatic choice.
        sub->addAction(L("revozev.config.auto"), this, [this, id = cli.id] { choose(WorkerAssignment{id, std::nullopt}); });
        for (const WorkerModel &model : m_service->models(cli.id))
            sub->addAction(model.label, this, [this, id = cli.id, m = model.id] { choose(WorkerAssignment{id, m}); });
    }
    if (menu.isEmpty())
        menu.addAction(L("revozev.assignment.none"))->setEnabled(false);
    menu.exec(m_button->mapToGlobal(QPoint(0, m_button->height())));
}

RevozevAssignmentPicker *makeAssignmentPicker(RevozevService *service, QWidget *parent)
{
    return new RevozevAssignmentPicker(service, parent);
}

} // namespace kavrit
