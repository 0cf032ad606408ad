#pragma once

#include <QObject>

namespace kavrit {

// The user's working habits (streaks, daily goals); one shared instance for the whole run.
class HabitService : public QObject {
    Q_OBJECT
public:
    static HabitService &shared();

private:
    HabitService();
};

} // namespace kavrit
