#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

namespace kavrit {

// The engine behind a chat session: an agent CLI spoken to over a line protocol instead of a
// terminal. The engines themselves live beside this interface; the store and the session only
// need to stop, interrupt and prompt them, and to write control lines to the Claude engine.
class ChatTransport : public QObject {
    Q_OBJECT
public:
    enum class Engine { claudeStream, codex, other };

    using QObject::QObject;

    virtual Engine engine() const = 0;
    // Stops the engine and its child process.
    virtual void stop() = 0;
    // Asks the engine to interrupt the running turn.
    virtual void interrupt() = 0;
    // Hands a prompt to the engine (sent at once or queued behind a running turn).
    virtual void send(const QString &prompt, const std::optional<QString> &model) = 0;

    // The stream-JSON engine's child: started and not yet exited.
    virtual bool hasStarted() const { return false; }
    virtual bool hasExited() const { return false; }
    // Writes one whole line to the agent's standard input; false when it could not.
    virtual bool writeLine(const QByteArray &line)
    {
        Q_UNUSED(line);
        return false;
    }
};

} // namespace kavrit
