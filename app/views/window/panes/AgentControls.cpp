/*
 * Draws the small footer controls of an agent pane: effort bars, permission mode and context
 * gauge. The two menu controls share a base that turns a left click into a menu built from rows()
 * and passes the picked value to choose(), which forwards it to the session. They show a new value
 * once refresh() reads it back from the session, while the gauge is fed through setUsage(). In all
 * three, a variant animation holds the drawn value and repaints the widget on each change, so
 * painting reads the animation and the target is kept in a separate member.
 */
#include "app/views/window/panes/AgentControls.h"

#include "app/base/L10n.h"
#include "app/services/chrome/PopoverPlacement.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/OwnedMenu.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/services/sessions/SessionController.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kavrit {

namespace Glyphs = platform::SymbolGlyphs;

namespace {

constexpr double gaugeWidth = 42;
constexpr double barWidth = 2.5;
constexpr double barSpacing = 1.5;

// No session counts as ended, so the controls that ask this are disabled in that case as well as
// after done or failed.
bool ended(const SessionController *session)
{
    if (!session)
        return true;
    const auto value = session->status().value;
    return value == SessionStatus::Case::done || value == SessionStatus::Case::failed;
}

void setupAnimation(QVariantAnimation &animation, int milliseconds, QWidget *view)
{
    animation.setDuration(milliseconds);
    animation.setEasingCurve(ThemePalette::easeOut());
    // The view is the connection's context object, so the link goes when the view is destroyed.
    QObject::connect(&animation, &QVariantAnimation::valueChanged, view, [view] { view->update(); });
}

// Runs the animation from what it shows now to `target`; the first value is shown at once.
void animateTo(QVariantAnimation &animation, const QVariant &target, bool immediately)
{
    // Read before new start and end values are set, because setting them can make the animation
    // recompute its current value. A change in mid-run therefore continues from what is on screen
    // instead of jumping back.
    const QVariant from = animation.currentValue();
    animation.stop();
    if (immediately || !from.isValid()) {
        // With both ends equal and the time moved to the end, currentValue() is the target at once
        // and nothing has to run. This is also how an animation without any value gets its first
        // valid one.
        animation.setStartValue(target);
        animation.setEndValue(target);
        animation.setCurrentTime(animation.duration());
        return;
    }
    animation.setStartValue(from);
    animation.setEndValue(target);
    animation.start();
}

} // namespace

// ---- FooterMenuButton ---------------------------------------------------------------------

