/*
 * Builds the two widgets of the skills page and keeps them in step with their services. Both
 * follow one pattern: the constructor creates all the sub-views once, service signals lead to a
 * sync method, and that method reads the services again and decides which sub-view is visible. The
 * tab's sync picks habits, publishers or a page, and the latter two go on to their own method.
 * Cards are rebuilt or reused only after a comparison with what is already shown, so a repeated
 * signal is cheap. Setters change only local state; fetching starts with load, search or refresh.
 */
#include "app/views/discover/SkillsTab.h"

#include "app/views/settings/SettingsKit.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/discover/DiscoverCards.h"
#include "app/views/discover/DiscoverKit.h"
#include "app/views/discover/HabitViews.h"
#include "app/services/habits/HabitService.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/views/settings/SettingsKit.h"
#include "app/services/tools/SkillsHubService.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kavrit {

namespace Glyphs = platform::SymbolGlyphs;
using namespace ThemePalette;

namespace {

// Read by the same index as SkillsHub::allViews(), so the entries must keep that order and there
// must be at least as many symbols as views.
const char *const viewSymbols[] = {"sparkles", "checkmark.seal", "flame", "chart.line.uptrend.xyaxis", "trophy"};

} // namespace

// --- HabitsSection --------------------------------------------------------------------------

HabitsSection::HabitsSection(HabitService *habits, std::function<std::optional<WorkerCLI>()> writer, QWidget *parent)
    : QWidget(parent), m_habits(habits), m_writer(std::move(writer))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(14);
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_intro = discoverLabel(ThemePalette::font(13.5), textSecondary());
    m_intro->setWordWrap(true);
    // Fixed widths give the wrapped texts their height for that width.
    m_intro->setFixedWidth(640);
    m_privacy = discoverLabel(ThemePalette::font(11.5), withOpacity(textSecondary(), 0.7));
    m_privacy->setWordWrap(true);
    m_privacy->setFixedWidth(640);
    texts->addWidget(m_intro);
    texts->addWidget(m_privacy);
    header->addLayout(texts);
    // While the scan runs: a small spinner 7 points before the progress.
    auto *status = new QHBoxLayout;
    status->setSpacing(7);
    m_statusSpinner = new SettingsKit::Spinner(12);
    status->addWidget(m_statusSpinner, 0, Qt::AlignVCenter);
    m_status = discoverLabel(ThemePalette::font(11.5), withOpacity(textSecondary(), 0.8));
    status->addWidget(m_status, 0, Qt::AlignVCenter);
    header->addLayout(status);
    header->setAlignment(status, Qt::AlignTop);
    header->addStretch(1);
    column->addLayout(header);

    // One look shared by the first-read note and the empty card. Each applies it through a
    // selector on its own object name, because a bare rule would also reach the child labels and
    // draw a border around each of them.
    const QString card = QStringLiteral("background: %1; border: 1px solid %2; border-radius: 11px;")
                             .arg(cssColor(white(0.04)), cssColor(hairline()));
    m_firstRead = new QWidget;
    m_firstRead->setAttribute(Qt::WA_StyledBackground);
    m_firstRead->setObjectName(QStringLiteral("habitsFirstRead"));
    m_firstRead->setStyleSheet(QStringLiteral("#habitsFirstRead { %1 }").arg(card));
    auto *firstRow = new QHBoxLayout(m_firstRead);
    firstRow->setContentsMargins(16, 16, 16, 16);
    firstRow->setSpacing(10);
    firstRow->addWidget(new SettingsKit::Spinner(12), 0, Qt::AlignVCenter);
    m_firstReadText = discoverLabel(ThemePalette::font(13), textSecondary());
    firstRow->addWidget(m_firstReadText, 1);
    column->addWidget(m_firstRead);

    m_empty = new QWidget;
    m_empty->setAttribute(Qt::WA_StyledBackground);
    m_empty->setObjectName(QStringLiteral("habitsEmpty"));
    m_empty->setStyleSheet(QStringLiteral("#habitsEmpty { %1 }").arg(card));
    m_empty->setFixedWidth(640);
    auto *emptyRow = new QHBoxLayout(m_empty);
    emptyRow->setContentsMargins(16, 16, 16, 16);
    emptyRow->setSpacing(12);
    auto *tile = new QLabel;
    tile->setFixedSize(30, 30);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(Glyphs::pixmap(QStringLiteral("sparkles"), accent(), 16, 16));
    tile->setStyleSheet(QStringLiteral("background: %1; border: none; border-radius: 8px;").arg(cssColor(withOpacity(accent(), 0.12))));
    emptyRow->addWidget(tile, 0, Qt::AlignTop);
    auto *emptyTexts = new QVBoxLayout;
    emptyTexts->setSpacing(4);
    m_emptyTitle = discoverLabel(ThemePalette::font(14, QFont::DemiBold), textPrimary());
    m_emptyBody = discoverLabel(ThemePalette::font(12.5), textSecondary());
    m_emptyBody->setWordWrap(true);
    // What is left of the 640 wide card after its side margins (16 + 16), the 30 wide tile and the
    // spacing of 12: 566. Change this along with any of those numbers, or the wrapped text gets
    // its height for the wrong width.
    m_emptyBody->setFixedWidth(640 - 32 - 30 - 12);
    emptyTexts->addWidget(m_emptyTitle);
    emptyTexts->addWidget(m_emptyBody);
    emptyRow->addLayout(emptyTexts, 1);
    column->addWidget(m_empty);

    // The cards are children of this widget while the layout only places them, so sync can empty
    // the layout without destroying a card.
    m_grid = new QWidget;
    m_gridLayout = new AdaptiveGridLayout(380, 620, 10, 10, m_grid);
    column->addWidget(m_grid);

    // Without a service nothing is connected, so the section stays on its empty card and syncSheet
    // is not reached. The braced list needs its signals to have one common pointer type.
    if (m_habits) {
        for (auto signal : {&HabitService::suggestionsChanged, &HabitService::countsChanged, &HabitService::progressChanged})
            connect(m_habits, signal, this, &HabitsSection::sync);
        connect(m_habits, &HabitService::scanningChanged, this, &HabitsSection::sync);
        connect(m_habits, &HabitService::reviewingChanged, this, &HabitsSection::syncSheet);
        connect(m_habits, &HabitService::draftsChanged, this, &HabitsSection::syncSheet);
    }
    connect(&L10n::shared(), &L10n::languageChanged, this, &HabitsSection::sync);
    // The labels were created without text; this first call fills them and chooses the visible
    // block.
    sync();
}

