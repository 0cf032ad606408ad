#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace kavrit {

// What one output line of a headless worker CLI tells the orchestrator.
struct WorkerEvent {
    // retrying: the CLI failed to reach its model's API and tries again by itself.
    enum class Kind { started, action, fileTouched, text, finished, rateLimited, retrying };

    Kind kind = Kind::text;
    std::optional<QString> sessionID; // started: the session a later run may resume
    // action: the tool or command; fileTouched: the path; text: the words; finished: the answer
    QString text;
    // finished
    bool success = false;
    std::optional<double> costUSD;
    std::optional<qint64> tokens;
    // finished, retrying: no answer came at all (no network, a refused connection).
    bool unreachable = false;
    // text: the message of the text event just before, grown by a piece the CLI streamed; it
    // stands in for that one.
    bool continues = false;

    bool operator==(const WorkerEvent &) const = default;

    static WorkerEvent started(std::optional<QString> sessionID);
    static WorkerEvent action(const QString &name);
    static WorkerEvent fileTouched(const QString &path);
    static WorkerEvent textEvent(const QString &text);
    static WorkerEvent finished(bool success, std::optional<double> costUSD, std::optional<qint64> tokens,
                                const QString &answer);
    static WorkerEvent rateLimited();
    static WorkerEvent retrying(bool unreachable);
};

namespace WorkerStream {

// The lines of one run of the CLI `cli` ("claude", "codex" or "gemini"), read in order on
// one thread. gemini streams the model's message in pieces ("delta" messages): each becomes
// a text event of the message so far, and its result, which holds no answer, the message
// since its last tool call, as gemini's own JSON output has it.
class Reader {
public:
    enum class Cli { claude, codex, gemini, unknown };

    explicit Reader(const QString &cli);

    // One line without its line feed; none for anything that is not a JSON object, a shape
    // the orchestrator does not act on, or an unknown CLI.
    std::optional<WorkerEvent> read(QByteArrayView utf8Line);

private:
    Cli m_cli;
    QString m_message;   // gemini: the model's message since its last tool call
    bool m_streaming = false;   // the last event was that message's streamed text
};

// One line read as the first of a run. Safe from any thread.
std::optional<WorkerEvent> parse(QByteArrayView utf8Line, const QString &cli);
std::optional<WorkerEvent> parse(const QString &line, const QString &cli);
// Whether a CLI's error text says its model's API could not be reached at all.
bool saysUnreachable(const QString &error);

} // namespace WorkerStream
} // namespace kavrit
