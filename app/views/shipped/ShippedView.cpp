/*
 * Lays out the weekly page as one lasting header above one replaceable body, in a scroll area. The
 * constructor builds the frame and header once; after that, signals from the service, its context
 * and the language lead to rebuild(), which refreshes the header, picks one of three body states
 * and swaps the body widget. The card builders get the current report and read streak, record,
 * previous week and git per project from the service, so a body is a snapshot that is replaced,
 * not edited. buildHeader() has to run before the first rebuild(), because syncHeader() writes
 * into the widgets it makes.
 */
#include "app/views/shipped/ShippedView.h"

#include "app/base/L10n.h"
#include "app/services/chrome/BrandIcon.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/views/shipped/HeatmapGrid.h"
#include "app/views/shipped/ShippedCards.h"
#include "app/views/shipped/ShippedParts.h"
#include "app/views/shipped/ShippedStoryText.h"
#include "app/views/shipped/ShippedText.h"
#include "app/services/shipped/ShippedService.h"
#include "core/shipped/ShippedWeek.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kavrit {

namespace P = ThemePalette;

namespace {

// The label comes back without a parent. Adding it to a layout hands it to that layout's widget,
// also through nested layouts, so a label made here must end up in a layout or it leaks.
QLabel *text(const QString &value, const QFont &font, const QColor &color, const char *name = nullptr)
{
    auto *l = new QLabel(value);
    l->setFont(font);
    setTextColour(l, color);
    if (name)
        l->setObjectName(QString::fromLatin1(name));
    return l;
}

// The glyph is drawn in its final colour, so a change of colour needs a new pixmap and not a style
// change.
QLabel *symbol(const QString &name, double points, const QColor &color)
{
    auto *l = new QLabel;
    const double side = symbolPixels(points);
    l->setPixmap(platform::SymbolGlyphs::pixmap(name, color, side, side));
    // Rounded up so that a fractional side doesn't cut the glyph: a side of 16.2 gives a label of
    // 17 by 17.
    l->setFixedSize(int(std::ceil(side)), int(std::ceil(side)));
    return l;
}

// A rounded card as wide as the column.
class Card : public QWidget {
public:
    // The faint stroke is the default for the plain cards; heroCard() passes an accent colour to
    // stand out.
    explicit Card(const QColor &stroke = P::white(0.07)) : m_stroke(stroke) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset puts the centre of the 1 px pen in the middle of a pixel. On a card
        // 100 wide the path runs from 0.5 to 99.5, so the stroke covers whole pixels and stays
        // inside the widget.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        p.fillPath(path, P::white(0.055));
        p.setPen(QPen(m_stroke, 1));
        p.drawPath(path);
    }

private:
    QColor m_stroke;
};

// Creates the layout on the card itself, so call it once per card: a widget holds a single
// top-level layout. stateCard() makes its own layouts instead, because its margins differ.
QVBoxLayout *cardColumn(QWidget *card, int spacing)
{
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(spacing);
    return column;
}

// The returned row has no owner until the caller passes it to addLayout(). The stretch at its end
// keeps the icon and title at the left.
QLayout *sectionHeader(const QString &icon, const QString &title)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(7);
    row->addWidget(symbol(icon, 13, P::textSecondary()));
    row->addWidget(text(title, P::font(14, QFont::DemiBold), P::textPrimary()));
    row->addStretch(1);
    return row;
}

// A bar of a share: the track and the fill, at least 4 wide.
class ShareBar : public QWidget {
public:
    // A fraction of 1 stands for the full width, so callers divide by a total or by the largest
    // value before they get here. The height is fixed and the width follows the layout.
    ShareBar(double fraction, const QColor &fill, const QColor &track) : m_fraction(fraction), m_fill(fill), m_track(track)
    {
        setFixedHeight(5);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath track, fill;
        track.addRoundedRect(QRectF(rect()), 2.5, 2.5);
        // On a bar 200 wide, a fraction of 0.25 fills 50, while 0.01 would give 2 and is lifted to
        // 4. A fraction of 0 also paints those 4 pixels, so a caller that wants no fill must leave
        // the bar out, as gitCard() does.
        fill.addRoundedRect(QRectF(0, 0, std::max(4.0, width() * m_fraction), height()), 2.5, 2.5);
        p.fillPath(track, m_track);
        p.fillPath(fill, m_fill);
    }

private:
    double m_fraction;
    QColor m_fill, m_track;
};

