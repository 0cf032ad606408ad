/*
 * Paints the planning screen: a moving emblem, the current stage's title, a row of stages, the
 * action in hand and, when there is a reason to retry, a badge. Data runs one way, as a service
 * state change or a language switch calls refresh, which reads this surface's progress afresh and
 * rewrites the labels and the row. The emblem takes nothing from that progress: at each paint it
 * works out its shape from the clock through the RevozevSynapse functions. The text getters at the
 * end read back what the last refresh wrote.
 */
#include "app/views/orchestrator/RevozevThinkingPane.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/FrameTicker.h"
#include "app/views/kit/ShellKit.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/views/orchestrator/RevozevViewKit.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace kavrit {

namespace T = ThemePalette;
using Stage = RevozevPlanProgress::Stage;

namespace RevozevSynapse {

// Gives the place of x within its period, from 0 up to but not including 1. The second fmod is for
// negative x, where the first keeps the sign: for x = -1 and period 4 it gives -1, then 3, then
// 0.75. The period must not be zero.
double phase(double x, double period)
{
    return std::fmod(std::fmod(x, period) + period, period) / period;
}

// Ease-in-out curve for x from 0 to 1, as a cubic Bezier with control points (0.42, 0) and (0.58,
// 1). The curve is given by a parameter s and not by x, so s is first searched for and then put
// into the height formula.
double ease(double x)
{
    const auto bx = [](double s) { return 3 * (1 - s) * (1 - s) * s * 0.42 + 3 * (1 - s) * s * s * 0.58 + s * s * s; };
    const auto by = [](double s) { return 3 * (1 - s) * s * s + s * s * s; };
    double lo = 0, hi = 1, s = x;
    // Halving works because bx rises steadily between 0 and 1. The first guess is x itself; after
    // 14 rounds the bracket is narrower than a step that could be seen in the emblem.
    for (int i = 0; i < 14; ++i) {
        if (bx(s) < x)
            lo = s;
        else
            hi = s;
        s = (lo + hi) / 2;
    }
    return by(s);
}

double ease2(double p)
{
    return p < 0.5 ? ease(2 * p) / 2 : 0.5 + ease(2 * p - 1) / 2;
}

// The three ellipses at time t, outermost first, each with its half axes, tilt in degrees and
// opacity. Both axes of a ring share one factor, so a ring swells by up to 8% without changing its
// proportions. With r = 90 the outer half width runs from 148.5 to about 160.
QList<Orbit> orbits(double r, double t)
{
    // All rings share a period of 4 seconds; the offsets 0, 1.3 and 2.2 keep them out of step with
    // each other.
    const auto eased = [t](double offset) { return ease2(phase(t + offset, 4)); };
    const double e1 = eased(0), e2 = eased(1.3), e3 = eased(2.2);
    const double k1 = 1 + 0.08 * e1, k2 = 1 + 0.08 * e2, k3 = 1 + 0.08 * e3;
    return {
        {1.65 * r * k1, 0.59 * r * k1, 26 * e1 - 18, 0.42},
        {1.29 * r * k2, 0.43 * r * k2, 25 - 17 * e2, 0.58},
        {0.74 * r * k3, 0.26 * r * k3, 8 * e3, 0.80},
    };
}

// Runs between 4 and 7.2 on a 2 second period. The size is in pixels and does not scale with the
// emblem.
double coreRadius(double t)
{
    return 4 * (1 + 0.8 * ease2(phase(t, 2)));
}

// Traces the tilted ellipse as straight pieces: each point is taken on the upright ellipse, turned
// by phi, then moved to c. As y grows downwards on screen, a positive tilt turns clockwise.
QPainterPath orbitPath(const QPointF &c, const Orbit &orbit)
{
    const double phi = orbit.degrees * std::numbers::pi / 180;
    QPainterPath path;
    // Steps of pi / 32 make 64 pieces; the 65th point falls back on the first, so closing the path
    // adds no visible edge.
    for (int i = 0; i <= 64; ++i) {
        const double theta = i * std::numbers::pi / 32;
        const QPointF point(c.x() + orbit.a * std::cos(theta) * std::cos(phi) - orbit.b * std::sin(theta) * std::sin(phi),
                            c.y() + orbit.a * std::cos(theta) * std::sin(phi) + orbit.b * std::sin(theta) * std::cos(phi));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

} // namespace RevozevSynapse

namespace {

using RevozevViewKit::label;

// Wall-clock time, so an emblem needs no start time of its own and two emblems shown together move
// in step. The subtracted constant only shifts where in its cycle the motion stands.
double referenceSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 978307200.0;
}

// Every stage as a dot and its short name: done, current or still to come.
class StageTrack : public QWidget {
public:
    explicit StageTrack(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("revozevStageTrack"));
        // The widget takes exactly its sizeHint, which is why setState must call updateGeometry
        // whenever the names or the current stage change.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // Names are looked up on each call and compared too, since a language switch changes them
    // while the stages stay the same. m_names and m_stages are replaced together and must keep
    // equal length, as painting and measuring use one index for both.
    void setState(QList<Stage> stages, Stage current)
    {
        QStringList names;
        for (Stage s : stages)
            names.append(L10n::shared().text(RevozevPlanProgress::shortKey(s)));
        // The planner publishes many times a second; most change nothing here.
        if (stages == m_stages && current == m_current && names == m_names)
            return;
        m_stages = std::move(stages);
        m_current = current;
        m_names = std::move(names);
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        // The 32 is 16 of padding at each end; paintEvent starts at the same 16 and uses the same
        // gap of 6, so the numbers must change together. Two items of 59 and 53 give 32 + 59 + 6 +
        // 53 = 150.
        double width = 32;
        for (int i = 0; i < m_stages.size(); ++i)
            width += itemWidth(i) + (i ? 6 : 0);
        // Measured with the bold font of the current item, so the height stays put as the current
        // stage moves along.
        return {int(std::ceil(width)), 7 + QFontMetrics(nameFont(true)).height() + 7};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        double x = 16;
        const double mid = height() / 2.0;
        for (int i = 0; i < m_stages.size(); ++i) {
            const Stage s = m_stages[i];
            const bool current = s == m_current;
            // Done is judged by the enum's numeric order, not by the place in the list, so the
            // values of Stage must follow the order of the work.
            const bool done = int(s) < int(m_current);
            const double w = itemWidth(i);
            const double pad = current ? 8 : 6;
            if (current) {
                // The half pixel at top and bottom keeps the 1 pixel outline inside the widget
                // instead of cutting it in half.
                const QRectF capsule(x, 0.5, w, height() - 1);
                QPainterPath shape;
                shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
                p.fillPath(shape, T::withOpacity(T::accent(), 0.10));
                p.strokePath(shape, QPen(T::withOpacity(T::accent(), 0.25), 1));
            }
            const double d = current ? 7 : 5;
            const QPointF dotCentre(x + pad + d / 2, mid);
            if (current) {
                QRadialGradient glow(dotCentre, d / 2 + 6);
                glow.setColorAt(0, T::withOpacity(T::accent(), 0.75));
                glow.setColorAt(1, Qt::transparent);
                p.setPen(Qt::NoPen);
                p.setBrush(glow);
                p.drawEllipse(dotCentre, d / 2 + 6, d / 2 + 6);
            }
            p.setPen(Qt::NoPen);
            p.setBrush(done ? T::green() : current ? T::accent() : T::withOpacity(T::textSecondary(), 0.28));
            p.drawEllipse(dotCentre, d / 2, d / 2);
            p.setFont(nameFont(current));
            p.setPen(done || current ? T::textPrimary() : T::withOpacity(T::textSecondary(), 0.52));
            // The rectangle reaches past the item's end, but the text is left-aligned, so the
            // spare width does not move the name.
            p.drawText(QRectF(x + pad + d + 6, 0, w, height()), Qt::AlignLeft | Qt::AlignVCenter, m_names[i]);
            x += w + 6;
        }
    }

private:
    static QFont nameFont(bool current) { return T::font(10, current ? QFont::DemiBold : QFont::Medium); }
    // Must add up the same parts as paintEvent: padding, dot, gap of 6, name, padding. A name 30
    // wide takes 6 + 5 + 6 + 30 + 6 = 53, or 8 + 7 + 6 + 30 + 8 = 59 when current, before the
    // bolder font widens it.
    double itemWidth(int i) const
    {
        const bool current = m_stages[i] == m_current;
        const double pad = current ? 8 : 6;
        return pad + (current ? 7 : 5) + 6 + QFontMetricsF(nameFont(current)).horizontalAdvance(m_names[i]) + pad;
    }

    QList<Stage> m_stages;
    Stage m_current = Stage::recon;
    QStringList m_names;
};

// A one-line label that truncates in the middle at its width.
class MiddleElided : public QLabel {
public:
    using QLabel::QLabel;
    // The full text is kept apart because the label's own text may be the shortened one; a later,
    // wider size could not bring back the lost middle from that.
    void setFullText(const QString &text)
    {
        m_full = text;
        elide();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() { setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, std::max(0, width()))); }
    QString m_full;
};

} // namespace

