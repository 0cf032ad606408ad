#pragma once

#include "app/views/discover/DiscoverKit.h"
#include "app/views/discover/HabitViews.h"
#include "core/orchestrator/WorkerCLI.h"
#include "core/tools/SkillsHub.h"

#include <QHash>
#include <QPointer>
#include <QList>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace kavrit {

class AdaptiveGridLayout;
class DiscoverPageContext;
class ErrorStrip;
class FilterChip;
class HabitService;
class SkillHubCard;
class SkillsHubService;

// The habits view of the skills tab: what it reads and how far, then the first-read note,
// the "no habit yet" card or one card per habit; it scans each time it comes on screen and
// opens the review sheet of a draft that is ready.
class HabitsSection : public QWidget {
    Q_OBJECT
public:
    // `writer`: the CLI that writes skills (Claude Code, else Codex, when installed), or none.
    HabitsSection(HabitService *habits, std::function<std::optional<WorkerCLI>()> writer, QWidget *parent = nullptr);

    QString statusText() const;
    enum class Content { firstRead, empty, cards };
    Content content() const;
    QList<HabitCard *> cards() const;
    SkillDraftSheet *sheet() const { return m_sheet; }
    // The header's spinner, shown while the transcripts are read.
    bool showsScanSpinner() const;

protected:
    // Each time it comes on screen the transcripts are scanned for what is new.
    void showEvent(QShowEvent *event) override;

private:
    void sync();
    void syncSheet();
    HabitService *m_habits;
    std::function<std::optional<WorkerCLI>()> m_writer;
    QLabel *m_intro;
    QLabel *m_privacy;
    QLabel *m_status;
    QWidget *m_statusSpinner;
    QWidget *m_firstRead;
    QLabel *m_firstReadText;
    QWidget *m_empty;
    QLabel *m_emptyTitle;
    QLabel *m_emptyBody;
    QWidget *m_grid;
    AdaptiveGridLayout *m_gridLayout;
    QHash<QString, HabitCard *> m_cards;
    QPointer<SkillDraftSheet> m_sheet;
    QString m_sheetFor;
};

// The skills tab of the Discover page: the view chips, then the habits, the verified
// publishers with their skills, a chart, or the search page of the hub.
class SkillsTab : public QWidget {
    Q_OBJECT
public:
    enum class Content { habits, publishers, page };

    SkillsTab(SkillsHubService &hub, HabitService *habits, DiscoverPageContext *context,
              std::function<std::optional<WorkerCLI>()> writer = {}, QWidget *parent = nullptr);

    SkillsHubView view() const { return m_view; }
    void setView(SkillsHubView view);
    // The search text of the page's field; two characters or more make a search.
    void setSearchText(const QString &text);
    bool inSearchMode() const;
    QString key() const;

    // What the page asks of the tab.
    void load();
    void refresh();
    void search(const QString &text);
    bool isLoading() const;
    QString tagline() const;

    Content content() const;
    ResultState resultState() const { return m_resultState; }
    QList<SkillHubCard *> cards() const;
    FilterChip *chip(SkillsHubView view) const { return m_chips[size_t(view)]; }
    ErrorStrip *errorStrip() const { return m_error; }

Q_SIGNALS:
    // A view chip was clicked: the page clears its search, then shows the view.
    void viewChosen(SkillsHubView view);

private:
    void sync();
    void syncPage();
    void syncPublishers();
    void retranslate();

    SkillsHubService &m_hub;
    HabitService *m_habits;
    DiscoverPageContext *m_context;
    SkillsHubView m_view = SkillsHubView::verified;
    QString m_searchText;
    bool m_searchShown = false;

    QWidget *m_chipRow;
    std::array<FilterChip *, 5> m_chips{};
    HabitsSection *m_habitsView;
    ErrorStrip *m_error;
    QWidget *m_skeletons;
    QLabel *m_noResults;
    QWidget *m_publishers;
    QVBoxLayout *m_publisherColumn;
    QWidget *m_grid;
    AdaptiveGridLayout *m_gridLayout;
    QList<SkillHubCard *> m_pageCards;
    QString m_shownKey;
    std::optional<QDateTime> m_shownRefreshed;
    QList<HubPublisher> m_shownPublishers;
    ResultState m_resultState = ResultState::nothing;
};

} // namespace kavrit
