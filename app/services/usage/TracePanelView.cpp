/*
 * Shows a trace snapshot as a column of blocks: summary, alerts, touched files and timeline.
 * TracePanelView builds them from its own copy of the panel and, on a language change, deletes
 * them and builds them again, so a block must not hold state that has to survive. Badges and
 * timeline rows paint themselves instead of nesting labels. A row computes its geometry in
 * layout(), which both painting and the tooltip's hit test use, so the two agree.
 */
#include "app/services/usage/TracePanelView.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/services/usage/ElidedLabel.h"
#include "app/services/usage/UsagePainting.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

namespace kavrit {

namespace P = ThemePalette;
using platform::SymbolGlyphs::pixmap;

namespace {

// Side of a symbol's box per point of its size: a 10.5 point symbol takes 13.125.
constexpr double kSymbolScale = 1.25;

using UsagePainting::label;

// Callers may leave out the parent: the label is adopted by the block's widget once the layout
// holding it is attached there.
QLabel *text(const QString &value, const QFont &font, const QColor &color, QWidget *parent = nullptr)
{
    return label(value, font, color, parent);
}

// Cuts in the middle, so both ends of a path stay readable; the tooltip carries the whole value.
ElidedLabel *elided(const QString &value, const QFont &font, const QColor &color, QWidget *parent = nullptr)
{
    auto *l = new ElidedLabel(value, Qt::ElideMiddle, parent);
    UsagePainting::style(l, font, color);
    l->setFixedToolTip(value);
    return l;
}

// A symbol in a frame `frame` wide, centred.
QLabel *symbol(const QString &name, double points, const QColor &color, double frame, QWidget *parent = nullptr)
{
    auto *l = new QLabel(parent);
    // The height grows with the symbol but is at least the frame: 10.5 points in a frame of 16
    // gives a 16 by 16 label around a 13.125 glyph, so icons of different rows line up.
    const double side = std::max(frame, points * kSymbolScale);
    l->setPixmap(pixmap(name, color, side, points * kSymbolScale));
    l->setFixedSize(int(frame), int(side));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// The alert block's tinted, outlined ground.
class AlertBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Runs before the children are painted, so the labels of the block lie on top of this ground.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        UsagePainting::roundedPanel(p, rect(), 12, P::withOpacity(P::red(), 0.10), P::withOpacity(P::red(), 0.45));
    }
};

// The number of flagged calls on a red capsule.
class CountCapsule : public QLabel {
public:
    CountCapsule(int count, QWidget *parent) : QLabel(QString::number(count), parent)
    {
        setFont(P::font(11, QFont::Bold, P::Design::monospaced));
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, P::red());
        setPalette(pal);
        // The margins count in the label's size hint, which gives the capsule its room around the
        // digits.
        setContentsMargins(6, 1, 6, 1);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The inner scope ends this painter before QLabel::paintEvent opens its own; a widget
            // can be painted by only one painter at a time.
            QPainter p(this);
            UsagePainting::roundedPanel(p, rect(), height() / 2.0, P::withOpacity(P::red(), 0.18));
        }
        QLabel::paintEvent(event);
    }
};

// Size hint, layout and painting all take their fonts from these functions. Measuring with one
// font and drawing with another would cut the text or elide it too early.
QFont nameFont() { return P::font(11.5, QFont::DemiBold); }
QFont targetFont() { return P::font(11, QFont::Normal, P::Design::monospaced); }
QFont sidechainFont() { return P::font(10); }
QFont durationFont() { return P::font(10.5, QFont::Normal, P::Design::monospaced); }

constexpr double kRowPadX = 10;
constexpr double kRowPadY = 5;
constexpr double kRowSpacing = 9;
constexpr double kIconFrame = 16;
constexpr double kNameWidth = 96;
constexpr double kMinSpacer = 6;
constexpr double kDot = 6;

} // namespace

TraceBadge::TraceBadge(TraceBadgeSpec spec, QWidget *parent) : QWidget(parent), m_spec(std::move(spec))
{
    // The badge always gets the size of its hint and never elides its text.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TraceBadge::sizeHint() const
{
    // Font, paddings and icon size must match paintEvent(). A text 60 wide gives 8 + 11.875 + 4 +
    // 60 + 8 = 91.875, rounded up to 92.
    const QFontMetricsF fm(P::font(11, QFont::Medium));
    const double w = 8 + 9.5 * kSymbolScale + 4 + fm.horizontalAdvance(m_spec.text) + 8;
    const double h = 3 + std::max(fm.height(), 9.5 * kSymbolScale) + 3;
    return {int(std::ceil(w)), int(std::ceil(h))};
}

void TraceBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    UsagePainting::roundedPanel(p, rect(), height() / 2.0, P::withOpacity(m_spec.tint, 0.12));
    const double icon = 9.5 * kSymbolScale;
    platform::SymbolGlyphs::paint(p, QRectF(8, (height() - icon) / 2, icon, icon), m_spec.icon, m_spec.tint, icon);
    p.setFont(P::font(11, QFont::Medium));
    p.setPen(m_spec.tint);
    p.drawText(QRectF(8 + icon + 4, 0, width() - (8 + icon + 4), height()), Qt::AlignLeft | Qt::AlignVCenter, m_spec.text);
}

