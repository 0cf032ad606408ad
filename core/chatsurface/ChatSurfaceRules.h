#pragma once

#include "core/chat/AgentSpec.h"
#include "core/chat/ChatMode.h"
#include "core/chat/ChatModelChoice.h"
#include "core/chat/CodexPicker.h"
#include "core/shell/SessionModels.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavrit {

// One provider's block of the model picker.
struct ChatModelGroup {
    QString id;         // the kind word, or "custom"
    QString provider;   // heading shown in the picker
    bool connected = false;
    std::vector<ChatModelChoice> choices;
    bool operator==(const ChatModelGroup &) const = default;
};

// A group with the choices the picker's search keeps.
struct VisibleChatModelGroup {
    ChatModelGroup group;
    std::vector<ChatModelChoice> choices;
    bool operator==(const VisibleChatModelGroup &) const = default;
};

namespace ChatSurface {

// ---- model groups and the picker

// The kinds a chat has an engine for (claude's stream JSON, codex's app server). A chat of
// any other kind would take messages and send none: it is neither offered nor started.
bool runsInChat(SessionKind kind);

// What the agent configuration and the tool probe say about one built-in agent.
struct AgentOffer {
    SessionKind kind = SessionKind::claude;
    QStringList models;
    bool connected = false;
    // The model the chat's session says it runs: offered too (last) when the list lacks it,
    // so the chip never names a model the picker cannot show checked.
    std::optional<QString> reported;
};
// Groups for claude and codex in that order (a kind without models gets none): only the kinds
// a chat runs, so no preset agent and no gemini model is offered.
std::vector<ChatModelGroup> modelGroups(const std::vector<AgentOffer> &offers);
QString choiceID(SessionKind kind, const QString &model);
QString presetChoiceID(const QUuid &presetID);
// The id of the active selection in the picker's scheme; none without a preset or model.
std::optional<QString> activeChoiceID(SessionKind kind, const std::optional<AgentSpec> &spec,
                                      const std::optional<QString> &model);

std::vector<VisibleChatModelGroup> visibleGroups(const std::vector<ChatModelGroup> &groups, const QString &query);
// The choices of connected visible groups, in display order: the only ones keys reach.
std::vector<ChatModelChoice> selectableChoices(const std::vector<VisibleChatModelGroup> &groups);
// The highlight when the popover opens: the active choice, else the first selectable one.
std::optional<QString> openingHighlight(const std::optional<QString> &activeID,
                                        const std::vector<ChatModelChoice> &selectable);
// The highlight after an arrow step (+1 down, -1 up), clamped to the list.
std::optional<QString> steppedHighlight(const std::optional<QString> &highlight, int step,
                                        const std::vector<ChatModelChoice> &selectable);
// The choice Return picks: the highlighted one when it is selectable.
std::optional<ChatModelChoice> returnChoice(const std::optional<QString> &highlight,
                                            const std::vector<ChatModelChoice> &selectable);

// ---- local commands

// The option an argument names: equal, else the first that begins with it, else the first
// that contains it, all ignoring case.
std::optional<QString> matchOption(const QString &argument, const QStringList &options);
// The title, then one line per option marked with a filled circle for the current one.
QString optionList(const QString &title, const QStringList &options, const std::optional<QString> &current);
// "label : value" lines of the status note, in the given order.
QString reportLines(const std::vector<std::pair<QString, QString>> &lines);
// "45k" for 45,678 tokens.
QString thousands(qint64 tokens);
inline const QStringList codexSandboxModes = {QStringLiteral("read-only"), QStringLiteral("workspace-write"),
                                              QStringLiteral("danger-full-access")};

// ---- sending

struct Outgoing {
    QString text;
    bool handoffUsed = false;       // the pending hand-off entries went with this prompt
    bool briefingPending = false;   // the flag after this prompt
};
// The prompt as it leaves: the hand-off around the text unless it is a slash command, then
// the mode's briefing around that when one is pending and the text is not a command.
// `handoff` wraps a request in the pending hand-off; none when there is nothing to hand off.
Outgoing outgoing(const QString &prompt, const std::optional<QString> &handoffWrapped, bool briefingPending,
                  ChatMode mode, bool nativePlanMode);
// Whether a prompt counts as the conversation's first message for the tab title.
bool countsAsFirst(bool cleared, bool titled, bool transcriptKnown);
bool isClear(const QString &prompt);

// ---- prompts in flight

// A prompt handed to the agent that the transcript does not show yet.
struct PendingPrompt {
    QString text;        // as sent, with its wrappers
    QString visible;     // what the user typed, trimmed
    QDateTime sentAt;
    int earlier = 0;     // user entries with the same text the transcript held when it was sent
    bool failed = false;
    bool operator==(const PendingPrompt &) const = default;
};
// A user message of the transcript: its trimmed text and time, when it has one.
struct UserMessage {
    QString text;
    std::optional<QDateTime> at;
};
// How many entries can carry a prompt's text late: the agent writes its transcript after it
// read the prompt, but clocks and time stamps are coarse.
inline constexpr qint64 sendSlackMs = 2000;
// Indices of the pending prompts the transcript now shows. Each prompt needs an occurrence of
// its own that is newer than its send (by time, or beyond the count seen when it was sent),
// so a repeated prompt is not taken as delivered by an earlier copy.
std::vector<size_t> deliveredPrompts(const std::vector<PendingPrompt> &pending, const std::vector<UserMessage> &messages);
int occurrences(const QString &visible, const std::vector<UserMessage> &messages);

// ---- chat modes and the Claude permission mode

struct ModeSwitch {
    std::optional<QString> remember;        // store as the mode to go back to
    bool forgetRemembered = false;
    std::optional<QString> sessionMode;     // switch the live session to this
};
// Plan and ask put the session in "plan" (remembering what it ran before); agent and debug
// put back what was remembered. Only the session is switched: the user's settings file stays
// as it is. A mode that was never known is remembered as "default", never as a bypass.
ModeSwitch modeSwitch(ChatMode previous, ChatMode next, const std::optional<QString> &current,
                      const std::optional<QString> &remembered);

// ---- plans

// A plan's key in the store's drafts: entry or request ids repeat across chats of some
// agents, so the session is part of it.
QString planKey(const QUuid &sessionID, const QString &entryID);
// The prompt that approves a plan that came in a message.
QString planApprovalPrompt(const QString &markdown);

// ---- session chips and the context strip

QStringList permissionOptions(bool bypassInCycle);
QStringList effortLevels(SessionKind kind, const std::optional<QString> &model, const std::vector<CodexModel> &catalog);
enum class GaugeTint { green, amber, red };
GaugeTint gaugeTint(double fraction);
// Whole percent, truncated.
int gaugePercent(double fraction);
// "160k" below a million tokens, else "1.2M".
QString tokenCount(qint64 tokens);

} // namespace ChatSurface
} // namespace kavrit
