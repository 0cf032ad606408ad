/*
 * Builds the Discover page with its repository, news and skills tabs and keeps it in step with the
 * services behind them. A change of tab, filter or search text is stored in members first;
 * reload() then asks the service of the current tab for data, at once for tabs and filters and
 * after a delay for typed text. Answers come back as change signals, on which sync() or
 * syncHeader() reads the state again and updates the widgets. For repositories, repoPageKey()
 * links both directions: the same key finds the held page and its loading state. Cards are kept by
 * repository id, so a refreshed page reuses them.
 */
#include "app/views/discover/DiscoverView.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/services/discover/DiscoverService.h"
#include "app/services/discover/NewsService.h"
#include "app/views/discover/DiscoverCards.h"
#include "app/views/discover/DiscoverKit.h"
#include "app/views/discover/NewsViews.h"
#include "app/views/discover/SkillsTab.h"
#include "app/services/tools/SkillsHubService.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/SymbolGlyphs.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace kavrit {

namespace Glyphs = platform::SymbolGlyphs;
using namespace ThemePalette;

namespace {

// Paired by index with RepoCategories::all(), so a new category needs its symbol here at the same
// position.
const char *const categorySymbols[] = {"flame", "cpu", "point.3.connected.trianglepath.dotted", "brain",
                                       "puzzlepiece.extension", "hammer"};

} // namespace

// --- DiscoverTabButton ----------------------------------------------------------------------

DiscoverTabButton::DiscoverTabButton(QString symbol, QString titleKey, QWidget *parent)
    : Pressable(parent), m_symbol(std::move(symbol)), m_titleKey(std::move(titleKey))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DiscoverTabButton::setCurrent(bool current)
{
    if (current == m_current)
        return;
    m_current = current;
    // A repaint is enough, because sizeHint measures the heavier font whether or not the tab is
    // current.
    update();
}

QSize DiscoverTabButton::sizeHint() const
{
    const QFontMetricsF m(ThemePalette::font(13.5, QFont::DemiBold));
    // The 28 is a margin of 14 on each side; 6 separates symbol and title, as in paintEvent.
    return QSize(int(std::ceil(28 + symbolPixels(12) + 6 + m.horizontalAdvance(L10n::shared().text(m_titleKey)))),
                 int(std::ceil(m.height() + 14)));
}

void DiscoverTabButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    if (m_current) {
        p.setPen(Qt::NoPen);
        p.setBrush(white(0.10));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
    const QColor fg = m_current ? textPrimary() : textSecondary();
    const QFont f = ThemePalette::font(13.5, m_current ? QFont::DemiBold : QFont::Normal);
    const QString title = L10n::shared().text(m_titleKey);
    const double side = symbolPixels(12);
    const double w = side + 6 + QFontMetricsF(f).horizontalAdvance(title);
    // Symbol and title are centred as one block, so the lighter title of a tab that is not current
    // gets equal margins in the width reserved for the heavier one.
    const double x = (width() - w) / 2;
    Glyphs::paint(p, QRectF(x, (height() - side) / 2, side, side), m_symbol, fg, side);
    p.setFont(f);
    p.setPen(fg);
    p.drawText(QRectF(x + side + 6, 0, w - side - 6 + 2, height()), Qt::AlignVCenter, title);
}

// --- DiscoverView ---------------------------------------------------------------------------

