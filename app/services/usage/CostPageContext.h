#pragma once

#include "core/shell/SessionModels.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace kavrit {

// A live session as the cost page's sessions card reads it: the title the user gave it and
// the transcript its telemetry follows.
struct LiveSessionTitle {
    QString userTitle;
    std::optional<QString> boundPath;
    bool operator==(const LiveSessionTitle &) const = default;
};

// What the cost page asks of the application besides the cost service: the open projects (a
// project row's name and colour) and the live sessions in the store's order. `changed` says
// that either moved, a session's title included.
class CostPageContext : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QList<Project> projects() const = 0;
    virtual std::vector<LiveSessionTitle> liveSessions() const = 0;

Q_SIGNALS:
    void changed();
};

} // namespace kavrit
