#pragma once

#include "app/discoverview/DiscoverKit.h"
#include "core/tools/SkillsHub.h"

#include <QHash>
#include <QList>
#include <QWidget>

#include <array>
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

// The habits view of the skills tab: the repeated requests found so far, or a note that none
// was found yet.
class HabitsSection : public QWidget {
    Q_OBJECT
public:
    explicit HabitsSection(HabitService *habits, QWidget *parent = nullptr);

protected:
    // Each time it comes on screen the transcripts are scanned for what is new.
    void showEvent(QShowEvent *event) override;

private:
    void sync();
    HabitService *m_habits;
    QLabel *m_title;
    QLabel *m_body;
};

// The skills tab of the Discover page: the view chips, then the habits, the verified
// publishers with their skills, a chart, or the search page of the hub.
class SkillsTab : public QWidget {
    Q_OBJECT
public:
    enum class Content { habits, publishers, page };

    SkillsTab(SkillsHubService &hub, HabitService *habits, DiscoverPageContext *context, QWidget *parent = nullptr);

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
    bool isRefreshing() const;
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
