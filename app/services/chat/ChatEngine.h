#pragma once

#include "app/services/chat/ChatChild.h"
#include "app/services/chat/ChatTransport.h"
#include "core/chat/ChatStream.h"
#include "core/chat/StreamLineSplitter.h"

#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <memory>
#include <optional>

namespace kavrit {

// Runs the Claude CLI headless in stream-JSON mode and reports what it writes, in the order
// it wrote it. Live text is coalesced to at most one update per frame. Connect the signals
// before `launch`: a launch that fails reports `exited(-1)` at once.
class ChatEngine : public ChatTransport {
    Q_OBJECT
public:
    ChatEngine(const QString &sessionID, bool resume, QObject *parent = nullptr);
    ~ChatEngine() override;

    const QString &sessionID() const { return m_sessionID; }
    bool resume() const { return m_resume; }

    // The shell command for this engine's session; none when the session id or the
    // permission mode would not be safe to hand to a shell. No mode means "default".
    std::optional<QString> launchCommand(const std::optional<QString> &permissionMode,
                                         const QStringList &extraArguments = {}) const;

    // Starts the child once; later calls do nothing. A session whose transcript exists is
    // resumed even when it was made to start anew (see `transcriptExists`); one made to resume
    // a conversation whose transcript is gone starts nothing and reports `conversationGone`.
    void launch(const ChatLaunch &launch);
    // Whether a launch with `launch` would find the conversation it resumes gone; when it does,
    // that is reported as a launch reports it, and nothing ever starts on this engine.
    bool findsConversationGone(const ChatLaunch &launch);

    Engine engine() const override { return Engine::claudeStream; }
    using ChatTransport::send;
    bool send(const QString &prompt) override;
    void setModel(const QString &model) override;
    void interrupt() override;
    void stop() override;
    // Settings claude takes on top of its files' (ChatStream::applySettings), in place of the
    // last ones given: the first line the child reads, or at once once it runs.
    void applySettings(const QJsonObject &settings);
    bool streamsLiveText() const override { return true; }
    // The last failed turn's result text, else the child's error output.
    QString errorOutput() const override { return m_turnFailure.isEmpty() ? m_stderrTail.text() : m_turnFailure; }
    QByteArray errorLines() const override { return m_stderrTail.bytes(); }
    bool hasStarted() const override { return m_started; }
    bool hasExited() const override { return m_exited; }
    bool writeLine(const QByteArray &line) override;
    bool writeLine(const QString &line);

    // "kavrit-" and the next number of the engine's control-request counter, which the
    // session's own control requests share.
    QString nextRequestID();

    // Whether a transcript of this session id is in claude's config folder: such a session is
    // resumed, since the CLI refuses to start a second time on the same id.
    static bool transcriptExists(const QString &sessionID, const QString &claudeFolder);

signals:
    void ready(const std::optional<QString> &model, const QStringList &slashCommands);
    // An interrupted turn is no error; a failed one has reported `failed` first.
    void turnEnded(bool isError, const std::optional<double> &costUSD);
    // The CLI's answer to a model change: the model now in force, or its refusal (the model
    // stays as it was).
    void modelChanged(const QString &model);
    void modelRefused(const QString &message, const std::optional<QString> &modelInForce);
    // claude did not take the settings given (`applySettings`), in its words.
    void settingsRefused(const QString &message);
    // `toolUseID`: the transcript's call it asks about, empty when the CLI does not say.
    void approvalRequested(const QString &requestID, const QString &toolName, const QString &detail,
                           const QString &inputJSON, const QString &toolUseID);
    // The whole live text of the message being written (never an increment).
    void liveTextChanged(const QString &answer, const QString &reasoning);
    void exited(int status);

private:
    static QString claudeFolder(const ChatLaunch &launch);
    void readOutput();
    void handle(const ChatStream::Event &event);
    void flush();
    void writeSettings();
    void resetLive();
    void handleExit(int status);
    void endReconnecting();

    QString m_sessionID;
    bool m_resume = false;
    QProcess m_process;
    std::unique_ptr<StreamLineSplitter> m_splitter;
    BoundedTail m_stderrTail;
    LiveText m_live;
    bool m_started = false;
    bool m_exited = false;
    bool m_gone = false; // made to resume a conversation that is not there
    int m_requestCounter = 0;
    QStringList m_modelRequests;
    QStringList m_settingsRequests;
    std::optional<QJsonObject> m_settings;
    bool m_interrupting = false;
    bool m_stopping = false;
    bool m_turnRunning = false;
    bool m_reconnecting = false;
    QString m_turnFailure;
};

} // namespace kavrit
