#pragma once

#include <QObject>

class QSocketNotifier;

namespace kavrit::platform {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the GUI thread (self-pipe), so the
// program can quit through its normal path instead of dying mid-write.
class UnixSignals : public QObject {
    Q_OBJECT
public:
    explicit UnixSignals(QObject *parent = nullptr);
    ~UnixSignals() override;

    // Installs the handlers once per process; later calls return the same object.
    static UnixSignals *install();

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void readPending();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace kavrit::platform
