#pragma once

#include "core/base/CliFolders.h"
#include "core/history/HistoryIndex.h"
#include "core/history/SessionHistory.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QTimer;

namespace kavrit {

class AgentFolders;

// Every agent session the CLIs left in their folders, indexed in "history.json", and the
// rows the history page shows of them. Rescans run only when the page asks (refresh), one at
// a time, off the GUI thread; rows are computed off it too, and only the latest computation
// publishes. Filters, search, sort and the visible limit outlive the page. When the CLIs'
// folders move (the login environment came), a page that was shown is scanned again.
class HistoryService : public QObject {
    Q_OBJECT
public:
    using Provider = SessionHistory::Provider;

    struct Row {
        SessionRecord record;
        QString whenLabel;
        bool operator==(const Row &) const = default;
    };
    struct ProjectOption {
        QString path;
        QString name;
        qint64 count = 0;
        bool operator==(const ProjectOption &) const = default;
    };
    // One transcript file of the walk; only Gemini chats carry a project hint.
    struct Source {
        QString path;
        Provider provider = Provider::claude;
        std::optional<QString> projectPath;
        bool operator==(const Source &) const = default;
    };
    struct ComputeInput {
        std::vector<SessionRecord> records;
        QString text;
        QSet<Provider> providers;
        std::optional<QString> project;
        SessionHistory::Sort sort;
        qint64 limit = 0;
        QLocale locale;
        QDateTime now;
        QTimeZone zone;
    };
    // What one rescan did, for the bench and the tests.
    struct RescanStats {
        qint64 sources = 0;
        qint64 filesRead = 0;
    };

    static constexpr qint64 pageSize = 200;
    static constexpr int debounceMs = 150;

    // `folders` says where the CLIs keep their transcripts, `indexFile` is the "history.json"
    // to read and write; `locale` gives the interface language's locale at each computation.
    HistoryService(const AgentFolders &folders, QString indexFile, std::function<QLocale()> locale,
                   QObject *parent = nullptr);
    ~HistoryService() override;

    const std::vector<SessionRecord> &records() const { return m_records; }
    const std::vector<Row> &rows() const { return m_rows; }
    qint64 totalMatches() const { return m_totalMatches; }
    bool indexing() const { return m_indexing; }
    const std::vector<ProjectOption> &projectOptions() const { return m_projectOptions; }

    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    const QSet<Provider> &providerFilter() const { return m_providerFilter; }
    void setProviderFilter(const QSet<Provider> &providers);
    const std::optional<QString> &projectFilter() const { return m_projectFilter; }
    void setProjectFilter(const std::optional<QString> &path);
    const SessionHistory::Sort &sort() const { return m_sort; }
    qint64 visibleLimit() const { return m_visibleLimit; }
    void setVisibleLimit(qint64 limit);
    // The table's "show more": 200 more rows.
    void loadMore() { setVisibleLimit(m_visibleLimit + pageSize); }

    // Loads "history.json" the first time, then rescans unless a rescan runs.
    void refresh();
    void scheduleRecompute(bool debounced);
    void toggleSort(SessionHistory::SortField field);
    void toggleProvider(Provider provider);
    void clearFilters();
    bool hasActiveFilters() const;

    // ---- pure pieces, any thread ----
    static std::vector<Source> scanSources(const CliFolders::Roots &roots);
    static HistoryIndex reindex(const HistoryIndex &index, const CliFolders::Roots &roots, RescanStats *stats = nullptr);
    static QStringList readHead(const QString &path);
    static QStringList readTail(const QString &path);
    // Both ends with one read when the file is small.
    static std::pair<QStringList, QStringList> readEnds(const QString &path);
    static std::pair<std::vector<Row>, qint64> recompute(const ComputeInput &input);
    // The short "when" of a row: the time today, the weekday within six days, else day and month.
    static QString whenLabel(const QDateTime &date, const QDateTime &now, const QLocale &locale, const QTimeZone &zone);
    static std::vector<ProjectOption> projectOptionsOf(const std::vector<SessionRecord> &records);

Q_SIGNALS:
    void recordsChanged();
    void rowsChanged();
    void indexingChanged(bool indexing);
    void projectOptionsChanged();
    void filtersChanged();
    void sortChanged();

private:
    void apply(const HistoryIndex &index);
    void finishIndexing(const HistoryIndex &index);
    void startRecompute(quint64 ticket);

    const AgentFolders &m_folders;
    QString m_indexFile;
    std::function<QLocale()> m_locale;
    std::vector<SessionRecord> m_records;
    std::vector<Row> m_rows;
    qint64 m_totalMatches = 0;
    bool m_indexing = false;
    std::vector<ProjectOption> m_projectOptions;
    QString m_searchText;
    QSet<Provider> m_providerFilter;
    std::optional<QString> m_projectFilter;
    SessionHistory::Sort m_sort = SessionHistory::Sort::byRecency();
    qint64 m_visibleLimit = pageSize;
    HistoryIndex m_index;
    bool m_loaded = false;
    bool m_rescanDue = false;   // the folders moved while a rescan ran
    quint64 m_recomputeTicket = 0;
    QTimer *m_debounce = nullptr;
};

} // namespace kavrit
