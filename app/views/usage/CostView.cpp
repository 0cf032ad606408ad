/*
 * Shows the cost page as a lasting header over one exchangeable body: the figures, a reading state
 * or an empty state. The constructor builds the header once, while rebuild() makes the body anew
 * whenever the service, the page context or the language reports a change. The builder methods
 * read the service at that moment and store nothing, so a figure on the page is as fresh as the
 * last rebuild. Showing the page asks the service to refresh, and changes come back through the
 * same signals.
 */
#include "app/views/usage/CostView.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/services/cost/CostService.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/views/settings/SettingsKit.h"
#include "app/services/usage/CostTexts.h"
#include "app/services/usage/UsagePainting.h"
#include "app/views/usage/CostCards.h"
#include "app/views/usage/CostLists.h"
#include "app/views/usage/UsagePage.h"
#include "core/chat/ChatText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kavrit {

namespace P = ThemePalette;

namespace {

// The object name matters for the page title and subtitle, which rebuild() looks up by name.
QLabel *text(const QString &value, const QFont &font, const QColor &color, const char *name = nullptr)
{
    QLabel *l = UsagePainting::label(value, font, color);
    if (name)
        l->setObjectName(QString::fromLatin1(name));
    return l;
}

QLabel *wrapped(const QString &value, const QFont &font, const QColor &color, const char *name = nullptr)
{
    QLabel *l = text(value, font, color, name);
    l->setWordWrap(true);
    return l;
}

QLabel *symbol(const QString &name, double points, const QColor &color)
{
    auto *l = new QLabel;
    // The glyph side may be fractional, so the label is rounded up to whole pixels and does not
    // cut the edge of the picture.
    const double side = symbolPixels(points);
    l->setPixmap(platform::SymbolGlyphs::pixmap(name, color, side, side));
    l->setFixedSize(int(std::ceil(side)), int(std::ceil(side)));
    // Once drawn, the glyph is just pixels; the property keeps its name readable from outside.
    l->setProperty("symbol", name);
    return l;
}

// A rounded panel with a fill and a one-point border.
class Panel : public QWidget {
public:
    Panel(double radius, const QColor &fill, const QColor &stroke) : m_radius(radius), m_fill(fill), m_stroke(stroke) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        UsagePainting::roundedPanel(p, QRectF(rect()), m_radius, m_fill, m_stroke);
    }

private:
    double m_radius;
    QColor m_fill;
    QColor m_stroke;
};

} // namespace

CostView::CostView(CostService &service, CostPageContext &context, QWidget *close, QWidget *parent)
    : QWidget(parent), m_service(service), m_context(context)
{
    setObjectName(QStringLiteral("costPage"));
    QScrollArea *scroll = nullptr;
    m_stack = UsagePage::frame(this, QStringLiteral("costCanvas"), &scroll);
    // With the bar always on, the space for the body keeps its width when a short state block
    // gives way to the long list of cards.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto *header = new QHBoxLayout;
    header->setSpacing(16);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    // Title and subtitle start empty because rebuild() writes their texts, which also covers a
    // change of language.
    titles->addWidget(text({}, P::font(22, QFont::Bold), P::textPrimary(), "costTitle"));
    titles->addWidget(wrapped({}, P::font(13), P::textSecondary(), "costSubtitle"));
    header->addLayout(titles, 1);
    if (close)
        header->addWidget(close, 0, Qt::AlignTop);
    m_stack->addLayout(header);
    // The stretch stays last and takes the spare height, so a short body sits right under the
    // header instead of spreading out.
    m_stack->addStretch(1);

    connect(&m_service, &CostService::changed, this, &CostView::rebuild);
    connect(&m_service, &CostService::indexingChanged, this, &CostView::rebuild);
    connect(&m_service, &CostService::pricingMissingChanged, this, &CostView::rebuild);
    connect(&m_context, &CostPageContext::changed, this, &CostView::rebuild);
    connect(&L10n::shared(), &L10n::languageChanged, this, &CostView::rebuild);
    // The first body is built here, without waiting for a signal, from whatever the service
    // already holds.
    rebuild();
}

// Numbers follow the language chosen in the app, not the system's locale, so that they match the
// texts around them.
QLocale CostView::locale()
{
    return AppLanguages::locale(L10n::shared().language());
}

