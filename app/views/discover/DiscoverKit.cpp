/*
 * Shared pieces of the Discover page: count, date and link helpers, the rule that picks what a
 * result area shows, small custom-painted controls, loading placeholders, and the adaptive card
 * grid. The controls hold their own display state; a setter stores it and asks for a repaint, plus
 * a new layout pass where the size may change. The chip and the pills measure with the selected
 * font weight, so choosing one never shifts its neighbours. The grid runs one placement routine
 * both to measure its height and to position its items, which keeps the two results in agreement.
 */
#include "app/views/discover/DiscoverKit.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/HoverFade.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/services/usage/QuotaTexts.h"
#include "core/discover/DiscoverModels.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kavrit {

namespace Glyphs = platform::SymbolGlyphs;
using namespace ThemePalette;

namespace DiscoverText {

// The tests run from the largest unit down, so the first match decides. From 10,000 up the
// division is on integers and cuts the rest off: 12,900 gives "12k", while 1,250,000 keeps a
// decimal as a million.
QString compactCount(qint64 count)
{
    if (count >= 1'000'000)
        return QString::asprintf("%.1fM", double(count) / 1'000'000.0);
    if (count >= 10'000)
        return QString::number(count / 1000) + QLatin1Char('k');
    if (count >= 1000)
        return QString::asprintf("%.1fk", double(count) / 1000.0);
    return QString::number(count);
}

QString starCount(qint64 count)
{
    if (count < 1000)
        return QString::number(count);
    // There is no larger unit here, so 1,234,567 becomes "1234.6k".
    return QString::asprintf("%.1fk", double(count) / 1000.0);
}

QString categoryLabel(RepoCategory category)
{
    const QString key = DiscoverQuery::categoryLabelKey(category);
    // A category without a translation key falls back to the fixed text, so the caller does not
    // get an empty label.
    return key.isEmpty() ? QStringLiteral("MCP") : L10n::shared().text(key);
}

QColor languageColor(const QString &language)
{
    struct Row {
        const char *name;
        double r, g, b;
    };
    static const Row rows[] = {
        {"Swift", 0.94, 0.32, 0.21},  {"TypeScript", 0.19, 0.46, 0.72}, {"JavaScript", 0.95, 0.87, 0.35},
        {"Python", 0.21, 0.44, 0.65}, {"Rust", 0.87, 0.65, 0.52},       {"Go", 0.0, 0.68, 0.85},
        {"C++", 0.95, 0.29, 0.55},    {"C", 0.33, 0.33, 0.33},          {"C#", 0.09, 0.53, 0.02},
        {"Ruby", 0.44, 0.08, 0.09},   {"Java", 0.69, 0.44, 0.09},       {"Kotlin", 0.66, 0.46, 1.0},
        {"Shell", 0.35, 0.88, 0.31},  {"HTML", 0.89, 0.30, 0.14},       {"CSS", 0.40, 0.29, 0.72},
        {"Dart", 0.0, 0.71, 0.89},    {"PHP", 0.31, 0.36, 0.58},        {"Zig", 0.93, 0.66, 0.29},
        {"Lua", 0.0, 0.0, 0.5},       {"Jupyter Notebook", 0.85, 0.35, 0.10},
    };
    // The name is compared whole and with its case, so "C" does not match the "C++" row and
    // "python" falls through to the grey-white default, as an empty language does.
    for (const Row &row : rows)
        if (language == QLatin1String(row.name))
            return QColor::fromRgbF(float(row.r), float(row.g), float(row.b));
    return white(0.35);
}

QString relativeTimeText(const QDateTime &date)
{
    return QuotaTexts::relativeText(date, QDateTime::currentDateTimeUtc(), AppLanguages::locale(L10n::shared().language()));
}

bool openWebLink(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QStringLiteral("https") && url.scheme() != QStringLiteral("http")))
        return false;
    return QDesktopServices::openUrl(url);
}

QString updatedText(const QDateTime &date) { return L10n::format(L("discover.updated"), {relativeTimeText(date)}); }

} // namespace DiscoverText

ResultState resultState(bool hasPage, bool pageEmpty, bool loading, bool hasError)
{
    // An error counts only when there is no page to show and no request running. A retry therefore
    // replaces the error with skeletons, and a failed refresh leaves the held page in place.
    if (hasError && !hasPage && !loading)
        return ResultState::error;
    if (loading && !hasPage)
        return ResultState::skeleton;
    if (hasPage)
        return pageEmpty ? ResultState::noResults : ResultState::items;
    return ResultState::nothing;
}

