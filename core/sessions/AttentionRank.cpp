/*
 * Orders agent cards by urgency, counts those that call for the user, and adds up diff totals.
 */
#include "core/sessions/AttentionRank.h"

#include <algorithm>

namespace kavrit::sessions {

DiffStat &DiffStat::operator+=(const DiffStat &other)
{
    files += other.files;
    additions += other.additions;
    deletions += other.deletions;
    return *this;
}

namespace AttentionRank {

namespace {

// Lower numbers sort first. No two statuses share a number, and sorted() relies on that.
int priority(AgentCard::CardStatus status)
{
    switch (status) {
    case AgentCard::CardStatus::waiting: return 0;
    case AgentCard::CardStatus::failed: return 1;
    case AgentCard::CardStatus::done: return 2;
    case AgentCard::CardStatus::working: return 3;
    case AgentCard::CardStatus::ready: return 4;
    case AgentCard::CardStatus::idle: return 5;
    }
    return 5;
}

} // namespace

std::vector<AgentCard> sorted(const std::vector<AgentCard> &cards, const QDateTime &now)
{
    std::vector<AgentCard> result = cards;
    // Full ties keep their input order. `now` stays the same for the whole sort, which keeps the
    // comparison consistent.
    std::stable_sort(result.begin(), result.end(), [&](const AgentCard &a, const AgentCard &b) {
        const int pa = priority(a.status);
        const int pb = priority(b.status);
        if (pa != pb)
            return pa < pb;
        // Equal priority means equal status, so testing one card covers both. A waiting card
        // without a time counts as waiting since `now` and goes behind those with earlier times.
        if (a.status == AgentCard::CardStatus::waiting)
            return a.waitingSince.value_or(now) < b.waitingSince.value_or(now);
        return a.startedAt < b.startedAt;
    });
    return result;
}

int actionCount(const std::vector<AgentCard> &cards)
{
    return int(std::count_if(cards.begin(), cards.end(), [](const AgentCard &card) {
        return card.status == AgentCard::CardStatus::waiting || card.status == AgentCard::CardStatus::failed
            || card.status == AgentCard::CardStatus::done;
    }));
}

} // namespace AttentionRank

} // namespace kavrit::sessions
