/*
 * Switches one orchestrator surface between the request screen and the view of its run. Every
 * change the service signals lands in refresh(), which looks up the run's phase, starts or stops
 * the clock, and calls showRun() only when the phase differs from the last one seen. showRun()
 * builds, keeps or retires the run widget in the stack; the rest of refresh() updates the
 * subtitle, failure strip and repository card. refresh() must set m_animate before it calls
 * showRun(), because fadeIn() reads it to decide whether the change of screen is animated.
 */
#include "app/views/orchestrator/RevozevView.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/kit/RetiredView.h"
#include "app/views/kit/ShellKit.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/views/orchestrator/RevozevComposer.h"
#include "app/views/orchestrator/RevozevFailureBanner.h"
#include "app/views/orchestrator/RevozevFlightPlan.h"
#include "app/views/orchestrator/RevozevThinkingPane.h"
#include "app/views/orchestrator/RevozevViewKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace kavrit {
namespace {

namespace T = ThemePalette;
using RevozevViewKit::label;

// Beyond this width CentredCanvas turns the surplus into equal side margins.
constexpr int maxColumnWidth = 1120;

// The phases in which the clock runs; refresh() stops it in the others, and m_now then keeps its
// last value.
bool live(RevozevRunPhase phase)
{
    return phase == RevozevRunPhase::planning || phase == RevozevRunPhase::running || phase == RevozevRunPhase::merging;
}

// The 32-point accent tile with the orchestrator's wand.
class LogoTile : public QWidget {
public:
    explicit LogoTile(QWidget *parent) : QWidget(parent) { setFixedSize(32, 32); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The border is stroked centred on the path, so the half-pixel inset puts its outer edge
        // exactly on the tile's edge instead of letting it be clipped.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.fillPath(shape, T::withOpacity(T::accent(), 0.1));
        p.strokePath(shape, QPen(T::withOpacity(T::accent(), 0.2), 1));
        platform::SymbolGlyphs::paint(p, QRectF(rect()), QStringLiteral("wand.and.stars"), T::accent(), symbolPixels(13));
    }
};

// The request screen's column: at most 1120 wide, centred in the width with its content at
// its leading edge, the whole width when narrower; centred in the height when shorter than
// the view.
class CentredCanvas : public QWidget {
public:
    explicit CentredCanvas(QWidget *column)
    {
        setObjectName(QStringLiteral("revozevRequestCanvas"));
        auto *vertical = new QVBoxLayout(this);
        vertical->setContentsMargins(0, 0, 0, 0);
        // Equal stretches above and below centre a short column; when the column needs the whole
        // height, both shrink to nothing.
        vertical->addStretch(1);
        vertical->addWidget(column);
        vertical->addStretch(1);
        // The height follows the width (wrapped texts): the minimum the narrowest width would
        // need must not pad a wider screen.
        vertical->setSizeConstraint(QLayout::SetNoConstraint);
    }

    // Only the width is a real minimum. Reporting 0 for the height keeps the layout's own minimum
    // height from becoming a floor for the canvas.
    QSize minimumSizeHint() const override { return {layout()->minimumSize().width(), 0}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // At 1400 wide each side gets (1400 - 1120) / 2 = 140. At 1120 or less the difference is
        // zero or negative, and the clamp leaves no margin.
        const int side = std::max(0, (width() - maxColumnWidth) / 2);
        layout()->setContentsMargins(side, 0, side, 0);
        QWidget::resizeEvent(event);
    }
};

} // namespace