// Installs the layout on `holder`, which then owns it; widgets added to the layout become children
// of `holder`.
AdaptiveGridLayout *cardGrid(QWidget *holder) { return new AdaptiveGridLayout(340, 520, 10, 10, holder); }

QWidget *skeletonGrid()
{
    auto *holder = new QWidget;
    AdaptiveGridLayout *grid = cardGrid(holder);
    for (int i = 0; i < 8; ++i)
        grid->addWidget(new SkeletonCard);
    return holder;
}

// The label comes back without text; the caller sets it, and sets it again when the language
// changes.
QLabel *noResultsLabel()
{
    QLabel *l = discoverLabel(ThemePalette::font(13.5), textSecondary());
    l->setContentsMargins(0, 20, 0, 0);
    return l;
}

QLabel *discoverLabel(const QFont &f, const QColor &colour)
{
    auto *l = new QLabel;
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent").arg(cssColor(colour)));
    return l;
}

void setDimmed(QWidget *w, double opacity)
{
    // The cast gives null when the widget has no effect or one of another kind. Only an opacity
    // effect is reused or removed here.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect());
    if (opacity >= 1.0) {
        if (effect)
            w->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

// --- PillButton -----------------------------------------------------------------------------

namespace {

QFont pillFont() { return ThemePalette::font(12, QFont::DemiBold); }

} // namespace

PillButton::PillButton(const QString &label, QWidget *parent) : Pressable(parent), m_label(label)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PillButton::setLabel(const QString &label)
{
    m_label = label;
    // The size policy is fixed, so the layout has to ask for the new size hint or a longer label
    // would be cut off.
    updateGeometry();
    update();
}

QColor PillButton::fill() const { return withOpacity(accent(), isPressed() ? 0.35 : 0.18); }

QSize PillButton::sizeHint() const
{
    const QFontMetricsF m(pillFont());
    // Leaves 10 pixels on the left and right and 4 above and below the text. Rounding up keeps a
    // fractional text width from being clipped.
    return QSize(int(std::ceil(m.horizontalAdvance(m_label) + 20)), int(std::ceil(m.height() + 8)));
}

void PillButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(fill());
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(accent());
    p.setFont(pillFont());
    p.drawText(r, Qt::AlignCenter, m_label);
}

// --- FilterChip -----------------------------------------------------------------------------

FilterChip::FilterChip(const QString &label, std::optional<QString> icon, bool selected, bool compact,
                       std::optional<int> badge, QWidget *parent)
    : Pressable(parent), m_label(label), m_icon(std::move(icon)), m_selected(selected), m_compact(compact),
      m_badge(badge), m_hover(new HoverFade(this, 120))
{
    // Makes Qt send hover enter and leave events to this widget.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void FilterChip::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    updateGeometry();
    update();
}

void FilterChip::setBadge(std::optional<int> badge)
{
    if (badge == m_badge)
        return;
    m_badge = badge;
    // A badge takes room of its own, so its arrival, its removal or a longer number changes the
    // chip's width.
    updateGeometry();
    update();
}

void FilterChip::setLabel(const QString &label)
{
    m_label = label;
    updateGeometry();
    update();
}

bool FilterChip::isHovering() const { return m_hover->on(); }

QColor FilterChip::fill() const
{
    // A chosen chip keeps one fill whatever the hover state; only an unselected one fades.
    if (m_selected)
        return withOpacity(accent(), 0.22);
    return fadeBetween(white(0.05), white(0.09), m_hover->amount());
}

namespace {

QFont chipFont(bool compact, bool selected) { return ThemePalette::font(compact ? 11 : 12, selected ? QFont::DemiBold : QFont::Normal); }
QFont badgeFont() { return ThemePalette::font(10, QFont::Bold); }

} // namespace

QSize FilterChip::sizeHint() const
{
    // Measured with the selected weight, so a chip keeps its width when chosen.
    double w = QFontMetricsF(chipFont(m_compact, true)).horizontalAdvance(m_label);
    // The widths added here mirror the steps of paintEvent: symbol and a gap of 5, then a gap of 5
    // and the number with 10 of capsule padding. Change both together, or the badge will run out
    // of the chip.
    if (m_icon)
        w += symbolPixels(11) + 5;
    if (m_badge)
        w += 5 + QFontMetricsF(badgeFont()).horizontalAdvance(QString::number(*m_badge)) + 10;
    const double h = QFontMetricsF(chipFont(m_compact, true)).height() + (m_compact ? 10 : 14);
    return QSize(int(std::ceil(w + (m_compact ? 20 : 26))), int(std::ceil(h)));
}

void FilterChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Pulled in by half a pixel so that the 1 pixel outline lies fully inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = r.height() / 2;
    p.setPen(m_selected ? QPen(withOpacity(accent(), 0.6), 1) : Qt::NoPen);
    p.setBrush(fill());
    p.drawRoundedRect(r, radius, radius);
    const QColor fg = m_selected ? textPrimary() : textSecondary();
    const QFont f = chipFont(m_compact, m_selected);
    // The left margin is half of the 20 or 26 pixels that sizeHint adds for both sides.
    double x = m_compact ? 10 : 13;
    if (m_icon) {
        const double side = symbolPixels(11);
        Glyphs::paint(p, QRectF(x, (height() - side) / 2, side, side), *m_icon, fg, side);
        x += side + 5;
    }
    p.setFont(f);
    p.setPen(fg);
    const double tw = QFontMetricsF(f).horizontalAdvance(m_label);
    // The rectangle is 2 pixels wider than the measured text, so rounding does not clip its last
    // letter.
    p.drawText(QRectF(x, 0, tw + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
    x += tw + 5;
    if (m_badge) {
        const QString n = QString::number(*m_badge);
        const QFontMetricsF bm(badgeFont());
        const QRectF b(x, (height() - bm.height() - 2) / 2, bm.horizontalAdvance(n) + 10, bm.height() + 2);
        p.setPen(Qt::NoPen);
        p.setBrush(accent());
        p.drawRoundedRect(b, b.height() / 2, b.height() / 2);
        p.setFont(badgeFont());
        p.setPen(Qt::black);
        p.drawText(b, Qt::AlignCenter, n);
    }
}

// --- SegmentedPills -------------------------------------------------------------------------

namespace {

QFont segmentFont(bool selected) { return ThemePalette::font(12, selected ? QFont::DemiBold : QFont::Normal); }

} // namespace

SegmentedPills::SegmentedPills(QList<Option> options, QString selection, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_selection(std::move(selection))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Emits nothing, unlike a click, so a host can write its own state back without starting another
// change.
void SegmentedPills::setSelection(const QString &id)
{
    if (id == m_selection)
        return;
    m_selection = id;
    update();
}

void SegmentedPills::setLabels(const QStringList &labels)
{
    // Labels go by position. Surplus labels are ignored and options without a new label keep their
    // old one; the ids and the selection stay as they are.
    for (qsizetype i = 0; i < m_options.size() && i < labels.size(); ++i)
        m_options[i].second = labels[i];
    updateGeometry();
    update();
}

// Walks from the left edge, adding up the pills before `index`; painting, clicks and the size hint
// all rely on it. With labels 30 and 40 wide the first pill starts at 2 and is 50 wide, the second
// starts at 54 and is 60 wide. An index out of range gives an empty rectangle.
QRectF SegmentedPills::pillRect(int index) const
{
    const QFontMetricsF m(segmentFont(true));
    double x = 2;
    for (int i = 0; i < m_options.size(); ++i) {
        const double w = m.horizontalAdvance(m_options[i].second) + 20;
        if (i == index)
            return QRectF(x, 2, w, m.height() + 10);
        x += w + 2;
    }
    return {};
}

QSize SegmentedPills::sizeHint() const
{
    if (m_options.isEmpty())
        return {4, 4};
    // The last pill's far corner plus the margin of 2 is the whole size: in the example of
    // pillRect it ends at 114, so the row is 116 wide.
    const QRectF last = pillRect(int(m_options.size()) - 1);
    return QSize(int(std::ceil(last.right() + 2)), int(std::ceil(last.bottom() + 2)));
}

void SegmentedPills::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(white(0.04));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    for (int i = 0; i < m_options.size(); ++i) {
        const bool on = m_options[i].first == m_selection;
        const QRectF r = pillRect(i);
        if (on) {
            p.setPen(Qt::NoPen);
            p.setBrush(white(0.10));
            p.drawRoundedRect(r, 6, 6);
        }
        p.setFont(segmentFont(on));
        p.setPen(on ? textPrimary() : textSecondary());
        p.drawText(r, Qt::AlignCenter, m_options[i].second);
    }
}

void SegmentedPills::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < m_options.size(); ++i)
        if (pillRect(i).contains(event->position())) {
            // Stored before the signal, so a listener that calls setSelection with the same id
            // returns at once. The signal is also sent for the pill already chosen; a click in a
            // gap sends none.
            m_selection = m_options[i].first;
            update();
            emit selected(m_selection);
            return;
        }
}

