/*
 * Lets the user write a brief for one project and hands it to RevozevService for planning. The
 * service holds the draft and the configuration: edits are written to it at once, and refresh()
 * reads them back and brings the controls into line. Service signals, new tool states and language
 * changes all end in refresh(), which merely notes that it is due while the composer is not live.
 * Button and send key share canSubmit() as their gate and submit() as their action. The helper
 * widgets at the top paint themselves and keep no planning state.
 */
#include "app/views/orchestrator/RevozevComposer.h"

#include "app/base/L10n.h"
#include "app/base/Shortcuts.h"
#include "app/services/chrome/BrandIcon.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/FrameTicker.h"
#include "app/views/kit/Pressable.h"
#include "app/views/kit/SessionMarks.h"
#include "app/views/kit/ShellKit.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/views/orchestrator/RevozevModelPicker.h"
#include "app/views/orchestrator/RevozevViewKit.h"
#include "core/orchestrator/WorkerCLI.h"

#include <QDateTime>
#include <QEvent>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRadialGradient>
#include <QShortcut>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kavrit {
namespace {

namespace T = ThemePalette;
using RevozevViewKit::Card;
using RevozevViewKit::Glyph;
using RevozevViewKit::label;
using RevozevViewKit::tracked;

// Shared by the constructor and the focus handling in eventFilter(), so gaining or losing focus
// changes the border and leaves the fill alone.
constexpr double fieldOpacity = 0.72;
// Heights of the frame, not of the editor: the frame's margins of 12 above and below are included,
// so 148 leaves the editor 124.
constexpr int editorMin = 148;
constexpr int editorMax = 220;

// Seconds since the first of January 2001, the clock every shimmer and sweep turns on.
double referenceSeconds()
{
    // Dividing as a double keeps the milliseconds, without which the sweep would jump once a
    // second.
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 978307200.0;
}

// The first and last colours are equal, so the conical gradient closes without a visible seam.
// Keep them equal when changing the list.
const QList<QColor> &rainbow()
{
    static const QList<QColor> colors = {QColor::fromRgbF(1.0, 0.42, 0.42), QColor::fromRgbF(1.0, 0.78, 0.35),
                                         QColor::fromRgbF(0.55, 0.9, 0.5),   QColor::fromRgbF(0.4, 0.75, 1.0),
                                         QColor::fromRgbF(0.75, 0.55, 1.0),  QColor::fromRgbF(1.0, 0.42, 0.42)};
    return colors;
}

// Ultra planning on or off; on, its symbol, fill and border turn through the rainbow once
// every three seconds.
class UltraSwitch : public Pressable {
public:
    explicit UltraSwitch(QWidget *parent) : Pressable(parent)
    {
        setObjectName(QStringLiteral("revozevUltraSwitch"));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(44);
        m_text = new ShimmerText(L("revozev.composer.ultra"), T::font(11), false, this);
        m_ticker = new FrameTicker(this);
        auto *row = new QHBoxLayout(this);
        // The left margin of 32 holds the place of the symbol, which paintEvent() draws at 12 with
        // a width of 14, leaving 6 before the text. sizeHint() repeats the same sum.
        row->setContentsMargins(12 + 14 + 6, 0, 12, 0);
        row->addWidget(m_text, 0, Qt::AlignVCenter);
    }

