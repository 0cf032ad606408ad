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

// One line (without its line feed) of the CLI `cli` ("claude", "codex" or "gemini"); none
// for anything that is not a JSON object, a shape the orchestrator does not act on, or an
// unknown CLI. Safe from any thread.
std::optional<WorkerEvent> parse(QByteArrayView utf8Line, const QString &cli);
std::optional<WorkerEvent> parse(const QString &line, const QString &cli);
// Whether a CLI's error text says its model's API could not be reached at all.
bool saysUnreachable(const QString &error);

} // namespace WorkerStream
} // namespace kavrit