DiscoverView::DiscoverView(Services services, QWidget *closeButton, QWidget *parent)
    : QWidget(parent), m_discover(services.discover), m_news(services.news), m_hub(services.hub),
      m_habits(services.habits), m_context(services.context), m_images(services.images),
      m_skillWriter(std::move(services.skillWriter))
{
    setObjectName(QStringLiteral("discoverPage"));
    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(searchDelayMs);
    // Uses the text and tab noted when the timer was started, not the current ones, so switching
    // tabs during the delay does not send the text to the other service. Text typed on the news
    // tab searches repositories.
    connect(&m_searchTimer, &QTimer::timeout, this, [this] {
        if (m_pendingTab != Tab::skills)
            m_discover.search(m_pendingSearch);
        else if (m_skills)
            m_skills->search(m_pendingSearch);
    });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    auto *frame = new QWidget;
    frame->setAutoFillBackground(false);
    auto *centring = new QHBoxLayout(frame);
    centring->setContentsMargins(0, 0, 0, 0);
    auto *block = new QWidget;
    // Less the margins of 28, this leaves 984 for the cards, which the grid splits into two
    // columns of 487.
    block->setMaximumWidth(1040);
    // The side stretches have factor 0 and the block has 1, so the block takes the width until its
    // maximum; only then do the sides share the rest and centre it.
    centring->addStretch(0);
    centring->addWidget(block, 1);
    centring->addStretch(0);
    scroll->setWidget(frame);
    auto *page = new QVBoxLayout(block);
    page->setContentsMargins(28, 28, 28, 28);
    page->setSpacing(20);

    // Header.
    auto *header = new QHBoxLayout;
    header->setSpacing(16);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    m_title = discoverLabel(ThemePalette::font(22, QFont::Bold), textPrimary());
    m_tagline = discoverLabel(ThemePalette::font(13), textSecondary());
    titles->addWidget(m_title);
    titles->addWidget(m_tagline);
    header->addLayout(titles);
    header->addStretch(1);
    m_search = new SearchField(L("discover.searchGitHub"));
    m_search->input()->setFixedWidth(190);
    header->addWidget(m_search);
    if (closeButton)
        header->addWidget(closeButton);
    page->addLayout(header);
    // Typing enters through the same setter the code uses; setSearchText stops the echo when it
    // writes to the field itself.
    connect(m_search, &SearchField::textChanged, this, &DiscoverView::setSearchText);

    // Tab bar.
    auto *tabBar = new QHBoxLayout;
    tabBar->setSpacing(6);
    static const char *const tabSymbols[] = {"globe", "newspaper", "puzzlepiece.extension"};
    static const char *const tabKeys[] = {"discover.tab.ecosystem", "discover.tab.news", "discover.tab.skills"};
    // The index is also the Tab value and the slot in m_tabPages, so symbols, keys, pages and the
    // enum must keep one order.
    for (int i = 0; i < 3; ++i) {
        auto *b = new DiscoverTabButton(QLatin1String(tabSymbols[i]), QLatin1String(tabKeys[i]));
        m_tabButtons[size_t(i)] = b;
        tabBar->addWidget(b);
        connect(b, &Pressable::clicked, this, [this, i] { setTab(Tab(i)); });
    }
    tabBar->addStretch(1);
    m_refresh = new IconButton(QStringLiteral("arrow.clockwise"), HelpKey("discover.refresh"), false, 24);
    connect(m_refresh, &Pressable::clicked, this, &DiscoverView::refreshNow);
    tabBar->addWidget(m_refresh);
    page->addLayout(tabBar);

    // The tabs' pages stack in one column with only the current one shown, so the page is as
    // tall as that tab (a stacked widget would ask every page for its height).
    auto *tabs = new QVBoxLayout;
    tabs->setContentsMargins(0, 0, 0, 0);
    page->addLayout(tabs);
    page->addStretch(1);

    // Ecosystem tab.
    auto *ecosystem = new QWidget;
    auto *eco = new QVBoxLayout(ecosystem);
    eco->setContentsMargins(0, 0, 0, 0);
    eco->setSpacing(20);
    auto *filters = new QVBoxLayout;
    filters->setSpacing(12);
    m_row1 = new QWidget;
    auto *chips = new QHBoxLayout(m_row1);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(7);
    for (size_t i = 0; i < RepoCategories::all().size(); ++i) {
        const RepoCategory c = RepoCategories::all()[i];
        auto *chip = new FilterChip(DiscoverText::categoryLabel(c), QLatin1String(categorySymbols[i]), false, false,
                                    std::nullopt);
        m_categoryChips[i] = chip;
        chips->addWidget(chip);
        connect(chip, &Pressable::clicked, this, [this, c] {
            // The search is cleared first, because the reload in setCategory would otherwise run
            // the old search instead of loading the category.
            setSearchText(QString());
            setCategory(c);
        });
    }
    chips->addStretch(1);
    filters->addWidget(m_row1);
    m_row2 = new QWidget;
    auto *row2 = new QHBoxLayout(m_row2);
    row2->setContentsMargins(0, 0, 0, 0);
    row2->setSpacing(14);
    // Only the ids are set here; the labels stay empty until retranslate() fills them in by
    // position.
    QList<SegmentedPills::Option> ranges, sorts;
    for (TimeRange r : TimeRanges::all())
        ranges.append({TimeRanges::toRaw(r), QString()});
    for (SortMode s : SortModes::all())
        sorts.append({SortModes::toRaw(s), QString()});
    m_rangePills = new SegmentedPills(ranges, TimeRanges::toRaw(m_range));
    m_sortPills = new SegmentedPills(sorts, SortModes::toRaw(m_sort));
    // The dereference relies on the ids having been made by toRaw from the same list, so they
    // convert back.
    connect(m_rangePills, &SegmentedPills::selected, this, [this](const QString &id) { setRange(*TimeRanges::fromRaw(id)); });
    connect(m_sortPills, &SegmentedPills::selected, this, [this](const QString &id) { setSort(*SortModes::fromRaw(id)); });
    row2->addWidget(m_rangePills);
    row2->addWidget(m_sortPills);
    row2->addStretch(1);
    auto *models = new QHBoxLayout;
    models->setSpacing(5);
    // The first entry is null because that chip takes a translated label; the others are names
    // shown alike in every language. The order follows ModelFilters::all().
    static const char *const modelNames[] = {nullptr, "Claude", "OpenAI", "Local"};
    for (size_t i = 0; i < ModelFilters::all().size(); ++i) {
        const ModelFilter m = ModelFilters::all()[i];
        auto *chip = new FilterChip(i == 0 ? L("discover.filter.all") : QLatin1String(modelNames[i]), std::nullopt,
                                    m == m_model, true, std::nullopt);
        m_modelChips[i] = chip;
        models->addWidget(chip);
        connect(chip, &Pressable::clicked, this, [this, m] { setModel(m); });
    }
    row2->addLayout(models);
    filters->addWidget(m_row2);
    eco->addLayout(filters);
    m_teaser = new NewsTeaser(m_news, m_images);
    connect(m_teaser, &NewsTeaser::switchToNews, this, [this] { setTab(Tab::news); });
    eco->addWidget(m_teaser);
    // The result area.
    m_error = new ErrorStrip;
    connect(m_error, &ErrorStrip::retry, this, &DiscoverView::retry);
    m_skeletons = skeletonGrid();
    m_noResults = noResultsLabel();
    m_pageContent = new QWidget;
    auto *content = new QVBoxLayout(m_pageContent);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(10);
    QFont countFont = ThemePalette::font(11.5, QFont::DemiBold);
    countFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    m_count = discoverLabel(countFont, withOpacity(textSecondary(), 0.7));
    content->addWidget(m_count);
    m_grid = new QWidget;
    m_gridLayout = cardGrid(m_grid);
    content->addWidget(m_grid);
    // The four states of the result area share the column, and syncResults shows at most one of
    // them. The casts give the braced list a single element type.
    for (QWidget *w : {static_cast<QWidget *>(m_error), m_skeletons, static_cast<QWidget *>(m_noResults), m_pageContent})
        eco->addWidget(w);
    eco->addStretch(1);
    m_tabPages[0] = ecosystem;

    // News tab.
    m_newsContent = new NewsContent(m_news, m_images);
    auto *newsPage = new QWidget;
    auto *newsColumn = new QVBoxLayout(newsPage);
    newsColumn->setContentsMargins(0, 0, 0, 0);
    newsColumn->addWidget(m_newsContent);
    newsColumn->addStretch(1);
    m_tabPages[1] = newsPage;

    // Skills tab.
    if (m_hub) {
        m_skills = new SkillsTab(*m_hub, m_habits, m_context, m_skillWriter);
        connect(m_skills, &SkillsTab::viewChosen, this, [this](SkillsHubView view) {
            // Choosing a view ends a search, even when that view is already current; data is
            // loaded only for a different view.
            setSearchText(QString());
            if (view != m_skills->view()) {
                m_skills->setView(view);
                reload();
            }
            sync();
        });
        connect(m_hub, &SkillsHubService::changed, this, &DiscoverView::syncHeader);
        m_tabPages[2] = m_skills;
    } else {
        m_tabPages[2] = new QWidget;
    }
    for (size_t i = 0; i < m_tabPages.size(); ++i) {
        tabs->addWidget(m_tabPages[i]);
        m_tabPages[i]->setVisible(i == 0);
    }

    // Pages, loading and errors affect the result area and need the full sync.
    connect(&m_discover, &DiscoverService::pagesChanged, this, &DiscoverView::sync);
    connect(&m_discover, &DiscoverService::loadingChanged, this, &DiscoverView::sync);
    connect(&m_discover, &DiscoverService::errorChanged, this, &DiscoverView::sync);
    connect(&m_news, &NewsService::changed, this, &DiscoverView::syncHeader);
    connect(&L10n::shared(), &L10n::languageChanged, this, &DiscoverView::retranslate);
    // Comes last because it writes to the widgets built above without checking them. It also runs
    // the first sync, so the page is consistent before it is shown.
    retranslate();
}

