#pragma once

#include "app/services/browser/BrowserWorkspace.h"
#include "core/net/ReadingSlots.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTcpServer>
#include <QUuid>

#include <optional>

class QTcpSocket;

namespace kavrit {

class BrowserWebStore;
class BrowserWebView;
struct HttpRequest;

// The loopback HTTP API through which agents drive the integrated browser. It listens on
// 127.0.0.1 only, checks a per-launch token on every request and sends each request to the
// browser surface its project or run targets.
class BrowserBridge : public QObject {
    Q_OBJECT
public:
    explicit BrowserBridge(BrowserWebStore &webStore, QObject *parent = nullptr);
    ~BrowserBridge() override;

    static constexpr const char *portKey = "browserBridgePort";

    static constexpr qsizetype maxRequestBytes = 262144;
    static constexpr int maxConnections = 32;
    static constexpr int requestDeadlineMs = 10000;
    // The head, with the token, must come this soon; the body may take the rest of the
    // request's time. Connections yet to show the token give way to newcomers, oldest first.
    static constexpr int headDeadlineMs = 2000;
    static constexpr int consoleLines = 200;
    static constexpr int adoptionAnswerMs = 120000;

    // A screenshot as a new 0600 file of the per-user runtime folder: never over an existing
    // file nor through a link. None when it could not be written.
    static std::optional<QString> writeScreenshot(const QString &fileName, const QByteArray &png);

    // The projects and surfaces requests are resolved against; not owned.
    void setWorkspace(BrowserWorkspace *workspace) { m_workspace = workspace; }

    // Listens on 127.0.0.1 at the saved port (49152-65535); when there is none or it cannot
    // be bound, draws a port, saves it and tries once more. True when listening.
    bool start();
    void stop();
    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.isListening() ? m_server.serverPort() : 0; }
    // Compared in constant time; never written to a file, a log or a prompt.
    const QString &token() const { return m_token; }
    int openConnections() const { return int(m_sockets.size()); }
    void setDeadlinesForTesting(int headMs, int requestMs)
    {
        m_headDeadlineMs = headMs;
        m_requestDeadlineMs = requestMs;
    }
    // The /adopt calls waiting for the user's answer.
    int waitingAdoptions() const;

    void registerRun(const QUuid &run, const QUuid &project);
    void unregisterRun(const QUuid &run);

    // The variables an agent session of a project gets; empty while not listening. Shells
    // and services the program starts never get them.
    QStringList sessionEnvironment(const QUuid &project) const;
    // The text added to an orchestrated worker's prompt; none when not listening or unknown.
    std::optional<QString> agentHelp(const QUuid &run) const;

    QSet<QUuid> controlled() const { return m_controlled; }
    QSet<QUuid> adoptedSurfaces() const { return m_adoptedSurfaces; }
    QStringList console(const QUuid &surface) const { return m_consoles.value(surface); }

    // The release button of an adopted tab.
    void release(const QUuid &surface);
    // The user's answer to adoptionRequested.
    void answerAdoption(quint64 request, bool allowed);

signals:
    void controlledChanged();
    // An agent asks to take over the user's tab; answer with answerAdoption. Without an
    // answer the request is refused.
    void adoptionRequested(quint64 request, const QUuid &project, const QUuid &surface);

private:
    struct Run {
        QUuid project;
        std::optional<QUuid> browser;
    };
    struct Resolved {
        BrowserWebView *view = nullptr;
        QUuid surface;
    };
    using Reply = std::function<void(const QString &status, const QString &body)>;

    bool listen(quint16 port);
    void accept();
    void route(const HttpRequest &request, Reply reply);
    // Why a request with this head is refused whatever its body (a foreign Host, a wrong
    // token): the status and text of the answer.
    std::optional<std::pair<QString, QString>> refusal(const HttpRequest &head) const;
    std::optional<Resolved> resolveProject(const QUuid &project);
    std::optional<Resolved> resolveRun(const QUuid &run);
    void adopt(const QUuid &project, Reply reply);
    void refreshControlled();
    void appendConsole(const QUuid &surface, const QString &line);
    bool handleAction(const QString &path, const QJsonObject &body, BrowserWebView *view, Reply reply);
    void controlRoutes(const QString &method, const QString &path, const QJsonObject &body,
                       BrowserWebView *view, const QUuid &surface, Reply reply);
    void callScript(BrowserWebView *view, const QString &body, const QJsonObject &arguments, Reply reply);
    void ensureScript(BrowserWebView *view, std::function<void()> then);
    void nativeClick(BrowserWebView *view, const QJsonObject &spec, Reply reply);
    QString baseAddress() const;

    BrowserWebStore &m_webStore;
    BrowserWorkspace *m_workspace = nullptr;
    QTcpServer m_server;
    QString m_token;
    int m_headDeadlineMs = headDeadlineMs;
    int m_requestDeadlineMs = requestDeadlineMs;
    ReadingSlots m_unproven{maxConnections, maxConnections};
    QHash<quint64, QTcpSocket *> m_sockets;   // every open connection
    quint64 m_nextConnection = 0;
    QHash<QUuid, Run> m_runs;
    QHash<QUuid, QUuid> m_agentTabs;
    QHash<QUuid, QUuid> m_adopted;
    QSet<QUuid> m_controlled;
    QSet<QUuid> m_adoptedSurfaces;
    QHash<QUuid, QStringList> m_consoles;
    struct PendingAdoption {
        QUuid project;
        QUuid surface;
        QList<Reply> replies;   // every /adopt that came while the question was open
    };
    QHash<quint64, PendingAdoption> m_pendingAdoptions;
    quint64 m_nextAdoption = 0;
};

// Whether two texts are equal, in time that does not depend on where they differ.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

} // namespace kavrit
