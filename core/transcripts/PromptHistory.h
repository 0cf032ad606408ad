#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit {

// The composer's sent prompts, recalled with the up and down keys.
namespace PromptHistory {
inline constexpr int cap = 50;
inline constexpr int maxLength = 4000;

struct Recall {
    std::optional<int> index;
    QString text;
    bool operator==(const Recall &) const = default;
};

// Newest first.
QStringList pushing(const QString &text, const QStringList &history);
std::optional<Recall> recall(const QStringList &history, std::optional<int> index, bool up);
} // namespace PromptHistory

} // namespace kavrit
