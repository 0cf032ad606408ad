#pragma once

#include "core/chat/CodexStream.h"

#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <optional>

// The JSON-RPC messages of `codex app-server`, one per line.
namespace kavrit::CodexAppServer {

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
        turnStarted
    };

    Kind kind = Kind::ready;
    QString text;                     // the id, delta, activity or message
    std::optional<QString> failure;   // turnCompleted
    int request = 0;                  // rejected

    bool operator==(const Event &) const = default;

    static Event of(Kind kind, const QString &text = {});
    static Event turnCompleted(std::optional<QString> failure);
    static Event rejected(int request, const QString &message);
};

std::optional<QString> initialize(const QString &client, const QString &version);
std::optional<QString> initialized();
// "thread/resume" when the thread id passes the identifier filter, else "thread/start".
std::optional<QString> openThread(const std::optional<QString> &resuming, const QString &cwd,
                                  CodexStream::Sandbox sandbox, const std::optional<QString> &model);
std::optional<QString> startTurn(int requestID, const QString &threadID, const QString &text,
                                 CodexStream::Sandbox sandbox, const std::optional<QString> &model,
                                 const std::optional<QString> &effort);
std::optional<QString> interruptTurn(const QString &threadID, const QString &turnID);

QJsonObject sandboxPolicy(CodexStream::Sandbox sandbox);
// The value when it is not empty and made only of letters, numbers, ".", "_" and "-".
std::optional<QString> cleanIdentifier(const std::optional<QString> &value);
// The one-line description of a started tool item, or none.
std::optional<QString> activityText(const QJsonObject &item);

// What one output line means; none for lines the engine does not act on.
std::optional<Event> event(QByteArrayView utf8Line);
std::optional<Event> event(const QString &line);

} // namespace kavrit::CodexAppServer
