#pragma once

#include "app/services/transcripts/TraceLoader.h"
#include "app/services/usage/TracePanelView.h"
#include "core/transcripts/ToolTrace.h"

#include <QDialog>
#include <QSet>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;

namespace kavrit {

// The modal sheet with what one session's agent has been doing.
class ActivitySheet : public QDialog {
    Q_OBJECT
public:
    static constexpr const char *summaryInstruction =
        "Summarize the concrete work represented by these activity events in 8 to 14 words.";

    // `sessionKindRaw` picks the reader; the transcript is the file the session's telemetry
    // follows (none while it has not found one).
    ActivitySheet(TraceLoader *loader, const QString &sessionKindRaw, const QString &sessionTitle,
                  const std::optional<QString> &transcript, QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    const std::vector<ToolEvent> &events() const { return m_events; }
    QString aiSummary() const { return m_aiSummary; }
    TracePanelView *panel() const { return m_panel; }

    // One line per event of the first 24: category, ": ", tool name, " ", target.
    static QString activityText(const std::vector<ToolEvent> &events);

public Q_SLOTS:
    void setTranscript(const std::optional<QString> &transcript);
    void setSessionTitle(const QString &title);
    // The session's status by its raw name: waiting, idle and done load again.
    void sessionStatusChanged(const QString &statusRaw);
    // The AI one-liner for the last activity text; empty answers are ignored.
    void setSummary(const QString &text);
    // The calls (their transcript ids) that wait for the user's answer now, and whether the
    // session's turn still runs (a call without its result then runs, else it was stopped).
    void setAwaiting(const QSet<QString> &awaiting, bool live);
    void reload();

Q_SIGNALS:
    // Ask the session for a one-line summary; the answer comes back through setSummary().
    void summaryRequested(const QString &activityText, const QString &instruction);
    void eventsShown();

private:
    void apply(quint64 ticket, const std::vector<ToolEvent> &events);
    void rebuildBody();

    TraceLoader *m_loader;
    ToolTrace::Provider m_provider;
    std::optional<QString> m_transcript;
    std::vector<ToolEvent> m_events;
    bool m_loading = true;
    QString m_aiSummary;
    QSet<QString> m_awaiting;
    bool m_live = true;
    QSet<quint64> m_pending;
    QLabel *m_subtitle = nullptr;
    QScrollArea *m_scroll = nullptr;
    TracePanelView *m_panel = nullptr;
};

} // namespace kavrit
