#include "app/habits/HabitService.h"


namespace kavrit {

// Never parented: it lives as long as the process, like the other shared services.
HabitService::HabitService() = default;

HabitService &HabitService::shared()
{
    static HabitService *instance = new HabitService();
    return *instance;
}

} // namespace kavrit