void HabitsSection::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_habits)
        return;
    m_habits->refresh();
    // A draft that became ready while no section was on screen waits for its review; the
    // sheet opens once this section is in its window.
    QMetaObject::invokeMethod(this, &HabitsSection::syncSheet, Qt::QueuedConnection);
}

// Asks for the widget's own hidden flag, not isVisible(), which would also be false whenever the
// section or its window is off screen.
bool HabitsSection::showsScanSpinner() const { return !m_statusSpinner->isHidden(); }

// The running scan comes before the totals. Progress of 3 out of 10 gives the text with both
// numbers; without progress, or with a total of 0, the plain scanning text is used. Once idle, at
// least one session read gives the session and prompt counts, and otherwise the empty result makes
// sync hide the label.
QString HabitsSection::statusText() const
{
    if (!m_habits)
        return {};
    if (m_habits->scanning()) {
        const auto &p = m_habits->progress();
        if (p && p->total > 0)
            return L10n::format(L("habits.scanning.progress"), {p->done, p->total});
        return L("habits.scanning");
    }
    if (m_habits->sessionCount() >= 1)
        return L10n::format(L("habits.read"), {L10n::plural(QStringLiteral("habits.sessions"), m_habits->sessionCount()),
                                               L10n::plural(QStringLiteral("habits.prompts"), m_habits->promptCount())});
    return {};
}

// Suggestions win over a running scan, so a later scan leaves the cards on screen and only the
// header shows its progress. The first-read note needs both a running scan and no suggestion yet.
HabitsSection::Content HabitsSection::content() const
{
    if (m_habits && !m_habits->suggestions().empty())
        return Content::cards;
    return m_habits && m_habits->scanning() ? Content::firstRead : Content::empty;
}

