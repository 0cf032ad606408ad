#include "app/habits/HabitService.h"

namespace kavrit {

HabitService::HabitService(QObject *parent) : QObject(parent) {}

} // namespace kavrit