DiscoverView::~DiscoverView() = default;

void DiscoverView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Data is requested when the page first appears, not when it is built. Showing it again later
    // does not load again.
    if (!m_loadedOnce) {
        m_loadedOnce = true;
        reload();
    }
}

// Names the page that the current choices stand for. A search is keyed by its text alone, while a
// category page is keyed by category, range, sort and model; requests, lookups and loading checks
// have to agree on it.
QString DiscoverView::repoPageKey() const
{
    return inSearchMode() ? DiscoverQuery::searchKey(m_searchText)
                          : DiscoverQuery::pageKey(m_category, m_range, m_sort, m_model);
}

bool DiscoverView::isLoading() const
{
    switch (m_tab) {
    case Tab::ecosystem: return m_discover.isLoading(repoPageKey());
    case Tab::news: return m_news.loading();
    case Tab::skills: return m_skills && m_skills->isLoading();
    }
    return false;
}

// The order is the priority: a running load wins, then the age of what is held, then the fixed
// tagline while nothing has been loaded.
QString DiscoverView::tagline() const
{
    switch (m_tab) {
    case Tab::news:
        if (m_news.loading())
            return L("discover.refreshing");
        if (m_news.refreshedAt())
            return DiscoverText::updatedText(*m_news.refreshedAt());
        return L("discover.news.tagline");
    case Tab::ecosystem: {
        const QString key = repoPageKey();
        if (m_discover.isLoading(key))
            return L("discover.refreshing");
        if (const DiscoverPage *page = m_discover.page(key))
            return DiscoverText::updatedText(page->refreshedAt);
        return L("discover.tagline");
    }
    case Tab::skills: return m_skills ? m_skills->tagline() : L("skills.tagline");
    }
    return {};
}

