#pragma once

#include "core/shell/SessionModels.h"

#include <QList>
#include <QObject>
#include <QString>

namespace kavrit {

// What the shipped statistics ask of the application: the projects whose git history counts
// (and whose names and colours the page shows) and the data folder the index lives in.
class ShippedContext : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QList<Project> projects() const = 0;
    // The program's data folder, made at start-up; empty when there is none.
    virtual QString dataDir() const = 0;

Q_SIGNALS:
    void projectsChanged();
};

} // namespace kavrit