    // refresh() calls this on each pass, so an unchanged value returns early and leaves the
    // shimmer and ticker undisturbed. The ticker is wanted only while the switch is on, when the
    // picture depends on the time.
    void setOn(bool on)
    {
        if (on == m_on)
            return;
        m_on = on;
        m_text->setActive(on);
        m_ticker->setWanted(on);
        update();
    }
    bool isOn() const { return m_on; }
    // Also supplies the first tooltip, as the constructor sets none; the composer calls this at
    // the end of its own constructor.
    void retranslate()
    {
        m_text->setText(L("revozev.composer.ultra"));
        setToolTip(L("revozev.config.ultra.subtitle"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half of the 1.5 stroke, so the border is not cut off at the widget's edge.
        const QRectF frame = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        QPainterPath shape;
        shape.addRoundedRect(frame, 8, 8);
        const QRectF symbol(12, (height() - 14) / 2.0, 14, 14);
        if (!m_on) {
            p.fillPath(shape, T::white(0.05));
            p.strokePath(shape, QPen(T::hairline(), 1));
            platform::SymbolGlyphs::paint(p, symbol, QStringLiteral("bolt.fill"), T::textSecondary(), symbolPixels(10));
            return;
        }
        // The angle comes from the clock and not from a counter, so late or skipped frames do not
        // slow the turn. 1.5 seconds into a turn gives 0.5, or 180 degrees.
        const double angle = std::fmod(referenceSeconds(), 3.0) / 3.0 * 360.0;
        // Conical gradients count angles anticlockwise, so the minus sign makes the colours turn
        // clockwise.
        QConicalGradient sweep(QRectF(rect()).center(), -angle);
        const QList<QColor> &colors = rainbow();
        for (int i = 0; i < colors.size(); ++i)
            sweep.setColorAt(double(i) / double(colors.size() - 1), colors[i]);
        // Confines the opacity of 0.13 to the fill; the border after it is drawn at full strength.
        p.save();
        p.setOpacity(0.13);
        p.fillPath(shape, sweep);
        p.restore();
        p.strokePath(shape, QPen(QBrush(sweep), 1.5));
        // The symbol painted through the same sweep.
        const qreal ratio = devicePixelRatioF();
        // The symbol is masked in an image of its own, because the same composition mode on the
        // widget would replace the fill and border already there. The image is sized in device
        // pixels to stay sharp.
        QImage glyph(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        glyph.setDevicePixelRatio(ratio);
        glyph.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the image is drawn. Because the image
            // carries the device ratio, it paints in the widget's coordinates, and the sweep lines
            // up with the one in the border.
            QPainter g(&glyph);
            g.setRenderHint(QPainter::Antialiasing);
            platform::SymbolGlyphs::paint(g, symbol, QStringLiteral("bolt.fill"), Qt::white, symbolPixels(10));
            // SourceIn keeps the new colour only where something was already painted, scaled by
            // its alpha, so filling the whole rectangle colours just the symbol. The white used
            // above does not show.
            g.setCompositionMode(QPainter::CompositionMode_SourceIn);
            g.fillRect(QRectF(rect()), sweep);
        }
        p.drawImage(QPointF(0, 0), glyph);
    }

    QSize sizeHint() const override { return {12 + 14 + 6 + m_text->sizeHint().width() + 12, 44}; }

private:
    ShimmerText *m_text;
    FrameTicker *m_ticker;
    bool m_on = false;
};

// The accent button that starts planning; pressed, its label shrinks a little.
class CallToAction : public Pressable {
public:
    explicit CallToAction(QWidget *parent) : Pressable(parent)
    {
        setObjectName(QStringLiteral("revozevDraftPlan"));
        setAccessibleName(L("revozev.composer.cta"));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(44);
    }

    // The text plus 76: padding, wand, gap, text, gap, arrow, padding. paintEvent() uses the same
    // inner widths, so the two must change together.
    QSize sizeHint() const override
    {
        const int text = QFontMetrics(T::font(13, QFont::DemiBold)).horizontalAdvance(L("revozev.composer.cta"));
        return {16 + 16 + 8 + text + 8 + 12 + 16, 44};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(isEnabled() ? 1.0 : 0.38);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(shape, T::accent());
        const QPointF centre = QRectF(rect()).center();
        const double scale = isPressed() ? 0.97 : 1.0;
        // Scales about the centre by moving it to the origin and back. The background was filled
        // before this, so a press shrinks the symbols and text while the button keeps its size.
        p.translate(centre);
        p.scale(scale, scale);
        p.translate(-centre);
        const QFont font = T::font(13, QFont::DemiBold);
        const QString text = L("revozev.composer.cta");
        const double textWidth = QFontMetricsF(font).horizontalAdvance(text);
        // The content without the outer padding, then centred. A text 100 wide gives 144 here and
        // 176 in sizeHint(), so x starts at 16; a wider button shares the surplus between both
        // sides.
        const double total = 16 + 8 + textWidth + 8 + 12;
        double x = (width() - total) / 2;
        const QColor ink = Qt::black;
        platform::SymbolGlyphs::paint(p, QRectF(x, 0, 16, height()), QStringLiteral("wand.and.stars"), ink,
                                      symbolPixels(12));
        x += 16 + 8;
        p.setFont(font);
        p.setPen(ink);
        // One point more than the measured width leaves room for rounding.
        p.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += textWidth + 8;
        platform::SymbolGlyphs::paint(p, QRectF(x, 0, 12, height()), QStringLiteral("arrow.right"), ink, symbolPixels(10));
    }

    // paintEvent() picks its opacity from isEnabled(), so a change of that state needs a new
    // paint.
    void changeEvent(QEvent *event) override
    {
        Pressable::changeEvent(event);
        if (event->type() == QEvent::EnabledChange)
            update();
    }
};

// A six-point dot centred in a ten-point square. Until refresh() sets a colour it has the faint
// white that also marks a worker that is not installed.
class WorkerDot : public QWidget {
public:
    explicit WorkerDot(QWidget *parent) : QWidget(parent) { setFixedSize(10, 10); }
    void setColor(const QColor &color)
    {
        m_color = color;
        update();
    }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(QRectF(2, 2, 6, 6));
    }

private:
    QColor m_color = T::white(0.08);
};

} // namespace

// Most labels start empty; retranslate() at the end fills them and runs refresh(), so it must come
// after the editor, chips, buttons and shortcut exist. The service is held by reference and must
// outlive this widget. `surfaceID` is the key under which the service finds this composer's draft.
RevozevComposer::RevozevComposer(RevozevService &service, const Project &project, const QUuid &surfaceID, QWidget *parent)
    : QWidget(parent), m_service(service), m_project(project), m_surfaceID(surfaceID)
{
    setObjectName(QStringLiteral("revozevComposer"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);

    // Context: the project and the two checkpoints the user keeps.
    auto *context = new QHBoxLayout;
    context->setSpacing(8);
    const QColor tint = projectColor(project);
    auto *projectChip = new Card(T::withOpacity(tint, 0.12), T::withOpacity(tint, 0.25), -1, this);
    auto *chipRow = new QHBoxLayout(projectChip);
    chipRow->setContentsMargins(12, 6, 12, 6);
    chipRow->setSpacing(6);
    chipRow->addWidget(new Glyph(QStringLiteral("folder.fill"), 11, T::textPrimary(), projectChip));
    m_projectName = label(project.name, T::font(11), T::textPrimary(), projectChip);
    chipRow->addWidget(m_projectName);
    context->addWidget(projectChip);
    context->addStretch(1);
    context->addWidget(new Glyph(QStringLiteral("person.crop.circle.badge.checkmark"), 9.5, T::textSecondary(), this));
    m_checkpoints = label(QString(), T::font(9.5, QFont::DemiBold), T::textSecondary(), this);
    context->addWidget(m_checkpoints);
    column->addLayout(context);

    auto *heading = new QVBoxLayout;
    heading->setSpacing(6);
    m_title = label(QString(), T::font(20, QFont::Bold), T::textPrimary(), this);
    m_body = label(QString(), T::font(12.5), T::textSecondary(), this, true);
    heading->addWidget(m_title);
    heading->addWidget(m_body);
    column->addLayout(heading);

    // The brief.
    auto *brief = new QVBoxLayout;
    brief->setSpacing(8);
    auto *briefHeader = new QHBoxLayout;
    briefHeader->setSpacing(6);
    briefHeader->addWidget(new Glyph(QStringLiteral("text.alignleft"), 9.5, T::textSecondary(), this));
    m_briefCaption = label(QString(), tracked(T::font(9.5, QFont::DemiBold), 0.8), T::textSecondary(), this);
    briefHeader->addWidget(m_briefCaption);
    briefHeader->addStretch(1);
    m_hint = label(QString(), T::font(10.5, QFont::Medium), T::withOpacity(T::textSecondary(), 0.75), this);
    briefHeader->addWidget(m_hint);
    brief->addLayout(briefHeader);
    m_editorFrame = new Card(T::withOpacity(T::inset(), fieldOpacity), T::hairline(), 12, this);
    auto *frameLayout = new QVBoxLayout(m_editorFrame);
    frameLayout->setContentsMargins(12, 12, 12, 12);
    m_editor = new QPlainTextEdit(m_editorFrame);
    m_editor->setObjectName(QStringLiteral("revozevBrief"));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setFont(T::font(12.5));
    // The editor paints no background, so the fill of the frame behind it shows through and the
    // frame alone carries the focus look.
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }")
                                .arg(cssColor(T::textPrimary())));
    m_editor->document()->setDocumentMargin(0);
    // Watched for focus changes; the frame below is watched for its size. Both arrive in
    // eventFilter().
    m_editor->installEventFilter(this);
    frameLayout->addWidget(m_editor);
    m_editorFrame->setFixedHeight(editorMin);
    // Clicks go through to the editor below it.
    m_placeholder = label(QString(), T::font(12.5), T::withOpacity(T::textSecondary(), 0.72), m_editorFrame, true);
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholder->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_editorFrame->installEventFilter(this);
    brief->addWidget(m_editorFrame);
    column->addLayout(brief);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_editor->toPlainText();
        // The draft must be stored before refresh() runs. refresh() treats the service's text as
        // the right one, so with the old draft still there it would undo what was just typed.
        m_service.setDraft(text, m_surfaceID);
        const int wanted = int(std::ceil(m_editor->document()->size().height())) + 24;
        m_editorFrame->setFixedHeight(std::clamp(wanted, editorMin, editorMax));
        refresh();
    });

    // The fleet, the ultra switch and the call to action.
    auto *actions = new QHBoxLayout;
    actions->setSpacing(16);
    auto *fleet = new QVBoxLayout;
    fleet->setSpacing(8);
    auto *fleetHeader = new QHBoxLayout;
    fleetHeader->setSpacing(6);
    m_fleetCaption = label(QString(), tracked(T::font(9.5, QFont::DemiBold), 0.8), T::textSecondary(), this);
    m_parallel = label(QString(), T::font(9.5, QFont::DemiBold), T::withOpacity(T::textSecondary(), 0.72), this);
    fleetHeader->addWidget(m_fleetCaption);
    fleetHeader->addWidget(m_parallel);
    fleetHeader->addStretch(1);
    fleet->addLayout(fleetHeader);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    // One chip for each known worker, with its parts filed under the worker's id. refresh() walks
    // the same list and uses what it finds without a null check, so each id it meets must have
    // been entered here.
    for (const WorkerCLI &cli : WorkerCatalog::known()) {
        auto *chip = new Card(T::white(0.05), T::hairline(), -1, this);
        chip->setObjectName(QStringLiteral("revozevWorker.") + cli.id);
        auto *row = new QHBoxLayout(chip);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(6);
        row->addWidget(new BrandIconView(BrandIcon{RevozevPicker::kind(cli.id), 15, std::nullopt}, chip));
        auto *name = label(cli.name, T::font(11), T::textSecondary(), chip);
        row->addWidget(name);
        auto *dot = new WorkerDot(chip);
        row->addWidget(dot);
        m_names.insert(cli.id, name);
        m_dots.insert(cli.id, dot);
        m_chips.insert(cli.id, chip);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    fleet->addLayout(chips);
    actions->addLayout(fleet, 1);
    actions->addSpacing(16);
    auto *ultra = new UltraSwitch(this);
    connect(ultra, &Pressable::clicked, this, &RevozevComposer::toggleUltra);
    // refresh() and retranslate() cast this member back to UltraSwitch with a static cast, so
    // nothing else may be stored in it.
    m_ultra = ultra;
    actions->addWidget(ultra, 0, Qt::AlignBottom);
    auto *cta = new CallToAction(this);
    connect(cta, &Pressable::clicked, this, &RevozevComposer::submit);
    m_cta = cta;
    actions->addWidget(cta, 0, Qt::AlignBottom);
    column->addLayout(actions);

    m_ultraNote = label(QString(), T::font(9.5, QFont::DemiBold), T::textSecondary(), this, true);
    m_ultraNote->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    column->addWidget(m_ultraNote);

    m_noWorker = new QWidget(this);
    auto *warning = new QHBoxLayout(m_noWorker);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(6);
    warning->addWidget(new Glyph(QStringLiteral("exclamationmark.triangle.fill"), 11, T::red(), m_noWorker), 0, Qt::AlignTop);
    m_noWorkerText = label(QString(), T::font(11), T::red(), m_noWorker, true);
    warning->addWidget(m_noWorkerText, 1);
    column->addWidget(m_noWorker);

    // The table's send key, live anywhere in the card; off together with the button.
    m_send = new QShortcut(Shortcuts::key(QStringLiteral("composer.send")), this);
    m_send->setContext(Qt::WidgetWithChildrenShortcut);
    // Asks canSubmit() again, since the shortcut's enabled flag is only as recent as the last
    // refresh(), and that is put off while the composer is not live.
    connect(m_send, &QShortcut::activated, this, [this] {
        if (canSubmit())
            submit();
    });

    connect(&service, &RevozevService::stateChanged, this, &RevozevComposer::refresh);
    connect(&service, &RevozevService::runsChanged, this, &RevozevComposer::refresh);
    connect(&L10n::shared(), &L10n::languageChanged, this, &RevozevComposer::retranslate);
    retranslate();
}