// --- ErrorStrip -----------------------------------------------------------------------------

ErrorStrip::ErrorStrip(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(10);
    auto *row = new QHBoxLayout;
    row->setSpacing(7);
    auto *icon = new QLabel;
    icon->setPixmap(Glyphs::pixmap(QStringLiteral("wifi.exclamationmark"), amber(), 16, symbolPixels(13.5)));
    m_text = new QLabel;
    m_text->setFont(ThemePalette::font(13.5));
    m_text->setStyleSheet(QStringLiteral("color: %1").arg(cssColor(textSecondary())));
    m_text->setWordWrap(true);
    row->addWidget(icon);
    row->addWidget(m_text, 1);
    column->addLayout(row);
    m_retry = new PillButton(L("common.retry"));
    column->addWidget(m_retry, 0, Qt::AlignLeft);
    // Passes the click on as this widget's own signal; what is retried is up to the host.
    connect(m_retry, &Pressable::clicked, this, &ErrorStrip::retry);
}

void ErrorStrip::setMessage(const QString &message)
{
    m_text->setText(message);
    // The button's text is read again with each message, so it follows a language change once the
    // host sets the message anew.
    m_retry->setLabel(L("common.retry"));
}

QString ErrorStrip::message() const { return m_text->text(); }

// --- Pulse and SkeletonCard -----------------------------------------------------------------

