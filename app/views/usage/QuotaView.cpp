/*
 * Draws the quota page: a header with a refresh button or spinner, then a card of gauges per
 * connected provider, or a box with connect buttons when neither is connected. Signals from the
 * quota service, the tools manager and the language lead to rebuild(), which deletes the cards and
 * makes new ones from the current state. Refreshes are asked for by the button, by showing the
 * page, by a timer that runs while it is visible and by the application becoming active. Gauge
 * rows compare their reset time with the clock whenever they are asked, so a window can expire
 * between two rebuilds.
 */
#include "app/views/usage/QuotaView.h"

#include "app/base/L10n.h"
#include "app/services/chrome/BrandIcon.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/HoverFade.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/views/settings/SettingsKit.h"
#include "app/services/tools/ToolsManager.h"
#include "app/services/tools/ToolsPageContext.h"
#include "app/services/usage/QuotaTexts.h"
#include "app/views/usage/UsagePage.h"
#include "core/usage/QuotaRules.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kavrit {

namespace P = ThemePalette;

namespace {

// One minute, in milliseconds as QTimer wants it.
constexpr int refreshBeatMs = 60'000;
// In seconds, since it is compared with secsTo(): a Codex snapshot older than two and a half
// minutes shows its age.
constexpr qint64 captureLineAfter = 150;

// The colour goes in through the palette, not a style sheet, so a caller can still set a sheet of
// its own, as the plan badge does. Without a parent, the layout that takes the label gives it one.
QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

// First letter of each word upper case, the rest lower case: "max" -> "Max".
QString capitalised(const QString &text)
{
    QString out = text.toLower();
    bool start = true;
    for (QChar &c : out) {
        if (start && c.isLetter())
            c = c.toUpper();
        // Just a space opens a new word. "MAX 20X" becomes "Max 20x", because the digit uses up
        // the word's start, and an underscore does not begin a word either.
        start = c.isSpace();
    }
    return out;
}

// Returns a pointer into the tool list, or null when no tool has this kind. Callers check for null
// and take a copy for click handlers that run later.
const AgentTool *toolOfKind(SessionKind kind)
{
    for (const AgentTool &tool : agentTools())
        if (tool.sessionKind == kind)
            return &tool;
    return nullptr;
}

void paintCard(QWidget *widget, double radius, const QColor &fill, const QColor &stroke)
{
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    // A one-pixel pen is centred on its path, so an inset of half a pixel puts the hairline on
    // whole pixels and keeps it inside the widget.
    const QRectF r = QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(stroke, 1));
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
}

// A framed box: rounded rectangle, fill and hairline.
class Frame : public QWidget {
public:
    Frame(double radius, QColor fill, QColor stroke, QWidget *parent = nullptr)
        : QWidget(parent), m_radius(radius), m_fill(fill), m_stroke(stroke)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override { paintCard(this, m_radius, m_fill, m_stroke); }

private:
    double m_radius;
    QColor m_fill;
    QColor m_stroke;
};

// A provider's card: brand icon, name, plan badge, then the content.
QWidget *providerCard(SessionKind kind, const QString &name, const std::optional<QString> &plan, QWidget *content)
{
    auto *card = new Frame(14, P::white(0.055), P::hairline());
    card->setObjectName(QStringLiteral("quotaCard.") + SessionKinds::toRaw(kind));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(16);
    auto *header = new QHBoxLayout;
    header->setSpacing(9);
    BrandIcon icon;
    icon.kind = kind;
    icon.size = 18;
    header->addWidget(new BrandIconView(icon));
    header->addWidget(label(name, P::font(15.5, QFont::DemiBold), P::textPrimary()));
    // Without a plan there is no badge, rather than an empty pill.
    if (plan) {
        auto *badge = label(*plan, P::font(10.5, QFont::DemiBold), P::accent());
        // Letter spacing is set on a copy of the label's font and put back, since font() gives no
        // way to change it in place.
        QFont f = badge->font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
        badge->setFont(f);
        badge->setObjectName(QStringLiteral("planBadge"));
        badge->setContentsMargins(7, 2, 7, 2);
        // The selector names the badge, so the background and radius apply to it alone. It works
        // because the object name set above is the same.
        badge->setStyleSheet(QStringLiteral("#planBadge { background: %1; border-radius: 8px; }")
                                 .arg(cssColor(P::withOpacity(P::accent(), 0.12))));
        header->addWidget(badge);
    }
    header->addStretch(1);
    column->addLayout(header);
    // The layout gives `content` to the card as its child, so it is deleted with the card.
    column->addWidget(content);
    return card;
}

} // namespace

