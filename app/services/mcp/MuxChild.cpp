/*
 * Runs one stdio server process and relays newline-separated JSON-RPC between it and many callers.
 * handle() parses a client message, starts the process if none runs, and then answers from the
 * stored initialize result or forwards the message under a fresh number. Output goes through
 * ingest(), which cuts it into lines, to route(), which finds the caller by that number and puts
 * the caller's own id back. A stored callback is taken out of its container before it is called,
 * so a caller gets one answer at most. When the process exits, is replaced or is stopped,
 * failAll() answers whoever still waits.
 */
#include "app/services/mcp/MuxChild.h"

#include "app/platform/ChildProcess.h"
#include "app/base/FeatureUsage.h"
#include "app/base/LoginEnv.h"
#include "core/mcp/MCPInjection.h"

#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

namespace kavrit {

namespace {

// Id 0 is kept for the multiplexer's own initialize. Forwarded requests count up from 1, so
// route() can tell the two apart by number alone.
QJsonObject requestObject(const QString &method, const QJsonObject &params)
{
    return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), 0},
            {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
}

// JSON numbers arrive as doubles: 7 and 7.0 give 7, while 7.5 or the string "7" give nothing, and
// such a reply then matches no waiting caller.
std::optional<qint64> integerID(const QJsonValue &id)
{
    if (!id.isDouble())
        return std::nullopt;
    const double value = id.toDouble();
    if (value != double(qint64(value)))
        return std::nullopt;
    return qint64(value);
}

} // namespace

MuxChild::MuxChild(const MCPServer &server, const QString &home, QObject *parent)
    : QObject(parent), m_server(server), m_home(home)
{
}

MuxChild::~MuxChild()
{
    // The callers' sockets may be gone by now: nothing is answered, the child just ends.
    m_pending.clear();
    m_awaitingInit.clear();
    if (m_process) {
        // Disconnected before the waits below, which can emit finished(): childExited() must not
        // run on an object being destroyed.
        m_process->disconnect(this);
        m_process->terminate();
        if (!m_process->waitForFinished(1000)) {
            platform::ChildProcess::killGroup(*m_process);
            m_process->waitForFinished(1000);
        }
        delete m_process.data();
    }
}

bool MuxChild::isRunning() const
{
    // A process that has ended stays in m_process until childExited() runs, so the pointer alone
    // does not prove that it still runs.
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 MuxChild::processId() const
{
    return m_process ? m_process->processId() : 0;
}

// Reports no result of its own: handle() looks at m_process afterwards, which is null when the
// start failed or the server is not a stdio one.
void MuxChild::spawn()
{
    if (isRunning() || !m_server.isStdio())
        return;
    // A child that ended without its end reported yet: what it owed is answered now.
    failAll();
    // The stored result and any half line belong to the old process. Kept, they would answer
    // clients for a child not yet initialised, or be glued to its first line.
    m_childInitResult.reset();
    m_stdoutBuffer.clear();
    if (m_process) {
        m_process->disconnect(this);
        m_process->deleteLater();
        m_process = nullptr;
    }

    // Each word is quoted on its own, so an argument with spaces stays one argument. With exec the
    // server takes the shell's place and process id, so signals and the exit status are the
    // server's own.
    QStringList words{MCPInjection::shellQuoted(m_server.transport.command)};
    for (const QString &arg : m_server.transport.args)
        words.append(MCPInjection::shellQuoted(arg));
    const QString command = QStringLiteral("exec ") + words.join(u' ');

    QStringList base{QStringLiteral("TERM=dumb")};
    for (auto it = m_server.env.begin(); it != m_server.env.end(); ++it)
        base.append(it.key() + u'=' + it.value());
    QStringList arguments;
    QStringList environment;
    if (const auto merged = LoginEnv::environment(base)) {
        arguments = {QStringLiteral("-c"), command};
        environment = *merged;
    } else {
        // The login files are read by the shell itself until the capture is there.
        arguments = {QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c"), command};
        environment = base;
    }
    QProcessEnvironment childEnvironment;
    for (const QString &entry : environment) {
        // Split at the first "=" only, so "A=b=c" sets A to "b=c". An entry without "=" or with
        // nothing before it is skipped.
        const qsizetype equals = entry.indexOf(u'=');
        if (equals > 0)
            childEnvironment.insert(entry.left(equals), entry.mid(equals + 1));
    }

    auto *process = new QProcess(this);
    process->setProgram(LoginEnv::loginShell());
    process->setArguments(arguments);
    process->setProcessEnvironment(childEnvironment);
    // A shared server ends with the program, a crash included, and so does what it started
    // (npx's node, a server's own helpers): it runs in a group of its own under a guard.
    platform::ChildProcess::prepareGroup(*process);
    process->setWorkingDirectory(m_server.workingFolder(m_home));
    // Only stdout carries the protocol; what the server logs to stderr is dropped.
    process->setStandardErrorFile(QProcess::nullDevice());
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        if (process == m_process)
            ingest(process->readAllStandardOutput());
    });
    connect(process, &QProcess::finished, this, [this, process] { childExited(process); });
    process->start();
    // Blocks the GUI thread for up to five seconds. m_process is set only after success, so a
    // failed start leaves it null and the next message tries again.
    if (!process->waitForStarted(5000)) {
        process->disconnect(this);
        process->deleteLater();
        return;
    }
    m_process = process;
    m_stopAsked = false;
    recordFeatureUse(QStringLiteral("mcp_mux_spawn"));
    // Written before the client message that caused the start, because handle() calls spawn()
    // before it sends anything.
    send(requestObject(QStringLiteral("initialize"),
                       {{QStringLiteral("protocolVersion"), QString::fromLatin1(MCPVoidEndpoint::protocolVersion)},
                        {QStringLiteral("capabilities"), QJsonObject{}},
                        {QStringLiteral("clientInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Kavrit")},
                                                                   {QStringLiteral("version"), QStringLiteral("mux")}}}}));
}

