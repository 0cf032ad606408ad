#pragma once

#include "core/sessions/SessionValues.h"
#include "core/sessions/StatusMachine.h"
#include "core/sessions/TabTitle.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kavrit::sessions {

// What a session does with a new terminal title.
struct TitleStep {
    // claude: the activity marker counts (after the first submission, not while waiting).
    std::optional<TabTitle::ClaudeActivity> activity;
    // codex: "Action Required": capture the screen 0.12 s later.
    bool captureCodexScreen = false;
    // The new automatic title, when it changes; request an AI title for it and call onChange.
    std::optional<QString> autoTitle;
    // claude: the title came from the CLI itself, so the transcript's title no longer applies.
    bool claudeTitleFromOSC = false;
};

namespace SessionTitles {

TitleStep terminalTitle(SessionKind kind, const QString &title, const QString &currentAutoTitle,
                        bool userHasInteracted, const SessionStatus &status);

// A shell's new directory, while its title is empty or a path: the path with the home folder
// as "~" (a file URL is read as its path).
std::optional<QString> directoryTitle(SessionKind kind, const QString &directory, const QString &currentAutoTitle,
                                      const QString &home);
// The activity an AI title is asked for after a directory change.
QString directoryActivity(const QString &directoryTitle);

// An AI title is asked for only when the activity holds more than white space.
bool wantsAITitle(const QString &activity);

// The user-interface language's own name, as the AI request names it ("English", "Français", ...).
QString languageName(const QString &languageCode);

} // namespace SessionTitles

// The Claude activity marker applied to the status: working at once; idle turns to waiting when
// a dialog is on screen, else the caller captures the screen 0.15 s later (`captureLater`).
struct ClaudeActivityStep {
    StatusEffects effects;
    bool captureLater = false;
};
ClaudeActivityStep applyClaudeActivity(StatusBook &book, TabTitle::ClaudeActivity activity,
                                       const std::optional<ApprovalPolicy::Request> &dialogOnScreen, const QDateTime &now);
// The delayed capture after an idle marker: waiting with a dialog on screen, else idle, unless
// the screen shows the turn still running (`screenBusy`): claude turns its title idle when it
// stops for a permission and draws the dialog only a moment later.
StatusEffects captureClaudeIdle(StatusBook &book, const std::optional<ApprovalPolicy::Request> &dialogOnScreen,
                                bool screenBusy, const QDateTime &now, bool backgroundTasksOpen);
// The delayed capture after a Codex "Action Required" title, over the last 80 rows joined.
StatusEffects captureCodexAction(StatusBook &book, const QString &screenText, const QDateTime &now);

} // namespace kavrit::sessions