QColor CostView::kindColor(const CostSlice &slice)
{
    // A missing kind, a raw value that gives no kind and the custom kind share the fallback colour
    // after the switch.
    const std::optional<SessionKind> kind = slice.kind ? SessionKinds::fromRaw(*slice.kind) : std::nullopt;
    if (kind) {
        switch (*kind) {
        case SessionKind::claude: return QColor::fromRgbF(0.85f, 0.55f, 0.35f);
        case SessionKind::codex: return QColor::fromRgbF(0.55f, 0.75f, 0.95f);
        case SessionKind::gemini: return QColor::fromRgbF(0.62f, 0.58f, 0.95f);
        case SessionKind::shell: return QColor::fromRgbF(0.60f, 0.85f, 0.65f);
        case SessionKind::service: return QColor::fromRgbF(0.95f, 0.75f, 0.45f);
        case SessionKind::custom: break;
        }
    }
    return P::textSecondary();
}

QHash<QString, QString> CostView::sessionTitles(const std::vector<LiveSessionTitle> &sessions)
{
    QHash<QString, QString> titles;
    for (const LiveSessionTitle &s : sessions) {
        // A title of nothing but spaces and tabs trims to empty and is skipped, so sessionsCard()
        // falls back to the slice's own label.
        const QString title = ChatText::trimmedSpacesAndTabs(s.userTitle);
        if (title.isEmpty() || !s.boundPath)
            continue;
        titles.insert(*s.boundPath, title);
    }
    return titles;
}

// Asks for new figures but does not rebuild: the present body stays up until the service reports a
// change.
void CostView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_service.refresh();
}

void CostView::rebuild()
{
    // The labels are not kept as members. If their object names change in the constructor, the
    // lookup finds nothing and the texts silently stay empty.
    if (auto *title = findChild<QLabel *>(QStringLiteral("costTitle")))
        title->setText(L("cost.title"));
    if (auto *subtitle = findChild<QLabel *>(QStringLiteral("costSubtitle")))
        subtitle->setText(L("cost.subtitle"));
    // Having models comes first, so figures already on the page stay there while indexing runs
    // again. The reading state shows when there are no models yet, and the empty state when
    // indexing is not running either.
    m_body = !m_service.models().empty() ? Body::content : (m_service.indexing() ? Body::reading : Body::empty);
    QWidget *next = m_body == Body::content ? content() : stateBlock(m_body);
    // Gone at once: the body holds nothing of its own, and no event of its own is running.
    delete m_current;
    m_current = next;
    // Deleting the old body also took it out of the layout, so index 1 is again the slot between
    // header and stretch. The constructor must keep adding those two in that order.
    m_stack->insertWidget(1, next);
}

