#pragma once

#include <QObject>
#include <QPointer>
#include <QTcpServer>

namespace kavrit {

class AppStore;

// The browser API agents reach on the loopback interface. It listens on the port saved in
// the settings so agents configured earlier find it again.
class BrowserBridge : public QObject {
    Q_OBJECT
public:
    static BrowserBridge &shared();
    static constexpr const char *portKey = "browser.bridge.port";

    // Set by the store when it is created; the bridge never owns the store.
    QPointer<AppStore> store;

    // Listens on 127.0.0.1 at the saved port; when there is none or it cannot be bound,
    // draws a port in 49152-65535, saves it and tries once more. True when listening.
    bool start();
    void stop();
    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }

private:
    BrowserBridge();

    QTcpServer m_server;
};

} // namespace kavrit
