/*
 * Turns loopback HTTP requests into actions on browser tabs. accept() tracks sockets by number and
 * feeds their bytes to a reader, then route() resolves a complete request's project or run to a
 * tab and passes it to handleAction() and, if that declines, controlRoutes(). Answers travel back
 * through a Reply callback, which may run long after the request arrived, as when adopt() waits
 * for the user. A project's commands go to its adopted tab if it has one, otherwise to its agent
 * tab; a run has a tab of its own. Changes to the adopted or agent tabs must be followed by
 * refreshControlled().
 */
#include "app/services/browser/BrowserBridge.h"

#include "app/services/browser/BrowserWebStore.h"
#include "core/browser/BrowserAgent.h"
#include "core/net/HttpRequest.h"

#include <QHostAddress>
#include <QMetaMethod>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSettings>
#include <QTcpSocket>
#include <QTimer>

namespace kavrit {

namespace {

constexpr quint16 lowestPort = 49152;
constexpr int portDraws = 16;

quint16 drawPort()
{
    // bounded(16384) gives 0 to 16383, so the result runs from 49152 to 65535 and fits a quint16
    // exactly.
    return static_cast<quint16>(lowestPort + QRandomGenerator::system()->bounded(16384));
}

// A Host header naming this machine's loopback interface (and our port when it has one).
// Anything else is a page of some other site reaching us through a rebound name.
bool isLoopbackHost(const QString &host, quint16 port)
{
    // The port text keeps its colon. With our port at 50000, "localhost:50000" splits into
    // "localhost" and ":50000" and passes, plain "localhost" passes too, and "localhost:8080" or
    // an empty host is refused.
    QString name = host.toLower();
    QString portText;
    // A bracketed IPv6 host has colons of its own, so it is split after the closing bracket rather
    // than at the last colon.
    if (name.startsWith(u'[')) {
        const qsizetype close = name.indexOf(u']');
        if (close < 0)
            return false;
        portText = name.mid(close + 1);
        name = name.left(close + 1);
    } else if (const qsizetype colon = name.lastIndexOf(u':'); colon >= 0) {
        portText = name.mid(colon);
        name = name.left(colon);
    }
    if (!portText.isEmpty() && portText != u':' + QString::number(port))
        return false;
    return name == u"127.0.0.1" || name == u"localhost" || name == u"[::1]";
}

// One accepted connection: its bytes so far and the deadline for a whole request.
class Connection : public QObject {
public:
    // The socket is the parent, so this object and its two timers go away with it. The timers are
    // only configured here; accept() connects and starts them.
    Connection(QTcpSocket *socket, int headMs, int requestMs)
        : QObject(socket), reader(BrowserBridge::maxRequestBytes)
    {
        headDeadline.setSingleShot(true);
        headDeadline.setInterval(headMs);
        deadline.setSingleShot(true);
        deadline.setInterval(requestMs);
    }
    HttpRequestReader reader;
    QTimer headDeadline;
    QTimer deadline;
    // Turns true once an answer has been chosen or routing has begun, and is not reset, so later
    // bytes cannot start a second request.
    bool handling = false;
};

} // namespace

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    // Differences are only ever OR-ed in, so nothing later in the loop can clear them. Comparing
    // "ab" with "abc" starts at 1 because the sizes differ and still walks all three positions,
    // with 0 standing in for the missing byte.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const qsizetype n = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= x ^ y;
    }
    return diff == 0;
}

BrowserBridge::BrowserBridge(BrowserWebStore &webStore, QObject *parent)
    : QObject(parent), m_webStore(webStore), m_token(BrowserAgent::uuidText(QUuid::createUuid()))
{
    m_server.setMaxPendingConnections(maxConnections);
    connect(&m_server, &QTcpServer::newConnection, this, &BrowserBridge::accept);
    connect(&m_webStore, &BrowserWebStore::viewAdded, this, [this](const QUuid &surface, BrowserWebView *view) {
        // The surface is looked up when a line arrives, so a line from a view that no longer has a
        // surface is dropped.
        connect(view, &BrowserWebView::consoleMessage, this, [this, view](const QString &line) {
            if (const auto id = m_webStore.surfaceID(view))
                appendConsole(*id, line);
        });
        (void)surface;
    });
}

BrowserBridge::~BrowserBridge()
{
    // The server's sockets go with it, after this object's own members.
    for (QTcpSocket *socket : std::as_const(m_sockets))
        socket->disconnect(this);
}

