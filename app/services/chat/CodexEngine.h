#pragma once

#include "app/services/chat/ChatChild.h"
#include "app/services/chat/ChatTransport.h"
#include "core/chat/CodexAppServer.h"
#include "core/chat/CodexStream.h"
#include "core/chat/StreamLineSplitter.h"
#include "core/chat/TurnQueue.h"

#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <memory>
#include <optional>

namespace kavrit {

// Runs `codex app-server` and holds one conversation thread with it: the handshake, the
// thread open or resume (with one retry as a new thread), one turn at a time from its queue,
// interrupts, live text and failures. Connect the signals before `launch`.
class CodexEngine : public ChatTransport {
    Q_OBJECT
public:
    explicit CodexEngine(const std::optional<QString> &threadID = std::nullopt, QObject *parent = nullptr);
    ~CodexEngine() override;

    // Taken at the next thread open or turn start.
    std::optional<QString> model;
    std::optional<QString> effort;
    CodexStream::Sandbox sandbox = CodexStream::Sandbox::workspace;
    // Configuration the thread is opened with over codex's files (CodexAppServer::openThread).
    QJsonObject threadConfig;

    const std::optional<QString> &threadID() const { return m_threadID; }
    const TurnQueue &queue() const { return m_queue; }
    int turnRequestID() const { return m_turnRequestID; }

    // "exec codex app-server", after the prelude that puts the agent tool folders on PATH
    // when the login environment is not at hand.
    static QString launchCommand(bool prelude, const QStringList &toolFolders);

    // Starts the child once and sends the handshake; later calls do nothing. The version
    // is the one "initialize" reports ("dev" when empty).
    void launch(const ChatLaunch &launch, const QString &version = QString());

    Engine engine() const override { return Engine::codex; }
    using ChatTransport::send;
    bool send(const QString &prompt) override;
    void setModel(const QString &value) override { model = value; }
    void interrupt() override;
    void stop() override;
    bool streamsLiveText() const override { return true; }
    QString errorOutput() const override { return m_stderrTail.text(); }
    QByteArray errorLines() const override { return m_stderrTail.bytes(); }
    bool hasStarted() const override { return m_started; }
    bool hasExited() const override { return m_exited; }
    bool writeLine(const QByteArray &line) override;

    // Starts a fresh thread in place of the current one ("/clear").
    void openThread();
    bool sendLine(const std::optional<QString> &line);

signals:
    // The server reported a thread other than the one known.
    void threadChanged(const QString &threadID);
    void turnStarted();
    void liveTextChanged(const QString &answer, const QString &activity);
    // A turn ended (no failure when it succeeded, was interrupted or the engine was stopped),
    // or the handshake or thread failed. A failure has reported `failed` first.
    void turnEnded(const std::optional<QString> &failure);
    void exited(int status);

private:
    void readOutput();
    void handle(const CodexAppServer::Event &event);
    void startTurn();
    void finishTurn();
    void writeThreadOpen(const std::optional<QString> &resuming);
    void flush();
    void handleExit(int status);
    void endReconnecting();
    // Past the retries a chat waits through: the turn is interrupted and fails in codex's words.
    void giveUp(const QString &words);
    bool isOtherThread(const CodexAppServer::Event &event) const;

    QProcess m_process;
    std::unique_ptr<StreamLineSplitter> m_splitter;
    BoundedTail m_stderrTail;
    LiveText m_live;
    std::optional<QString> m_threadID;
    bool m_resuming = false; // the thread asked for last is one to resume
    QString m_projectPath;
    bool m_started = false;
    bool m_exited = false;
    bool m_threadReady = false;
    bool m_threadFailed = false;
    TurnQueue m_queue;
    int m_turnRequestID = CodexAppServer::Request::firstTurn;
    std::optional<QString> m_currentTurnID;
    bool m_interrupted = false;
    bool m_interruptWhenAccepted = false;
    bool m_stopping = false;
    bool m_reconnecting = false;
    std::optional<QString> m_turnFailure;
    // The turn's retries since it last moved on, and the words it was given up with.
    int m_turnRetries = 0;
    std::optional<QString> m_gaveUp;
};

} // namespace kavrit