// The states merely tell installed workers from missing ones among those that are not ready.
// Whether planning can start depends on the service's list of available workers instead.
void RevozevComposer::setToolStates(const AgentToolStates &tools)
{
    m_tools = tools;
    refresh();
}

bool RevozevComposer::canSubmit() const
{
    // Reads the draft from the service, not the editor. Trimming means a brief of blanks and line
    // breaks counts as empty, although it already hides the placeholder.
    return !m_submitting && !m_service.isBusy(m_surfaceID, RevozevService::Operation::plan)
        && !m_service.draft(m_surfaceID).trimmed().isEmpty() && !m_service.availableWorkers().isEmpty();
}

void RevozevComposer::submit()
{
    // The trimmed text is what gets planned; the stored draft keeps its outer blanks and is not
    // cleared here.
    const QString request = m_service.draft(m_surfaceID).trimmed();
    if (request.isEmpty() || !canSubmit())
        return;
    // Off from the click until the service has started planning or given up: a second click
    // meanwhile would ask for a second plan.
    m_submitting = true;
    // Applies the flag to the button and the shortcut before the service is called.
    refresh();
    // A child of the composer, so if the composer goes away first, the watcher goes with it and
    // the handler cannot run on a destroyed object.
    auto *watcher = new QFutureWatcher<void>(this);
    // Connected before setFuture(), so that the end of a future that finishes at once is not
    // missed.
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        // Deferred, because the watcher is still emitting the signal that led here. The flag is
        // cleared before refresh(), which reads it through canSubmit(); from then on isBusy()
        // alone tells whether a plan is under way.
        watcher->deleteLater();
        m_submitting = false;
        refresh();
    });
    watcher->setFuture(m_service.beginPlanning(request, m_project, m_surfaceID));
}

