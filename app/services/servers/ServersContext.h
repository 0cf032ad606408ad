#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace kavrit {

// What the servers strip and the servers page need of the workspace: the projects, the
// selected one, and the servers page's flag.
class ServersContext : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    struct ProjectEntry {
        QUuid id;
        QString name;
        QString path;
        QColor tint;
    };
    virtual QList<ProjectEntry> projects() const = 0;
    virtual std::optional<QUuid> selectedProject() const = 0;
    virtual bool isServersPageShown() const = 0;
    // Closes every other page and opens the servers page, or closes it when it is open.
    virtual void toggleServersPage() = 0;

Q_SIGNALS:
    // The projects, the selection or the pages changed.
    void changed();
};

} // namespace kavrit