FooterMenuButton::FooterMenuButton(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void FooterMenuButton::mousePressEvent(QMouseEvent *event)
{
    event->accept();   // the bar's focus click is not run
    // The event is already accepted here, so a right or middle click opens nothing but is still
    // kept from the parent.
    if (event->button() != Qt::LeftButton)
        return;
    const std::vector<Row> choices = rows();
    if (choices.empty())
        return;
    OwnedMenu menu(this);
    for (const Row &row : choices) {
        QAction *action = menu->addAction(row.title);
        action->setCheckable(true);
        action->setChecked(row.checked);
        // The value travels with the action because the title may differ from it: the permission
        // row titled "manual" stands for "default".
        action->setData(row.value);
    }
    // A menu closed without a choice yields null, and choose() is not called.
    if (const QAction *chosen = menu.exec(popUpPoint(menu.get(), this, {PopoverPlacement::Side::below, PopoverPlacement::Align::start, 0})))
        choose(chosen->data().toString());
}

// Accepted like the press, so that the parent does not receive a release without its press.
void FooterMenuButton::mouseReleaseEvent(QMouseEvent *event) { event->accept(); }

// ---- EffortControl ------------------------------------------------------------------------

EffortControl::EffortControl(SessionController &session, QWidget *parent)
    : FooterMenuButton(parent), m_session(&session)
{
    setupAnimation(m_shown, 250, this);
    refresh();
}

int EffortControl::levelIndex(const QString &current, const QStringList &levels)
{
    // An unknown level among 5 gives index 2, among 4 also 2, and an empty list gives 0.
    const auto at = levels.indexOf(current);
    return at >= 0 ? static_cast<int>(at) : static_cast<int>(levels.size() / 2);
}

void EffortControl::refresh()
{
    if (!m_session)
        return;
    m_current = m_session->effortLevel().value_or(QString());
    m_levels = m_session->effortOptions();
    const int index = levelIndex(m_current, m_levels);
    // The index is -1 until the first refresh, which sets the bars without motion, as does a
    // refresh while the widget is hidden. An unchanged index leaves a running animation alone.
    if (index != m_index)
        animateTo(m_shown, double(index), m_index < 0 || !isVisible());
    m_index = index;
    setEnabled(!ended(m_session));
    setToolTip(L10n::format(L("pane.effortHelp"), {m_current}));
    updateGeometry();
    update();
}

std::vector<FooterMenuButton::Row> EffortControl::rows() const
{
    // When the current level is not among those offered no row is checked, although the bars are
    // lit up to the middle one.
    std::vector<Row> result;
    for (const QString &level : m_levels)
        result.push_back({level, level, level == m_current});
    return result;
}

// The widget's own state stays as it is here; m_current follows when refresh() next reads the
// session.
void EffortControl::choose(const QString &value)
{
    if (m_session)
        m_session->setEffort(value);
}

QColor EffortControl::barColor(int index) const
{
    return index <= m_index ? ThemePalette::gold() : ThemePalette::track();
}

QSize EffortControl::sizeHint() const
{
    // Five levels take 5 * 2.5 + 4 * 1.5 = 18.5 points. The maximum with 0 keeps an empty list
    // from adding a negative gap.
    const double bars = m_levels.size() * barWidth + std::max<qsizetype>(0, m_levels.size() - 1) * barSpacing;
    const double word = QFontMetricsF(ThemePalette::captionFont()).horizontalAdvance(m_current);
    return QSize(int(std::ceil(bars + 4 + word)), 20);
}

void EffortControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double shown = m_shown.currentValue().toDouble();
    // All bars stand on one base line, placed so that the tallest is centred vertically. With five
    // levels and a height of 20 the tallest is 10.4 high and the base line lies at 15.2.
    const double bottom = height() / 2.0 + barHeight(int(m_levels.size()) - 1) / 2.0;
    double x = 0;
    for (int i = 0; i < m_levels.size(); ++i) {
        // Between two indices the bar that changes blends its two fills.
        const double on = std::clamp(shown - i + 1, 0.0, 1.0);
        // On the way from level 1 to 2, a shown value of 1.5 gives bar 1 full gold, bar 2 half and
        // bar 3 none.
        const QColor fill = ThemePalette::blend(ThemePalette::track(), ThemePalette::gold(), on);
        const QRectF bar(x, bottom - barHeight(i), barWidth, barHeight(i));
        QPainterPath path;
        path.addRoundedRect(bar, 1, 1);
        p.fillPath(path, fill);
        x += barWidth + barSpacing;
    }
    // The loop has already added one spacing after the last bar; taking it off leaves the 4 points
    // that sizeHint() counts before the word.
    x += 4 - barSpacing;
    p.setFont(ThemePalette::captionFont());
    p.setPen(ThemePalette::textSecondary());
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, m_current);
}

// ---- PermissionControl --------------------------------------------------------------------

PermissionControl::PermissionControl(SessionController &session, QWidget *parent)
    : FooterMenuButton(parent), m_session(&session)
{
    setupAnimation(m_colour, 250, this);
    refresh();
}

// A mode missing from the table is shown under its own name with the plain shield, so a new mode
// of the session still gets a readable label.
PermissionControl::Presentation PermissionControl::presentation(const QString &mode)
{
    struct Entry {
        const char *mode;
        const char *label;
        const char *symbol;
    };
    static const Entry table[] = {
        {"default", "manual", "shield"},        {"acceptEdits", "edits", "pencil"},
        {"plan", "plan", "map"},                {"bypassPermissions", "bypass", "bolt.shield"},
        {"auto", "auto", "sparkles"},           {"dontAsk", "don't ask", "shield.slash"},
    };
    for (const Entry &e : table)
        if (mode == QLatin1String(e.mode))
            return {QString::fromUtf8(e.label), QString::fromLatin1(e.symbol)};
    return {mode, QStringLiteral("shield")};
}

// The default and auto modes, and any unknown one, take the neutral text colour at the end.
QColor PermissionControl::tint(const QString &mode)
{
    if (mode == QLatin1String("acceptEdits"))
        return ThemePalette::gold();
    if (mode == QLatin1String("plan"))
        return ThemePalette::accent();
    if (mode == QLatin1String("bypassPermissions") || mode == QLatin1String("dontAsk"))
        return ThemePalette::warning();
    return ThemePalette::textSecondary();
}

// The modes "auto" and "dontAsk" can be displayed but are not offered here; while one of them is
// current the menu has no checked row.
QStringList PermissionControl::offeredModes(bool bypassInCycle)
{
    QStringList modes = {QStringLiteral("default"), QStringLiteral("acceptEdits"), QStringLiteral("plan")};
    if (bypassInCycle)
        modes << QStringLiteral("bypassPermissions");
    return modes;
}

void PermissionControl::refresh()
{
    if (!m_session)
        return;
    const QString mode = m_session->permissionMode().value_or(QString());
    // The validity test matters on the first refresh: a session without a mode gives an empty
    // string, equal to the initial m_current, and the colour would otherwise stay unset.
    if (mode != m_current || !m_colour.currentValue().isValid())
        animateTo(m_colour, tint(mode), !m_colour.currentValue().isValid() || !isVisible());
    m_current = mode;
    setEnabled(!ended(m_session));
    setToolTip(L10n::format(L("pane.permissionHelp"), {presentation(mode).label}));
    updateGeometry();
    update();
}

