#pragma once

#include "core/base/CliFolders.h"
#include "core/sessions/AgentStatusRules.h"
#include "core/sessions/CliQuestion.h"
#include "core/sessions/PromptDelivery.h"
#include "core/sessions/SessionValues.h"
#include "core/transcripts/ApprovalPolicy.h"
#include "core/transcripts/ClaudeHookFeed.h"
#include "core/usage/QuotaWindow.h"

#include <QDateTime>
#include <QList>
#include <QRegularExpression>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace kavrit::sessions {

using kavrit::ClaudeHookEvent;

namespace HookEventsFile {
// The bytes appended to a hook-events file since `offset`; none when it cannot be opened, sought
// or read (the next tick tries again from the same offset). The caller adds the size read to
// its offset, which never moves back.
std::optional<QByteArray> readAppended(const QString &path, quint64 offset);
} // namespace HookEventsFile

// What the session must do after a change of its status bookkeeping.
struct StatusEffects {
    bool changed = false;              // call onChange
    bool attention = false;            // call onAttention with the session
    bool clearNotifications = false;   // withdraw the session's delivered and pending notifications
    bool conversationReset = false;    // finish the conversation reset (telemetry, titles, context, revisions)

    StatusEffects &operator|=(const StatusEffects &other);
    bool operator==(const StatusEffects &) const = default;
};

// A session's status and the bookkeeping its status setter keeps: the pending approval, the
// answer, attention and the Claude hook phase. The controller holds one, feeds it what it
// read (screen rows, hook events, input, the transcript's phase) and carries out the effects.
struct StatusBook {
    SessionKind kind = SessionKind::claude;
    SessionStatus status = SessionStatus::ready();
    bool needsAttention = false;
    bool userHasInteracted = false;

    std::optional<AgentPhase> agentPhase;
    std::optional<AgentPhase> hookPhase;
    bool hookEventsSeen = false;
    bool hookEventsArrived = false;
    bool clearAwaitingTranscript = false;
    QDateTime lastAnsweringInputAt;    // invalid: never
    QDateTime lastSubmittedAt;         // the last prompt or answer sent; invalid: never

    std::optional<ApprovalPolicy::Request> pendingRequest;
    std::optional<QUuid> pendingRequestID;
    std::optional<QDateTime> approvalAskedAt;
    bool approvalAnswered = false;
    std::optional<ApprovalPolicy::Request> lastAnsweredRequest;
    QDateTime answeredAt;              // invalid: the distant past
    int waitingEvidenceMisses = 0;
    bool claudeDialogOnScreen = false;
    // A question of the CLI's own on its screen (a folder to trust, a mode to accept).
    std::optional<CliQuestion> cliQuestion;
    // It is Claude's approval dialog, whose waiting keeps that dialog's rules.
    bool cliQuestionIsClaudeDialog = false;
    // The CLI shows a screen of its own where its task is not (CliQuestions::leftTask): its
    // name in the CLI's words. No question then, however long it stands.
    std::optional<QString> leftTask;
    // What the screen's last words said at the last tick, and since when they have stood so:
    // a CLI may draw the same screen again and again while it waits (claude twice a second), a
    // cursor's blink, a redraw on focus, an animated logo above the dialog (codex's), and its
    // output is then never silent.
    QString shownWords;
    QDateTime shownSince;

    static constexpr qint64 kSilenceMs = 6000;
    // A CLI's screen that has stood this long without its input box, before any work, waits
    // on the user: no output, or the same rows, for so long.
    static constexpr qint64 kStillScreenMs = 5000;
    static constexpr qint64 kAnsweredGraceMs = 5000;
    static constexpr qint64 kAnsweringInputGraceMs = 3000;

    // A new session: ready for agents, working for shells and services.
    static StatusBook starting(SessionKind kind);

    // The status setter. `backgroundTasksOpen`: the transcript's ledger still has open tasks,
    // so idle shows as working.
    StatusEffects setStatus(const SessionStatus &next, const QDateTime &now, bool backgroundTasksOpen = false);

    // The request the agent now waits on (none: no dialog).
    StatusEffects updatePendingRequest(const std::optional<ApprovalPolicy::Request> &next, const QDateTime &now);
    bool isSameRequest(const ApprovalPolicy::Request &a, const ApprovalPolicy::Request &b) const;
    // The dialog the user answered less than 5 s ago.
    bool isJustAnswered(const ApprovalPolicy::Request &request, const QDateTime &now) const;

    // A Claude dialog read from the last 60 screen rows (none when no dialog is drawn).
    StatusEffects refreshClaudeScreenApproval(const std::optional<ApprovalPolicy::Request> &onScreen, const QDateTime &now);