void DiscoverView::setTab(Tab tab)
{
    if (tab == m_tab)
        return;
    m_tab = tab;
    for (size_t i = 0; i < m_tabPages.size(); ++i)
        m_tabPages[i]->setVisible(i == size_t(tab));
    for (int i = 0; i < 3; ++i)
        m_tabButtons[size_t(i)]->setCurrent(i == int(tab));
    m_search->input()->setPlaceholderText(tab == Tab::skills ? L("skills.search") : L("discover.searchGitHub"));
    // reload() and sync() both look at m_tab, so they run after it has changed. Text still in the
    // field is searched at once on the repository tab, without the typing delay.
    reload();
    sync();
}

void DiscoverView::setCategory(RepoCategory category)
{
    if (category == m_category)
        return sync();
    m_category = category;
    filtersChanged();
}

void DiscoverView::setRange(TimeRange range)
{
    if (range == m_range)
        return;
    m_range = range;
    filtersChanged();
}

void DiscoverView::setSort(SortMode sort)
{
    if (sort == m_sort)
        return;
    m_sort = sort;
    filtersChanged();
}

void DiscoverView::setModel(ModelFilter model)
{
    if (model == m_model)
        return;
    m_model = model;
    filtersChanged();
}

// The request goes out first, so that sync can already show its loading state if the service
// reports one.
void DiscoverView::filtersChanged()
{
    reload();
    sync();
}

