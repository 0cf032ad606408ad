#pragma once

#include "app/platform/AtomicFile.h"
#include "core/cost/AgentCost.h"
#include "core/cost/CostIndex.h"
#include "core/cost/CostReport.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace kavrit {

class AgentFolders;

// What the agent CLI sessions cost: reads the token usage of every Claude, Codex and Gemini
// transcript in the CLIs' folders into an incremental index ("cost-index-v2.json"), prices
// it from a public model catalogue (kept a day in "models-pricing.json") and publishes this
// week's and last week's cost by token class, model, project and session with a 30-day
// projection. No timer: the cost page refreshes it each time it is shown, and once published
// it is refreshed again when the CLIs' folders move.
class CostService : public QObject {
    Q_OBJECT
public:
    using FileUsage = CostIndex::FileUsage;
    using IndexEntry = CostIndex::IndexEntry;

    struct Options {
        const AgentFolders *folders = nullptr;   // where the CLIs keep them; none: the shared one
        QString dataDir;   // the folder of the two files; empty: the program's data folder
        // The catalogue is GET <catalogueBase>/api.json.
        QUrl catalogueBase = QUrl(QStringLiteral("https://models.dev"));
        std::function<QDateTime()> clock;    // none: the system clock
        std::function<QTimeZone()> zone;     // none: the system's zone, read at each use
    };

    static constexpr double pricingMaxAge = 86400.0;

    explicit CostService(QObject *parent = nullptr);
    explicit CostService(Options options, QObject *parent = nullptr);
    ~CostService() override;

    // ---- published; `changed` follows every publication ----
    // A refresh runs that began with nothing indexed (the page's loading state).
    bool indexing() const { return m_indexing; }
    const CostBreakdown &week() const { return m_report.week; }
    const CostBreakdown &previousWeek() const { return m_report.previousWeek; }
    const std::vector<CostSlice> &projects() const { return m_report.projects; }
    const std::vector<CostSlice> &models() const { return m_report.models; }
    const std::vector<CostSlice> &sessions() const { return m_report.sessions; }
    const std::optional<double> &projectedMonthly() const { return m_report.projectedMonthly; }
    const QStringList &unpricedModels() const { return m_report.unpricedModels; }
    // The price table was empty after the last pricing step: no saved table, no download.
    bool pricingMissing() const { return m_pricingMissing; }
    const CostReport &report() const { return m_report; }
    // Whether a refresh has published at least once this run.
    bool hasPublished() const { return m_published; }

    bool refreshing() const { return m_refreshing; }
    const PriceTable &pricing() const { return m_pricing; }
    const std::optional<QDateTime> &pricingFetchedAt() const { return m_pricingFetchedAt; }
    const CostIndex::Index &index() const { return m_index; }
    QString indexFile() const;
    QString pricingFile() const;

    // Prices, rescans and publishes in the background; does nothing while a refresh runs.
    void refresh();

    // What one transcript cost over all its days at the table's prices, and whether anything
    // in it had a price; (0, false) when it cannot be read or is not UTF-8. Stores nothing.
    // `done` runs on the GUI thread unless `context` (the service when null) went away first.
    void transcriptCost(const QString &path, const QString &kind, QObject *context,
                        std::function<void(double cost, bool priced)> done);

Q_SIGNALS:
    // The published figures were recomputed.
    void changed();
    void indexingChanged(bool indexing);
    void pricingMissingChanged(bool missing);
    // A cost file that did not read was renamed aside; the service starts afresh without it.
    void fileKeptAside(const QString &path, const QString &keptAs);
    // Writing a cost file failed; the one before it stays.
    void writeFailed(const QString &path, const platform::WriteOutcome &why);

private:
    void loadPricing(std::function<void()> then);
    void finishPricing(const std::optional<PriceTable> &downloaded);
    void reindex();
    void finishReindex(const CostIndex::Index &index, const QByteArray &encoded);
    void publish();
    void finishRefresh();
    void setPricingMissing(bool missing);
    bool readPricingFile();
    void writeFile(const QString &path, const QByteArray &bytes);
    void keepAside(const QString &path);
    QDateTime now() const;
    QTimeZone zone() const;
    const AgentFolders &folders() const;

    Options m_options;
    QNetworkAccessManager *m_network = nullptr;
    bool m_indexing = false;
    bool m_refreshing = false;
    bool m_pricingMissing = false;
    bool m_published = false;
    bool m_refreshDue = false;   // the folders moved while a refresh ran
    CostReport m_report;
    CostIndex::Index m_index;
    PriceTable m_pricing;
    std::optional<QDateTime> m_pricingFetchedAt;
    // Callbacks waiting for the catalogue download that runs.
    std::vector<std::function<void()>> m_pricingWaiters;
};

} // namespace kavrit