bool BrowserBridge::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

bool BrowserBridge::start()
{
    if (m_server.isListening())
        return true;
    QSettings settings;
    const QString key = QString::fromLatin1(portKey);
    bool ok = false;
    const int saved = settings.value(key).toInt(&ok);
    // The range is checked before the cast, which would otherwise wrap: a stored 114688 would turn
    // into 49152. A missing or non-numeric setting leaves `ok` false and goes straight to drawing.
    if (ok && saved >= lowestPort && saved <= 65535 && listen(static_cast<quint16>(saved)))
        return true;
    // The range overlaps the system's ephemeral ports, so a drawn port can be taken by some
    // connection of the moment: draw again rather than leave the agents without a browser.
    for (int attempt = 0; attempt < portDraws; ++attempt) {
        const quint16 drawn = drawPort();
        if (listen(drawn)) {
            // Stored only after the port was bound, so the next start tries a port that has worked
            // before.
            settings.setValue(key, drawn);
            return true;
        }
    }
    return false;
}

void BrowserBridge::stop()
{
    m_server.close();
}

QString BrowserBridge::baseAddress() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(port());
}

void BrowserBridge::registerRun(const QUuid &run, const QUuid &project)
{
    // Registering a known run again keeps its tab, so its next command does not open another one.
    const std::optional<QUuid> browser = m_runs.contains(run) ? m_runs.value(run).browser : std::nullopt;
    m_runs.insert(run, Run{project, browser});
    start();
}

void BrowserBridge::unregisterRun(const QUuid &run)
{
    const auto it = m_runs.constFind(run);
    if (it == m_runs.constEnd())
        return;
    // The run's console lines go with it. This comes before the erase because `it` is still needed
    // to find the surface.
    if (it->browser)
        m_consoles.remove(*it->browser);
    m_runs.erase(it);
}

QStringList BrowserBridge::sessionEnvironment(const QUuid &project) const
{
    if (!isListening())
        return {};
    return {QString::fromLatin1(BrowserAgent::urlVariable) + u'=' + baseAddress(),
            QString::fromLatin1(BrowserAgent::tokenVariable) + u'=' + m_token,
            QString::fromLatin1(BrowserAgent::projectVariable) + u'=' + BrowserAgent::uuidText(project)};
}

std::optional<QString> BrowserBridge::agentHelp(const QUuid &run) const
{
    if (!isListening() || !m_runs.contains(run))
        return std::nullopt;
    return BrowserAgent::workerPrompt(baseAddress(), run);
}

void BrowserBridge::release(const QUuid &surface)
{
    // m_adopted is keyed by project, so finding a surface means walking the values. Commands for
    // the project then go back to its agent tab.
    for (auto it = m_adopted.begin(); it != m_adopted.end();) {
        if (it.value() == surface)
            it = m_adopted.erase(it);
        else
            ++it;
    }
    refreshControlled();
}

// Rebuilds both sets from m_agentTabs and m_adopted and signals only when one of them differs, so
// callers can run it after any step that might have changed a tab. Tabs opened for runs are not in
// these maps and so are not reported as controlled.
void BrowserBridge::refreshControlled()
{
    QSet<QUuid> controlled;
    for (const QUuid &id : std::as_const(m_agentTabs))
        controlled.insert(id);
    QSet<QUuid> adopted;
    for (const QUuid &id : std::as_const(m_adopted)) {
        controlled.insert(id);
        adopted.insert(id);
    }
    if (controlled == m_controlled && adopted == m_adoptedSurfaces)
        return;
    m_controlled = controlled;
    m_adoptedSurfaces = adopted;
    emit controlledChanged();
}

void BrowserBridge::appendConsole(const QUuid &surface, const QString &line)
{
    // The first line for a surface creates its list. Each line is cut to 500 characters, and the
    // 201st line pushes out the oldest.
    QStringList &lines = m_consoles[surface];
    lines.append(line.left(500));
    while (lines.size() > consoleLines)
        lines.removeFirst();
}