// status() reads m_event, not the parameter, which has been moved from by then. This relies on
// m_event being declared before m_status, since members are initialised in order of declaration.
TraceRow::TraceRow(ToolEvent event, bool flagged, bool waiting, bool live, QWidget *parent)
    : QWidget(parent), m_event(std::move(event)), m_flagged(flagged), m_status(ToolTrace::status(&m_event, live, waiting))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
}

QString TraceRow::iconSymbol() const
{
    // A flag overrides the category in both the symbol and its colour, so a flagged call looks the
    // same whatever tool made it.
    return m_flagged ? QStringLiteral("exclamationmark.triangle.fill") : traceCategoryIcon(m_event.category);
}

QColor TraceRow::iconColor() const
{
    return m_flagged ? P::red() : traceCategoryTint(m_event.category);
}

QColor TraceRow::targetColor() const
{
    return m_flagged ? P::amber() : P::textSecondary();
}

QColor TraceRow::dotColor() const
{
    // As a chat's tool row marks it.
    switch (m_status) {
    case ToolStatus::running: return P::blue();
    case ToolStatus::waiting: return P::amber();
    case ToolStatus::failed: return P::red();
    case ToolStatus::completed: return P::green();
    // These four share the neutral colour; the dot alone does not tell them apart.
    case ToolStatus::denied:
    case ToolStatus::refused:
    case ToolStatus::stopped:
    case ToolStatus::unknown: break;
    }
    return P::textSecondary();
}

QColor TraceRow::background() const
{
    return m_flagged ? P::withOpacity(P::red(), 0.10) : QColor(Qt::transparent);
}

QString TraceRow::durationText() const
{
    // Empty when the call has no duration, and also when traceDurationText() rejects the value.
    // layout() then reserves no space for it.
    return m_event.durationSeconds ? traceDurationText(*m_event.durationSeconds) : QString();
}

QSize TraceRow::sizeHint() const
{
    // The tallest of name, target and icon sets the height, with 5 above and below. The width of
    // 400 is only a preference, as the row expands horizontally.
    const double line = std::max({QFontMetricsF(nameFont()).height(), QFontMetricsF(targetFont()).height(),
                                  10.5 * kSymbolScale});
    return {400, int(std::ceil(line + 2 * kRowPadY))};
}

QSize TraceRow::minimumSizeHint() const
{
    // 20 for the side paddings, 16 icon, 96 name, 36 for four gaps and 6 for the dot: 174. Target,
    // duration and sub-agent mark are not counted.
    return {int(2 * kRowPadX + kIconFrame + kNameWidth + 4 * kRowSpacing + kDot), sizeHint().height()};
}

// Icon and name take fixed columns from the left, the dot and the optional parts are stacked from
// the right, and the target gets what remains. In a row 400 wide the target starts at 130. With
// neither duration nor mark it may reach 378, so 248 wide; a duration 40 wide moves that end to
// 329 and leaves 199.
TraceRow::Layout TraceRow::layout() const
{
    Layout out;
    const double h = height();
    double left = kRowPadX;
    out.icon = QRectF(left, 0, kIconFrame, h);
    left += kIconFrame + kRowSpacing;
    out.name = QRectF(left, 0, kNameWidth, h);
    left += kNameWidth + kRowSpacing;
    // From the right: dot, duration, sub-agent mark.
    double right = width() - kRowPadX;
    out.dot = QRectF(right - kDot, (h - kDot) / 2, kDot, kDot);
    right -= kDot;
    const QString duration = durationText();
    // A part that is absent keeps its default null rectangle, which paintEvent() tests to decide
    // whether to draw it.
    if (!duration.isEmpty()) {
        const double w = QFontMetricsF(durationFont()).horizontalAdvance(duration);
        right -= kRowSpacing;
        out.duration = QRectF(right - w, 0, w, h);
        right -= w;
    }
    if (m_event.isSidechain) {
        const double w = QFontMetricsF(sidechainFont()).horizontalAdvance(L("trace.sidechain"));
        right -= kRowSpacing;
        out.sidechain = QRectF(right - w, 0, w, h);
        right -= w;
    }
    right -= kMinSpacer;
    // The rectangle is only as wide as the text, not the whole free space, so that pointing at the
    // empty area after a short target gives the error tooltip. The extra 2 keeps a text that fits
    // from being elided through rounding.
    const double targetWidth = std::ceil(QFontMetricsF(targetFont()).horizontalAdvance(m_event.target.value_or(QString()))) + 2;
    // In a very narrow row `right` can fall left of `left`; the width then becomes 0 instead of
    // negative.
    out.target = QRectF(left, 0, std::max(0.0, std::min(targetWidth, right - left)), h);
    return out;
}

void TraceRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_flagged)
        UsagePainting::roundedPanel(p, rect(), 7, background());
    const Layout l = layout();
    const double icon = 10.5 * kSymbolScale;
    platform::SymbolGlyphs::paint(p, l.icon, iconSymbol(), iconColor(), icon);
    p.setFont(nameFont());
    p.setPen(P::textPrimary());
    p.drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(nameFont()).elidedText(m_event.name, Qt::ElideRight, l.name.width()));
    p.setFont(targetFont());
    p.setPen(targetColor());
    p.drawText(l.target, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(targetFont()).elidedText(m_event.target.value_or(QString()), Qt::ElideMiddle, l.target.width()));
    if (!l.sidechain.isNull()) {
        p.setFont(sidechainFont());
        p.setPen(P::withOpacity(P::accent(), 0.9));
        p.drawText(l.sidechain, Qt::AlignLeft | Qt::AlignVCenter, L("trace.sidechain"));
    }
    if (!l.duration.isNull()) {
        p.setFont(durationFont());
        p.setPen(P::withOpacity(P::textSecondary(), 0.8));
        p.drawText(l.duration, Qt::AlignLeft | Qt::AlignVCenter, durationText());
    }
    // Without a pen the dot is only filled; the pen left from the text would add an outline.
    p.setPen(Qt::NoPen);
    p.setBrush(dotColor());
    p.drawEllipse(l.dot);
}

bool TraceRow::event(QEvent *event)
{
    // Answered here and not through setToolTip(), because the text depends on where in the row the
    // pointer is.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const bool onTarget = layout().target.contains(help->pos());
        const QString tip = onTarget ? m_event.target.value_or(QString()) : m_event.error.value_or(QString());
        // Hidden explicitly: moving from the target to the rest of a row without an error would
        // otherwise leave the target's tip standing.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        // Marks the event as handled, so it does not go on to the parent widget.
        return true;
    }
    return QWidget::event(event);
}

