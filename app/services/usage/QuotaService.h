#pragma once

#include "core/usage/QuotaParsers.h"
#include "core/usage/QuotaWindow.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace kavrit {

class AgentFolders;

// The agents' usage windows: the Claude plan's from the vendor's usage endpoint, read with the
// CLI's own sign-in, and Codex's from the rate-limit records of its session transcripts. It
// spaces refreshes by who asks, backs off while the endpoint throttles, keeps the last good
// Claude answer for a day, and says once per window, threshold and reset period when a window
// crosses 75 % or 90 %.
class QuotaService : public QObject {
    Q_OBJECT
public:
    // notConnected: no sign-in token to ask with; refused: the endpoint refused the token
    // the CLI saved (401, 403), which the CLI renews itself when it next runs.
    enum class ClaudeAvailability { ready, notConnected, refused, error, throttled };
    enum class RefreshTrigger { automatic, pageShown, manual };

    struct Options {
        // Fixed to the vendor; only tests point it elsewhere (a loopback server).
        QUrl apiBase = QUrl(QStringLiteral("https://api.anthropic.com"));
        const AgentFolders *folders = nullptr;   // where the CLIs keep their files; none: the shared one
        std::function<QDateTime()> clock;    // none: the system clock
    };

    explicit QuotaService(QObject *parent = nullptr);
    explicit QuotaService(Options options, QObject *parent = nullptr);
    ~QuotaService() override;

    // Starts a refresh in the background when none runs, the endpoint does not throttle and
    // more than 300 s (automatic), 120 s (page shown) or 15 s (manual) passed since the last one.
    void refresh(RefreshTrigger trigger);

    const std::optional<ClaudeQuota> &claude() const { return m_claude; }
    const std::optional<QString> &claudePlan() const { return m_claudePlan; }
    const std::optional<ClaudeAvailability> &claudeAvailability() const { return m_availability; }
    const std::optional<CodexQuota> &codex() const { return m_codex; }
    const std::optional<QDateTime> &lastUpdated() const { return m_lastUpdated; }
    bool refreshing() const { return m_refreshing; }

    // The Claude windows, then the Codex ones.
    std::vector<QuotaWindow> windows() const;
    // Those not yet reset, highest percent first; equals keep their order.
    std::vector<QuotaWindow> liveWindows() const;
    std::optional<QuotaWindow> topWindow() const;
    std::vector<QuotaWindow> claudeWindows() const;
    std::vector<QuotaWindow> codexWindows() const;

    // The window's name in the interface language: "Session (5 h)", "Week, Opus".
    static QString label(const QuotaWindow &window);

    // Readings handed in directly, as a source would publish them (tests and snapshots).
    void setClaudeWindows(const std::vector<QuotaWindow> &windows);
    void setCodexWindows(const std::vector<QuotaWindow> &windows);

Q_SIGNALS:
    // Any published value changed.
    void windowsChanged();
    void refreshingChanged(bool refreshing);
    // A window reached `threshold` (75 or 90) in this reset period for the first time.
    void thresholdCrossed(const kavrit::QuotaWindow &window, int threshold);

private:
    struct ClaudeFetch {
        std::optional<ClaudeQuota> quota;
        std::optional<QString> plan;
        ClaudeAvailability availability = ClaudeAvailability::error;
        std::optional<QByteArray> payload;
        std::optional<double> retryAfter;
    };
    struct Credentials {
        QString token;
        std::optional<QString> plan;
    };

    QDateTime now() const;
    void startClaude(const std::optional<Credentials> &credentials);
    void finishClaude(QNetworkReply *reply, const std::optional<QString> &plan);
    void partDone();
    void apply(const ClaudeFetch &fetch, const std::optional<CodexQuota> &codex);
    void checkAlerts();
    void restoreLastPayload();

    // From claude's folder; from codex's home.
    static std::optional<Credentials> readCredentials(const QString &claudeFolder);
    static std::optional<CodexQuota> latestCodexQuota(const QString &codexHome, const QDateTime &now);

    Options m_options;
    QNetworkAccessManager *m_network = nullptr;
    std::optional<ClaudeQuota> m_claude;
    std::optional<QString> m_claudePlan;
    std::optional<ClaudeAvailability> m_availability;
    std::optional<CodexQuota> m_codex;
    std::optional<QDateTime> m_lastUpdated;
    bool m_refreshing = false;
    bool m_inflight = false;
    QDateTime m_lastAttempt;
    QDateTime m_throttledUntil;
    double m_backoff = 0;
    // The parts of the running refresh, gathered until both are in.
    int m_pending = 0;
    ClaudeFetch m_fetch;
    std::optional<CodexQuota> m_found;
    QPointer<QNetworkReply> m_reply;
};

} // namespace kavrit
