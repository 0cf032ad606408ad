// Titles from the terminal's title and directory reports, and AI pane titles.

#include "app/services/sessions/SessionController.h"

#include "app/base/L10n.h"
#include "app/base/SessionText.h"
#include "core/sessions/ClaudePromptSignals.h"
#include "core/sessions/SessionTitles.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace kavrit {
namespace {

// Turns terminal title and directory reports into pane titles and status effects, and passes
// requests for AI titles and summaries out as signals. A title report is first reduced to a step,
// whose parts then drive activity tracking, delayed screen captures and the automatic title.
// Results come back through separate setters, so nothing here waits for an answer. Delayed
// captures share m_book with the immediate path and rely on revision counters to drop outdated
// work.
constexpr int claudeIdleCaptureMs = 150;
constexpr int codexActionCaptureMs = 120;
constexpr int dialogRows = 60;
constexpr int codexRows = 80;

} // namespace

void SessionController::handleTerminalTitle(const QString &title)
{
    const sessions::TitleStep step = sessions::SessionTitles::terminalTitle(
        m_launch.kind, title, m_autoTitle.value_or(QString()), m_book.userHasInteracted, m_status);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (step.activity) {
        // Each new activity outdates any capture still pending. With reports at 0 and 100 ms that
        // both ask for one, the timer firing at 150 ms finds a newer revision and returns; the one
        // at 250 ms reads the screen.
        const quint64 revision = ++m_claudeIdleCaptureRevision;
        const auto dialog = sessions::ClaudePromptSignals::request(bottomRows(dialogRows));
        const sessions::ClaudeActivityStep applied = sessions::applyClaudeActivity(m_book, *step.activity, dialog, now);
        applyEffects(applied.effects);
        // Passing this as context drops the callback if the controller is destroyed first;
        // m_terminated covers a session that ended while the object lives on.
        if (applied.captureLater)
            QTimer::singleShot(claudeIdleCaptureMs, this, [this, revision] {
                if (revision != m_claudeIdleCaptureRevision || m_terminated)
                    return;
                // The rows the status tick reads for its busy check: the last written ones.
                applyEffects(sessions::captureClaudeIdle(m_book,
                                                         sessions::ClaudePromptSignals::request(bottomRows(dialogRows)),
                                                         sessions::ClaudePromptSignals::isBusy(screenLines(8)),
                                                         QDateTime::currentDateTimeUtc(), backgroundTasksOpen()));
            });
    }
    if (m_launch.kind == SessionKind::codex) {
        // Raised for every codex title, even one that asks for no capture, so a later title also
        // cancels a pending read.
        const quint64 revision = ++m_codexActionCaptureRevision;
        if (step.captureCodexScreen)
            QTimer::singleShot(codexActionCaptureMs, this, [this, revision] {
                if (revision != m_codexActionCaptureRevision || m_terminated)
                    return;
                applyEffects(sessions::captureCodexAction(m_book, screenLines(codexRows).join(QLatin1Char('\n')),
                                                          QDateTime::currentDateTimeUtc()));
            });
    }
    if (step.claudeTitleFromOSC)
        m_claudeTitleFromOSC = true;
    if (step.autoTitle) {
        setAutoTitle(step.autoTitle);
        requestAITitle(*step.autoTitle, std::nullopt);
    }
}

void SessionController::handleDirectoryChange(const QString &directory)
{
    // An unset automatic title is passed as an empty string. No result means the current title
    // stays and no AI title is requested.
    const auto title = sessions::SessionTitles::directoryTitle(m_launch.kind, directory, m_autoTitle.value_or(QString()),
                                                                QDir::homePath());
    if (!title)
        return;
    setAutoTitle(title);
    requestAITitle(sessions::SessionTitles::directoryActivity(*title), title);
}

PaneTitleContext SessionController::assistanceContext(const QString &activity) const
{
    PaneTitleContext context;
    context.id = m_id;
    context.kind = SessionKinds::displayName(m_launch.kind);
    // Only the last path component is used: /home/me/app gives "app", while a path ending in a
    // slash gives an empty name.
    context.project = QFileInfo(projectPath()).fileName();
    context.activity = activity;
    context.language = AppLanguages::displayName(L10n::shared().language());
    return context;
}

void SessionController::requestAITitle(const QString &activity, const std::optional<QString> &directory)
{
    if (!sessions::SessionTitles::wantsAITitle(activity))
        return;
    PaneTitleContext context = assistanceContext(activity);
    context.directory = directory;
    Q_EMIT aiTitleRequested(context);
}

void SessionController::requestAISummary(ai::Feature feature, const QString &activity, const QString &instruction)
{
    // Whitespace-only activity is dropped, but other text is passed on untrimmed.
    if (activity.trimmed().isEmpty())
        return;
    Q_EMIT aiSummaryRequested(feature, assistanceContext(activity), instruction);
}

void SessionController::setAISummary(ai::Feature feature, const QString &sentence)
{
    if (feature == ai::Feature::errorSummaries)
        m_errorSummary = sentence;
    else if (feature == ai::Feature::sessionSummaries)
        m_sessionSummary = sentence;
    // Emitted for every feature, including those whose sentence is not stored above.
    Q_EMIT aiSummaryReported(feature, sentence);
}

void SessionController::handlePaneTitleGenerated(const QUuid &sessionID, const QString &title)
{
    // Results carry a session id, so one meant for another pane, or arriving after this session
    // ended, is ignored.
    if (sessionID != m_id || m_terminated)
        return;
    setAITitle(title);
}

} // namespace kavrit
