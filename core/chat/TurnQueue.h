#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit {

// The prompts of a Codex chat waiting for their turn; one turn runs at a time.
struct TurnQueue {
    bool running = false;
    QStringList waiting;

    bool isEmpty() const { return waiting.isEmpty(); }
    void enqueue(const QString &prompt) { waiting.append(prompt); }
    // The oldest waiting prompt, marking a turn as running; none while one runs or none waits.
    std::optional<QString> startNext()
    {
        if (running || waiting.isEmpty())
            return std::nullopt;
        running = true;
        return waiting.takeFirst();
    }
    void finish() { running = false; }
    void clear() { waiting.clear(); }

    bool operator==(const TurnQueue &) const = default;
};

} // namespace kavrit