// ---- emblem

RevozevSynapseCore::RevozevSynapseCore(QWidget *parent) : QWidget(parent), m_ticker(new FrameTicker(this))
{
    setObjectName(QStringLiteral("revozevSynapse"));
    // Mouse events pass through to whatever lies beneath the emblem.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_ticker->setWanted(true);
}

bool RevozevSynapseCore::isAnimating() const
{
    return m_ticker->isRunning();
}

// Paints from back to front: backdrop, glow, orbits, halo, core. No animation state is kept
// between frames, so a late or skipped frame only makes a larger step.
void RevozevSynapseCore::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = referenceSeconds();
    // The outer orbit swings past the emblem's frame; the margin keeps it whole.
    const QRectF frame = QRectF(rect()).adjusted(margin.width(), margin.height(), -margin.width(), -margin.height());
    // The pane's frame of 300 by 180 gives r = 90, from the shorter side.
    const double r = std::min(frame.width(), frame.height()) / 2.0;
    const QPointF c = frame.center();
    const QColor accent = T::accent();

    // The soft light behind it all: a circle as large as fits, blurred out.
    QRadialGradient backdrop(c, r + 22);
    backdrop.setColorAt(0, T::withOpacity(accent, 0.035));
    // Keeps the light almost level out to r and lets it fade over the last 22 pixels; with r = 90
    // this stop lies at 90 / 112, about 0.8.
    backdrop.setColorAt(r / (r + 22), T::withOpacity(accent, 0.03));
    backdrop.setColorAt(1, Qt::transparent);
    p.setPen(Qt::NoPen);
    p.setBrush(backdrop);
    p.drawEllipse(c, r + 22, r + 22);

    // The glow: an ellipse wider than tall, fading from its centre.
    QRadialGradient glow(c, 1.05 * r);
    glow.setColorAt(0, T::withOpacity(accent, 0.09));
    glow.setColorAt(1, Qt::transparent);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QRectF(c.x() - 1.25 * r, c.y() - 0.75 * r, 2.5 * r, 1.5 * r));

    // Without this the glow's brush would still be set and would fill each orbit.
    p.setBrush(Qt::NoBrush);
    for (const RevozevSynapse::Orbit &orbit : RevozevSynapse::orbits(r, t)) {
        QPen pen(T::withOpacity(accent, orbit.opacity), 1, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.drawPath(RevozevSynapse::orbitPath(c, orbit));
    }

    // The halo is three times the core's radius, so it grows and shrinks with it, from 12 to 21.6.
    const double d = RevozevSynapse::coreRadius(t);
    QRadialGradient halo(c, 3 * d);
    halo.setColorAt(0, T::withOpacity(accent, 0.28));
    halo.setColorAt(1, Qt::transparent);
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(QRectF(c.x() - 3 * d, c.y() - 3 * d, 6 * d, 6 * d));
    p.setBrush(accent);
    p.drawEllipse(c, d, d);
}