// Calls `respond` at once, or moves it into m_awaitingInit or m_pending to be called later from
// route(), expire() or failAll().
void MuxChild::handle(const QByteArray &body, Respond respond)
{
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject()) {
        respond(MCPVoidEndpoint::error(QJsonValue::Null, -32700, QStringLiteral("parse error")));
        return;
    }
    QJsonObject message = document.object();
    const QString method = message.value(QStringLiteral("method")).toString();
    const bool hasID = message.contains(QStringLiteral("id"));
    const QJsonValue id = hasID ? message.value(QStringLiteral("id")) : QJsonValue(QJsonValue::Null);
    // Comes before the method is looked at, so any well-formed message, a notification too, brings
    // back a child that has ended.
    spawn();

    if (method == QLatin1String("initialize")) {
        std::optional<QJsonValue> version;
        const QJsonObject params = message.value(QStringLiteral("params")).toObject();
        if (params.contains(QStringLiteral("protocolVersion")))
            version = params.value(QStringLiteral("protocolVersion"));
        // The child sees one initialize however many clients connect: those who come before its
        // answer wait in m_awaitingInit, later ones are served from the stored result.
        if (m_childInitResult)
            respond(initializeReply(id, version));
        else if (m_process)
            m_awaitingInit.push_back({version, id, std::move(respond)});
        else
            respond(MCPVoidEndpoint::error(id, -32000, QStringLiteral("shared server failed to start")));
        return;
    }
    // route() sends the child this notification itself, once, so the clients' copies stop here.
    if (method == QLatin1String("notifications/initialized")) {
        respond({});
        return;
    }
    if (!hasID) {
        if (m_process)
            send(message);
        respond({});
        return;
    }
    if (!m_process) {
        respond(MCPVoidEndpoint::error(id, -32000, QStringLiteral("shared server unavailable")));
        return;
    }
    // Two clients may both use id 1. Here they become, say, 5 and 6, and Pending keeps each
    // original for the way back.
    const qint64 childID = m_nextID++;
    message.insert(QStringLiteral("id"), childID);
    m_pending.insert(childID, {id, std::move(respond)});
    send(message);
    // The timer is not cancelled when the answer comes. As numbers are not reused, expire() then
    // simply finds no entry.
    QTimer::singleShot(m_timeoutMs, this, [this, childID] { expire(childID); });
}

void MuxChild::send(const QJsonObject &message)
{
    if (!m_process)
        return;
    // Compact JSON holds no raw line break, since those inside strings are escaped, so the added
    // newline marks exactly the end of the message.
    m_process->write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
}

// A chunk may end in mid-line or hold several lines. Complete lines are routed in order and the
// rest waits in the buffer for the next chunk.
void MuxChild::ingest(const QByteArray &chunk)
{
    m_stdoutBuffer += chunk;
    qsizetype newline;
    while ((newline = m_stdoutBuffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_stdoutBuffer.left(newline);
        m_stdoutBuffer.remove(0, newline + 1);
        if (line.trimmed().isEmpty())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line);
        // A line that is not a JSON object, such as log text on stdout, is dropped.
        if (document.isObject())
            route(document.object());
    }
}

