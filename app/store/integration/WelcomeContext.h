#pragma once

#include "core/shell/SessionModels.h"

#include <QList>
#include <QObject>
#include <QString>

namespace kavrit {

// What the start page and its clone sheet do with the application: its projects, adding a
// folder as one (or finding the project it already is), selecting it, and the settings page.
class WelcomeContext : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QList<Project> projects() const = 0;
    // The project of exactly that path, or a new one appended; never fails.
    virtual Project addProject(const QString &path) = 0;
    virtual void selectProject(const Project &project) = 0;
    // Closes the other pages and opens the settings page, or closes it when it was shown.
    virtual void toggleSettings() = 0;
    // Opens the feature tour over the window.
    virtual void showTour() = 0;

Q_SIGNALS:
    void projectsChanged();
};

} // namespace kavrit