// ---- pane

QList<Stage> RevozevThinkingPane::shownStages(bool ultra)
{
    QList<Stage> stages;
    for (Stage s : RevozevPlanProgress::allStages())
        if (RevozevPlanProgress::visible(s, ultra))
            stages.append(s);
    return stages;
}

// The switch has no default, so a compiler that checks enum switches can point out a newly added
// stage; a value outside the enum gives an empty string.
QString RevozevThinkingPane::sentence(Stage stage)
{
    switch (stage) {
    case Stage::recon: return QStringLiteral("The workspace is being mapped in real time.");
    case Stage::design: return QStringLiteral("The plan is becoming a set of deliberate decisions.");
    case Stage::plan: return QStringLiteral("Every decision is being translated into an executable step.");
    case Stage::decompose: return QStringLiteral("Independent work is being prepared for parallel execution.");
    case Stage::judge: return QStringLiteral("Revozev is selecting the most robust direction.");
    case Stage::zones: return QStringLiteral("Each block is being kept inside a safe file boundary.");
    case Stage::critique: return QStringLiteral("A second pass is looking for what the first pass missed.");
    case Stage::routing: return QStringLiteral("The final plan is being handed to the right specialists.");
    }
    return {};
}

// Stands in when the planner has reported no action, or one of blanks only.
QString RevozevThinkingPane::fallbackAction(Stage stage)
{
    switch (stage) {
    case Stage::recon: return QStringLiteral("Reading the project structure");
    case Stage::design: return QStringLiteral("Comparing the strongest direction");
    case Stage::plan: return QStringLiteral("Writing the implementation plan");
    case Stage::decompose: return QStringLiteral("Breaking the plan into focused blocks");
    case Stage::judge: return QStringLiteral("Comparing two possible plans");
    case Stage::zones: return QStringLiteral("Checking file ownership");
    case Stage::critique: return QStringLiteral("Stress-testing the plan");
    case Stage::routing: return QStringLiteral("Matching work to the right models");
    }
    return {};
}