// Goes through the layout rather than m_cards because a hash has no order, while the layout holds
// the cards in the order of the suggestions.
QList<HabitCard *> HabitsSection::cards() const
{
    QList<HabitCard *> out;
    for (int i = 0; i < m_gridLayout->count(); ++i)
        if (auto *card = qobject_cast<HabitCard *>(m_gridLayout->itemAt(i)->widget()))
            out << card;
    return out;
}

// Can run at any time and any number of times, since it derives everything from the current state
// of the service. It also sets the fixed texts again, which is how a language change reaches them.
void HabitsSection::sync()
{
    m_intro->setText(L("habits.intro"));
    m_privacy->setText(L("habits.privacy"));
    m_firstReadText->setText(L("habits.scanning.first"));
    m_emptyTitle->setText(L("habits.empty.title"));
    m_emptyBody->setText(L("habits.empty.body"));
    const QString status = statusText();
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
    m_statusSpinner->setVisible(m_habits && m_habits->scanning());
    const Content c = content();
    m_firstRead->setVisible(c == Content::firstRead);
    m_empty->setVisible(c == Content::empty);
    m_grid->setVisible(c == Content::cards);
    // The texts and the visible block are already settled here; only the cards need the service.
    if (!m_habits)
        return;

    // Cards are kept by habit id, in the order of the suggestions.
    const std::optional<WorkerCLI> writer = m_writer ? m_writer() : std::nullopt;
    // Deleting a layout item does not delete its widget. The cards live on as children of m_grid
    // and can be added again in a new order.
    while (m_gridLayout->count() > 0)
        delete m_gridLayout->takeAt(0);
    // Each card still wanted moves from m_cards to kept, so what remains in m_cards afterwards is
    // no longer suggested. With cards a, b, c and suggestions c, a, d: c and a are updated and
    // placed first, d is created, and b is left over and removed.
    QHash<QString, HabitCard *> kept;
    for (const HabitCluster &cluster : m_habits->suggestions()) {
        HabitCard *card = m_cards.take(cluster.id);
        if (card)
            card->setCluster(cluster, writer);
        else
            card = new HabitCard(*m_habits, cluster, writer, m_grid);
        m_gridLayout->addWidget(card);
        // A child created under a parent that is already visible starts hidden, so a new card has
        // to be shown explicitly.
        card->show();
        kept.insert(cluster.id, card);
    }
    // A card may be the one whose button removed it: it goes once that click is over.
    for (HabitCard *gone : std::as_const(m_cards)) {
        gone->hide();
        gone->deleteLater();
    }
    m_cards = kept;
    m_gridLayout->invalidate();
}

// Brings the one review sheet in line with the habit under review: it closes a sheet that no
// longer fits and opens one when the draft is ready. It uses m_habits unchecked, so call it only
// where a service exists, as the connections and showEvent do.
void HabitsSection::syncSheet()
{
    // While off screen nothing is opened or closed; showEvent queues another call for when the
    // section is back.
    if (!isVisible())
        return;
    const auto &reviewing = m_habits->reviewing();
    const auto state = reviewing ? m_habits->draftState(reviewing->id) : std::nullopt;
    // True only if a habit is under review, since state is empty otherwise. The uses of reviewing
    // below rely on this: the id is compared only after !wanted has been ruled out.
    const bool wanted = state && state->kind == HabitService::DraftState::Kind::ready;
    // If the sheet shows habit A and the review moves to B, A's sheet goes at once; B's opens
    // below if its draft is ready, else on a later call.
    if (m_sheet && (!wanted || m_sheetFor != reviewing->id)) {
        // Disconnecting has to come before close(). Closing emits finished, and the handler below
        // would then clear the review mark, which may already name the next habit.
        m_sheet->disconnect(this);
        m_sheet->close();
        m_sheet->deleteLater();
        m_sheet = nullptr;
    }
    if (!wanted || m_sheet)
        return;
    // Remembered so that later calls can tell whether the open sheet still belongs to the habit
    // under review.
    m_sheetFor = reviewing->id;
    m_sheet = new SkillDraftSheet(*m_habits, *reviewing, state->draft, window());
    // Runs when the user ends the sheet, by whichever button. The sheet is the sender, so it is
    // deleted later and not inside its own signal. m_sheet is cleared before the service is told,
    // so a syncSheet set off by that change finds no open sheet.
    connect(m_sheet, &QDialog::finished, this, [this] {
        if (m_sheet)
            m_sheet->deleteLater();
        m_sheet = nullptr;
        m_habits->setReviewing(std::nullopt);
    });
    // Unlike exec(), open() returns at once and blocks only the parent window, so syncSheet does
    // not wait for the review.
    m_sheet->open();
}