RevozevView::RevozevView(RevozevService &service, const Project &project, const QUuid &surfaceID, QWidget *parent)
    : QWidget(parent), m_service(service), m_project(project), m_surfaceID(surfaceID),
      m_now(QDateTime::currentDateTimeUtc())
{
    setObjectName(QStringLiteral("revozevView"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("revozevRequestColumn"));
    auto *rows = new QVBoxLayout(column);
    rows->setContentsMargins(32, 24, 32, 24);
    rows->setSpacing(22);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new LogoTile(column));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(label(QStringLiteral("Revozev"), T::font(20, QFont::Bold), T::textPrimary(), column));
    m_subtitle = label(QString(), T::font(11), T::textSecondary(), column);
    titles->addWidget(m_subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    m_settings = new IconButton(QStringLiteral("slider.horizontal.3"), HelpKey("revozev.config.title"), false, 22, column);
    m_settings->setObjectName(QStringLiteral("revozevSettingsButton"));
    // The callback is looked up at the click, so setOpenSettings() may come at any time after
    // construction; until then the button does nothing.
    connect(m_settings, &Pressable::clicked, this, [this] {
        if (m_openSettings)
            m_openSettings();
    });
    header->addWidget(m_settings);
    rows->addLayout(header);

    m_errorStrip = new RevozevFailureBanner(column);
    rows->addWidget(m_errorStrip);
    // The brief is kept after a failure, so it can be planned again from here.
    connect(m_errorStrip, &RevozevFailureBanner::retryRequested, this, [this] {
        // Draft and busy state are read again at the click, since either may have changed after
        // refresh() decided whether to offer the retry.
        const QString brief = m_service.draft(m_surfaceID).trimmed();
        if (!brief.isEmpty() && !m_service.isBusy(m_surfaceID, RevozevService::Operation::plan))
            m_service.beginPlanning(brief, m_project, m_surfaceID);
    });
    connect(m_errorStrip, &RevozevFailureBanner::closeRequested, this,
            [this] { m_service.dismissFailure(m_surfaceID); });

    m_repoCard = new RevozevViewKit::Card(T::white(0.055), T::withOpacity(T::accent(), 0.35), 8, column);
    m_repoCard->setObjectName(QStringLiteral("revozevRepositoryCard"));
    auto *repo = new QHBoxLayout(m_repoCard);
    repo->setContentsMargins(16, 16, 16, 16);
    repo->setSpacing(12);
    repo->addWidget(new RevozevViewKit::Glyph(QStringLiteral("plus.rectangle.on.folder"), 13, T::accent(), m_repoCard));
    auto *repoText = new QVBoxLayout;
    repoText->setSpacing(1);
    m_repoTitle = label(QString(), T::font(13, QFont::DemiBold), T::textPrimary(), m_repoCard);
    m_repoBody = label(QString(), T::font(11), T::textSecondary(), m_repoCard, true);
    repoText->addWidget(m_repoTitle);
    repoText->addWidget(m_repoBody);
    repo->addLayout(repoText, 1);
    auto *create = new QPushButton(m_repoCard);
    create->setObjectName(QStringLiteral("revozevCreateRepository"));
    create->setCursor(Qt::PointingHandCursor);
    create->setFont(T::font(12.5, QFont::DemiBold));
    create->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: black; border: none; border-radius: 6px;"
                                         " padding: 5px 12px; } QPushButton:pressed { background: %2; }")
                              .arg(cssColor(T::accent()), cssColor(T::accent().darker(115))));
    // The card goes when the service drops the mark; a failure comes back in the strip.
    connect(create, &QPushButton::clicked, this, [this] { m_service.initRepository(m_surfaceID, m_project); });
    m_repoButton = create;
    repo->addWidget(create, 0, Qt::AlignVCenter);
    rows->addWidget(m_repoCard);

    auto *cards = new QVBoxLayout;
    cards->setSpacing(24);
    m_composer = new RevozevComposer(service, project, surfaceID, column);
    m_flightPlan = new RevozevFlightPlan(service, column);
    cards->addWidget(m_composer);
    cards->addWidget(m_flightPlan);
    rows->addLayout(cards);

    m_request = new QScrollArea(this);
    m_request->setObjectName(QStringLiteral("revozevRequestScreen"));
    m_request->setFrameShape(QFrame::NoFrame);
    m_request->setWidgetResizable(true);
    m_request->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_request->viewport()->setAutoFillBackground(false);
    // The column was created without a parent. The canvas's layout adopts it and the scroll area
    // takes the canvas, so both go with the view.
    m_request->setWidget(new CentredCanvas(column));
    // This has to follow setWidget(), which turns the widget's background fill on.
    m_request->widget()->setAutoFillBackground(false);
    m_stack->addWidget(m_request);

    m_clock.setInterval(1000);
    connect(&m_clock, &QTimer::timeout, this, [this] {
        m_now = QDateTime::currentDateTimeUtc();
        passNow();
    });
    // Both signals lead to the same full refresh, so refresh() must stay cheap and harmless when
    // nothing has changed.
    connect(&service, &RevozevService::runsChanged, this, &RevozevView::refresh);
    connect(&service, &RevozevService::stateChanged, this, &RevozevView::refresh);
    connect(&L10n::shared(), &L10n::languageChanged, this, &RevozevView::retranslate);
    // Must stay last: it reaches refresh(), which uses the labels, strip, cards, composer, flight
    // plan and stack created above.
    retranslate();
}