// The project's colour mark in front of its row: a 9 by 9 square whose corners are rounded by 3,
// so not quite a circle.
class Dot : public QWidget {
public:
    explicit Dot(const QColor &color) : m_color(color) { setFixedSize(9, 9); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 3, 3);
        p.fillPath(path, m_color);
    }

private:
    QColor m_color;
};

QString personaSymbol(ShippedPersona persona)
{
    // Indexed directly by the enum's value, so the order here must follow the order of
    // ShippedPersona. Adding, removing or moving a persona means changing this table in the same
    // step.
    static const char *const symbols[] = {"square.stack.3d.up.fill", "figure.run", "moon.stars.fill", "sunrise.fill",
                                          "calendar.badge.clock", "metronome.fill", "shippingbox.fill"};
    return QString::fromLatin1(symbols[int(persona)]);
}

// The page's share source: the story of the service's week, the cards and the posts.
class PageShareSource final : public ShippedShareSource {
public:
    PageShareSource(ShippedService &service, QObject *parent) : ShippedShareSource(parent), m_service(service)
    {
        // Forwards one signal into another, so users of the share source hear about a new story
        // without knowing the service.
        connect(&m_service, &ShippedService::changed, this, &ShippedShareSource::storyChanged);
    }
    std::optional<ShippedStory> story() const override
    {
        // Puts the story together from the service on request, so it belongs to the week selected
        // at that moment. A report with too little in it still gives a story here; syncHeader()
        // keeps the share button hidden in that case.
        if (!m_service.report())
            return std::nullopt;
        return ShippedStory{*m_service.report(), m_service.streakDays(), m_service.isPersonalBest()};
    }
    QWidget *card(const ShippedStory &story, ShippedCardFormat format) const override
    {
        // Allocated anew on each call and given no parent, so the caller has to take ownership.
        return new ShippedCardView(story, format);
    }
    QString linkedInPost(const ShippedStory &story) const override { return ShippedStoryText::linkedInPost(story); }
    QString xPost(const ShippedStory &story) const override { return ShippedStoryText::xPost(story); }

private:
    // Held by reference: the service must outlive this source, and so the page that owns it.
    ShippedService &m_service;
};

} // namespace

