#pragma once

#include <QByteArrayView>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit::ChatStream {

// One line of the Claude CLI's stream-JSON output, as far as the chat acts on it.
struct Event {
    enum class Kind {
        ready, turnEnded, controlResponse, approvalRequested, textDelta, thinkingDelta, messageStarted, retrying
    };

    Kind kind = Kind::messageStarted;
    // ready
    std::optional<QString> sessionID;
    std::optional<QString> model;
    QStringList slashCommands;
    // turnEnded
    bool isError = false;
    std::optional<double> costUSD;
    // controlResponse (requestID may be absent) and approvalRequested (always set); a
    // controlResponse to a model change carries the model in force in `model`
    std::optional<QString> requestID;
    bool success = false;
    QString toolName;
    QString detail;
    QString inputJSON;
    // approvalRequested: the call of the transcript's tool_use it asks about, when the CLI says
    QString toolUseID;
    // textDelta, thinkingDelta; the failure of a turnEnded with isError; the error of a
    // refused controlResponse; the CLI's words for the error of a retrying request
    QString text;
    // retrying: the attempt about to be made and the most the CLI makes (0 when unknown)
    int attempt = 0;
    int attempts = 0;
    int retryDelayMs = 0;

    bool operator==(const Event &) const = default;

    static Event ready(std::optional<QString> sessionID, std::optional<QString> model, QStringList slashCommands);
    static Event turnEnded(bool isError, std::optional<double> costUSD, const QString &failure = {});
    static Event controlResponse(std::optional<QString> requestID, bool success, const QString &error = {},
                                 std::optional<QString> model = std::nullopt);
    static Event retrying(const QString &error, int attempt, int attempts, int retryDelayMs);
    static Event approvalRequested(const QString &requestID, const QString &toolName, const QString &detail,
                                   const QString &inputJSON, const QString &toolUseID = {});
    static Event textDelta(const QString &text);
    static Event thinkingDelta(const QString &text);
    static Event messageStarted();
};

// The delta of one content block of a "stream_event".
struct ContentDelta {
    enum class Kind { text, thinking };
    Kind kind = Kind::text;
    QString text;

    bool operator==(const ContentDelta &) const = default;

    static std::optional<ContentDelta> read(const QJsonObject &innerEvent);
};

// The permission modes the CLI accepts, plus "default" (leave the CLI's own default).
const QStringList &permissionModes();
bool isKnownPermissionMode(const QString &mode);

// Whether a text has the shape of a UUID (8-4-4-4-12 hexadecimal digits, either case).
bool isUuidShaped(const QString &text);

// The text as one word for sh, bash and zsh: single-quoted unless it is made only of
// characters no shell treats specially.
QString shellQuoted(const QString &text);

// The shell command that starts the CLI headless. None when the session id is not
// UUID-shaped or the permission mode is not a known one, so nothing unchecked reaches the
// shell; every extra argument is shell-quoted. "default" and "manual" add no mode option.
std::optional<QString> launchCommand(const QString &sessionID, bool resume,
                                     const std::optional<QString> &permissionMode,
                                     const QStringList &extraArguments = {});

// Outgoing lines, compact JSON without the line feed; none when they cannot be written.
std::optional<QString> userMessage(const QString &prompt);
std::optional<QString> setModel(const QString &model, const QString &requestID);
std::optional<QString> interrupt(const QString &requestID);
std::optional<QString> setPermissionMode(const QString &mode, const QString &requestID);
// Settings claude takes on top of its files' in place of those the last such line gave
// ("apply_flag_settings").
std::optional<QString> applySettings(const QJsonObject &settings, const QString &requestID);
// The tool input text is sent back when it is a JSON object, else an empty object.
std::optional<QString> allowTool(const QString &requestID, const QString &inputJSON);
// None when the request id is empty.
std::optional<QString> denyTool(const QString &requestID, const QString &message);
// The answer to a request the user's stop of the turn leaves open: a result in these words
// was stopped, not denied.
QString interruptedAnswer();
// denyTool with that answer.
std::optional<QString> denyInterrupted(const QString &requestID);

// Decodes one output line; none for lines the chat does not act on.
std::optional<Event> event(const QString &line);
std::optional<Event> event(QByteArrayView utf8Line);

// Whether live text is still worth showing next to the last settled message: it is not
// blank and the settled text (both trimmed) does not already begin with it.
bool showsLiveText(const QString &live, const QString &settled);

} // namespace kavrit::ChatStream