void BrowserBridge::accept()
{
    // All peers share one label because the server listens on loopback only, so they are counted
    // as a single source.
    const QString peer = QStringLiteral("loopback");
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        const bool full = m_sockets.size() >= maxConnections;
        // At the limit, a connection that has not yet passed the head check is dropped to make
        // room. If there is none to drop, the newcomer is turned away instead.
        if (const auto victim = full ? m_unproven.victim(peer, true) : std::nullopt) {
            m_unproven.release(*victim);
            // Taking the socket out of the map first frees its place at once; its destroyed
            // handler later finds nothing left to remove.
            if (QTcpSocket *old = m_sockets.take(*victim)) {
                old->abort();
                old->deleteLater();
            }
        } else if (full) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const quint64 id = ++m_nextConnection;
        m_unproven.add(id, peer);
        m_sockets.insert(id, socket);
        auto *connection = new Connection(socket, m_headDeadlineMs, m_requestDeadlineMs);
        const auto proven = [this, id] { m_unproven.release(id); };
        // The one place where an ordinary connection leaves the books, however it ended. The id is
        // captured rather than the socket, which is already being destroyed when this runs.
        connect(socket, &QObject::destroyed, this, [this, id] {
            m_sockets.remove(id);
            m_unproven.release(id);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        const auto close = [socket] { socket->abort(); socket->deleteLater(); };
        connect(&connection->deadline, &QTimer::timeout, socket, close);
        connect(&connection->headDeadline, &QTimer::timeout, socket, close);
        connection->deadline.start();
        connection->headDeadline.start();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, connection, proven] {
            if (connection->handling) {
                socket->readAll();  // one request per connection
                return;
            }
            const auto answerNow = [socket, connection](const QString &status, const QString &body) {
                // Set before writing, so that bytes still arriving are read and thrown away
                // instead of being parsed again.
                connection->handling = true;
                connection->deadline.stop();
                connection->headDeadline.stop();
                socket->write(Http::plainResponse(status, body));
                socket->disconnectFromHost();
            };
            const HttpRequestReader::State state = connection->reader.append(socket->readAll());
            // A running head timer doubles as the mark that the head has not been checked yet, so
            // this block runs once per connection. It comes before the switch so that a bad token
            // is answered with 403 even when the body is also too large.
            if (const HttpRequest *head = connection->reader.head(); head && connection->headDeadline.isActive()) {
                connection->headDeadline.stop();
                if (const auto refused = refusal(*head))
                    return answerNow(refused->first, refused->second);
                // From here on the connection is no longer among those that can be dropped for a
                // newcomer.
                proven();
            }
            switch (state) {
            case HttpRequestReader::State::tooLarge:
                // Also a head declaring a body that would not fit, answered before it is sent.
                return answerNow(QStringLiteral("413 Payload Too Large"), QStringLiteral("error: request too large"));
            case HttpRequestReader::State::malformed:
                // No more bytes can mend it: answered at once rather than at the deadline.
                return answerNow(QStringLiteral("400 Bad Request"), QStringLiteral("error: malformed request"));
            case HttpRequestReader::State::reading:
                return;
            case HttpRequestReader::State::complete:
                break;
            }
            connection->handling = true;
            // The deadline covers receiving the request, not answering it. An adoption question
            // may stay open for 120 seconds, far beyond the default 10.
            connection->deadline.stop();
            // The reply may come after the client has hung up and the socket was deleted; the
            // guarded pointer then reads as null and the answer is dropped.
            QPointer<QTcpSocket> guarded(socket);
            route(*connection->reader.request(), [guarded](const QString &status, const QString &body) {
                if (!guarded || guarded->state() != QAbstractSocket::ConnectedState)
                    return;
                guarded->write(Http::plainResponse(status, body));
                guarded->disconnectFromHost();
            });
        });
    }
}

std::optional<std::pair<QString, QString>> BrowserBridge::refusal(const HttpRequest &head) const
{
    if (!isLoopbackHost(head.headers.value("host"), port()))
        return std::pair{QStringLiteral("403 Forbidden"), QStringLiteral("error: foreign Host header")};
    const auto token = head.headers.find("x-kavrit-token");
    if (!token || !constantTimeEquals(token->toUtf8(), m_token.toUtf8()))
        return std::pair{QStringLiteral("403 Forbidden"), QStringLiteral("bad token")};
    return std::nullopt;
}

