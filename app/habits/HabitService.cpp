/*
 * Holds the current suggestions and signals a change only when a new list differs from the held
 * one.
 */
#include "app/habits/HabitService.h"

namespace kavrit {

HabitService::HabitService(QObject *parent) : QObject(parent) {}

void HabitService::setSuggestions(QList<HabitCluster> suggestions)
{
    if (m_suggestions == suggestions)
        return;
    m_suggestions = std::move(suggestions);
    emit suggestionsChanged();
}

} // namespace kavrit