Pulse::Pulse(QWidget *view) : QObject(view), m_view(view)
{
    // One loop lasts 1.8 s with its low point halfway, so the value falls for 0.9 s and rises for
    // 0.9 s. Start and end values are equal, which lets the loops join without a jump.
    m_animation.setDuration(1800);
    m_animation.setLoopCount(-1);
    m_animation.setStartValue(1.0);
    m_animation.setKeyValueAt(0.5, 0.5);
    m_animation.setEndValue(1.0);
    m_animation.setEasingCurve(QEasingCurve::InOutSine);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_opacity = v.toDouble();
        m_view->update();
    });
    // The animation starts on the view's next Show event, so create the pulse before the view is
    // first shown.
    view->installEventFilter(this);
}

bool Pulse::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view) {
        if (event->type() == QEvent::Show)
            m_animation.start();
        else if (event->type() == QEvent::Hide) {
            // A hidden view needs no repaints. The value goes back to 1, so the next show does not
            // begin half faded.
            m_animation.stop();
            m_opacity = 1.0;
        }
    }
    // The event is only observed; the view still receives it.
    return QObject::eventFilter(watched, event);
}

SkeletonCard::SkeletonCard(QWidget *parent) : QWidget(parent), m_pulse(new Pulse(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

void SkeletonCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_pulse->opacity());
    p.setPen(Qt::NoPen);
    p.setBrush(white(0.03));
    p.drawRoundedRect(QRectF(rect()), 11, 11);
    // The width between side margins of 13. The title bar starts 34 further in, past the 26 wide
    // square and a gap of 8: a card 340 wide gives w = 314 and a title of 140, a card 180 wide
    // gives w = 154 and a title of 120.
    const double w = width() - 26;
    p.setBrush(white(0.07));
    p.drawRoundedRect(QRectF(13, 13, 26, 26), 7, 7);
    p.drawRoundedRect(QRectF(47, 20, std::min(140.0, w - 34), 12), 4, 4);
    p.setBrush(white(0.055));
    p.drawRoundedRect(QRectF(13, 49, w, 10), 4, 4);
    p.drawRoundedRect(QRectF(13, 69, std::min(200.0, w), 10), 4, 4);
}

// --- AdaptiveGridLayout ---------------------------------------------------------------------