// The share source is a child of the page and dies with it. The close button is just stored here;
// buildHeader() places it, which also gives it a parent.
ShippedView::ShippedView(ShippedService &service, QWidget *close, QWidget *parent)
    : QWidget(parent), m_service(service), m_share(new PageShareSource(service, this)), m_close(close)
{
    setObjectName(QStringLiteral("shippedPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the canvas follow the viewport's width; without it the canvas would stay at its own
    // size hint and the centring below would have no effect.
    scroll->setWidgetResizable(true);
    // A bar that stays put keeps the viewport's width the same when a short state card gives way
    // to a long report.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The selector finds the canvas by its object name, so the name set below has to match.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, #shippedCanvas { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    auto *canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("shippedCanvas"));
    auto *centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(canvas);
    // 720 for the cards plus the 28 px margin on both sides gives 776.
    column->setMaximumWidth(720 + 2 * 28);
    m_stack = new QVBoxLayout(column);
    m_stack->setContentsMargins(28, 28, 28, 28);
    m_stack->setSpacing(18);
    centre->addStretch(1);
    // The large stretch factor gives the column nearly all the width until it reaches its maximum.
    // Beyond that the two side stretches share the rest: in a canvas 1176 wide, 400 are left over
    // and 200 go to each side.
    centre->addWidget(column, 1000);
    centre->addStretch(1);
    scroll->setWidget(canvas);
    // Stays the last item and pushes the page's content to the top. The header goes in at index 0
    // and the body at index 1, both in front of it.
    m_stack->addStretch(1);
    buildHeader();

    // Four sources can make the body out of date: the report, the indexing state, the tracked
    // projects with their names and colours, and the language, since texts are looked up while the
    // widgets are built.
    connect(&m_service, &ShippedService::changed, this, &ShippedView::rebuild);
    connect(&m_service, &ShippedService::indexingChanged, this, &ShippedView::rebuild);
    connect(&m_service.context(), &ShippedContext::projectsChanged, this, &ShippedView::rebuild);
    connect(&L10n::shared(), &L10n::languageChanged, this, &ShippedView::rebuild);
    // Gives the page a body at once, without waiting for a first signal.
    rebuild();
}

bool ShippedView::hasContent(const ShippedReport &report)
{
    // Either figure is enough: 59 seconds without a commit is empty, 59 seconds with one commit is
    // content. heatmapCard() uses the same 60 second limit for its note.
    return report.agentSeconds >= 60 || report.git.commits >= 1;
}

std::vector<ShippedProjectSlice> ShippedView::projectRows(const ShippedReport &report, const QList<Project> &projects,
                                                          const QHash<QString, ShippedGitStats> &git)
{
    // The report's slices, then every tracked project that committed this week without agent
    // time, so the list names each project the commits above came from.
    std::vector<ShippedProjectSlice> rows = report.projects;
    // The commit count travels next to the slice as its sort key. The slice itself gets just a
    // folder, which projectsCard() later resolves back to the project.
    std::vector<std::pair<qint64, ShippedProjectSlice>> committed;
    for (const Project &project : projects) {
        // The git figures are keyed by the project's own path, so this is an exact lookup and not
        // the folder match of projectFor().
        const auto stats = git.constFind(project.path);
        if (stats == git.constEnd() || stats->commits < 1)
            continue;
        // Compares owners rather than folders: a slice in /work/app/src belongs to the project
        // /work/app, so that project isn't listed a second time. Rows are appended after the loop,
        // so the test sees the report's slices alone.
        const bool listed = std::any_of(rows.cbegin(), rows.cend(), [&](const ShippedProjectSlice &slice) {
            const std::optional<Project> owner = projectFor(slice.cwd, projects);
            return owner && owner->path == project.path;
        });
        if (!listed) {
            ShippedProjectSlice slice;
            slice.cwd = project.path;
            committed.push_back({stats->commits, slice});
        }
    }
    // Descending by commits, with ties left in the order of the project list: A with 2, B with 5
    // and C with 2 come out as B, A, C.
    std::stable_sort(committed.begin(), committed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (auto &[commits, slice] : committed)
        rows.push_back(std::move(slice));
    return rows;
}

std::optional<Project> ShippedView::projectFor(const QString &cwd, const QList<Project> &projects)
{
    // The slash after the path keeps neighbours apart: /work/app owns /work/app/src but not
    // /work/app2. The first match in list order is returned, and a folder outside the list gives
    // nullopt, which callers have to handle.
    for (const Project &project : projects)
        if (project.path == cwd || cwd.startsWith(project.path + QLatin1Char('/')))
            return project;
    return std::nullopt;
}

void ShippedView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Nothing is redrawn here. New figures reach the page through the signals connected in the
    // constructor.
    m_service.refresh();
}

// Runs once, from the constructor. Labels whose text depends on the week or the language start out
// empty and are filled by syncHeader(), so these widgets outlive a change of report.
void ShippedView::buildHeader()
{
    m_header = new QWidget;
    m_header->setObjectName(QStringLiteral("shippedHeader"));
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    // The page's name is a name, as in the rail.
    titles->addWidget(text(QStringLiteral("Shipped"), P::font(22, QFont::Bold), P::textPrimary()));
    m_subtitle = text(QString(), P::font(13), P::textSecondary());
    m_subtitle->setWordWrap(true);
    titles->addWidget(m_subtitle);
    row->addLayout(titles, 1);

    auto *switcher = new QWidget;
    switcher->setObjectName(QStringLiteral("shippedWeekSwitcher"));
    // Has the widget paint the background and border from its style sheet. The ID in the selector
    // keeps that rule off the buttons and label inside, and the radius of 14 is half the height of
    // 28, which makes the ends round.
    switcher->setAttribute(Qt::WA_StyledBackground);
    switcher->setStyleSheet(QStringLiteral("#shippedWeekSwitcher { background: %1; border: 1px solid %2; border-radius: 14px; }")
                                .arg(cssColor(P::white(0.05)), cssColor(P::white(0.07))));
    switcher->setFixedHeight(28);
    auto *weeks = new QHBoxLayout(switcher);
    weeks->setContentsMargins(6, 0, 6, 0);
    weeks->setSpacing(2);
    // The step is -1 towards older weeks and 1 towards newer ones.
    const auto chevron = [&](const char *name, int step) {
        auto *b = new QPushButton;
        b->setObjectName(QString::fromLatin1(name));
        b->setFlat(true);
        b->setFixedSize(20, 20);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        // Captures the step by value, because the click comes long after this function has
        // returned. The offset is read at the click, so it is the current one. The limits aren't
        // checked here: syncHeader() disables the button at either end.
        connect(b, &QPushButton::clicked, this, [this, step] { m_service.setWeekOffset(m_service.weekOffset() + step); });
        return b;
    };
    m_back = chevron("shippedWeekBack", -1);
    m_forward = chevron("shippedWeekForward", 1);
    weeks->addWidget(m_back);
    m_weekLabel = text(QString(), P::font(12.5, QFont::DemiBold), P::textPrimary(), "shippedWeekLabel");
    // A minimum width keeps the chevrons in place when a shorter week label comes up.
    m_weekLabel->setMinimumWidth(104);
    m_weekLabel->setAlignment(Qt::AlignCenter);
    weeks->addWidget(m_weekLabel);
    weeks->addWidget(m_forward);
    row->addWidget(switcher, 0, Qt::AlignTop);
    // One share button for the page's life, so an open popover survives a new report.
    m_shareButton = new SharePopoverButton(*m_share);
    row->addWidget(m_shareButton, 0, Qt::AlignTop);
    // The close button is optional. Adding it to the row makes the header its parent, so it is
    // destroyed with the page.
    if (m_close)
        row->addWidget(m_close, 0, Qt::AlignTop);
    m_stack->insertWidget(0, m_header);
}

// Refreshes whatever in the header depends on the week, the language or the report. It changes
// existing widgets in place, unlike the body, which is rebuilt.
void ShippedView::syncHeader()
{
    m_subtitle->setText(L("shipped.subtitle"));
    const int offset = m_service.weekOffset();
    m_weekLabel->setText(weekLabel(offset));
    const auto sync = [](QPushButton *b, const char *icon, bool enabled) {
        b->setEnabled(enabled);
        const QColor c = enabled ? P::textPrimary() : P::withOpacity(P::textSecondary(), 0.4);
        // The pixmap carries its own colour, so the dimmed look of a disabled chevron has to be
        // drawn anew when the state changes.
        b->setIcon(QIcon(platform::SymbolGlyphs::pixmap(QString::fromLatin1(icon), c, 12, symbolPixels(9.5))));
    };
    // Offset 0 is the newest week the buttons reach and -4 the oldest: at -3 one more step back is
    // allowed, at -4 the button is off.
    sync(m_back, "chevron.left", offset >= -3);
    sync(m_forward, "chevron.right", offset < 0);
    // The same test as for the content body, so there is a share button exactly when the page
    // shows a report.
    m_shareButton->setVisible(m_service.report() && hasContent(*m_service.report()));
}

// Replaces the whole body. The old one is deleted at once, so a rebuild must not start from a
// signal of a widget inside it. The week buttons are fine as a trigger because they live in the
// header, which stays.
void ShippedView::rebuild()
{
    syncHeader();
    const std::optional<ShippedReport> &report = m_service.report();
    // A report with content wins even while indexing goes on, so the figures stay on screen. The
    // indexing card appears just when there is nothing to tell yet.
    m_body = report && hasContent(*report) ? Body::content : (m_service.indexing() ? Body::indexing : Body::empty);
    QWidget *next = m_body == Body::content ? content(*report) : stateCard(m_body);
    // Deleting the widget also takes it out of the layout, so index 1 is again the place between
    // header and stretch. On the first run the pointer is null and the delete does nothing.
    delete m_current;
    m_current = next;
    m_stack->insertWidget(1, next);
    // Has to follow the insertion. Before it the body has no parent, and showing it would open a
    // window of its own; after it, this makes the body visible without delay on a page that is
    // already open.
    next->show();
}

QWidget *ShippedView::content(const ShippedReport &report)
{
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("shippedContent"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    // The same three parts that PageShareSource puts together, so the moments on the page and the
    // shared story rest on the same figures.
    const ShippedStory story{report, m_service.streakDays(), m_service.isPersonalBest()};
    column->addWidget(heroCard(report));
    column->addWidget(gitCard(report));
    column->addWidget(heatmapCard(report));
    // This builder returns null when it has nothing to say, so that no empty card is added. The
    // other builders return a widget in any case.
    if (QWidget *moments = momentsCard(story))
        column->addWidget(moments);
    column->addWidget(identityRow(report));
    column->addWidget(projectsCard(report));
    auto *method = new QHBoxLayout;
    method->setContentsMargins(4, 0, 4, 0);
    method->setSpacing(10);
    // Aligned to the top so the icon stays beside the first line when the note wraps.
    method->addWidget(symbol(QStringLiteral("lock.shield"), 13, P::textSecondary()), 0, Qt::AlignTop);
    QLabel *note = text(L("shipped.methodology"), P::font(11.5), P::withOpacity(P::textSecondary(), 0.85), "shippedMethodology");
    note->setWordWrap(true);
    method->addWidget(note, 1);
    column->addLayout(method);
    return body;
}

// Shared by both branches of heroCard(), so sessions and prompts show up in a week without agent
// time too. The returned layout has no owner until it is added to the card.
QHBoxLayout *ShippedView::statChips(const ShippedReport &report)
{
    auto *chips = new QHBoxLayout;
    chips->setSpacing(10);
    chips->addWidget(new StatChip(QString::number(report.sessions), L("shipped.stat.sessions")));
    chips->addWidget(new StatChip(formatCount(report.prompts), L("shipped.stat.prompts")));
    chips->addWidget(new StatChip(formatCount(report.toolCalls), L("shipped.stat.toolCalls")));
    chips->addWidget(new StatChip(formatCompactCount(report.outputTokens), L("shipped.stat.tokens")));
    chips->addStretch(1);
    return chips;
}

QWidget *ShippedView::heroCard(const ShippedReport &report)
{
    auto *card = new Card(P::withOpacity(P::accent(), 0.18));
    card->setObjectName(QStringLiteral("shippedHero"));
    QVBoxLayout *column = cardColumn(card, 16);
    auto *hero = new QHBoxLayout;
    hero->setSpacing(14);
    // A week of commits without agent work: a duration is never written below a minute, so
    // the hero would claim a minute that no session gave.
    if (!ShippedStoryText::hasAgentWork(report)) {
        hero->addWidget(text(L("shipped.hero.none"), P::font(20, QFont::Bold), P::textPrimary(), "shippedNoAgentTime"));
        hero->addStretch(1);
        column->addLayout(hero);
        column->addLayout(statChips(report));
        return card;
    }
    // Both the large figure and the labels next to it sit at the bottom of the row: the figure by
    // its alignment, the labels by the stretch above them.
    hero->addWidget(text(ShippedStoryText::duration(report.agentSeconds), P::font(44, QFont::Bold), P::accent(), "shippedAgentTime"),
                    0, Qt::AlignBottom);
    auto *labels = new QVBoxLayout;
    labels->setSpacing(2);
    labels->addStretch(1);
    labels->addWidget(text(L("shipped.hero.label"), P::font(14, QFont::DemiBold), P::textPrimary()));
    // Skipped up to one minute, because the duration text doesn't go below a minute and would
    // overstate a smaller value.
    if (report.wallClockSeconds > 60)
        labels->addWidget(text(L10n::format(L("shipped.hero.wall"), {ShippedStoryText::duration(report.wallClockSeconds)}),
                               P::font(12), P::textSecondary()));
    hero->addLayout(labels);
    hero->addStretch(1);
    // Without a report for the week before, formatDelta() gets nullopt instead of a zero, so a
    // missing week isn't passed off as one without work. It may return nothing, and then there is
    // no pill.
    const std::optional<double> previous = m_service.previousReport() ? std::optional(m_service.previousReport()->agentSeconds)
                                                                      : std::nullopt;
    if (const std::optional<ShippedDelta> delta = formatDelta(previous, report.agentSeconds)) {
        auto *pill = new DeltaPill(delta->text, delta->up);
        pill->setObjectName(QStringLiteral("shippedDelta"));
        hero->addWidget(pill, 0, Qt::AlignVCenter);
    }
    column->addLayout(hero);

    // Agent time adds up over sessions that overlap, wall-clock time doesn't: 5 hours of agent
    // work within 3 hours on the clock give 2 hours saved.
    const double saved = report.agentSeconds - report.wallClockSeconds;
    if (report.savedTimeIsMeaningful()) {
        auto *block = new QVBoxLayout;
        block->setSpacing(10);
        block->setContentsMargins(0, 2, 0, 0);
        auto *bar = new ShippedCompareBar(report, 210, 11, 11.5, 82, false);
        bar->setObjectName(QStringLiteral("shippedCompare"));
        block->addWidget(bar);
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        // The difference is cut off at zero, so the text after the plus sign can't come from a
        // negative number.
        line->addWidget(text(QStringLiteral("+") + ShippedStoryText::duration(std::max(saved, 0.0)), P::font(15, QFont::Bold), P::gold()));
        line->addWidget(text(L("shipped.saved.label"), P::font(12.5, QFont::Medium), P::textPrimary()));
        if (const std::optional<QString> multiplier = formatParallelism(report))
            line->addWidget(text(QStringLiteral("· \u00d7") + *multiplier + QLatin1Char(' ') + L("shipped.hero.multiplier"),
                                 P::font(12.5), P::textSecondary()));
        // A peak of 1 means that no sessions overlapped, so it isn't worth a mention.
        if (report.maxConcurrency >= 2)
            line->addWidget(text(L10n::format(L("shipped.hero.peak"), {QVariant::fromValue(report.maxConcurrency)}), P::font(12.5),
                                 P::withOpacity(P::textSecondary(), 0.7)));
        line->addStretch(1);
        block->addLayout(line);
        column->addLayout(block);
    } else if (const std::optional<QString> days = formatWorkdays(report.agentSeconds)) {
        column->addWidget(text(L10n::format(L("shipped.proof.workdays"), {*days}), P::font(12.5), P::textSecondary(), "shippedWorkdays"));
    }

    column->addLayout(statChips(report));

    // With a single kind there is nothing to compare, so the breakdown is left out.
    if (report.secondsByKind.size() >= 2) {
        // Copied into a vector because sorting needs random access. The order is longest first,
        // and equal times keep the container's own order.
        std::vector<std::pair<QString, double>> kinds(report.secondsByKind.keyValueBegin(), report.secondsByKind.keyValueEnd());
        std::stable_sort(kinds.begin(), kinds.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
        auto *row = new QHBoxLayout;
        row->setSpacing(14);
        for (const auto &[raw, seconds] : kinds) {
            const std::optional<SessionKind> kind = SessionKinds::fromRaw(raw);
            // A raw value that maps to no known kind has no icon, so it is passed over. The row
            // can therefore hold fewer items than the container.
            if (!kind)
                continue;
            auto *item = new QHBoxLayout;
            item->setSpacing(5);
            item->addWidget(new BrandIconView(BrandIcon{*kind, 11, std::nullopt}));
            item->addWidget(text(ShippedStoryText::duration(seconds), P::font(11.5, QFont::DemiBold, P::Design::monospaced),
                                 P::textSecondary()));
            row->addLayout(item);
        }
        row->addStretch(1);
        column->addLayout(row);
    }
    return card;
}

QWidget *ShippedView::gitCard(const ShippedReport &report)
{
    auto *card = new Card;
    card->setObjectName(QStringLiteral("shippedGit"));
    QVBoxLayout *column = cardColumn(card, 12);
    column->addLayout(sectionHeader(QStringLiteral("arrow.triangle.branch"), L("shipped.git.title")));
    const ShippedGitStats &git = report.git;
    // Returning here also guards the division further down: past this point the number of commits
    // is at least 1.
    if (git.commits < 1) {
        column->addWidget(text(L("shipped.git.none"), P::font(12.5), P::textSecondary(), "shippedGitNone"));
        return card;
    }
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    // Baseline alignment lets the 22 point figure and the smaller texts beside it stand on one
    // line.
    row->addWidget(text(QString::number(git.commits), P::font(22, QFont::Bold, P::Design::monospaced), P::textPrimary(), "shippedCommits"),
                   0, Qt::AlignBaseline);
    row->addWidget(text(L10n::plural(QStringLiteral("shipped.git.commits"), git.commits), P::font(12.5), P::textSecondary()),
                   0, Qt::AlignBaseline);
    row->addSpacing(8);
    const QFont lines = P::font(13.5, QFont::DemiBold, P::Design::monospaced);
    row->addWidget(text(QStringLiteral("+") + formatCount(git.insertions), lines, P::green()), 0, Qt::AlignBaseline);
    // Uses the real minus sign U+2212 instead of a hyphen, to match the plus sign before the
    // insertions.
    row->addWidget(text(QStringLiteral("\u2212") + formatCount(git.deletions), lines, P::red()), 0, Qt::AlignBaseline);
    row->addStretch(1);
    column->addLayout(row);
    // With no agent commits the bar would still paint its minimum of 4 pixels, so it is left out.
    // With 3 of 12 commits the fraction is 0.25 and the caption's figure reads 3/12.
    if (git.agentCommits >= 1) {
        auto *share = new QVBoxLayout;
        share->setSpacing(5);
        share->addWidget(new ShareBar(double(git.agentCommits) / double(git.commits), P::withOpacity(P::accent(), 0.75), P::white(0.07)));
        share->addWidget(text(L10n::format(L("shipped.git.agentShare"),
                                           {QString::number(git.agentCommits) + QLatin1Char('/') + QString::number(git.commits)}),
                              P::font(11.5), P::textSecondary(), "shippedAgentShare"));
        column->addLayout(share);
    }
    return card;
}

QWidget *ShippedView::heatmapCard(const ShippedReport &report)
{
    auto *card = new Card;
    card->setObjectName(QStringLiteral("shippedHeatmap"));
    QVBoxLayout *column = cardColumn(card, 12);
    column->addLayout(sectionHeader(QStringLiteral("clock.fill"), L("shipped.heatmap.title")));
    // The grid is drawn even for a week without agent time. Such a week gets this far by its
    // commits alone, as hasContent() asks for one below 60 seconds.
    column->addWidget(new HeatmapGrid(report.heatmap, 21, 13));
    // The grid is agent time: say so when the week's commits came without any.
    if (report.agentSeconds < 60)
        column->addWidget(text(L("shipped.heatmap.none"), P::font(12.5), P::textSecondary(), "shippedHeatmapNone"));
    return card;
}

QWidget *ShippedView::momentsCard(const ShippedStory &story)
{
    // The moments are worked out from the story outside this class; this card lays them out in the
    // order they come.
    const std::vector<ShippedStoryText::Moment> moments = ShippedStoryText::moments(story);
    if (moments.empty())
        return nullptr;
    auto *card = new Card;
    card->setObjectName(QStringLiteral("shippedMoments"));
    QVBoxLayout *column = cardColumn(card, 12);
    column->addLayout(sectionHeader(QStringLiteral("sparkles"), L("shipped.moments.title")));
    for (const ShippedStoryText::Moment &m : moments) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel *icon = symbol(m.icon, 12, P::withOpacity(P::accent(), 0.85));
        // A common minimum width lines up the texts of rows with narrow icons. The width can be
        // read before any layout has run, because symbol() has already fixed the label's size.
        icon->setFixedWidth(std::max(14, icon->width()));
        row->addWidget(icon);
        row->addWidget(text(m.text, P::font(13), P::textPrimary()), 1);
        column->addLayout(row);
    }
    return card;
}

// Holds up to three cards side by side, each with its own condition. The holder is returned even
// if none of them applies.
QWidget *ShippedView::identityRow(const ShippedReport &report)
{
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("shippedIdentity"));
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The name is looked up by a key made from the persona's raw value, so a new persona needs a
    // matching language entry as well as its symbol.
    if (const std::optional<ShippedPersona> persona = ShippedWeek::persona(report))
        row->addWidget(new IdentityCard(personaSymbol(*persona), P::accent(),
                                        L10n::shared().text(QStringLiteral("shipped.persona.") + ShippedPersonas::toRaw(*persona)),
                                        personaDescription(*persona, report)));
    // Starts at 2, since a single day is no streak.
    if (m_service.streakDays() >= 2)
        row->addWidget(new IdentityCard(QStringLiteral("flame.fill"), P::amber(),
                                        L10n::plural(QStringLiteral("shipped.streak"), m_service.streakDays()),
                                        L("shipped.streak.desc")));
    if (m_service.isPersonalBest())
        row->addWidget(new IdentityCard(QStringLiteral("trophy.fill"), P::gold(), L("shipped.record"), L("shipped.record.desc")));
    return holder;
}

QWidget *ShippedView::projectsCard(const ShippedReport &report)
{
    auto *card = new Card;
    card->setObjectName(QStringLiteral("shippedProjects"));
    QVBoxLayout *column = cardColumn(card, 12);
    column->addLayout(sectionHeader(QStringLiteral("folder.fill"), L("shipped.projects.title")));
    const QList<Project> projects = m_service.context().projects();
    const std::vector<ShippedProjectSlice> slices = projectRows(report, projects, m_service.gitByProject());
    // The first row sets the full width of the bars, so the result depends on the order
    // projectRows() returns. With 7200 seconds in front, a project with 1800 fills a quarter. The
    // lower limit of 1 avoids a division by zero when the first row has commits but no agent time.
    const double scale = slices.empty() ? 1.0 : std::max(slices.front().seconds, 1.0);
    // At most 6 rows are shown and the rest is counted below: with 9 slices the last line says 3.
    const size_t shown = std::min<size_t>(slices.size(), 6);
    for (size_t i = 0; i < shown; ++i) {
        const ShippedProjectSlice &slice = slices[i];
        // A slice may lie outside the tracked projects. It then gets a grey colour and the last
        // part of its folder as its name.
        const std::optional<Project> project = projectFor(slice.cwd, projects);
        const QColor color = project ? projectColor(*project) : P::withOpacity(P::textSecondary(), 0.6);
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(new Dot(color));
        QLabel *name = text(project ? project->name : QFileInfo(slice.cwd).fileName(), P::font(13, QFont::Medium), P::textPrimary());
        // The fixed width lets the bars of all rows start at the same place.
        name->setFixedWidth(130);
        row->addWidget(name);
        row->addWidget(new ShareBar(slice.seconds / scale, P::withOpacity(color, 0.55), P::white(0.05)), 1);
        // A project with commits and no agent time has no duration to show.
        QLabel *seconds = text(slice.seconds > 0 ? ShippedStoryText::duration(slice.seconds) : QStringLiteral("\u2013"),
                               P::font(11.5, QFont::DemiBold, P::Design::monospaced), P::textSecondary());
        seconds->setFixedWidth(62);
        seconds->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(seconds);
        // Looked up by the project's path and not the slice's folder, which may lie below it. A
        // slice without a project gets no badge.
        if (project && m_service.gitByProject().contains(project->path)) {
            QLabel *badge = text(QString::number(m_service.gitByProject().value(project->path).commits) + QLatin1Char('c'),
                                 P::font(10.5, QFont::DemiBold, P::Design::monospaced), P::green());
            badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px; padding: 1px 5px; }")
                                     .arg(cssColor(P::green()), cssColor(P::withOpacity(P::green(), 0.12))));
            row->addWidget(badge);
        }
        column->addLayout(row);
    }
    if (slices.size() > 6)
        column->addWidget(text(L10n::format(L("shipped.projects.more"), {QVariant::fromValue(qint64(slices.size() - 6))}),
                               P::font(11.5), P::withOpacity(P::textSecondary(), 0.7), "shippedProjectsMore"));
    return card;
}