// Changes a copy and hands it back whole, leaving other settings as they were. The switch is not
// touched here; it follows when refresh() next reads the configuration.
void RevozevComposer::toggleUltra()
{
    RevozevConfig config = m_service.config();
    config.ultraPlanning = !config.ultraPlanning;
    m_service.setConfig(config);
}

void RevozevComposer::retranslate()
{
    m_checkpoints->setText(L("revozev.composer.checkpoints"));
    m_title->setText(L("revozev.composer.title"));
    m_body->setText(L("revozev.composer.body"));
    m_briefCaption->setText(L("revozev.composer.brief"));
    m_hint->setText(L("revozev.composer.shortcut"));
    m_placeholder->setText(L("revozev.composer.placeholder"));
    m_fleetCaption->setText(L("revozev.composer.fleet"));
    m_ultraNote->setText(L("revozev.composer.ultraQuota"));
    m_noWorkerText->setText(L("revozev.error.noWorker"));
    m_cta->setToolTip(L("revozev.composer.shortcut"));
    m_cta->setAccessibleName(L("revozev.composer.cta"));
    static_cast<UltraSwitch *>(m_ultra)->retranslate();
    // The button looks its text up itself when measuring and painting, so a new language needs a
    // new layout pass and a repaint, not a setter.
    m_cta->updateGeometry();
    m_cta->update();
    // Last, because the parallel count and the tooltips of the worker dots are translated there.
    refresh();
}