// ---- QuotaGaugeRow ------------------------------------------------------------------------

QuotaGaugeRow::QuotaGaugeRow(const QuotaWindow &window, std::function<QDateTime()> clock, QWidget *parent)
    : QWidget(parent), m_window(window), m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("gauge.") + window.id());
    // The height is fixed to sizeHint(), which therefore has to cover what paintEvent() draws,
    // while the width follows the card.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QDateTime QuotaGaugeRow::now() const
{
    // A clock can be passed in to fix the time; without one the row uses the system time in UTC.
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

// A window without a reset time never expires, and one whose reset time is exactly now has not
// expired yet.
bool QuotaGaugeRow::expired() const
{
    return m_window.resetsAt && *m_window.resetsAt < now();
}

double QuotaGaugeRow::fillFraction() const
{
    // The percent belongs to the period that has ended, so an expired window draws an empty bar
    // instead of the old figure.
    return expired() ? 0 : QuotaRules::gaugeFraction(m_window.percent);
}

// Tests go from high to low: 90 and up is red, 75 up to just under 90 amber, the rest green. A
// percent that is no number fails both comparisons and is green too.
QColor QuotaGaugeRow::gaugeColor() const
{
    if (expired())
        return P::green();
    if (m_window.percent >= 90)
        return P::red();
    if (m_window.percent >= 75)
        return P::amber();
    return P::green();
}

QString QuotaGaugeRow::percentText() const
{
    // The shared rule writes "–%" for a percent that is no number; the row shows the digits alone.
    QString text = QuotaRules::percentText(m_window.percent);
    // Takes off the percent sign, "42%" to "42", because paintEvent() draws the sign itself in a
    // smaller font.
    text.chop(1);
    return text;
}

QString QuotaGaugeRow::resetLine() const
{
    // An empty string means no line. sizeHint() and paintEvent() both ask here, so the height set
    // aside and the text drawn follow one rule.
    if (!m_window.resetsAt || expired())
        return {};
    const QLocale locale = QuotaView::locale();
    return L10n::format(L("quota.resetIn"), {QuotaTexts::durationText(*m_window.resetsAt, now(), locale)})
         + QStringLiteral(" \u00b7 ") + QuotaTexts::resetTimeText(*m_window.resetsAt, now(), locale);
}

QSize QuotaGaugeRow::sizeHint() const
{
    const int reset = resetLine().isEmpty() ? 0 : 6 + QFontMetrics(P::font(11.5)).height();
    // The first three numbers add up to 39, the lower edge of the bar, which paintEvent() draws
    // from 32 with a height of 7. Moving the bar there means changing the sum here.
    return {320, 26 + 6 + 7 + reset};
}

void QuotaGaugeRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything in the row is placed by hand, with no child labels. The coordinates below count
    // from the top left corner of the widget.
    const double w = width();
    const QColor tint = gaugeColor();
    // Header on one baseline: the label, and the percent or the expiry note at the end.
    const double baseline = 20;
    p.setFont(P::font(13.5, QFont::DemiBold));
    p.setPen(P::textPrimary());
    p.drawText(QPointF(0, baseline), QuotaService::label(m_window));
    if (expired()) {
        p.setFont(P::font(11.5));
        p.setPen(P::textSecondary());
        const QString note = L("quota.expired");
        // drawText() starts at the left end of the text, so the measured width is taken off the
        // row's width to make the note end at the right edge.
        p.drawText(QPointF(w - QFontMetricsF(p.font()).horizontalAdvance(note), baseline), note);
    } else {
        const QFont numberFont = P::font(17.5, QFont::Bold, P::Design::monospaced);
        const QFont signFont = P::font(11.5, QFont::DemiBold);
        const QString number = percentText();
        const double signWidth = QFontMetricsF(signFont).horizontalAdvance(QStringLiteral("%"));
        const double numberWidth = QFontMetricsF(numberFont).horizontalAdvance(number);
        p.setFont(numberFont);
        p.setPen(tint);
        // Laid out from the right: with a width of 320, a sign 10 wide and a number 24 wide, the
        // number starts at 285 and the sign at 310, with a gap of 1 between them.
        p.drawText(QPointF(w - signWidth - 1 - numberWidth, baseline), number);
        p.setFont(signFont);
        p.setPen(P::withOpacity(tint, 0.75));
        p.drawText(QPointF(w - signWidth, baseline), QStringLiteral("%"));
    }
    // The bar: track, fill, and the 90 and 75 marks.
    const QRectF bar(0, 32, w, 7);
    QPainterPath capsule;
    capsule.addRoundedRect(bar, 3.5, 3.5);
    // The clip cuts the fill and the marks to the round ends of the track. It has to be undone by
    // restore() before the reset line, which lies below the bar and would otherwise vanish.
    p.save();
    p.setClipPath(capsule);
    p.fillPath(capsule, P::white(0.07));
    const double fraction = fillFraction();
    if (fraction > 0) {
        // The fill is at least as wide as the bar is high, so a small share still shows as a round
        // dot: 0.01 of 320 would be 3.2 and becomes 7. A fraction of 0 is skipped above and draws
        // nothing.
        const QRectF fill(bar.left(), bar.top(), std::max(7.0, w * fraction), bar.height());
        QLinearGradient gradient(fill.topLeft(), fill.topRight());
        gradient.setColorAt(0, P::withOpacity(tint, 0.65));
        gradient.setColorAt(1, tint);
        QPainterPath shape;
        shape.addRoundedRect(fill, 3.5, 3.5);
        p.fillPath(shape, gradient);
    }
    // The marks stand where gaugeColor() changes colour, at 240 and 288 on a row 320 wide. They
    // come after the fill so that they stay visible on top of it.
    for (double mark : {90.0, 75.0})
        p.fillRect(QRectF(w * mark / 100.0, bar.top(), 1.5, bar.height()), P::white(0.22));
    p.restore();
    const QString reset = resetLine();
    if (!reset.isEmpty()) {
        p.setFont(P::font(11.5));
        p.setPen(P::textSecondary());
        // The y of drawText() is a baseline. Adding the ascent puts the top of the text 6 below
        // the bar, the same gap that sizeHint() counts.
        p.drawText(QPointF(0, bar.bottom() + 6 + QFontMetricsF(p.font()).ascent()), reset);
    }
}

