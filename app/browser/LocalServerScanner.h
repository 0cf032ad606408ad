#pragma once

#include "core/browser/ServerScan.h"

#include <QList>
#include <QObject>
#include <QTimer>

namespace kavrit {

// Finds the processes listening on local TCP ports every few seconds, off the main thread:
// from the kernel's /proc tables, or through lsof and ps where /proc has no socket tables.
class LocalServerScanner : public QObject {
    Q_OBJECT
public:
    explicit LocalServerScanner(QObject *parent = nullptr);
    ~LocalServerScanner() override;

    static constexpr int intervalMs = 5000;

    const QList<LocalServer> &servers() const { return m_servers; }
    void start();
    void stop();
    // One scan now; serversChanged follows when the list differs.
    void scanNow();

    // The scans themselves, blocking; used by the worker.
    static QList<LocalServer> scanProc(const QString &procRoot = QStringLiteral("/proc"));
    static QList<LocalServer> scanWithLsof();

signals:
    void serversChanged();
    void scanFinished();

private:
    QList<LocalServer> m_servers;
    QTimer m_timer;
    bool m_scanning = false;
};

} // namespace kavrit