// --- SkillsTab ------------------------------------------------------------------------------

SkillsTab::SkillsTab(SkillsHubService &hub, HabitService *habits, DiscoverPageContext *context,
                     std::function<std::optional<WorkerCLI>()> writer, QWidget *parent)
    : QWidget(parent), m_hub(hub), m_habits(habits), m_context(context)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    m_chipRow = new QWidget;
    auto *chips = new QHBoxLayout(m_chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(7);
    // The chip's position is its index in allViews(), and m_chips has room for five. Code
    // elsewhere looks chips up by the numeric value of the view, so the list and the enum must
    // have the same order.
    for (size_t i = 0; i < SkillsHub::allViews().size(); ++i) {
        const SkillsHubView v = SkillsHub::allViews()[i];
        auto *chip = new FilterChip(SkillsHubService::label(v), QLatin1String(viewSymbols[i]), false, false, std::nullopt);
        m_chips[i] = chip;
        chips->addWidget(chip);
        // A click only reports the view and changes nothing in the tab. The selection moves when
        // the receiver calls setView. The view is captured by value because the loop variable is
        // gone by the time of a click.
        connect(chip, &Pressable::clicked, this, [this, v] { emit viewChosen(v); });
    }
    chips->addStretch(1);
    column->addWidget(m_chipRow);

    m_habitsView = new HabitsSection(habits, std::move(writer));
    m_error = new ErrorStrip;
    connect(m_error, &ErrorStrip::retry, this, &SkillsTab::refresh);
    m_skeletons = skeletonGrid();
    m_noResults = noResultsLabel();
    m_publishers = new QWidget;
    m_publisherColumn = new QVBoxLayout(m_publishers);
    m_publisherColumn->setContentsMargins(0, 0, 0, 0);
    m_publisherColumn->setSpacing(22);
    m_grid = new QWidget;
    m_gridLayout = cardGrid(m_grid);
    // All the alternatives sit in one column and take turns by visibility; a hidden widget takes
    // no space in the layout.
    for (QWidget *w : {static_cast<QWidget *>(m_habitsView), static_cast<QWidget *>(m_error), m_skeletons,
                       static_cast<QWidget *>(m_noResults), m_publishers, m_grid})
        column->addWidget(w);
    column->addStretch(1);

    connect(&m_hub, &SkillsHubService::changed, this, &SkillsTab::sync);
    // New suggestions matter to the tab even while another view is shown, because the badge on the
    // habits chip counts them.
    if (m_habits)
        connect(m_habits, &HabitService::suggestionsChanged, this, &SkillsTab::sync);
    connect(&L10n::shared(), &L10n::languageChanged, this, &SkillsTab::retranslate);
    // Also serves as the first fill: it sets the texts and ends in sync.
    retranslate();
}

bool SkillsTab::inSearchMode() const { return SkillsHub::isSearchable(m_searchText); }

// The hub files its pages and its running loads under this same key, so content, loading state and
// date are looked up for the same thing.
QString SkillsTab::key() const
{
    return SkillsHub::shownKey(m_view, m_searchText);
}

// Choosing the current view again still syncs. Neither case fetches anything; that takes a call to
// load.
void SkillsTab::setView(SkillsHubView view)
{
    if (view == m_view)
        return sync();
    m_view = view;
    sync();
}

void SkillsTab::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    sync();
}

// Fetches for the current state, so the view and the search text must be set before this is
// called.
void SkillsTab::load()
{
    m_hub.refreshInstalled();
    if (inSearchMode())
        m_hub.search(m_searchText);
    else
        m_hub.load(m_view);
}

