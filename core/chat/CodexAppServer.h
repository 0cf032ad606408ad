#pragma once

#include "core/chat/CodexStream.h"

#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The JSON-RPC messages of `codex app-server`, one per line.
namespace kavrit::CodexAppServer {

// The retries of one turn's request a chat waits through: as many as the Claude CLI makes
// before it gives up. Codex retries for as long as the network stays away.
constexpr int retriesAllowed = 10;

namespace Request {
constexpr int initialize = 1;
constexpr int thread = 2;
constexpr int interrupt = 3;
// Turn requests use the ids after this one.
constexpr int firstTurn = 100;
} // namespace Request

struct Event {
    enum class Kind {
        threadStarted, turnAccepted, answerDelta, reasoningDelta, activity, turnCompleted, failed, rejected, ready,
        turnStarted,
        retrying,        // an "error" the server retries by itself: its message and details
        warning,         // a "warning" notification's message
        serverRequest    // a request of the server to the client, to be answered (`answer`)
    };

    Kind kind = Kind::ready;
    QString text;                     // the id, delta, activity or message; the method of a serverRequest
    // turnCompleted: its error; retrying: what went wrong, in codex's words (its details, else
    // its message), which a turn given up ends with.
    std::optional<QString> failure;
    int request = 0;                  // rejected
    // The thread a notification is about, when it names one ("threadId" of its params, or
    // the id of a "thread/started" thread).
    std::optional<QString> threadID;
    QJsonValue requestID;             // serverRequest: the id to answer with

    bool operator==(const Event &) const = default;

    static Event of(Kind kind, const QString &text = {});
    static Event turnCompleted(std::optional<QString> failure);
    static Event rejected(int request, const QString &message);
    static Event serverRequest(const QJsonValue &id, const QString &method);
};

// The name the program gives the server as its client; the server writes it into the
// rollouts of the threads it runs for it.
QString clientName();
std::optional<QString> initialize(const QString &client, const QString &version);
std::optional<QString> initialized();
// "thread/resume" when the thread id passes the identifier filter, else "thread/start";
// `config` overrides codex's configuration for the thread when it is not empty.
std::optional<QString> openThread(const std::optional<QString> &resuming, const QString &cwd,
                                  CodexStream::Sandbox sandbox, const std::optional<QString> &model,
                                  const QJsonObject &config = {});
std::optional<QString> startTurn(int requestID, const QString &threadID, const QString &text,
                                 CodexStream::Sandbox sandbox, const std::optional<QString> &model,
                                 const std::optional<QString> &effort);
std::optional<QString> interruptTurn(const QString &threadID, const QString &turnID);

// The client's answer to a server request: approvals are declined (the chat runs with the
// approval policy "never", so one that still comes is not the user's), questions get no
// answers, and a method the client does not serve gets the "method not found" error.
std::optional<QString> answer(const QJsonValue &requestID, const QString &method);

QJsonObject sandboxPolicy(CodexStream::Sandbox sandbox);
// The value when it is not empty and made only of letters, numbers, ".", "_" and "-".
std::optional<QString> cleanIdentifier(const std::optional<QString> &value);
// The one-line description of a started tool item, or none.
std::optional<QString> activityText(const QJsonObject &item);

// What one output line means; none for lines the engine does not act on.
std::optional<Event> event(QByteArrayView utf8Line);
std::optional<Event> event(const QString &line);

} // namespace kavrit::CodexAppServer