// ---- StatusNote ---------------------------------------------------------------------------

StatusNote::StatusNote(const QString &icon, const QColor &tint, const QString &text, QWidget *trailing, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_tint(tint)
{
    // The name follows from the icon, so notes with the same icon share it. A caller that needs
    // its own name sets it afterwards, as claudeCard() does.
    setObjectName(QStringLiteral("statusNote.") + icon);
    auto *row = new QHBoxLayout(this);
    // The wide left margin leaves room for the icon, which paintEvent() draws at x 12 and the
    // layout knows nothing about.
    row->setContentsMargins(12 + 13 + 10, 10, 12, 10);
    row->setSpacing(10);
    m_text = label(text, P::font(12.5), P::textPrimary(), this);
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1);
    row->addSpacing(12);
    // `trailing` may be null; otherwise the layout makes it a child of the note.
    if (trailing)
        row->addWidget(trailing);
}

QString StatusNote::text() const
{
    return m_text->text();
}

void StatusNote::paintEvent(QPaintEvent *)
{
    paintCard(this, 9, P::withOpacity(m_tint, 0.08), P::withOpacity(m_tint, 0.20));
    // paintCard() has closed its own painter by now. Qt allows one active painter on a widget at a
    // time, so this one must not be opened before that call.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    platform::SymbolGlyphs::paint(p, QRectF(12, (height() - 14) / 2.0, 14, 14), m_icon, m_tint, 13);
}

// ---- ConnectButton ------------------------------------------------------------------------

ConnectButton::ConnectButton(const AgentTool &tool, QWidget *parent)
    : Pressable(parent), m_tool(tool), m_hover(new HoverFade(this, P::hoverAnimationMs))
{
    setObjectName(QStringLiteral("connect.") + tool.id);
    setToolTip(L("auth.connect"));
    setCursor(Qt::PointingHandCursor);
    // The size is computed once from the tool's name, so m_tool has to be set by then, which the
    // initialiser list sees to.
    setFixedSize(sizeHint());
}

