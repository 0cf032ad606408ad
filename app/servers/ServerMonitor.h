#pragma once

#include <QObject>

namespace kavrit {

// Watches the dev servers the projects run (listening ports and the processes behind them).
// One instance, owned by the application object.
class ServerMonitor : public QObject {
    Q_OBJECT
public:
    explicit ServerMonitor(QObject *parent = nullptr);
};

} // namespace kavrit