TracePanelView::TracePanelView(TracePanel panel, QWidget *parent)
    : QWidget(parent), m_panel(std::move(panel)), m_stack(new QVBoxLayout(this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(18);
    build();
    // With `this` as context the connection ends together with the view.
    connect(&L10n::shared(), &L10n::languageChanged, this, [this] {
        // A snapshot without state of its own: drawn again in the new language.
        while (QLayoutItem *item = m_stack->takeAt(0)) {
            // A layout item does not own its widget, so both are deleted. For the closing stretch
            // widget() is null, and deleting null does nothing.
            delete item->widget();
            delete item;
        }
        build();
    });
}

void TracePanelView::build()
{
    // Decided by the number of events, so a session with calls gets its summary and timeline even
    // when it has no alerts or files.
    if (m_panel.totalEvents == 0) {
        auto *empty = text(L("trace.empty"), P::font(12.5), P::textSecondary(), this);
        empty->setObjectName(QStringLiteral("traceEmpty"));
        m_stack->addWidget(empty);
        m_stack->addStretch(1);
        return;
    }
    m_stack->addWidget(summaryBlock());
    if (!m_panel.alerts.empty())
        m_stack->addWidget(alertBlock());
    if (!m_panel.files.empty())
        m_stack->addWidget(filesBlock());
    m_stack->addWidget(timelineBlock());
    // Takes up the spare height, keeping the blocks at the top at their own size.
    m_stack->addStretch(1);
}

QWidget *TracePanelView::summaryBlock()
{
    auto *block = new QWidget(this);
    block->setObjectName(QStringLiteral("traceSummary"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    auto *title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(text(L("trace.title"), P::font(14, QFont::DemiBold), P::textPrimary()));
    title->addStretch(1);
    auto *calls = text(L10n::format(L("trace.summary.calls"), {m_panel.summary.total}),
                       P::font(11.5, QFont::Normal, P::Design::monospaced), P::textSecondary());
    calls->setObjectName(QStringLiteral("traceCalls"));
    title->addWidget(calls);
    column->addLayout(title);

    const std::vector<TraceBadgeSpec> badges = traceBadges(m_panel.summary);
    if (!badges.empty()) {
        auto *rows = new QVBoxLayout;
        rows->setSpacing(6);
        // Ten badges make rows of 4, 4 and 2. The stretch after each row keeps a short one
        // left-aligned.
        for (size_t start = 0; start < badges.size(); start += badgesPerRow) {
            auto *row = new QHBoxLayout;
            row->setSpacing(6);
            for (size_t i = start; i < std::min(badges.size(), start + badgesPerRow); ++i)
                row->addWidget(new TraceBadge(badges[i]));
            row->addStretch(1);
            rows->addLayout(row);
        }
        column->addLayout(rows);
    }
    return block;
}

QWidget *TracePanelView::alertBlock()
{
    auto *box = new AlertBox(this);
    box->setObjectName(QStringLiteral("traceAlerts"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(9);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(symbol(QStringLiteral("exclamationmark.triangle.fill"), 14, P::red(), 14 * kSymbolScale));
    heading->addWidget(text(L("trace.alert.title"), P::font(13.5, QFont::Bold), P::textPrimary()));
    // Shows the full number of sensitive calls, which can be larger than the number of rows below
    // it.
    heading->addWidget(new CountCapsule(m_panel.alertCount, box));
    heading->addStretch(1);
    column->addLayout(heading);
    auto *body = text(L("trace.alert.body"), P::font(11.5), P::textSecondary());
    body->setWordWrap(true);
    column->addWidget(body);
    auto *rows = new QVBoxLayout;
    rows->setSpacing(6);
    for (const ToolEvent &e : m_panel.alerts) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(symbol(traceCategoryIcon(e.category), 10.5, P::red(), 16));
        row->addWidget(text(e.name, P::font(11.5, QFont::DemiBold), P::textPrimary()));
        auto *target = elided(e.target.value_or(QString()), targetFont(), P::amber());
        // The stretch factor hands the target the width left over by icon and name, and it elides
        // within that.
        row->addWidget(target, 1);
        row->addSpacing(4);
        rows->addLayout(row);
    }
    // The panel keeps at most 6 alerts: with 9 sensitive calls this is 3 and the closing line
    // appears, with 6 or fewer it is 0.
    const int hidden = m_panel.alertCount - static_cast<int>(m_panel.alerts.size());
    if (hidden > 0) {
        auto *more = text(L10n::format(L("trace.alert.more"), {hidden}), P::font(11), P::textSecondary());
        more->setObjectName(QStringLiteral("traceAlertsMore"));
        rows->addWidget(more);
    }
    column->addLayout(rows);
    return box;
}

QWidget *TracePanelView::filesBlock()
{
    auto *block = new QWidget(this);
    block->setObjectName(QStringLiteral("traceFiles"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(text(L("trace.files.title"), P::font(13, QFont::DemiBold), P::textPrimary()));
    auto *rows = new QVBoxLayout;
    rows->setSpacing(6);
    for (const FileTouch &f : m_panel.files) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        // One condition picks symbol, colour and text together: a file with 0 edits gets the
        // document symbol and the read-only text, one with 2 gets the pencil and the plural form
        // for 2.
        const bool edited = f.edits >= 1;
        row->addWidget(symbol(edited ? QStringLiteral("pencil") : QStringLiteral("doc.text"), 10.5,
                              edited ? P::amber() : P::textSecondary(), 16));
        row->addWidget(elided(f.path, P::font(11.5, QFont::Normal, P::Design::monospaced), P::textPrimary()), 1);
        row->addSpacing(6);
        auto *edits = text(edited ? L10n::plural(QStringLiteral("trace.files.edits"), f.edits) : L("trace.files.readOnly"),
                           P::font(10.5), P::textSecondary());
        edits->setObjectName(QStringLiteral("traceFileEdits"));
        row->addWidget(edits);
        rows->addLayout(row);
    }
    column->addLayout(rows);
    return block;
}

QWidget *TracePanelView::timelineBlock()
{
    auto *block = new QWidget(this);
    block->setObjectName(QStringLiteral("traceTimeline"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(text(L("trace.timeline.title"), P::font(13, QFont::DemiBold), P::textPrimary()));
    auto *rows = new QVBoxLayout;
    // No gap is needed, since each row carries its own vertical padding.
    rows->setSpacing(0);
    // The flag is looked up among the ids of all sensitive calls, so the seventh one is marked
    // here although the alert block stops at six. The waiting state is matched by id too, while
    // `live` is the same for every row.
    for (const ToolEvent &e : m_panel.timeline)
        rows->addWidget(new TraceRow(e, m_panel.alertIDs.contains(e.id), m_panel.awaiting.contains(e.id), m_panel.live));
    column->addLayout(rows);
    // With 350 events the timeline holds 200 and the note appears; with 200 or fewer the sizes are
    // equal and it does not.
    if (static_cast<int>(m_panel.timeline.size()) < m_panel.totalEvents) {
        auto *truncated = text(L("trace.timeline.truncated"), P::font(11), P::textSecondary());
        truncated->setObjectName(QStringLiteral("traceTruncated"));
        column->addWidget(truncated);
    }
    return block;
}

} // namespace kavrit
