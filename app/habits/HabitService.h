#pragma once

#include <QObject>

namespace kavrit {

// The user's working habits (streaks, daily goals).
class HabitService : public QObject {
    Q_OBJECT
public:
    explicit HabitService(QObject *parent = nullptr);
};

} // namespace kavrit