void BrowserBridge::route(const HttpRequest &request, Reply reply)
{
    if (const auto refused = refusal(request))
        return reply(refused->first, refused->second);

    const QStringList parts = request.path.split(u'?', Qt::SkipEmptyParts);
    // "/click?p=1" gives the path "/click" and the query "p=1". A target that starts with "?" has
    // an empty path, and only the first "?" separates, so "/a?b?c" has the query "b?c".
    const QString path = request.path.startsWith(u'?') ? QString() : parts.value(0);
    const QString query = request.path.startsWith(u'?') ? parts.value(0)
                                                        : (request.path.indexOf(u'?') >= 0
                                                               ? request.path.mid(request.path.indexOf(u'?') + 1)
                                                               : QString());
    // Answered before the target is looked up, so an agent can read the help without naming a
    // project or run.
    if (path == u"/help")
        return reply(QStringLiteral("200 OK"), BrowserAgent::helpDoc(baseAddress()));

    const auto target = BrowserAgent::target(query);
    if (!target)
        return reply(QStringLiteral("400 Bad Request"),
                     QStringLiteral("error: missing target, append p=$KAVRIT_BROWSER_PROJECT (or s=<run>)"));

    std::optional<Resolved> resolved;
    if (target->kind == BrowserAgent::Target::Kind::revozev) {
        // The id is checked against m_runs, so this branch serves registered runs. Adoption is
        // kept per project, which is why both adoption routes are refused here.
        if (!m_runs.contains(target->id))
            return reply(QStringLiteral("404 Not Found"), QStringLiteral("error: unknown run"));
        if (path == u"/adopt" || path == u"/release")
            return reply(QStringLiteral("404 Not Found"), QStringLiteral("error: unknown route (see /help)"));
        resolved = resolveRun(target->id);
    } else {
        if (path == u"/adopt")
            return adopt(target->id, reply);
        if (path == u"/release") {
            // Removing an absent entry does nothing, so releasing twice gives the same 200 answer.
            m_adopted.remove(target->id);
            refreshControlled();
            return reply(QStringLiteral("200 OK"), QStringLiteral("released, commands target your agent tab again"));
        }
        resolved = resolveProject(target->id);
    }
    if (!resolved || !resolved->view)
        return reply(QStringLiteral("404 Not Found"), QStringLiteral("error: unknown project or browser unavailable"));

    // A missing body, invalid JSON or a non-object all become an empty object, so the routes below
    // always receive one.
    const QJsonDocument doc = QJsonDocument::fromJson(request.body);
    const QJsonObject body = doc.isObject() ? doc.object() : QJsonObject();
    // True means the request has been dealt with and the reply must not be used again here; false
    // passes it on to controlRoutes().
    if (handleAction(path, body, resolved->view, reply))
        return;
    controlRoutes(request.method, path, body, resolved->view, resolved->surface, reply);
}

std::optional<BrowserBridge::Resolved> BrowserBridge::resolveProject(const QUuid &project)
{
    if (!m_workspace || !m_workspace->hasProject(project))
        return std::nullopt;
    // The surfaces that exist now. Remembered tabs are checked against this set because the user
    // can close them at any time.
    QSet<QUuid> ids;
    for (const BrowserWorkspace::Surface &s : m_workspace->surfaces(project))
        ids.insert(s.id);
    if (const auto it = m_adopted.constFind(project); it != m_adopted.constEnd()) {
        if (ids.contains(*it))
            return Resolved{m_webStore.webView(*it), *it};
        m_adopted.remove(project);  // the user closed the adopted tab
        refreshControlled();
    }
    // A remembered agent tab that has been closed fails the check, and the tab opened below
    // overwrites its entry.
    if (const auto it = m_agentTabs.constFind(project); it != m_agentTabs.constEnd() && ids.contains(*it)) {
        refreshControlled();
        return Resolved{m_webStore.webView(*it), *it};
    }
    const auto made = m_workspace->openAgentBrowserTab(project);
    if (!made)
        return std::nullopt;
    m_agentTabs.insert(project, *made);
    refreshControlled();
    return Resolved{m_webStore.webView(*made), *made};
}

std::optional<BrowserBridge::Resolved> BrowserBridge::resolveRun(const QUuid &run)
{
    // Checking first also keeps the m_runs[run] lookup below from adding an empty entry for an
    // unknown run.
    if (!m_workspace || !m_runs.contains(run))
        return std::nullopt;
    Run &entry = m_runs[run];
    bool present = false;
    if (entry.browser) {
        for (const BrowserWorkspace::Surface &s : m_workspace->surfaces(entry.project))
            present = present || s.id == *entry.browser;
    }
    // Covers both a run's first command and a tab closed since the last one: either way a new tab
    // is opened and remembered for the run.
    if (!present) {
        const auto made = m_workspace->openBrowserTab(entry.project);
        if (!made)
            return std::nullopt;
        entry.browser = *made;
    }
    return Resolved{m_webStore.webView(*entry.browser), *entry.browser};
}