void MuxChild::route(const QJsonObject &message)
{
    const QJsonValue idValue = message.value(QStringLiteral("id"));
    const auto id = integerID(idValue);
    const bool isRequest = message.value(QStringLiteral("method")).isString();
    // Tested before the id is used: the server numbers its requests itself, and its request 5 must
    // not pass for the answer to our request 5.
    if (isRequest) {
        // The server asking its client (roots, sampling): no client here can answer, so it
        // hears so at once instead of waiting for its own time-out. Its notifications go nowhere.
        if (message.contains(QStringLiteral("id")) && !idValue.isNull())
            send(QJsonDocument::fromJson(MCPVoidEndpoint::error(idValue, -32601, QStringLiteral("method not found"))).object());
        return;
    }
    if (id && *id == 0 && message.contains(QStringLiteral("result"))) {
        const QJsonValue result = message.value(QStringLiteral("result"));
        if (result.isObject())
            m_childInitResult = result.toObject();
        else
            m_childInitResult.reset();
        // The child hears this before the waiting clients get their answers, and so before
        // anything they send in return.
        send({{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
              {QStringLiteral("method"), QStringLiteral("notifications/initialized")}});
        auto waiting = std::exchange(m_awaitingInit, {});
        for (AwaitingInit &entry : waiting) {
            if (m_childInitResult)
                entry.respond(initializeReply(entry.id, entry.clientVersion));
            else
                entry.respond(MCPVoidEndpoint::error(entry.id, -32000, QStringLiteral("shared server failed")));
        }
        return;
    }
    if (!id || !m_pending.contains(*id))
        return;
    // The reply passes on whole, result or error alike; only the id is changed back, with its
    // original type.
    Pending entry = m_pending.take(*id);
    QJsonObject reply = message;
    reply.insert(QStringLiteral("id"), entry.original);
    entry.respond(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

// Clients share the child's result but each reads back the protocol version it asked for. A client
// that named none sees the child's.
QByteArray MuxChild::initializeReply(const QJsonValue &id, const std::optional<QJsonValue> &clientVersion) const
{
    QJsonObject result = m_childInitResult.value_or(QJsonObject{});
    if (clientVersion)
        result.insert(QStringLiteral("protocolVersion"), *clientVersion);
    return QJsonDocument(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                     {QStringLiteral("id"), id},
                                     {QStringLiteral("result"), result}})
        .toJson(QJsonDocument::Compact);
}

// Once the entry is gone, a late answer from the child finds no caller in route() and is dropped.
void MuxChild::expire(qint64 childID)
{
    if (!m_pending.contains(childID))
        return;
    Pending entry = m_pending.take(childID);
    entry.respond(MCPVoidEndpoint::error(entry.original, -32000, QStringLiteral("shared server timeout")));
}

void MuxChild::childExited(QProcess *process)
{
    process->disconnect(this);
    // This runs inside the process's own signal, so the object may only be deleted later.
    process->deleteLater();
    if (process != m_process)
        return;
    m_process = nullptr;
    m_stdoutBuffer.clear();
    m_childInitResult.reset();
    failAll();
}

// Each container is emptied before its callbacks run, so one that adds a new entry does not change
// the container being walked.
void MuxChild::failAll()
{
    auto pending = std::exchange(m_pending, {});
    for (Pending &entry : pending)
        entry.respond(MCPVoidEndpoint::error(entry.original, -32000, QStringLiteral("shared server exited")));
    auto waiting = std::exchange(m_awaitingInit, {});
    for (AwaitingInit &entry : waiting)
        entry.respond(MCPVoidEndpoint::error(entry.id, -32000, QStringLiteral("shared server exited")));
}

void MuxChild::askToStop()
{
    if (!m_process || m_stopAsked)
        return;
    // stop() calls this again after an earlier askToStop(); the flag keeps the child from getting
    // a second SIGTERM.
    m_stopAsked = true;
    m_process->closeWriteChannel();
    m_process->terminate();
}

bool MuxChild::waitForEnd(const QDeadlineTimer &deadline)
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return true;
    // waitForFinished() takes a negative time as no limit. A deadline that never expires reports
    // -1, which becomes 0 here, so this cannot wait forever.
    return m_process->waitForFinished(int(std::max<qint64>(0, deadline.remainingTime())));
}

void MuxChild::stop(int graceMs)
{
    askToStop();
    if (m_process) {
        QProcess *process = m_process;
        m_process = nullptr;
        // With childExited() cut off, the process can be deleted right here, and failAll() below
        // does the answering. The wait is `graceMs`, plus at most one second after the kill.
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning && !process->waitForFinished(graceMs)) {
            platform::ChildProcess::killGroup(*process);
            process->waitForFinished(1000);
        }
        delete process;
    }
    // Cleared so that the next askToStop() is not skipped.
    m_stopAsked = false;
    m_childInitResult.reset();
    failAll();
}

} // namespace kavrit
