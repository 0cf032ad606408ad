/*
 * Turns session kinds and states into text for display: agent names are fixed, the other words are
 * looked up by key. The statusLabel() with a reason builds on the one without, which falls back to
 * statusWord() for every state but failed.
 */
#include "app/base/SessionText.h"

#include "app/base/L10n.h"

namespace kavrit {

namespace SessionKinds {

QString displayName(SessionKind kind)
{
    switch (kind) {
    case SessionKind::claude: return QStringLiteral("Claude Code");
    case SessionKind::codex: return QStringLiteral("Codex");
    case SessionKind::gemini: return QStringLiteral("Gemini");
    case SessionKind::shell: return L("kind.shell");
    case SessionKind::service: return L("kind.service");
    case SessionKind::custom: return L("kind.custom");
    }
    // Reached only by a value outside the listed kinds; without a default case, compilers can warn
    // when a new kind is not handled.
    return {};
}

} // namespace SessionKinds

QString statusWord(const SessionStatus &status)
{
    using Case = SessionStatus::Case;
    switch (status.value) {
    case Case::ready: return L("sidebar.paneStatus.ready");
    case Case::working: return L("sidebar.paneStatus.working");
    case Case::waiting: return L("sidebar.paneStatus.waiting");
    case Case::idle: return L("sidebar.paneStatus.idle");
    case Case::done: return L("sidebar.paneStatus.done");
    case Case::failed: return L("sidebar.paneStatus.failed");
    }
    return {};
}

QString statusLabel(const SessionStatus &status)
{
    // The word, so that no view names a state apart; a failure adds its exit code.
    if (status.value == SessionStatus::Case::failed)
        return L10n::format(L("status.failed"), {QVariant::fromValue<qint32>(status.exitCode)});
    return statusWord(status);
}

QString statusLabel(const SessionStatus &status, const QString &reason)
{
    const QString label = statusLabel(status);
    // A reason of blanks alone counts as none.
    if (status.value != SessionStatus::Case::failed || reason.trimmed().isEmpty())
        return label;
    // "Failed (exit 127)" with the reason " not found " becomes "Failed (exit 127) · not found".
    return label + QStringLiteral(" \u00B7 ") + reason.trimmed();
}

} // namespace kavrit
