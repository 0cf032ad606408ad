#pragma once

#include "core/orchestrator/WorkerCLI.h"

#include <functional>

#include "app/views/discover/DiscoverKit.h"
#include "app/views/kit/Pressable.h"
#include "core/discover/DiscoverModels.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <optional>

class QLabel;

namespace kavrit {

class AdaptiveGridLayout;
class DiscoverPageContext;
class DiscoverService;
class ErrorStrip;
class FilterChip;
class HabitService;
class IconButton;
class NewsContent;
class NewsService;
class NewsTeaser;
class RemoteImages;
class RepoCard;
class SearchField;
class SegmentedPills;
class SkillsHubService;
class SkillsTab;
class DiscoverTabButton;

// The Discover page: public repositories by category, range, sort and model or by a search,
// the news, and the skills catalogue. It owns only its selection; the services own the pages
// and the requests. Made afresh each time it opens.
class DiscoverView : public QWidget {
    Q_OBJECT
public:
    enum class Tab { ecosystem, news, skills };
    static constexpr int searchDelayMs = 450;

    struct Services {
        DiscoverService &discover;
        NewsService &news;
        SkillsHubService *hub = nullptr;  // no skills tab content without it
        HabitService *habits = nullptr;
        DiscoverPageContext *context = nullptr;
        RemoteImages *images = nullptr;  // avatars and stills; placeholders without
        // The agent CLI that writes skills from habits, when one is installed.
        std::function<std::optional<WorkerCLI>()> skillWriter = {};
    };
    // `closeButton`: the page's close button, placed in its header.
    DiscoverView(Services services, QWidget *closeButton, QWidget *parent = nullptr);
    ~DiscoverView() override;

    Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    RepoCategory category() const { return m_category; }
    void setCategory(RepoCategory category);
    void setRange(TimeRange range);
    void setSort(SortMode sort);
    void setModel(ModelFilter model);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);

    bool inSearchMode() const { return DiscoverQuery::isSearch(m_searchText); }
    QString repoPageKey() const;
    bool isLoading() const;
    QString tagline() const;
    ResultState resultState() const { return m_resultState; }
    // The repository cards in page order.
    QList<RepoCard *> repoCards() const;
    // The search the debounce is waiting to send, if any.
    bool searchPending() const { return m_searchTimer.isActive(); }

    // Controls, for tests and the bench.
    SearchField *searchField() const { return m_search; }
    IconButton *refreshButton() const { return m_refresh; }
    ErrorStrip *errorStrip() const { return m_error; }
    const std::array<FilterChip *, 6> &categoryChips() const { return m_categoryChips; }
    const std::array<FilterChip *, 4> &modelChips() const { return m_modelChips; }
    SegmentedPills *rangePills() const { return m_rangePills; }
    SegmentedPills *sortPills() const { return m_sortPills; }
    NewsTeaser *teaser() const { return m_teaser; }
    NewsContent *newsContent() const { return m_newsContent; }
    SkillsTab *skillsTab() const { return m_skills; }
    QWidget *filterRow(int index) const { return index == 0 ? m_row1 : m_row2; }
    DiscoverTabButton *tabButton(Tab tab) const { return m_tabButtons[size_t(tab)]; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void reload();
    void scheduleSearch();
    void refreshNow();
    void retry();
    void sync();
    void syncResults();
    void syncHeader();
    void retranslate();
    void filtersChanged();

    DiscoverService &m_discover;
    NewsService &m_news;
    SkillsHubService *m_hub;
    HabitService *m_habits;
    DiscoverPageContext *m_context;
    RemoteImages *m_images;
    std::function<std::optional<WorkerCLI>()> m_skillWriter;

    Tab m_tab = Tab::ecosystem;
    RepoCategory m_category = RepoCategory::trending;
    TimeRange m_range = TimeRange::week;
    SortMode m_sort = SortMode::stars;
    ModelFilter m_model = ModelFilter::all;
    QString m_searchText;
    QTimer m_searchTimer;
    QString m_pendingSearch;
    Tab m_pendingTab = Tab::ecosystem;
    bool m_loadedOnce = false;
    bool m_searchModeShown = false;

    QLabel *m_title = nullptr;
    QLabel *m_tagline = nullptr;
    SearchField *m_search = nullptr;
    std::array<DiscoverTabButton *, 3> m_tabButtons{};
    IconButton *m_refresh = nullptr;
    std::array<QWidget *, 3> m_tabPages{};
    QWidget *m_row1 = nullptr;
    QWidget *m_row2 = nullptr;
    std::array<FilterChip *, 6> m_categoryChips{};
    std::array<FilterChip *, 4> m_modelChips{};
    SegmentedPills *m_rangePills = nullptr;
    SegmentedPills *m_sortPills = nullptr;
    NewsTeaser *m_teaser = nullptr;
    ErrorStrip *m_error = nullptr;
    QWidget *m_skeletons = nullptr;
    QLabel *m_noResults = nullptr;
    QWidget *m_pageContent = nullptr;
    QLabel *m_count = nullptr;
    QWidget *m_grid = nullptr;
    AdaptiveGridLayout *m_gridLayout = nullptr;
    QHash<qint64, RepoCard *> m_cards;
    QList<qint64> m_shownIDs;
    QString m_shownKey;
    std::optional<QDateTime> m_shownRefreshed;
    bool m_shownRanked = false;
    ResultState m_resultState = ResultState::nothing;
    NewsContent *m_newsContent = nullptr;
    SkillsTab *m_skills = nullptr;
};

// One tab of the page's tab bar: symbol and title on a capsule for the current one.
class DiscoverTabButton : public Pressable {
    Q_OBJECT
public:
    DiscoverTabButton(QString symbol, QString titleKey, QWidget *parent = nullptr);
    void setCurrent(bool current);
    bool isCurrent() const { return m_current; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol, m_titleKey;
    bool m_current = false;
};

} // namespace kavrit
