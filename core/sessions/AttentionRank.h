#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavrit::sessions {

// Lines changed by a set of changes.
struct DiffStat {
    qint64 files = 0;
    qint64 additions = 0;
    qint64 deletions = 0;

    DiffStat &operator+=(const DiffStat &other);
    bool operator==(const DiffStat &) const = default;
};

// One agent session in an overview of running agents.
struct AgentCard {
    enum class CardStatus { working, waiting, ready, idle, done, failed };

    QUuid id;
    QString title;
    QString projectName;
    CardStatus status = CardStatus::ready;
    std::optional<QDateTime> waitingSince;
    QDateTime startedAt;
    std::optional<QString> costText;
    std::optional<DiffStat> diffStat;

    bool operator==(const AgentCard &) const = default;
};

namespace AttentionRank {
// Waiting first (longest waiting first), then failed, done, working, ready, idle (oldest first);
// a stable order.
std::vector<AgentCard> sorted(const std::vector<AgentCard> &cards, const QDateTime &now);
// Cards that need an action: waiting, failed or done.
int actionCount(const std::vector<AgentCard> &cards);
} // namespace AttentionRank

} // namespace kavrit::sessions