// Takes the two states without a report to show; rebuild() sends the content state to content()
// instead. Whatever isn't indexing is treated as empty.
QWidget *ShippedView::stateCard(Body body)
{
    auto *card = new Card;
    if (body == Body::indexing) {
        card->setObjectName(QStringLiteral("shippedIndexing"));
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(18, 60, 18, 60);
        row->setSpacing(10);
        row->addStretch(1);
        auto *spinner = new QProgressBar;
        // Equal limits of 0 turn the progress bar into a busy indicator, as the amount of work
        // isn't known here.
        spinner->setRange(0, 0);
        spinner->setFixedSize(60, 4);
        spinner->setTextVisible(false);
        row->addWidget(spinner, 0, Qt::AlignVCenter);
        row->addWidget(text(L("shipped.indexing"), P::font(13), P::textSecondary()));
        row->addStretch(1);
        return card;
    }
    card->setObjectName(QStringLiteral("shippedEmpty"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 46, 24, 46);
    column->setSpacing(16);
    column->addWidget(symbol(QStringLiteral("shippingbox"), 27, P::withOpacity(P::textSecondary(), 0.8)), 0, Qt::AlignHCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->addWidget(text(L("shipped.empty.title"), P::font(15, QFont::DemiBold), P::textPrimary()), 0, Qt::AlignHCenter);
    QLabel *note = text(L("shipped.empty.text"), P::font(12.5), P::textSecondary());
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignHCenter);
    // A fixed size, so the wrapped text keeps the height of all its lines.
    note->setFixedSize(400, note->heightForWidth(400));
    texts->addWidget(note, 0, Qt::AlignHCenter);
    column->addLayout(texts);
    return card;
}

} // namespace kavrit
