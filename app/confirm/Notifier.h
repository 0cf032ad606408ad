#pragma once

#include "core/transcripts/ApprovalPolicy.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

namespace kavrit {

// The notifier. The store installs the handlers; the system notification layer
// calls them when the user acts on, or opens, one of the program's notifications.
class Notifier : public QObject {
    Q_OBJECT
public:
    // Where a notification that names no session leads.
    enum class Destination { quota, revozev };

    explicit Notifier(QObject *parent = nullptr) : QObject(parent) {}

    // An action taken on a session's notification (session id, request id, answer).
    std::function<void(const QUuid &, const QUuid &, const ApprovalPolicy::Response &)> onResponse;
    // A session's notification opened.
    std::function<void(const QUuid &)> onReveal;
    // A quota or orchestrator notification opened, with the project it belongs to.
    std::function<void(Destination, const std::optional<QUuid> &)> onDestination;

    // Entry points of the notification layer; each does nothing while no handler is set.
    void respond(const QUuid &sessionID, const QUuid &requestID, const ApprovalPolicy::Response &response) const;
    void reveal(const QUuid &sessionID) const;
    void open(Destination destination, const std::optional<QUuid> &projectID) const;
};

} // namespace kavrit