// The order of the calls is the order on the page. Spacing comes from the column alone, so the
// cards need no outer margins.
QWidget *CostView::content()
{
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("costContent"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    const QLocale loc = locale();
    column->addWidget(weekCard());
    column->addWidget(estimateNotice());
    column->addWidget(CostLists::projectsCard(m_service.projects(), m_context.projects(), loc));
    column->addWidget(CostLists::modelsCard(m_service.models(), loc));
    // Slices and live titles meet on one string: a slice's key is looked up among the transcript
    // paths that sessionTitles() uses as keys.
    column->addWidget(CostLists::sessionsCard(m_service.sessions(), sessionTitles(m_context.liveSessions()), loc));
    column->addWidget(projectionCard());
    column->addWidget(notes());
    return body;
}

QWidget *CostView::weekCard()
{
    const QLocale loc = locale();
    auto *card = new Panel(14, P::white(0.055), P::white(0.07));
    card->setObjectName(QStringLiteral("costWeek"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);

    auto *hero = new QHBoxLayout;
    hero->setSpacing(14);
    const CostBreakdown &week = m_service.week();
    QLabel *total = text(AgentCost::format(week.total(), loc), P::font(44, QFont::Bold), P::accent(), "costTotal");
    hero->addWidget(total, 0, Qt::AlignBaseline);
    auto *labels = new QVBoxLayout;
    labels->setSpacing(2);
    labels->addWidget(text(L("cost.hero.label"), P::font(14, QFont::DemiBold), P::textPrimary()));
    labels->addWidget(text(L("shipped.week.this"), P::font(12), P::textSecondary()));
    hero->addLayout(labels);
    hero->addStretch(1);
    // Without a comparison from formatDelta() there is no pill at all, and the stretch before it
    // leaves the space blank.
    if (const std::optional<DeltaText> delta = formatDelta(week.total(), m_service.previousWeek().total(), loc)) {
        auto *pill = new CostDeltaPill(delta->text, delta->up);
        pill->setObjectName(QStringLiteral("costDelta"));
        hero->addWidget(pill, 0, Qt::AlignVCenter);
    }
    column->addLayout(hero);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(10);
    // Pairs an amount with its text key; the chips appear in the order of this table. L() runs in
    // the loop, so the labels follow the current language.
    const std::pair<double, const char *> parts[] = {
        {week.input, "cost.part.input"},
        {week.output, "cost.part.output"},
        {week.cacheRead, "cost.part.cacheRead"},
        {week.cacheWrite, "cost.part.cacheWrite"},
    };
    for (const auto &[amount, key] : parts)
        chips->addWidget(new CostChip(AgentCost::format(amount, loc), L(key)));
    // The stretch soaks up the spare width, which would otherwise pull the chips apart.
    chips->addStretch(1);
    column->addLayout(chips);
    return card;
}

QWidget *CostView::estimateNotice()
{
    auto *notice = new Panel(12, P::withOpacity(P::amber(), 0.09), P::withOpacity(P::amber(), 0.35));
    notice->setObjectName(QStringLiteral("costEstimate"));
    auto *line = new QHBoxLayout(notice);
    line->setContentsMargins(14, 14, 14, 14);
    line->setSpacing(11);
    // The texts wrap to several lines in a narrow window; top alignment keeps the symbol beside
    // the first one.
    line->addWidget(symbol(QStringLiteral("exclamationmark.circle.fill"), 15, P::amber()), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(wrapped(L("cost.disclaimer.title"), P::font(13, QFont::DemiBold), P::textPrimary()));
    texts->addWidget(wrapped(L("cost.disclaimer.body"), P::font(12), P::textSecondary()));
    line->addLayout(texts, 1);
    return notice;
}

QWidget *CostView::projectionCard()
{
    QWidget *content = nullptr;
    // The service may have no projection yet. A text then takes the place of the figure, so the
    // card keeps its title and its place on the page instead of appearing later.
    if (const std::optional<double> &projected = m_service.projectedMonthly()) {
        content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(5);
        column->addWidget(text(AgentCost::format(*projected, locale()), P::font(26, QFont::Bold), P::textPrimary(),
                               "costProjected"));
        column->addWidget(wrapped(L("cost.projection.body"), P::font(12), P::textSecondary()));
    } else {
        content = wrapped(L("cost.projection.pending"), P::font(12), P::textSecondary(), "costProjectionPending");
    }
    auto *card = new CostCard(L("cost.projection.title"), content);
    card->setObjectName(QStringLiteral("costProjection"));
    return card;
}

QWidget *CostView::notes()
{
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("costNotes"));
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    // Adds one line of symbol and wrapped text to the column. `key` is a text key and not the text
    // itself.
    const auto note = [&](const char *icon, const QColor &tint, const char *key) {
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(symbol(QString::fromLatin1(icon), 11.5, tint), 0, Qt::AlignTop);
        line->addWidget(wrapped(L(key), P::font(11.5), P::textSecondary(), "costNote"), 1);
        column->addLayout(line);
    };
    // At most one pricing note shows. Missing pricing goes first, because it concerns the whole
    // page and not single models; the note on local data follows in either case.
    if (m_service.pricingMissing())
        note("wifi.slash", P::red(), "cost.pricing.missing");
    else if (!m_service.unpricedModels().isEmpty())
        note("questionmark.circle", P::amber(), "cost.unpriced.body");
    note("lock.shield", P::textSecondary(), "cost.local");
    return holder;
}

// Expects reading or empty. rebuild() sends the content state to content(), and here it would end
// up in the branch for the empty page.
QWidget *CostView::stateBlock(Body body)
{
    auto *block = new QWidget;
    block->setObjectName(body == Body::reading ? QStringLiteral("costReading") : QStringLiteral("costEmpty"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 70, 0, 70);
    column->setSpacing(12);
    if (body == Body::reading) {
        column->addWidget(new SettingsKit::Spinner(16), 0, Qt::AlignHCenter);
    } else {
        auto *glyph = new QLabel;
        const double side = symbolPixels(34);
        glyph->setPixmap(platform::SymbolGlyphs::pixmap(QStringLiteral("dollarsign.circle"), P::textSecondary(), side, side));
        column->addWidget(glyph, 0, Qt::AlignHCenter);
    }
    const bool reading = body == Body::reading;
    // The titles wrap, so the labels take the full width of the column and the text is centred
    // inside them rather than the labels in the layout.
    QLabel *title = wrapped(L(reading ? "cost.indexing.title" : "cost.empty.title"), P::font(15, QFont::Medium),
                            P::textPrimary(), "costStateTitle");
    QLabel *detail = wrapped(L(reading ? "cost.indexing.body" : "cost.empty.body"), P::font(13), P::textSecondary());
    title->setAlignment(Qt::AlignHCenter);
    detail->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    column->addWidget(detail);
    return block;
}

} // namespace kavrit
