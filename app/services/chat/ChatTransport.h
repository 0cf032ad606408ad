#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

namespace kavrit {

// The engine behind a chat session: an agent CLI spoken to over a line protocol instead of a
// terminal. The session controller owns at most one; it sends prompts, model changes and
// interrupts through it and stops it when the session closes or the program quits.
class ChatTransport : public QObject {
    Q_OBJECT
public:
    enum class Engine { claudeStream, codex, other };

    using QObject::QObject;

    virtual Engine engine() const = 0;
    // Hands one prompt to the agent: true when it was written to the child (Claude) or taken
    // into the engine's turn queue (Codex); false when the engine is not running or the
    // write failed.
    virtual bool send(const QString &prompt)
    {
        Q_UNUSED(prompt);
        return false;
    }
    // Switches the agent's model for the following turns.
    virtual void setModel(const QString &model) { Q_UNUSED(model); }
    // Asks the agent to stop the running turn.
    virtual void interrupt() = 0;
    // Ends the child: closes its input and asks it to terminate.
    virtual void stop() = 0;
    // Whether the agent's reply arrives as live text while it is written.
    virtual bool streamsLiveText() const { return false; }
    // The child's last error output, as one line; what a failed start or turn is shown with.
    virtual QString errorOutput() const { return {}; }
    // The same as it came, line by line, for the line that says what the CLI refused.
    virtual QByteArray errorLines() const { return {}; }

    // A prompt that carries a model change: the model first, then the prompt.
    virtual void send(const QString &prompt, const std::optional<QString> &model)
    {
        if (model && !model->isEmpty())
            setModel(*model);
        send(prompt);
    }

    // The engine's child: started and not yet exited.
    virtual bool hasStarted() const { return false; }
    virtual bool hasExited() const { return false; }
    // Writes one line to the agent's standard input (a line feed is added when missing);
    // false when it could not.
    virtual bool writeLine(const QByteArray &line)
    {
        Q_UNUSED(line);
        return false;
    }

signals:
    // The agent repeats a request that failed (no network, an overloaded server): `detail`
    // is the CLI's own text for the error, `attempt` of `attempts` when the CLI counts them
    // (0 when it does not). An empty detail with attempt 0 means the retrying is over: the
    // reply streams again, or the turn ended.
    void reconnecting(const QString &detail, int attempt, int attempts);
    // A turn failed, or the CLI refused to start or ended on an error: the CLI's own words,
    // escape sequences removed. Comes before the engine's turn-end or exit report.
    void failed(const QString &text);
    // The conversation the engine was made to resume is not there any more (its transcript
    // was moved or deleted, the CLI's profile changed): nothing was started on it and nothing
    // else is, so that a new conversation begins only on the user's word.
    void conversationGone();
};

} // namespace kavrit
