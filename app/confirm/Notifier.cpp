/*
 * Forwards notification events to the installed handlers, testing each one first because calling
 * an empty std::function throws std::bad_function_call.
 */
#include "app/confirm/Notifier.h"

namespace kavrit {

void Notifier::respond(const QUuid &sessionID, const QUuid &requestID, const ApprovalPolicy::Response &response) const
{
    if (onResponse)
        onResponse(sessionID, requestID, response);
}

void Notifier::reveal(const QUuid &sessionID) const
{
    if (onReveal)
        onReveal(sessionID);
}

void Notifier::open(Destination destination, const std::optional<QUuid> &projectID) const
{
    if (onDestination)
        onDestination(destination, projectID);
}

} // namespace kavrit