    // The question the CLI shows, none when it shows none: waiting while it shows, before the
    // first prompt too; once it is gone, ready before the first prompt, else working.
    StatusEffects showQuestion(const std::optional<CliQuestion> &question, const QDateTime &now);

    // New hook events read from the session's hook-events file.
    StatusEffects applyHookEvents(const std::vector<ClaudeHookEvent> &events, const QDateTime &now);

    // One input to the child (key presses, a paste; empty when the program typed a prompt, which
    // counts as submitted). `submitted`: PromptSubmission::submits over the bytes and the draft.
    // The caller first checks InputClear::clearsContext and resets the conversation instead.
    // `closesDialog`: DialogAnswer::closesDialog over the bytes.
    StatusEffects noteInput(bool emptyInput, bool submitted, bool closesDialog, const QDateTime &now);

    // The status-side half of the reset after "/clear".
    StatusEffects resetConversation(bool awaitingTranscript, const QDateTime &now);

    // Drops the pending request (chat approvals are the caller's); the status stays.
    StatusEffects clearApprovals(bool hadChatApprovals);

    // Output of a shell or service session that has not exited. A shell that has its terminal
    // back (`atPrompt`: no job in the foreground) waits at its prompt and reads ready; one
    // running a job works.
    StatusEffects noteOutput(bool hasExited, const QDateTime &now, bool atPrompt = false);

    // The transcript's phase (terminal sessions): running marks interaction and working.
    StatusEffects applyTranscriptPhase(std::optional<AgentPhase> phase, bool typedSince, bool clearing,
                                       const QDateTime &now, bool backgroundTasksOpen);
};

// A custom agent's screen patterns, in order and ignoring case; one that does not compile is
// left out.
QList<QRegularExpression> patternMatchers(const QStringList &patterns);

// What one status tick reads. Screen rows are the last rows of the screen, top to bottom,
// trailing blanks removed; 80 are enough for every reader.
struct TickFacts {
    QDateTime now;
    QDateTime lastOutputAt;
    bool hasExited = false;
    QStringList screenRows;
    // The screen's last row is written: what the CLI drew may go on below the pane.
    bool screenFull = false;
    // The bottom rows with the scroll-back lines just above the screen: a question of the
    // CLI's own drawn taller than a small pane keeps its first lines there. Empty: screenRows.
    QStringList questionRows;
    // The CLI's input box is on screen as the session reads it (its colours too); the rows
    // alone are read as well.
    bool inputBoxShown = false;
    std::vector<ClaudeHookEvent> newHookEvents;          // claude: read from the hook file this tick
    QList<QRegularExpression> busyMatchers;        // custom agents
    QList<QRegularExpression> waitingMatchers;
    bool backgroundTasksOpen = false;
};

// The 1.5 s status tick of an agent terminal session. Before its first work a CLI this program
// knows either shows its input box or waits on the user: a question it reads, else a screen
// that has stood still for kStillScreenMs (an unrecognised question in the CLI's last words,
// the user's until the input box shows).
StatusEffects statusTick(StatusBook &book, const TickFacts &facts);

// The last `count` rows of a list.
QStringList lastRows(const QStringList &rows, qsizetype count);

// The automatic resume after a usage limit.
namespace UsageLimitResume {
constexpr int kMaxAttempts = 3;
// For claude and codex, the reset time of the first of the windows (Claude's first, then
// Codex's) of the session's own provider that has not reset yet; none for other kinds.
std::optional<QDateTime> quotaResetsAt(SessionKind kind, const std::vector<QuotaWindow> &windows, const QDateTime &now);

// What the resume timer does when it fires. "continue" is typed like a settings command, around
// the user's draft; while the box holds a multi-line draft or is not on screen it waits.
struct Step {
    enum class Kind { stop, postpone, type };
    Kind kind = Kind::stop;
    PromptDelivery::CommandPlan plan;
};
Step perform(bool hasExited, bool autoResumeEnabled, const std::optional<QString> &draft);
} // namespace UsageLimitResume

// The agent's settings a session starts with.
struct AgentSettings {
    std::optional<QString> modelName;
    std::optional<QString> effortLevel;
    std::optional<QString> permissionMode;
    bool bypassInCycle = false;
    bool operator==(const AgentSettings &) const = default;
};

struct CatalogModel {
    QString slug;
    bool visible = true;
    std::optional<QString> defaultEffort;
};

// claude: the Claude settings files; codex: config.toml and the cached catalogue; others none.
// A session starts in the permission mode the user configured, else "default" (ask). The
// project's own claude files count only once claude trusts the folder (`folderTrusted`).
AgentSettings initialAgentSettings(SessionKind kind, const CliFolders::Folders &folders, const QString &projectPath,
                                   const QList<CatalogModel> &codexCatalog, bool folderTrusted);

} // namespace kavrit::sessions
