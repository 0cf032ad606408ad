#pragma once

#include "core/orchestrator/RevozevConfig.h"
#include "core/shell/SessionModels.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace kavrit {

class RevozevModelPickerChip;
class RevozevService;
class ShimmerText;

// The orchestrator's part of the settings page: who plans, works on each tier and reviews
// (pinned, or Auto with a live preview of what Auto picks now), the behaviour switches and
// limits, and the selected project's build, test and dev-server commands. Every edit is
// written through to the service, which saves the settings file at once.
class RevozevSettingsSection : public QWidget {
    Q_OBJECT
public:
    using SelectedProject = std::function<std::optional<Project>()>;

    RevozevSettingsSection(RevozevService &service, SelectedProject selectedProject, QWidget *parent = nullptr);

    // Follows the service's settings and the selected project.
    void refresh();

    // The previews of Auto, worked out afresh from the service's figures.
    std::optional<WorkerAssignment> plannerPreview() const;
    std::optional<WorkerAssignment> tierPreview(RevozevTier tier) const;
    std::optional<WorkerAssignment> reviewerPreview() const;

    // The parts, for a reader. Role chips are keyed "planner", "reviewer" and the tier names;
    // switches and steppers by their field's name; fields by "build", "test" and "dev".
    RevozevModelPickerChip *chip(const QString &role) const { return m_chips.value(role); }
    QWidget *pinnedWarning(const QString &role) const { return m_warnings.value(role); }
    QAbstractButton *toggle(const QString &field) const { return m_switches.value(field); }
    // Steps a stepper up (+1) or down (-1), as its buttons do.
    void step(const QString &field, int delta);
    QString stepperText(const QString &field) const;
    QAbstractButton *autonomySegment(WorkerCLI::Autonomy autonomy) const;
    QWidget *commandsCard() const { return m_commandsCard; }
    QLineEdit *commandField(const QString &field) const { return m_fields.value(field); }

private:
    void write(const std::function<void(RevozevConfig &)> &change);
    void editCommand(const QString &field, const QString &text);
    void retranslate();

    RevozevService &m_service;
    SelectedProject m_selectedProject;
    RevozevConfig m_config;
    std::optional<Project> m_project;

    QHash<QString, RevozevModelPickerChip *> m_chips;
    QHash<QString, QWidget *> m_warnings;
    QHash<QString, QAbstractButton *> m_switches;
    QHash<QString, QLabel *> m_stepperValues;
    QHash<QString, QAbstractButton *> m_segments;
    // Each text: its label and its key, so a language switch finds them.
    QList<QPair<QLabel *, QString>> m_texts;
    ShimmerText *m_ultraTitle = nullptr;
    QWidget *m_commandsCard = nullptr;
    QWidget *m_commandsDot = nullptr;
    QLabel *m_commandsProject = nullptr;
    QHash<QString, QLineEdit *> m_fields;
};

} // namespace kavrit