void BrowserBridge::adopt(const QUuid &project, Reply reply)
{
    if (!m_workspace || !m_workspace->hasProject(project))
        return reply(QStringLiteral("404 Not Found"), QStringLiteral("error: unknown project"));
    const std::optional<QUuid> agentTab =
        m_agentTabs.contains(project) ? std::optional<QUuid>(m_agentTabs.value(project)) : std::nullopt;
    QList<QUuid> candidates;
    for (const BrowserWorkspace::Surface &s : m_workspace->surfaces(project)) {
        // With no agent tab, agentTab is empty and equals no id, so every browser surface
        // qualifies. Otherwise the agent's own tab is left out, as taking it over would change
        // nothing.
        if (s.browser && s.id != agentTab)
            candidates.append(s.id);
    }
    if (candidates.isEmpty())
        return reply(QStringLiteral("404 Not Found"),
                     QStringLiteral("error: the user has no browser tab in this project, keep using your agent tab"));
    std::optional<QUuid> chosen;
    // Preference runs from the first candidate in the active tree, to the active surface if it is
    // a candidate, to the last candidate listed. The list is not empty at this point, so last() is
    // valid.
    for (const QUuid &id : m_workspace->activeTreeContent(project)) {
        if (candidates.contains(id)) {
            chosen = id;
            break;
        }
    }
    if (!chosen) {
        const auto active = m_workspace->activeSurface(project);
        chosen = active && candidates.contains(*active) ? *active : candidates.last();
    }

    // The user's own tab changes hands only with the user's consent.
    if (!isSignalConnected(QMetaMethod::fromSignal(&BrowserBridge::adoptionRequested)))
        return reply(QStringLiteral("409 Conflict"),
                     QStringLiteral("error: the user could not be asked to hand over their tab, keep using your agent tab"));
    // One question per project at a time: a repeated call waits for the same answer.
    for (PendingAdoption &open : m_pendingAdoptions) {
        if (open.project == project) {
            open.replies.append(reply);
            return;
        }
    }
    const quint64 request = ++m_nextAdoption;
    // Stored before the signal is sent, so a slot that answers immediately finds the entry.
    m_pendingAdoptions.insert(request, PendingAdoption{project, *chosen, {reply}});
    QTimer::singleShot(adoptionAnswerMs, this, [this, request] {
        // If the question was already answered, take() returns an empty entry and the loop sends
        // nothing. Request numbers keep counting up, so an old timer does not hit a newer
        // question.
        const auto pending = m_pendingAdoptions.take(request);
        for (const Reply &waiting : pending.replies)
            waiting(QStringLiteral("409 Conflict"), QStringLiteral("error: the user did not answer, keep using your agent tab"));
    });
    emit adoptionRequested(request, project, *chosen);
}

int BrowserBridge::waitingAdoptions() const
{
    int waiting = 0;
    // Counts callers rather than questions: one project with three waiting calls and another with
    // one give 4.
    for (const PendingAdoption &open : m_pendingAdoptions)
        waiting += int(open.replies.size());
    return waiting;
}

void BrowserBridge::answerAdoption(quint64 request, bool allowed)
{
    const auto it = m_pendingAdoptions.find(request);
    // An answer that comes after the timeout, or a second answer, finds no entry and changes
    // nothing.
    if (it == m_pendingAdoptions.end())
        return;
    // Copied because the erase destroys the stored entry, while its replies are still needed
    // below.
    const PendingAdoption pending = *it;
    m_pendingAdoptions.erase(it);
    if (!allowed) {
        for (const Reply &waiting : pending.replies)
            waiting(QStringLiteral("409 Conflict"),
                    QStringLiteral("error: the user declined to hand over their tab, keep using your agent tab"));
        return;
    }
    // The adoption is recorded before anyone is told, so a command sent right after the 200
    // already resolves to the user's tab.
    m_adopted.insert(pending.project, pending.surface);
    refreshControlled();
    for (const Reply &waiting : pending.replies)
        waiting(QStringLiteral("200 OK"), QStringLiteral("adopted the user's browser tab, all commands now target it; "
                                                         "POST /release to return to your own tab"));
}

} // namespace kavrit