// Going live does the work that was put off, and nothing if no refresh() was asked for in between.
// However many requests came in meanwhile, one pass covers them.
void RevozevComposer::setLive(bool live)
{
    m_live = live;
    if (live && m_stale)
        refresh();
}

void RevozevComposer::refresh()
{
    if (!m_live) {
        m_stale = true;
        return;
    }
    m_stale = false;
    const QString draft = m_service.draft(m_surfaceID);
    // While the user types the two texts are equal and the editor is left alone. Setting the text
    // regardless would lose the cursor position and the undo history on each key press.
    if (m_editor->toPlainText() != draft) {
        // Without the blocker the textChanged handler would write the draft back and call
        // refresh() again from inside itself.
        const QSignalBlocker quiet(m_editor);
        m_editor->setPlainText(draft);
        m_editor->moveCursor(QTextCursor::End);
    }
    // One blank keeps the placeholder away.
    m_placeholder->setVisible(m_editor->toPlainText().isEmpty());

    const RevozevConfig &config = m_service.config();
    m_parallel->setText(L10n::format(L("revozev.composer.parallel"), {config.maxConcurrent}));
    static_cast<UltraSwitch *>(m_ultra)->setOn(config.ultraPlanning);
    // Must come before setVisible(), after which the note no longer counts as hidden. It fades in
    // only when it newly appears in a visible composer, so the first pass from the constructor
    // shows it without an effect.
    if (config.ultraPlanning && m_ultraNote->isHidden() && isVisible())
        RevozevViewKit::fadeIn(m_ultraNote, 200);
    m_ultraNote->setVisible(config.ultraPlanning);

    QSet<QString> available;
    for (const WorkerCLI &cli : m_service.availableWorkers())
        available.insert(cli.id);
    for (const WorkerCLI &cli : WorkerCatalog::known()) {
        const bool ready = available.contains(cli.id);
        const auto state = m_tools.states.constFind(cli.id);
        // A worker without an entry in the tool states counts as not installed.
        const bool installed = state != m_tools.states.constEnd() && state->isInstalled();
        auto *dot = static_cast<WorkerDot *>(m_dots.value(cli.id));
        // Ready wins over installed: an available worker is green even without a tool state, an
        // installed one that is not available is amber, and the rest are faint. The tooltip below
        // makes the same choice and must stay in step.
        dot->setColor(ready ? T::green() : installed ? T::amber() : T::white(0.08));
        dot->setToolTip(L(ready ? "revozev.worker.ready" : installed ? "revozev.worker.authNeeded" : "revozev.worker.missing"));
        setTextColour(m_names.value(cli.id), ready ? T::textPrimary() : T::textSecondary());
        static_cast<Card *>(m_chips.value(cli.id))
            ->setColors(T::white(0.05), ready ? T::withOpacity(T::green(), 0.16) : T::hairline());
    }
    // Explains the one reason for a disabled button that writing a brief cannot remove.
    m_noWorker->setVisible(available.isEmpty());
    // Evaluated once, so the button and the send key cannot disagree.
    const bool enabled = canSubmit();
    m_cta->setEnabled(enabled);
    m_send->setEnabled(enabled);
}