void SkillsTab::refresh() { m_hub.refresh(m_view); }
void SkillsTab::search(const QString &text) { m_hub.search(text); }

// Loading of the curated publishers counts in each view, not just in the one that shows them.
bool SkillsTab::isLoading() const
{
    return m_hub.loadingKeys().contains(key()) || m_hub.loadingKeys().contains(SkillsHub::curatedKey);
}

// The habits view has its fixed line and skips the loading text and date, as its header reports
// the scan itself. Otherwise loading comes first, then the age of the data, then the general line
// when no date is known.
QString SkillsTab::tagline() const
{
    const bool search = inSearchMode();
    if (m_view == SkillsHubView::habits && !search)
        return L("habits.tagline");
    if (isLoading())
        return L("discover.refreshing");
    std::optional<QDateTime> date;
    // The publishers carry a refresh time of their own; charts and search results take it from
    // their page.
    if (m_view == SkillsHubView::verified && !search)
        date = m_hub.publishersRefreshedAt();
    else if (const auto page = m_hub.page(key()))
        date = page->refreshedAt;
    if (date)
        return DiscoverText::updatedText(*date);
    return L("skills.tagline");
}

// A search wins over the chosen view, which stays in m_view and returns once the text is too short
// to be a search.
SkillsTab::Content SkillsTab::content() const
{
    if (inSearchMode())
        return Content::page;
    if (m_view == SkillsHubView::habits)
        return Content::habits;
    return m_view == SkillsHubView::verified ? Content::publishers : Content::page;
}

// Publisher cards are nested in the groups and kept in no list, so they are collected from the
// widget tree; the cards of a page are tracked in m_pageCards.
QList<SkillHubCard *> SkillsTab::cards() const
{
    if (content() == Content::publishers)
        return m_publishers->findChildren<SkillHubCard *>();
    return m_pageCards;
}

