/*
 * Decides what a session does when its terminal reports a title or directory, and how Claude and
 * Codex screen captures change its status. The title functions hold no state: they return a value
 * for the caller to apply. The functions after them change the caller's StatusBook and return the
 * combined effects of each change. For Claude, an activity found by `terminalTitle` goes to
 * `applyClaudeActivity`, and an idle one without a dialog is settled later by `captureClaudeIdle`.
 */
#include "core/sessions/SessionTitles.h"

#include "core/sessions/CodexScreenSignals.h"

#include <QDir>
#include <QUrl>

namespace kavrit::sessions {

namespace SessionTitles {

TitleStep terminalTitle(SessionKind kind, const QString &title, const QString &currentAutoTitle,
                        bool userHasInteracted, const SessionStatus &status)
{
    TitleStep step;
    switch (kind) {
    case SessionKind::claude: {
        // While the session waits, a marker is not reported at all, so a title change alone cannot
        // end the wait.
        if (userHasInteracted && status != SessionStatus::waiting())
            step.activity = TabTitle::claudeActivity(title);
        const auto text = TabTitle::fromClaudeOSC(title);
        // An activity found above is still returned when the title holds no usable text.
        if (!text)
            return step;
        // Set even when the text equals the current title: a repeat yields no `autoTitle` but
        // still marks the CLI as the source.
        step.claudeTitleFromOSC = true;
        if (*text != currentAutoTitle)
            step.autoTitle = text;
        return step;
    }
    case SessionKind::codex:
        step.captureCodexScreen = title.contains(QLatin1String("Action Required"));
        return step;
    default:
        step.autoTitle = title;
        return step;
    }
}

std::optional<QString> directoryTitle(SessionKind kind, const QString &directory, const QString &currentAutoTitle,
                                      const QString &home)
{
    if (kind != SessionKind::shell)
        return std::nullopt;
    // A title such as "make" blocks the directory; "~/src" or "/tmp" is replaced by it.
    if (!currentAutoTitle.isEmpty() && !currentAutoTitle.startsWith(QLatin1Char('~'))
        && !currentAutoTitle.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QString path = directory;
    const QUrl url(directory);
    if (url.isValid() && url.isLocalFile())
        path = url.toLocalFile();
    QString cleanHome = home;
    while (cleanHome.size() > 1 && cleanHome.endsWith(QLatin1Char('/')))
        cleanHome.chop(1);
    // With home "/home/u", "/home/u/src" becomes "~/src"; the added slash keeps "/home/u2" from
    // becoming "~2".
    if (!cleanHome.isEmpty() && cleanHome != QLatin1String("/")
        && (path == cleanHome || path.startsWith(cleanHome + QLatin1Char('/'))))
        path = QLatin1Char('~') + path.mid(cleanHome.size());
    return path;
}

QString directoryActivity(const QString &directoryTitle)
{
    return QStringLiteral("Travail dans ") + directoryTitle;
}

bool wantsAITitle(const QString &activity)
{
    return !activity.trimmed().isEmpty();
}

QString languageName(const QString &languageCode)
{
    // Codes must match exactly: "fr-FR" falls through to English.
    if (languageCode == QLatin1String("fr"))
        return QStringLiteral("Français");
    if (languageCode == QLatin1String("es"))
        return QStringLiteral("Español");
    if (languageCode == QLatin1String("pt"))
        return QStringLiteral("Português");
    if (languageCode == QLatin1String("zhHans"))
        return QStringLiteral("简体中文");
    if (languageCode == QLatin1String("ja"))
        return QStringLiteral("日本語");
    if (languageCode == QLatin1String("de"))
        return QStringLiteral("Deutsch");
    return QStringLiteral("English");
}

} // namespace SessionTitles

ClaudeActivityStep applyClaudeActivity(StatusBook &book, TabTitle::ClaudeActivity activity,
                                       const std::optional<ApprovalPolicy::Request> &dialogOnScreen, const QDateTime &now)
{
    ClaudeActivityStep step;
    if (activity == TabTitle::ClaudeActivity::working) {
        book.claudeDialogOnScreen = false;
        step.effects = book.setStatus(SessionStatus::working(), now);
        return step;
    }
    // The refresh comes first because the branch below reads the dialog flag from the book.
    step.effects = book.refreshClaudeScreenApproval(dialogOnScreen, now);
    if (book.claudeDialogOnScreen)
        step.effects |= book.setStatus(SessionStatus::waiting(), now);
    else
        step.captureLater = true;
    return step;
}

StatusEffects captureClaudeIdle(StatusBook &book, const std::optional<ApprovalPolicy::Request> &dialogOnScreen,
                                bool screenBusy, const QDateTime &now, bool backgroundTasksOpen)
{
    StatusEffects effects = book.refreshClaudeScreenApproval(dialogOnScreen, now);
    // A dialog wins over a busy screen; without one, a busy screen leaves the status as it was.
    if (!book.claudeDialogOnScreen && screenBusy)
        return effects;
    effects |= book.setStatus(book.claudeDialogOnScreen ? SessionStatus::waiting() : SessionStatus::idle(), now,
                              backgroundTasksOpen);
    return effects;
}

StatusEffects captureCodexAction(StatusBook &book, const QString &screenText, const QDateTime &now)
{
    const auto request = CodexNotificationSignals::request(screenText);
    // A request just answered may still be in the captured text, and must not set the session
    // waiting again.
    if (!request || book.isJustAnswered(*request, now))
        return {};
    StatusEffects effects = book.updatePendingRequest(request, now);
    effects |= book.setStatus(book.userHasInteracted ? SessionStatus::waiting() : SessionStatus::ready(), now);
    return effects;
}

} // namespace kavrit::sessions