// Only observes: the events go on to the base class, and the editor and frame still handle them as
// usual.
bool RevozevComposer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const bool focused = event->type() == QEvent::FocusIn;
        m_editorFrame->setColors(T::withOpacity(T::inset(), fieldOpacity),
                                 focused ? T::withOpacity(T::accent(), 0.65) : T::hairline(), focused ? 1.5 : 1);
    }
    // The placeholder is in no layout, so it is placed by hand at each resize. A frame of 500 x
    // 148 gives it 460 x 131; the lower bound of 0 covers a frame narrower than 40.
    if (watched == m_editorFrame && event->type() == QEvent::Resize) {
        // The placeholder sits where the editor's first line starts, a little inside it.
        m_placeholder->setGeometry(20, 17, std::max(0, m_editorFrame->width() - 40), m_editorFrame->height() - 17);
    }
    return QWidget::eventFilter(watched, event);
}

// Paints the card beneath the child widgets: a faint fill, an accent glow fading out 440 points
// from the top left corner, then the border, last so that neither fill covers it. The half-point
// inset keeps the one-point stroke inside the widget.
void RevozevComposer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, 12, 12);
    p.fillPath(shape, T::white(0.055));
    QRadialGradient glow(r.topLeft(), 440);
    glow.setColorAt(0, T::withOpacity(T::accent(), 0.065));
    glow.setColorAt(1, Qt::transparent);
    p.fillPath(shape, glow);
    p.strokePath(shape, QPen(T::hairline(), 1));
}

} // namespace kavrit
