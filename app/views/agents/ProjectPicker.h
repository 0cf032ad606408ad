#pragma once

#include "core/shell/SessionModels.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

class QFrame;

namespace kavrit {

class DrawnButton;

// The project control of the launcher: the chosen project (or a prompt to choose a folder)
// and a popup listing every project with an entry that adds a folder.
class ProjectPicker : public QWidget {
    Q_OBJECT
public:
    explicit ProjectPicker(QWidget *parent = nullptr);

    void setProjects(const std::vector<Project> &projects, const std::optional<QUuid> &selection);
    std::optional<Project> currentProject() const;
    bool popupOpen() const { return m_popup != nullptr; }
    // What a click on the collapsed control does: opens or closes the list, or asks for a
    // folder when there is no project.
    void activate();
    // The popup's rows: a project row, or the add entry.
    void choose(const QUuid &id);
    void chooseAddFolder();

Q_SIGNALS:
    void projectChosen(const QUuid &id);
    void addProjectRequested();

private:
    void openPopup();
    void closePopup();

    DrawnButton *m_button = nullptr;
    QPointer<QFrame> m_popup;
    std::vector<Project> m_projects;
    std::optional<QUuid> m_selection;
};

} // namespace kavrit