void SkillsTab::retranslate()
{
    for (size_t i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setLabel(SkillsHubService::label(SkillsHub::allViews()[i]));
    m_noResults->setText(L("discover.noResults"));
    // Forgetting what was shown makes the comparisons in syncPage and syncPublishers fail, so the
    // cards are rebuilt in the new language although the data is the same.
    m_shownKey.clear();
    m_shownPublishers.clear();
    sync();
}

void SkillsTab::sync()
{
    const bool search = inSearchMode();
    // During a search no chip is selected, since the results belong to no view.
    for (size_t i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setSelected(!search && SkillsHub::allViews()[i] == m_view);
    const qsizetype habitCount = m_habits ? m_habits->suggestions().size() : 0;
    // Without suggestions the badge is removed instead of showing 0.
    m_chips[size_t(SkillsHubView::habits)]->setBadge(habitCount > 0 ? std::optional<int>(int(habitCount)) : std::nullopt);
    // sync runs on each change of the hub, so the dimming is applied only when search mode is
    // entered or left.
    if (search != m_searchShown) {
        m_searchShown = search;
        setDimmed(m_chipRow, search ? 0.4 : 1.0);
    }
    const Content c = content();
    m_habitsView->setVisible(c == Content::habits);
    if (c == Content::habits) {
        // The habits section handles its own loading and empty states, so whatever the other views
        // left visible is hidden and the result state is reset.
        for (QWidget *w : {static_cast<QWidget *>(m_error), m_skeletons, static_cast<QWidget *>(m_noResults), m_publishers, m_grid})
            w->hide();
        m_resultState = ResultState::nothing;
        return;
    }
    if (c == Content::publishers)
        syncPublishers();
    else
        syncPage();
}

void SkillsTab::syncPublishers()
{
    m_grid->hide();
    m_noResults->hide();
    const bool loading = m_hub.loadingKeys().contains(SkillsHub::curatedKey);
    const QList<HubPublisher> &publishers = m_hub.publishers();
    // An empty list waits on its skeletons unless it failed; held publishers are never dimmed.
    if (publishers.isEmpty())
        m_resultState = m_hub.error() && !loading ? ResultState::error : ResultState::skeleton;
    else
        m_resultState = ResultState::items;
    m_error->setVisible(m_resultState == ResultState::error);
    m_skeletons->setVisible(m_resultState == ResultState::skeleton);
    m_publishers->setVisible(m_resultState == ResultState::items);
    if (m_resultState == ResultState::error)
        m_error->setMessage(*m_hub.error());
    // The hub's change signal also comes for other reasons; an unchanged list keeps its widgets.
    if (m_resultState != ResultState::items || publishers == m_shownPublishers)
        return;
    m_shownPublishers = publishers;
    // takeAt(0) returns null once the column is empty, which ends the loop. The item and its
    // widget are freed separately because the item does not own the widget; deleting a group takes
    // its header and cards with it.
    while (QLayoutItem *item = m_publisherColumn->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    for (const HubPublisher &publisher : publishers) {
        auto *group = new QWidget;
        auto *column = new QVBoxLayout(group);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        auto *header = new QHBoxLayout;
        header->setSpacing(7);
        auto *seal = new QLabel;
        seal->setPixmap(Glyphs::pixmap(QStringLiteral("checkmark.seal.fill"), accent(), 15, symbolPixels(12)));
        QLabel *owner = discoverLabel(ThemePalette::font(14, QFont::DemiBold), textPrimary());
        owner->setText(publisher.owner);
        QLabel *installs = discoverLabel(ThemePalette::font(12), textSecondary());
        installs->setText(L10n::format(L("skills.publisherInstalls"), {DiscoverText::compactCount(publisher.totalInstalls)}));
        header->addWidget(seal);
        header->addWidget(owner);
        header->addWidget(installs);
        header->addStretch(1);
        column->addLayout(header);
        auto *cells = new QWidget;
        AdaptiveGridLayout *grid = cardGrid(cells);
        for (const HubSkill &skill : publisher.skills)
            grid->addWidget(new SkillHubCard(m_hub, m_context, skill, std::nullopt));
        column->addWidget(cells);
        m_publisherColumn->addWidget(group);
    }
}

void SkillsTab::syncPage()
{
    m_publishers->hide();
    const QString k = key();
    const std::optional<SkillsHubPage> page = m_hub.page(k);
    const bool loading = m_hub.loadingKeys().contains(k);
    // The qualifier is needed because the member function resultState() hides the free function of
    // that name inside the class. The second argument tests the page first, so a missing page is
    // not dereferenced.
    m_resultState = kavrit::resultState(page.has_value(), page && page->skills.isEmpty(), loading, m_hub.error().has_value());
    m_error->setVisible(m_resultState == ResultState::error);
    m_skeletons->setVisible(m_resultState == ResultState::skeleton);
    m_noResults->setVisible(m_resultState == ResultState::noResults);
    m_grid->setVisible(m_resultState == ResultState::items);
    if (m_resultState == ResultState::error)
        m_error->setMessage(*m_hub.error());
    if (m_resultState != ResultState::items)
        return;
    // The key and the refresh time together identify the content. If neither changed, only the
    // opacity below is updated.
    if (k != m_shownKey || page->refreshedAt != m_shownRefreshed) {
        m_shownKey = k;
        m_shownRefreshed = page->refreshedAt;
        const bool ranked = !inSearchMode();
        while (QLayoutItem *item = m_gridLayout->takeAt(0))
            delete item;
        // The layout items are already gone and did not own the cards, so the cards are deleted
        // through the list that tracks them.
        qDeleteAll(m_pageCards);
        m_pageCards.clear();
        for (qsizetype i = 0; i < page->skills.size(); ++i) {
            // Only the first three cards of a chart get a rank: index 0 gives 1, index 2 gives 3,
            // and index 3 gives none. Search results have no ranks.
            const std::optional<int> rank = ranked && i < 3 ? std::optional<int>(int(i) + 1) : std::nullopt;
            auto *card = new SkillHubCard(m_hub, m_context, page->skills[i], rank);
            m_pageCards.append(card);
            m_gridLayout->addWidget(card);
        }
    }
    // Outside the rebuild because loading starts and ends without the page itself changing: the
    // old cards are dimmed during a refresh and must become opaque again afterwards.
    for (SkillHubCard *card : std::as_const(m_pageCards))
        card->setOpacity(loading ? 0.55 : 1.0);
}

} // namespace kavrit