void DiscoverView::setSearchText(const QString &text)
{
    // Ends the round trip with the field: the new text is stored before it is written to the
    // field, so a textChanged that comes back carries equal text and stops here.
    if (text == m_searchText)
        return;
    m_searchText = text;
    if (m_search->text() != text)
        m_search->setText(text);
    // The skills tab learns of the text immediately; the search itself waits for the timer.
    if (m_skills)
        m_skills->setSearchText(text);
    scheduleSearch();
    sync();
}

void DiscoverView::scheduleSearch()
{
    // Another keystroke restarts the delay, so quick typing ends in one search for the last text.
    // Outside search mode the timer stays stopped, which also drops a search that was still
    // waiting.
    m_searchTimer.stop();
    if (!inSearchMode())
        return;
    m_pendingSearch = m_searchText;
    m_pendingTab = m_tab;
    m_searchTimer.start();
}

void DiscoverView::reload()
{
    switch (m_tab) {
    case Tab::ecosystem:
        // The repository tab shows the news teaser, so it needs the news as well.
        m_news.loadIfNeeded();
        if (inSearchMode())
            m_discover.search(m_searchText);
        else
            m_discover.load(m_category, m_range, m_sort, m_model);
        break;
    case Tab::news: m_news.loadIfNeeded(); break;
    case Tab::skills:
        if (m_skills)
            m_skills->load();
        break;
    }
}

void DiscoverView::refreshNow()
{
    switch (m_tab) {
    case Tab::ecosystem: m_discover.refresh(m_category, m_range, m_sort, m_model); break;
    case Tab::news: m_news.refresh(); break;
    case Tab::skills:
        if (m_skills)
            m_skills->refresh();
        break;
    }
}

void DiscoverView::retry() { m_discover.refresh(m_category, m_range, m_sort, m_model); }

void DiscoverView::retranslate()
{
    m_title->setText(L("discover.title"));
    m_search->input()->setPlaceholderText(m_tab == Tab::skills ? L("skills.search") : L("discover.searchGitHub"));
    m_refresh->setToolTip(L("discover.refresh"));
    for (size_t i = 0; i < m_categoryChips.size(); ++i)
        m_categoryChips[i]->setLabel(DiscoverText::categoryLabel(RepoCategories::all()[i]));
    // Only the first model chip has a translated label.
    m_modelChips[0]->setLabel(L("discover.filter.all"));
    // Position decides which option gets which label, so these lists must follow the order of
    // TimeRanges::all() and SortModes::all().
    m_rangePills->setLabels({L("discover.range.day"), L("discover.range.week"), L("discover.range.month")});
    m_sortPills->setLabels({L("discover.sort.stars"), L("discover.sort.new"), L("discover.sort.active")});
    m_noResults->setText(L("discover.noResults"));
    // These buttons look their title up when they measure and paint, so they need a new layout and
    // a repaint but no new text.
    for (DiscoverTabButton *b : m_tabButtons) {
        b->updateGeometry();
        b->update();
    }
    m_tabButtons[size_t(m_tab)]->setCurrent(true);
    // Page and refresh time are unchanged by a new language, so syncResults would skip its rebuild
    // and leave the count in the old one; an empty key forces it.
    m_shownKey.clear();
    sync();
}

void DiscoverView::syncHeader()
{
    const QString text = tagline();
    // The label is written only when its text differs, which spares a layout pass on signals that
    // change nothing here.
    if (m_tagline->text() != text)
        m_tagline->setText(text);
    m_refresh->setEnabled(!isLoading());
}

// Derives the widgets from the current state without requesting data, so it can be called after
// any change and more than once.
void DiscoverView::sync()
{
    const bool search = inSearchMode();
    for (size_t i = 0; i < m_categoryChips.size(); ++i)
        m_categoryChips[i]->setSelected(!search && RepoCategories::all()[i] == m_category);
    for (size_t i = 0; i < m_modelChips.size(); ++i)
        m_modelChips[i]->setSelected(ModelFilters::all()[i] == m_model);
    m_rangePills->setSelection(TimeRanges::toRaw(m_range));
    m_sortPills->setSelection(SortModes::toRaw(m_sort));
    // m_searchModeShown remembers what the rows currently look like, so the opacity effects are
    // touched only when search mode begins or ends, not on each sync.
    if (search != m_searchModeShown) {
        m_searchModeShown = search;
        setDimmed(m_row1, search ? 0.4 : 1.0);
        // Range, sort and model stay live: a change reloads through the search.
        setDimmed(m_row2, search ? 0.4 : 1.0);
        m_teaser->setHidden(search);
    }
    // Runs after the block above, so on leaving a search the teaser stays hidden if there is no
    // news to show.
    if (!search)
        m_teaser->setVisible(!m_news.isEmpty());
    syncResults();
    syncHeader();
}