QSize ConnectButton::sizeHint() const
{
    // Icon width and gap count just for a tool with a session kind, matching the step that
    // paintEvent() adds to x. If the two differ, the name is cut or sits off centre.
    const int icon = m_tool.sessionKind ? 14 + 7 : 0;
    // Rounded up, because a cut fraction of a pixel could clip the last letter.
    const int text = int(std::ceil(QFontMetricsF(P::font(12.5, QFont::DemiBold)).horizontalAdvance(m_tool.name)));
    return {13 + icon + text + 13, 7 + 17 + 7};
}

void ConnectButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double hover = m_hover->amount();
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Border, fill and text blend by the same hover amount, so they fade together.
    p.setPen(QPen(fadeBetween(P::hairline(), P::withOpacity(P::accent(), 0.5), hover), 1));
    p.setBrush(fadeBetween(P::white(0.05), P::white(0.09), hover));
    // A radius of half the height turns the rectangle into a pill.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    double x = 13;
    if (m_tool.sessionKind) {
        BrandIcon icon;
        icon.kind = *m_tool.sessionKind;
        icon.size = 14;
        icon.paint(p, QRectF(x, (height() - 14) / 2.0, 14, 14));
        x += 14 + 7;
    }
    p.setFont(P::font(12.5, QFont::DemiBold));
    p.setPen(fadeBetween(P::textSecondary(), P::textPrimary(), hover));
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, m_tool.name);
}

// ---- RefreshButton ------------------------------------------------------------------------

RefreshButton::RefreshButton(QWidget *parent)
    : Pressable(parent), m_hover(new HoverFade(this, P::hoverAnimationMs))
{
    setObjectName(QStringLiteral("quotaRefresh"));
    setToolTip(L("quota.refresh"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(28, 28);
}

void RefreshButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double hover = m_hover->amount();
    p.setPen(QPen(P::hairline(), 1));
    p.setBrush(fadeBetween(P::white(0.05), P::white(0.10), hover));
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    // A symbol 12 wide starting at 8 is centred in the 28 of the button. These numbers go with the
    // fixed size in the constructor.
    platform::SymbolGlyphs::paint(p, QRectF(8, 8, 12, 12), QStringLiteral("arrow.clockwise"),
                                  fadeBetween(P::textSecondary(), P::textPrimary(), hover), 12);
}

// ---- QuotaView ----------------------------------------------------------------------------

QuotaView::QuotaView(QuotaService &quota, ToolsManager &tools, ToolsPageContext *context, QWidget *close,
                     QWidget *parent)
    : QWidget(parent), m_quota(quota), m_tools(tools), m_context(context), m_beat(new QTimer(this))
{
    setObjectName(QStringLiteral("quotaPage"));
    QVBoxLayout *stack = UsagePage::frame(this, QStringLiteral("quotaCanvas"));

    auto *header = new QHBoxLayout;
    header->setSpacing(16);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    // Both labels start empty; rebuild() fills them, so they follow the language and the connected
    // providers.
    m_title = label({}, P::font(22, QFont::Bold), P::textPrimary());
    m_subtitle = label({}, P::font(13), P::textSecondary());
    m_subtitle->setWordWrap(true);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    m_progress = new QWidget;
    // Same size as RefreshButton, as rebuild() shows one or the other in this place: the header
    // then does not jump when a refresh starts or ends.
    m_progress->setFixedSize(28, 28);
    auto *spinnerBox = new QHBoxLayout(m_progress);
    spinnerBox->setContentsMargins(0, 0, 0, 0);
    spinnerBox->addWidget(new SettingsKit::Spinner(14), 0, Qt::AlignCenter);
    m_refresh = new RefreshButton;
    header->addWidget(m_progress, 0, Qt::AlignTop);
    header->addWidget(m_refresh, 0, Qt::AlignTop);
    if (close)
        header->addWidget(close, 0, Qt::AlignTop);
    stack->addLayout(header);
    // The cards get a layout of their own with one holder in it, so rebuild() can replace them
    // without touching the header or the stretch.
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(22);
    stack->addLayout(m_cards);
    stack->addStretch(1);

    // The trigger tells the service what caused the request; a click is marked as manual, unlike
    // the timer and the return to the application.
    connect(m_refresh, &Pressable::clicked, this, [this] { m_quota.refresh(QuotaService::RefreshTrigger::manual); });
    connect(&m_quota, &QuotaService::windowsChanged, this, &QuotaView::rebuild);
    connect(&m_quota, &QuotaService::refreshingChanged, this, &QuotaView::rebuild);
    connect(&m_tools, &ToolsManager::authStatesChanged, this, &QuotaView::rebuild);
    connect(&L10n::shared(), &L10n::languageChanged, this, &QuotaView::rebuild);
    // The timer is set up but not started here. showEvent() starts it and hideEvent() stops it, so
    // a page that has not been shown asks for nothing.
    m_beat->setInterval(refreshBeatMs);
    connect(m_beat, &QTimer::timeout, this, [this] { m_quota.refresh(QuotaService::RefreshTrigger::pageShown); });
    // With `this` as the context object, the connection ends with the page, although the
    // application object lives on.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Coming back to the application refreshes at once instead of waiting for the next beat,
        // but not while the page is hidden.
        if (state == Qt::ApplicationActive && isVisible())
            m_quota.refresh(QuotaService::RefreshTrigger::automatic);
    });
    rebuild();
}