AdaptiveGridLayout::AdaptiveGridLayout(double minimum, double maximum, double spacing, double rowSpacing,
                                       QWidget *parent)
    : QLayout(parent), m_min(minimum), m_max(maximum), m_spacing(spacing), m_rowSpacing(rowSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveGridLayout::~AdaptiveGridLayout()
{
    // A QLayout does not delete the items of its subclass. This frees the layout items, not the
    // widgets they stand for, which belong to their parent.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void AdaptiveGridLayout::addItem(QLayoutItem *item) { m_items.append(item); }
// An index out of range gives null, which is how Qt's own loops over a layout find its end.
QLayoutItem *AdaptiveGridLayout::itemAt(int index) const { return m_items.value(index); }
// The item leaves the layout and belongs to the caller, who must delete it.
QLayoutItem *AdaptiveGridLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

std::pair<int, double> AdaptiveGridLayout::columns(double width) const
{
    // n columns need n minimum widths and n - 1 gaps; adding one gap to the width turns that into
    // a plain division. With 340 and 10, a width of 984 gives 994 / 350, so 2 columns of 487.
    // Below 340 one column remains and shrinks with the width.
    const int n = std::max(1, int(std::floor((width + m_spacing) / (m_min + m_spacing))));
    const double w = std::min(m_max, std::max(0.0, (width - (n - 1) * m_spacing) / n));
    return {n, w};
}

QSize AdaptiveGridLayout::sizeHint() const { return QSize(int(m_min), heightForWidth(int(m_min))); }
// Capped at 200, so a window can become narrower than a card's preferred minimum; no minimum
// height is asked for.
QSize AdaptiveGridLayout::minimumSize() const { return QSize(int(std::min(m_min, 200.0)), 0); }
int AdaptiveGridLayout::heightForWidth(int width) const { return place(QRect(0, 0, width, 0), false); }
void AdaptiveGridLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

// Lays the items out row by row and returns the height used. With `apply` false nothing is moved,
// which makes it usable for heightForWidth.
int AdaptiveGridLayout::place(const QRect &rect, bool apply) const
{
    const auto [n, w] = columns(rect.width());
    const double used = n * w + (n - 1) * m_spacing;
    // Columns stopped at the maximum width leave space over, which is split to both sides: a width
    // of 600 holds one column of 520 starting 40 in.
    const double left = rect.x() + (rect.width() - used) / 2;
    double y = rect.y();
    int visible = 0;
    for (qsizetype start = 0; start < m_items.size();) {
        QList<QLayoutItem *> row;
        while (start < m_items.size() && row.size() < n) {
            QLayoutItem *item = m_items[start++];
            // Items of hidden widgets report themselves empty and are skipped, so they leave no
            // hole in a row.
            if (!item->isEmpty())
                row.append(item);
        }
        // Only hidden items were left, so there is no further row or gap to count.
        if (row.isEmpty())
            break;
        int h = 0;
        for (QLayoutItem *item : row)
            h = std::max(h, item->hasHeightForWidth() ? item->heightForWidth(int(w)) : item->sizeHint().height());
        // The gap goes before the second and later rows only: two rows of 92 with a gap of 10 come
        // to 194.
        if (visible++ > 0)
            y += m_rowSpacing;
        if (apply)
            for (qsizetype i = 0; i < row.size(); ++i)
                row[i]->setGeometry(QRect(int(std::lround(left + i * (w + m_spacing))), int(y), int(w), h));
        y += h;
    }
    return int(std::ceil(y - rect.y()));
}

// --- card frame -----------------------------------------------------------------------------

void paintFilledImage(QPainter &p, const QRectF &rect, const QImage &image, double radius)
{
    // A null image has no width or height to divide by below.
    if (image.isNull() || rect.isEmpty())
        return;
    // The larger ratio covers the rectangle in both directions. An image of 200 by 100 in a square
    // of 50 has ratios 0.25 and 0.5; 0.5 is taken, and the middle 100 by 100 pixels, from x = 50,
    // are drawn.
    const double scale = std::max(rect.width() / image.width(), rect.height() / image.height());
    const QSizeF shown(rect.width() / scale, rect.height() / scale);
    const QRectF source(QPointF((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2), shown);
    // Keeps the clip and the smoothing hint from reaching what the caller draws next.
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(rect, radius, radius);
    p.setClipPath(clip);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect, image, source);
    p.restore();
}

// The painter keeps this pen and brush afterwards, so callers set their own before drawing on.
void paintCardFrame(QPainter &p, const QRectF &rect, double hover)
{
    const QRectF r = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(fadeBetween(white(0.07), withOpacity(accent(), 0.35), hover), 1));
    p.setBrush(fadeBetween(white(0.04), white(0.07), hover));
    p.drawRoundedRect(r, 11, 11);
}

} // namespace kavrit