// Chooses one state for the result area, then rebuilds the card list only if what it shows has
// changed.
void DiscoverView::syncResults()
{
    const QString key = repoPageKey();
    const DiscoverPage *page = m_discover.page(key);
    const bool loading = m_discover.isLoading(key);
    const std::optional<QString> &error = m_discover.error();
    m_resultState = kavrit::resultState(page, page && page->repos.isEmpty(), loading, error.has_value());
    m_error->setVisible(m_resultState == ResultState::error);
    m_skeletons->setVisible(m_resultState == ResultState::skeleton);
    m_noResults->setVisible(m_resultState == ResultState::noResults);
    m_pageContent->setVisible(m_resultState == ResultState::items);
    // The error state is returned only when an error is present, so the dereference has a value.
    if (m_resultState == ResultState::error)
        m_error->setMessage(*error);
    // Cards are left in m_cards while hidden and can be reused when items return. Past this point
    // `page` is not null, since the items state requires a held page.
    if (m_resultState != ResultState::items)
        return;

    // Podium ranks make sense only for the trending list ordered by stars; a search or another
    // order shows none.
    const bool ranked = !inSearchMode() && m_category == RepoCategory::trending && m_sort == SortMode::stars;
    // A signal that only reports loading leaves these three equal, so the cards are not rebuilt
    // and just their opacity changes below.
    if (key != m_shownKey || page->refreshedAt != m_shownRefreshed || ranked != m_shownRanked) {
        m_shownKey = key;
        m_shownRefreshed = page->refreshedAt;
        m_shownRanked = ranked;
        m_count->setText(L10n::format(L("discover.repoCount"), {qint64(page->repos.size())}));
        // Cards are kept by repository id and put back in page order.
        while (QLayoutItem *item = m_gridLayout->takeAt(0))
            delete item;
        QHash<qint64, RepoCard *> kept;
        m_shownIDs.clear();
        for (qsizetype i = 0; i < page->repos.size(); ++i) {
            const TrendingRepo &repo = page->repos[i];
            // The first three positions get ranks 1 to 3, the rest none.
            const std::optional<int> rank = ranked && i < 3 ? std::optional<int>(int(i) + 1) : std::nullopt;
            // For the ids 7, 9, 7 the first 7 keeps its card and rank and the last is skipped, so
            // m_shownIDs holds 7 and 9.
            if (kept.contains(repo.id))
                continue;  // an id twice in one answer shows once
            // Taking the card out of m_cards means that after the loop the map holds only cards
            // whose repository is no longer on the page.
            RepoCard *card = m_cards.take(repo.id);
            if (card)
                card->setRepo(repo, rank);
            else
                card = new RepoCard(m_discover, repo, rank, m_images);
            kept.insert(repo.id, card);
            m_shownIDs.append(repo.id);
            m_gridLayout->addWidget(card);
        }
        // Must come before the assignment: it deletes the leftover cards, whose pointers would
        // otherwise be lost when the map is replaced.
        qDeleteAll(m_cards);
        m_cards = std::move(kept);
    }
    // Outside the rebuild, because a refresh starts and ends without a new page necessarily
    // arriving.
    for (RepoCard *card : std::as_const(m_cards))
        card->setOpacity(loading ? 0.55 : 1.0);
}

// Goes through m_shownIDs because the hash has no order of its own; the result is in the order
// shown on the page.
QList<RepoCard *> DiscoverView::repoCards() const
{
    QList<RepoCard *> cards;
    for (qint64 id : m_shownIDs)
        cards.append(m_cards.value(id));
    return cards;
}

} // namespace kavrit