QLocale QuotaView::locale()
{
    return AppLanguages::locale(L10n::shared().language());
}

QString QuotaView::connectedProviderNames() const
{
    QStringList names;
    if (m_tools.isConnected(SessionKind::claude))
        names << QStringLiteral("Claude Code");
    if (m_tools.isConnected(SessionKind::codex))
        names << QStringLiteral("Codex");
    // With neither connected, both are named, so the subtitle still reads as a full sentence and
    // fits the two connect buttons below.
    if (names.isEmpty())
        names = {QStringLiteral("Claude Code"), QStringLiteral("Codex")};
    return QuotaTexts::listText(names, locale());
}

// The request goes out at once because the timer's first beat comes a full minute after start().
void QuotaView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_quota.refresh(QuotaService::RefreshTrigger::pageShown);
    m_beat->start();
}

void QuotaView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Without this the timer would go on asking for refreshes while nobody sees the page.
    m_beat->stop();
}

void QuotaView::rebuild()
{
    m_title->setText(L("quota.title"));
    m_subtitle->setText(L10n::format(L("quota.subtitle"), {connectedProviderNames()}));
    // Spinner and button are opposites: while a refresh runs there is no button to ask for
    // another.
    m_progress->setVisible(m_quota.refreshing());
    m_refresh->setVisible(!m_quota.refreshing());

    // Deleting the holder takes its cards, buttons and their connections along and removes it from
    // m_cards, so holders do not pile up there.
    delete m_cardsHolder;
    m_cardsHolder = new QWidget;
    auto *column = new QVBoxLayout(m_cardsHolder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    // Read once into locals, so the cards and the choice of what closes the page rest on the same
    // answer.
    const bool claude = m_tools.isConnected(SessionKind::claude);
    const bool codex = m_tools.isConnected(SessionKind::codex);
    if (claude)
        column->addWidget(claudeCard());
    if (codex)
        column->addWidget(codexCard());
    // One connected provider is enough for the note about alerts; the empty state stands alone,
    // since it comes up just when no card was added.
    column->addWidget(claude || codex ? alertNote() : emptyState());
    m_cards->addWidget(m_cardsHolder);
}

QWidget *QuotaView::loadingRow()
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("quotaLoading"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(9);
    layout->addWidget(new SettingsKit::Spinner(12));
    layout->addWidget(label(L("quota.loading"), P::font(12.5), P::textSecondary()));
    layout->addStretch(1);
    return row;
}

QWidget *QuotaView::claudeCard()
{
    using A = QuotaService::ClaudeAvailability;
    const auto &quota = m_quota.claude();
    const auto availability = m_quota.claudeAvailability();
    QWidget *content = nullptr;
    // Known figures come first: they stay on the page when a later refresh fails, and the trouble
    // is told in a note under the gauges. Without figures, the availability decides the whole
    // content of the card.
    if (quota) {
        content = new QWidget;
        auto *list = new QVBoxLayout(content);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(16);
        for (const QuotaWindow &window : quota->windows)
            list->addWidget(new QuotaGaugeRow(window));
        if (availability == A::error)
            list->addWidget(new StatusNote(QStringLiteral("wifi.slash"), P::amber(), L("quota.claude.error")));
        else if (availability == A::throttled)
            list->addWidget(new StatusNote(QStringLiteral("hourglass"), P::amber(), L("quota.claude.throttled")));
        // The three values are optional on their own, and the line needs both amounts, so it is
        // left out unless extra usage is on and used and limit are known.
        if (quota->extraUsageEnabled && quota->extraUsageUsed && quota->extraUsageLimit) {
            const QLocale where = locale();
            list->addWidget(label(L10n::format(L("quota.extra"),
                                               {QuotaTexts::moneyText(*quota->extraUsageUsed, quota->extraUsageCurrency, where),
                                                QuotaTexts::moneyText(*quota->extraUsageLimit, quota->extraUsageCurrency, where)}),
                                  P::font(11.5), P::textSecondary()));
        }
    } else if (availability == A::notConnected || availability == A::refused) {
        // If the tool list has no entry for this kind, the note appears without a button.
        QWidget *trailing = nullptr;
        if (const AgentTool *tool = toolOfKind(SessionKind::claude)) {
            auto *button = new Pressable;
            button->setObjectName(QStringLiteral("quotaConnectClaude"));
            auto *layout = new QHBoxLayout(button);
            layout->setContentsMargins(11, 5, 11, 5);
            layout->addWidget(label(L("auth.connect"), P::font(12.5, QFont::DemiBold), P::accent()));
            button->setStyleSheet(QStringLiteral("#quotaConnectClaude { border: 1px solid %1; border-radius: 12px; }")
                                      .arg(cssColor(P::withOpacity(P::accent(), 0.5))));
            // Qt draws the style sheet's border on a custom widget class just when this attribute
            // is set.
            button->setAttribute(Qt::WA_StyledBackground);
            button->setCursor(Qt::PointingHandCursor);
            // The handler runs long after this method has returned, so it holds the tool by value
            // and not through the pointer.
            const AgentTool copy = *tool;
            connect(button, &Pressable::clicked, this, [this, copy] { connectTool(copy); });
            trailing = button;
        }
        // The settings page calls Claude Code connected by its credentials file or an API key;
        // the note never says otherwise, only why there are no quotas to show.
        const char *text = availability == A::refused                ? "quota.claude.refused"
                           : m_tools.isConnected(SessionKind::claude) ? "quota.claude.noPlan"
                                                                      : "quota.claude.notConnected";
        // A refusal is told first, even when the tool counts as connected. After that, a connected
        // tool without figures gets the text on the missing plan, and the rest the one on
        // connecting.
        content = new StatusNote(QStringLiteral("person.crop.circle.badge.questionmark"), P::amber(), L(text), trailing);
        // Replaces the name that StatusNote made from its icon.
        content->setObjectName(QStringLiteral("quotaClaudeNote"));
    } else if (availability == A::error) {
        // Red here but amber above: in this case there are no figures to fall back on.
        content = new StatusNote(QStringLiteral("wifi.slash"), P::red(), L("quota.claude.error"));
    } else if (availability == A::throttled) {
        content = new StatusNote(QStringLiteral("hourglass"), P::amber(), L("quota.claude.throttled"));
    } else {
        // Any other availability without figures counts as still loading.
        content = loadingRow();
    }
    // The plan is read apart from the figures, so the badge can show while the card holds a note
    // or the loading row.
    const auto plan = m_quota.claudePlan() ? std::optional<QString>(capitalised(*m_quota.claudePlan())) : std::nullopt;
    return providerCard(SessionKind::claude, QStringLiteral("Claude Code"), plan, content);
}

QWidget *QuotaView::codexCard()
{
    const auto &quota = m_quota.codex();
    QWidget *content = nullptr;
    std::optional<QString> plan;
    if (quota) {
        if (quota->planType)
            plan = capitalised(*quota->planType);
        content = new QWidget;
        auto *list = new QVBoxLayout(content);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(16);
        for (const QuotaWindow &window : quota->windows)
            list->addWidget(new QuotaGaugeRow(window));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The limit is exclusive: 150 seconds shows no line, 151 does. A capture time ahead of the
        // clock gives a negative span and no line.
        if (quota->capturedAt && quota->capturedAt->secsTo(now) > captureLineAfter)
            list->addWidget(label(L10n::format(L("quota.codex.capturedAt"),
                                               {QuotaTexts::relativeText(*quota->capturedAt, now, locale())}),
                                  P::font(11.5), P::textSecondary()));
    } else if (!m_quota.lastUpdated() && m_quota.refreshing()) {
        // The spinner is for the first refresh. Once there has been an update, a provider without
        // figures keeps the quiet note during later refreshes instead of flickering.
        content = loadingRow();
    } else {
        content = new StatusNote(QStringLiteral("moon.zzz"), P::textSecondary(), L("quota.codex.empty"));
    }
    return providerCard(SessionKind::codex, QStringLiteral("Codex"), plan, content);
}

QWidget *QuotaView::alertNote()
{
    auto *note = new Frame(11, P::withOpacity(P::gold(), 0.06), P::withOpacity(P::gold(), 0.16));
    note->setObjectName(QStringLiteral("quotaAlertNote"));
    auto *row = new QHBoxLayout(note);
    row->setContentsMargins(14, 11, 14, 11);
    row->setSpacing(10);
    auto *bell = new QLabel;
    bell->setPixmap(platform::SymbolGlyphs::pixmap(QStringLiteral("bell.badge.fill"), P::gold(), 14, 13));
    row->addWidget(bell);
    auto *text = label(L("quota.alertNote"), P::font(12.5), P::textSecondary());
    text->setWordWrap(true);
    row->addWidget(text, 1);
    row->addSpacing(12);
    auto *settings = new Pressable;
    settings->setObjectName(QStringLiteral("quotaOpenSettings"));
    auto *inner = new QHBoxLayout(settings);
    inner->setContentsMargins(10, 5, 10, 5);
    inner->addWidget(label(L("quota.openSettings"), P::font(12, QFont::Medium), P::textSecondary()));
    // Needed for the background and border of the sheet below, as with the connect button in
    // claudeCard().
    settings->setAttribute(Qt::WA_StyledBackground);
    settings->setStyleSheet(QStringLiteral("#quotaOpenSettings { background: %1; border: 1px solid %2; border-radius: 12px; }")
                                .arg(cssColor(P::white(0.05)), cssColor(P::hairline())));
    settings->setCursor(Qt::PointingHandCursor);
    // One signal is passed on as another: the page does not open the settings itself but leaves
    // that to whoever listens.
    connect(settings, &Pressable::clicked, this, &QuotaView::settingsRequested);
    row->addWidget(settings);
    return note;
}

QWidget *QuotaView::emptyState()
{
    auto *box = new Frame(14, P::white(0.055), P::hairline());
    box->setObjectName(QStringLiteral("quotaEmpty"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(24, 46, 24, 46);
    column->setSpacing(16);
    auto *icon = new QLabel;
    icon->setPixmap(platform::SymbolGlyphs::pixmap(QStringLiteral("speedometer"),
                                                   P::withOpacity(P::textSecondary(), 0.8), 32, 27));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->addWidget(label(L("quota.empty.title"), P::font(15, QFont::DemiBold), P::textPrimary()), 0, Qt::AlignHCenter);
    auto *body = label(L("quota.empty.text"), P::font(12.5), P::textSecondary());
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignHCenter);
    // Keeps the text to short centred lines in a wide window; in a narrow one it wraps earlier.
    body->setMaximumWidth(380);
    texts->addWidget(body, 0, Qt::AlignHCenter);
    column->addLayout(texts);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->setContentsMargins(0, 2, 0, 0);
    buttons->addStretch(1);
    // The list sets the order of the buttons, and a kind without a tool is skipped. The stretches
    // on both sides keep one button centred as well as two.
    for (SessionKind kind : {SessionKind::claude, SessionKind::codex}) {
        if (const AgentTool *tool = toolOfKind(kind)) {
            auto *button = new ConnectButton(*tool);
            const AgentTool copy = *tool;
            connect(button, &Pressable::clicked, this, [this, copy] { connectTool(copy); });
            buttons->addWidget(button);
        }
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    return box;
}

void QuotaView::connectTool(const AgentTool &tool)
{
    // The page can be built without a context; the connect buttons then still show, but a click
    // does nothing.
    if (!m_context)
        return;
    // The open pages close first and the login starts after that. `tool` refers to the copy held
    // by the click handler, not to the tool list.
    m_context->closePages();
    m_context->login(tool);
}

} // namespace kavrit
