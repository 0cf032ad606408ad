#pragma once

#include "core/sessions/SessionValues.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <deque>
#include <optional>

namespace kavrit::sessions {

// How prompts, commands and lines are typed into a terminal agent CLI. The session owns the
// timers and the terminal; these functions decide what to type and when.
namespace PromptDelivery {

// Text typed on the program's behalf: CR LF and CR become LF, then ESC and the C0 controls
// other than tab and line feed (and DEL) are removed, so it cannot end a bracketed paste.
QString sanitized(const QString &text);

// The prompt as one bracketed paste; its line breaks never press Return on their own.
QByteArray pasteBytes(const QString &prompt);
// A line and its Return. A line with line breaks goes as one paste followed by the Return.
QByteArray lineBytes(const QString &line);
// Seconds from the paste to its Return: min(0.08 + characters / 20000, 0.7).
double returnDelay(const QString &prompt);
// The trimmed text is "/clear": the Return that submits it resets the conversation.
bool clearsOnReturn(const QString &prompt);

struct Readiness {
    SessionStatus status;
    SessionKind kind = SessionKind::claude;
    QDateTime now;
    QDateTime startedAt;
    QDateTime blockedUntil;          // no prompt is typed before this time
    bool composerRecognised = false; // an input box is on screen (any draft, the empty one too)
    QDateTime composerSince;         // since when it has been there without a break
    bool hasProducedOutput = false;
    QDateTime lastOutputAt;
    bool menuOnScreen = false;       // the CLI asks a question of its own (CliQuestions::read)
};
// A CLI may draw its box for a moment before a question of its own replaces it (Gemini before
// asking to trust a folder): the box must have stayed this long.
constexpr qint64 kComposerSettleMs = 500;
bool isReadyForPrompt(const Readiness &facts);

// One 0.2 s poll while a prompt waits.
enum class PollStep {
    resetCount,   // the agent works or holds the prompt: the count starts again, the poll goes on
    stop,         // nothing waits any more
    flush,        // ready: stop the poll and flush
    wait,         // not ready yet
    giveUp,       // 150 silent polls without readiness: the prompt cannot be typed
};
constexpr int kMaxReadinessTicks = 150;
// `holding`: the agent works, or the CLI waits on the user (a question of its own, a screen
// before its input box first stood), so the prompt waits with it as long as it takes. `ticks`
// is the count after this poll (the caller adds one unless the step is resetCount).
PollStep readinessStep(bool holding, bool promptPending, bool ready, int ticks);

// After a Return: whether to press it again. The first Return is attempt 0; at most four more
// follow while the prompt still sits in the input box.
constexpr int kMaxReturnAttempt = 4;
bool shouldPressReturnAgain(int attempt, bool working, const std::optional<QString> &draft);

// A settings command typed around the user's draft.
struct CommandPlan {
    enum class Kind { refuse, sendLine, aroundDraft };
    Kind kind = Kind::refuse;
    QByteArray now;             // typed at once
    QString retypeLater;        // aroundDraft: the draft, typed again 0.4 s later
    bool operator==(const CommandPlan &) const = default;
};
// Refused when no input box is on screen or the draft holds a line break; an empty box takes
// the line; else Ctrl-E and one DEL per character erase the draft before the command.
CommandPlan typeCommand(const QString &command, const std::optional<QString> &draft);

// Prompts waiting for a terminal CLI: one pending, the others behind it in order.
struct PromptQueue {
    struct Entry {
        QString text;
        std::optional<QString> model;
        bool pasted = false;    // put back after its paste: the box may hold it already
        bool operator==(const Entry &) const = default;
    };
    std::optional<Entry> pending;
    std::deque<Entry> backlog;

    bool isQueued() const { return pending.has_value() || !backlog.empty(); }

    // Returns the depth logged for it: 1 when it became the pending prompt, else the number of
    // waiting prompts including the pending one.
    int submit(const QString &text, const std::optional<QString> &model);

    // What a flush does with the pending prompt.
    struct Flush {
        enum class Kind { nothing, switchModelFirst, type };
        Kind kind = Kind::nothing;
        QString text;           // type: the prompt
        QString model;          // switchModelFirst: the model to set
        bool pasted = false;    // type: pasted once already, before the box went
    };
    Flush flush(const std::optional<QString> &currentModel);

    // A prompt pasted into a box that went before its Return: pending again, in front, marked
    // pasted.
    void putBack(const QString &text, const std::optional<QString> &model);
    // The next backlog entry becomes pending; false when the backlog was empty.
    bool advance();
    // The pending prompt cannot be typed: it leaves the queue and is returned.
    std::optional<QString> dropPending();
};

} // namespace PromptDelivery

} // namespace kavrit::sessions
