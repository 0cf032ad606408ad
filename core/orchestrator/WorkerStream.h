#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace kavrit {

// What one output line of a headless worker CLI tells the orchestrator.
struct WorkerEvent {
    enum class Kind { started, action, fileTouched, text, finished, rateLimited };

    Kind kind = Kind::text;
    std::optional<QString> sessionID; // started: the session a later run may resume
    // action: the tool or command; fileTouched: the path; text: the words; finished: the answer
    QString text;
    // finished
    bool success = false;
    std::optional<double> costUSD;
    std::optional<qint64> tokens;

    bool operator==(const WorkerEvent &) const = default;

    static WorkerEvent started(std::optional<QString> sessionID);
    static WorkerEvent action(const QString &name);
    static WorkerEvent fileTouched(const QString &path);
    static WorkerEvent textEvent(const QString &text);
    static WorkerEvent finished(bool success, std::optional<double> costUSD, std::optional<qint64> tokens,
                                const QString &answer);
    static WorkerEvent rateLimited();
};

namespace WorkerStream {

// One line (without its line feed) of the CLI `cli` ("claude", "codex" or "gemini"); none
// for anything that is not a JSON object, a shape the orchestrator does not act on, or an
// unknown CLI. Safe from any thread.
std::optional<WorkerEvent> parse(QByteArrayView utf8Line, const QString &cli);
std::optional<WorkerEvent> parse(const QString &line, const QString &cli);

} // namespace WorkerStream
} // namespace kavrit