RevozevThinkingPane::RevozevThinkingPane(RevozevService &service, const QUuid &surfaceID, QWidget *parent)
    : QWidget(parent), m_service(service), m_surfaceID(surfaceID)
{
    setObjectName(QStringLiteral("revozevThinkingPane"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(24, 16, 24, 0);
    QFont mark = T::font(10, QFont::Bold, T::Design::monospaced);
    mark.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    header->addWidget(label(QStringLiteral("REVOZEV / PLANNING"), mark, T::withOpacity(T::accent(), 0.82), this));
    header->addStretch(1);
    m_count = label(QString(), T::font(10, QFont::Medium, T::Design::monospaced), T::withOpacity(T::textSecondary(), 0.72),
                    this);
    header->addWidget(m_count);
    column->addLayout(header);
    // This stretch and the one at the end share the spare height, which centres the content. A
    // hidden retry badge takes no room, so the content shifts a little when it appears.
    column->addStretch(1);
    column->addSpacing(12);

    auto *emblem = new RevozevSynapseCore(this);
    // The margin is added here on all sides and taken off again in paintEvent, leaving the 300 by
    // 180 frame. The outer orbit's half width of about 160 exceeds the frame's 150, so it needs
    // that room.
    emblem->setFixedSize(QSize(300, 180) + 2 * RevozevSynapseCore::margin);
    column->addWidget(emblem, 0, Qt::AlignHCenter);
    // The emblem's margin stands in for the gap above the title.
    m_title = label(QString(), T::font(22, QFont::DemiBold), T::textPrimary(), this);
    m_title->setObjectName(QStringLiteral("revozevStageTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    column->addSpacing(24);
    // refresh casts m_track back to StageTrack and m_action to MiddleElided without a check, so
    // these members must go on holding those classes.
    m_track = new StageTrack(this);
    column->addWidget(m_track, 0, Qt::AlignHCenter);
    column->addSpacing(24);

    auto *action = new QWidget(this);
    // A fixed size keeps the neighbours still when the action changes length or the sentence
    // becomes empty.
    action->setFixedSize(460, 40);
    auto *actionColumn = new QVBoxLayout(action);
    actionColumn->setContentsMargins(0, 0, 0, 0);
    actionColumn->setSpacing(6);
    auto *line = new MiddleElided(action);
    line->setFont(T::font(12, QFont::DemiBold));
    setTextColour(line, T::textPrimary());
    line->setAlignment(Qt::AlignCenter);
    // The width comes from the column and not from the text; otherwise the shortened text would
    // have a say in the very width it is shortened to.
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_action = line;
    m_sentence = label(QString(), T::font(10, QFont::Medium, T::Design::monospaced),
                       T::withOpacity(T::textSecondary(), 0.78), action);
    m_sentence->setAlignment(Qt::AlignCenter);
    actionColumn->addWidget(m_action);
    actionColumn->addWidget(m_sentence);
    column->addWidget(action, 0, Qt::AlignHCenter);

    m_retry = new RevozevViewKit::Card(T::withOpacity(T::amber(), 0.10), Qt::transparent, -1, this, 0);
    m_retry->setObjectName(QStringLiteral("revozevRetryBadge"));
    auto *badge = new QHBoxLayout(m_retry);
    badge->setContentsMargins(12, 6, 12, 6);
    badge->setSpacing(6);
    badge->addWidget(new RevozevViewKit::Glyph(QStringLiteral("arrow.clockwise"), 10, T::amber(), m_retry));
    m_attempt = label(QString(), T::font(9.5, QFont::DemiBold), T::amber(), m_retry);
    m_reason = label(QString(), T::font(9.5, QFont::DemiBold), T::textSecondary(), m_retry);
    badge->addWidget(m_attempt);
    badge->addWidget(m_reason);
    column->addSpacing(16);
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    column->addSpacing(16);

    connect(&service, &RevozevService::stateChanged, this, &RevozevThinkingPane::refresh);
    connect(&L10n::shared(), &L10n::languageChanged, this, &RevozevThinkingPane::refresh);
    // Fills the pane at once instead of waiting for a signal. It must come last, as refresh uses
    // the labels, track and badge made above.
    refresh();
}

// Safe to repeat at any rate: it holds no history beyond the texts last shown, which decide
// whether to fade. When the service has no progress for this surface, a default one is shown.
void RevozevThinkingPane::refresh()
{
    const RevozevPlanProgress progress = m_service.planProgress(m_surfaceID).value_or(RevozevPlanProgress());
    m_count->setText(progress.filesSeen >= 1 ? QString::number(progress.filesSeen) + QStringLiteral(" scanned") : QString());
    const QString title = L10n::shared().text(RevozevPlanProgress::longKey(progress.stage));
    // A new stage or action takes the place of the old one with a short fade.
    if (m_title->text() != title && !m_title->text().isEmpty() && isVisible())
        RevozevViewKit::fadeIn(m_title, 240);
    // Set only after the comparison above, which needs the old title. The first fill does not
    // fade, nor does a change while the pane is not visible.
    m_title->setText(title);
    static_cast<StageTrack *>(m_track)->setState(shownStages(progress.ultra), progress.stage);
    const QString action = progress.lastAction.trimmed();
    const QString shown = action.isEmpty() ? fallbackAction(progress.stage) : action;
    if (shown != m_actionFull && !m_actionFull.isEmpty() && isVisible())
        RevozevViewKit::fadeIn(m_action, 180);
    // The full action is remembered for the comparison because the label may hold a shortened one,
    // which would differ on every refresh and start the fade again and again.
    m_actionFull = shown;
    static_cast<MiddleElided *>(m_action)->setFullText(m_actionFull);
    // The stage's sentence tells of work under way: none while the planner waits on the model.
    m_sentence->setText(progress.waitingOnModel ? QString() : sentence(progress.stage));
    // The reason alone decides whether the badge shows; the attempt number is written either way.
    m_retry->setVisible(progress.retryReason.has_value());
    m_attempt->setText(L10n::format(L("revozev.planning.attempt"), {progress.attempt}));
    m_reason->setText(progress.retryReason.value_or(QString()));
}

QString RevozevThinkingPane::titleText() const
{
    return m_title->text();
}

// Returns the whole action, even where the label shows it with its middle cut out.
QString RevozevThinkingPane::actionText() const
{
    return m_actionFull;
}

QString RevozevThinkingPane::sentenceText() const
{
    return m_sentence->text();
}

QString RevozevThinkingPane::countText() const
{
    return m_count->text();
}

// Asks isHidden and not isVisible, so the answer follows the badge's own setting even while the
// pane itself is not on screen.
bool RevozevThinkingPane::showsRetry() const
{
    return !m_retry->isHidden();
}

// The attempt text is filled in even with the badge hidden, so a non-empty result does not mean a
// retry; showsRetry tells that.
QString RevozevThinkingPane::retryText() const
{
    return m_attempt->text() + QLatin1Char(' ') + m_reason->text();
}

} // namespace kavrit
