#pragma once

#include <QObject>

namespace kavrit {

// Per-project counts of uncommitted work, shown beside each project in the rail. One shared
// instance for the whole run; the counts start empty at every launch and are never saved.
class ProjectChanges : public QObject {
    Q_OBJECT
public:
    static ProjectChanges &shared();

private:
    ProjectChanges();
};

} // namespace kavrit