QWidget *RevozevView::requestScreen() const
{
    return m_request;
}

QAbstractButton *RevozevView::repositoryButton() const
{
    return m_repoButton;
}

// A run widget on show is deleted at once. m_runWidget is a QPointer and reads null right after,
// so showRun() builds a new widget instead of returning early with the old one.
void RevozevView::setRunSurfaceFactory(RunSurfaceFactory factory)
{
    m_factory = std::move(factory);
    if (m_runWidget) {
        delete m_runWidget;
        showRun(m_phase);
    }
}

void RevozevView::setToolStates(const AgentToolStates &tools)
{
    m_composer->setToolStates(tools);
}

QString RevozevView::subtitleText() const
{
    return m_subtitle->text();
}

// Sets the texts that depend on the language alone; refresh() then renews the subtitle, which also
// depends on the phase.
void RevozevView::retranslate()
{
    m_repoTitle->setText(L("revozev.repo.title"));
    m_repoBody->setText(L("revozev.repo.body"));
    m_repoButton->setText(L("revozev.repo.cta"));
    refresh();
}

void RevozevView::refresh()
{
    // Only the phase: this runs at every published change, and a run is large to copy.
    const auto &runs = m_service.runs();
    const auto found = runs.constFind(m_surfaceID);
    // An empty phase means no run under this surface's id, which stands for the request screen
    // from here on.
    const std::optional<RevozevRunPhase> phase =
        found == runs.constEnd() ? std::nullopt : std::optional(found->phase);
    // m_phaseKnown lets the first call through even without a run: an empty phase would otherwise
    // equal the initial m_phase and showRun() would be skipped.
    if (!m_phaseKnown || phase != m_phase) {
        // The screen the surface opens on shows at once; only later changes fade.
        m_animate = m_phaseKnown;
        // Set only after m_animate has read it, so it is false for the first screen and true for
        // later changes.
        m_phaseKnown = true;
        m_phase = phase;
        // Restarted on every change of phase: the first tick comes a second later.
        if (phase && live(*phase))
            m_clock.start();
        else
            m_clock.stop();
        showRun(phase);
    }

    // From here on the work is done on every call, because the language, the failure and the
    // repository mark can change while the phase stays the same.
    m_subtitle->setText(phase ? L10n::shared().text(QStringLiteral("revozev.phase.") + RevozevRunPhases::toRaw(*phase))
                              : L("revozev.subtitle"));
    const std::optional<QString> failure = m_service.planFailure(m_surfaceID);
    const bool needsRepository = m_service.needsRepository(m_surfaceID);
    m_errorStrip->setVisible(failure.has_value());
    // Planning again mends nothing the user must do first: uncommitted changes stay until the
    // user commits or stashes them, as the reason says, and the composer plans again then.
    const bool mendable = failure && *failure != L("revozev.error.dirtyPlanning");
    // A retry is offered only when four things hold together: the failure is mendable, no
    // repository is needed, the trimmed brief has text, and no planning is under way. Without a
    // failure the strip is only hidden and keeps its last content.
    if (failure)
        m_errorStrip->setFailure(*failure,
                                 mendable && !needsRepository && !m_service.draft(m_surfaceID).trimmed().isEmpty()
                                     && !m_service.isBusy(m_surfaceID, RevozevService::Operation::plan),
                                 m_service.planningInterrupted(m_surfaceID));
    m_repoCard->setVisible(needsRepository);
}