std::vector<FooterMenuButton::Row> PermissionControl::rows() const
{
    std::vector<Row> result;
    for (const QString &mode : offeredModes(m_session && m_session->bypassInCycle()))
        result.push_back({presentation(mode).label, mode, mode == m_current});
    return result;
}

void PermissionControl::choose(const QString &value)
{
    if (m_session)
        m_session->setPermissionMode(value);
}

QSize PermissionControl::sizeHint() const
{
    const double word = QFontMetricsF(ThemePalette::captionFont()).horizontalAdvance(presentation(m_current).label);
    return QSize(int(std::ceil(symbolPixels(9.5) + 3 + word)), 20);
}

void PermissionControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The colour may still be fading from the previous mode, while the symbol and word below
    // change at once.
    const QColor colour = m_colour.currentValue().value<QColor>();
    const Presentation shown = presentation(m_current);
    const double glyph = symbolPixels(9.5);
    Glyphs::paint(p, QRectF(0, 0, glyph, height()), shown.symbol, colour, glyph);
    p.setFont(ThemePalette::captionFont());
    p.setPen(colour);
    p.drawText(QRectF(glyph + 3, 0, width() - glyph - 3, height()), Qt::AlignVCenter | Qt::AlignLeft, shown.label);
}

// ---- FooterContextGauge -------------------------------------------------------------------------

FooterContextGauge::FooterContextGauge(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setupAnimation(m_fill, 400, this);
    // Gives the fill animation a valid value and the tooltip a text before any usage is reported.
    setUsage(0, 0, 0, 0);
}

QString FooterContextGauge::tokenText(qint64 tokens)
{
    // The thousands are cut, not rounded: 999999 gives "999k" and 999 gives "0k", while 1500000
    // gives "1.5M".
    if (tokens >= 1000000)
        return QString::asprintf("%.1fM", double(tokens) / 1000000.0);
    return QString::number(tokens / 1000) + QLatin1Char('k');
}

QColor FooterContextGauge::color(double fraction)
{
    // The limits belong to the higher band: exactly 0.6 is already a warning and exactly 0.85
    // already danger.
    if (fraction < 0.6)
        return ThemePalette::success();
    if (fraction < 0.85)
        return ThemePalette::warning();
    return ThemePalette::danger();
}

QString FooterContextGauge::percentText(double fraction)
{
    // Truncated; the small allowance keeps 0.29 from showing as 28 %.
    return QString::number(qint64(std::floor(fraction * 100 + 1e-9))) + QLatin1Char('%');
}

QString FooterContextGauge::help(qint64 used, qint64 usableLimit, qint64 windowLimit)
{
    return L10n::format(L("pane.contextHelp"), {tokenText(used), tokenText(usableLimit), tokenText(windowLimit)});
}

void FooterContextGauge::setUsage(qint64 used, qint64 usableLimit, qint64 windowLimit, double fraction)
{
    // Finiteness is tested first because clamp lets NaN through, and NaN differs from every stored
    // fraction, itself included. Both NaN and infinity become 0; 1.2 becomes 1.
    fraction = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
    if (fraction != m_fraction || !m_fill.currentValue().isValid())
        animateTo(m_fill, fraction, !m_fill.currentValue().isValid() || !isVisible());
    m_fraction = fraction;
    setToolTip(help(used, usableLimit, windowLimit));
    updateGeometry();
    update();
}

QSize FooterContextGauge::sizeHint() const
{
    // Measured for the widest text, so the gauge keeps its width as the percentage gains digits.
    const double text = QFontMetricsF(ThemePalette::monoFont()).horizontalAdvance(QStringLiteral("100%"));
    return QSize(int(std::ceil(gaugeWidth + 5 + text)), 20);
}

void FooterContextGauge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The colour and the number come from the final fraction and change at once; the length of the
    // bar alone is animated.
    const QColor c = color(m_fraction);
    const QRectF track(0, height() / 2.0 - 2, gaugeWidth, 4);
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, 2, 2);
    p.fillPath(trackPath, ThemePalette::track());
    const double shown = m_fill.currentValue().toDouble();
    // At zero no fill is drawn. Half full, the bar covers 21 of the 42 points.
    if (shown > 0) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(track.left(), track.top(), gaugeWidth * shown, track.height()), 2, 2);
        p.fillPath(fill, c);
    }
    p.setFont(ThemePalette::monoFont());
    p.setPen(c);
    p.drawText(QRectF(gaugeWidth + 5, 0, width() - gaugeWidth - 5, height()), Qt::AlignVCenter | Qt::AlignLeft,
               percentText(m_fraction));
}

} // namespace kavrit
