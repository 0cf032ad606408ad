#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace kavrit::SessionActions {

// The one-call actions chat cards and chips hand to a session. Each holds the session and one
// value taken when the view builds it, looks nothing up and checks nothing when it runs; the
// session decides whether anything changes. A session that has gone makes them do nothing.

template <typename Session>
std::function<void()> answerApproval(Session *session, QString requestID, bool allow)
{
    return [session = QPointer<Session>(session), requestID, allow] {
        if (session)
            session->answerChatToolApproval(requestID, allow, false, std::nullopt, std::nullopt);
    };
}

template <typename Session>
std::function<void()> retryFailedPrompt(Session *session, QString submittedText)
{
    return [session = QPointer<Session>(session), submittedText] {
        if (session)
            session->retryFailedPrompt(submittedText);
    };
}

template <typename Session>
std::function<void()> deliverPrompt(Session *session, QString text)
{
    return [session = QPointer<Session>(session), text] {
        if (session)
            session->deliverPrompt(text);
    };
}

template <typename Session>
std::function<void()> setPermissionMode(Session *session, QString mode)
{
    return [session = QPointer<Session>(session), mode] {
        if (session)
            session->setPermissionMode(mode);
    };
}

template <typename Session>
std::function<void()> setEffort(Session *session, QString level)
{
    return [session = QPointer<Session>(session), level] {
        if (session)
            session->setEffort(level);
    };
}

} // namespace kavrit::SessionActions