// Ends in one of three ways: without a phase the run widget is retired and the request screen
// returns; a widget that still fits is kept; otherwise a new one is built and put in place.
void RevozevView::showRun(const std::optional<RevozevRunPhase> &phase)
{
    // Done before the early returns below, so both cards learn on every path whether a run now
    // covers them.
    m_composer->setLive(!phase);
    m_flightPlan->setLive(!phase);
    // Without a run widget there is nothing to undo: the request screen was the first widget added
    // to the stack, so it is already the current one.
    if (!phase) {
        if (m_runWidget) {
            // The run's view goes with its selection; a later run starts with none. Its own
            // button (Cancel on the planning header) may have ended the run: it goes on a
            // later turn.
            m_stack->removeWidget(m_runWidget);
            retireView(m_runWidget);
            // Cleared by hand, since the retired widget still exists for now and the QPointer
            // would not turn null by itself.
            m_runWidget = nullptr;
            m_stack->setCurrentWidget(m_request);
            fadeIn(m_request);
        }
        return;
    }
    const bool planning = *phase == RevozevRunPhase::planning;
    if (m_runWidget && (m_factory || planning == m_placeholderPlanning))
        return;
    const bool replacing = m_runWidget != nullptr;
    if (m_runWidget)
        m_stack->removeWidget(m_runWidget);
    retireView(m_runWidget);
    m_runWidget = nullptr;
    QWidget *widget = nullptr;
    if (m_factory) {
        widget = m_factory(m_surfaceID, this);
    } else if (planning) {
        widget = new RevozevThinkingPane(m_service, m_surfaceID, this);
    } else {
        auto *note = label(L10n::shared().text(QStringLiteral("revozev.phase.") + RevozevRunPhases::toRaw(*phase)),
                           T::font(13, QFont::DemiBold), T::textSecondary(), this);
        note->setObjectName(QStringLiteral("revozevRunPlaceholder"));
        note->setAlignment(Qt::AlignCenter);
        widget = note;
    }
    // Recorded for every widget built, but it matters only to the check above while no factory is
    // set.
    m_placeholderPlanning = planning;
    // A factory may answer null. An empty widget takes its place, so showsRun() holds and the
    // stack has something to show.
    if (!widget)
        widget = new QWidget(this);
    m_runWidget = widget;
    // The view gets the time before it appears: the next tick may be a second away, and outside
    // the live phases none comes.
    passNow();
    m_stack->addWidget(widget);
    m_stack->setCurrentWidget(widget);
    if (!replacing)
        fadeIn(widget);
}

void RevozevView::passNow()
{
    if (!m_runWidget)
        return;
    const QMetaObject *meta = m_runWidget->metaObject();
    // The run's view is known here only as a QWidget, so its slot is found by name. The lookup
    // needs the normalised signature, and the check spares views without the slot a failed call
    // and its warning on every tick.
    if (meta->indexOfMethod(QMetaObject::normalizedSignature("setNow(QDateTime)")) >= 0)
        QMetaObject::invokeMethod(m_runWidget, "setNow", Q_ARG(QDateTime, m_now));
}

void RevozevView::fadeIn(QWidget *widget)
{
    if (!m_animate)
        return;
    // m_fade is a QPointer because the animation deletes itself when it stops.
    if (m_fade)
        m_fade->stop();
    // An animation stopped before its end does not emit finished(), so its effect would stay on
    // the old widget and freeze it half transparent. It is taken off here instead.
    if (m_fadeTarget)
        m_fadeTarget->setGraphicsEffect(nullptr);
    m_fadeTarget = widget;
    m_fade = RevozevViewKit::fadeIn(widget, fadeMs);
}

} // namespace kavrit
