/*
 * Draws the strip under an agent's pane and turns clicks on it into session calls or an activity
 * sheet. Signals of the session, the config and the language lead to refresh(), which reads the
 * session again and pushes its values into the child controls. The static helpers decide labels
 * and visibility from plain values, so they need no widget. A choice goes the other way: the model
 * menu calls the session directly and leaves its own label alone until the next refresh(). Session
 * and config are held weakly and checked before use, while the sheet is parented to the window and
 * so has to be deleted by the footer.
 */
#include "app/views/window/panes/PaneFooter.h"

#include "app/services/agents/AgentConfigService.h"
#include "app/base/L10n.h"
#include "app/base/SessionText.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/services/sessions/SessionController.h"
#include "app/services/transcripts/ActivitySheet.h"
#include "app/services/transcripts/TraceLoader.h"
#include "core/chat/InstalledModels.h"
#include "core/sessions/SessionDisplay.h"
#include "core/workspace/ShellLayout.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace kavrit {

namespace Glyphs = platform::SymbolGlyphs;

namespace {

// Matched only at the end of a model name, where currentModel() cuts it off.
const QString oneMillionMarker = QStringLiteral("[1m]");

// Done and failed count as ended; refresh() then disables the model menu, though its label stays
// visible.
bool hasEnded(const SessionController &session)
{
    const auto value = session.status().value;
    return value == SessionStatus::Case::done || value == SessionStatus::Case::failed;
}

// Shared by the pill's sizeHint() and paintEvent(), so that the measured width fits the text that
// is drawn.
QFont pillFont() { return ThemePalette::font(10, QFont::DemiBold); }

} // namespace

// ---- ModelMenu ----------------------------------------------------------------------------

ModelMenu::ModelMenu(SessionController &session, QWidget *parent) : FooterMenuButton(parent), m_session(&session)
{
    setToolTip(L("pane.modelHelp"));
}

// The label may still carry the "[1m]" marker; text() and rows() strip it on use. The new text can
// be wider or narrower, so the layout has to ask for sizeHint() again.
void ModelMenu::setModels(const QString &label, const QStringList &models)
{
    m_label = label;
    m_models = models;
    setToolTip(L("pane.modelHelp"));
    updateGeometry();
    update();
}

// The label never shows the one-million marker.
QString ModelMenu::text() const { return ModelName::shortLabel(PaneFooter::currentModel(m_label)); }

// The name shown is the display form, while the value handed to choose() is the raw model name.
// The current row is found by comparing raw names without the marker, so a label "x[1m]" marks the
// row "x". If no listed model equals the label, no row is marked.
std::vector<FooterMenuButton::Row> ModelMenu::rows() const
{
    const QString current = PaneFooter::currentModel(m_label);
    std::vector<Row> result;
    for (const QString &model : m_models)
        result.push_back({ModelName::display(model), model, model == current});
    return result;
}

// The menu can outlive the session, in which case the choice is dropped.
void ModelMenu::choose(const QString &value)
{
    if (m_session)
        m_session->setModel(value);
}

QSize ModelMenu::sizeHint() const
{
    // Rounded up with one spare pixel, so that a fractional text width does not clip the last
    // letter.
    return QSize(int(std::ceil(QFontMetricsF(ThemePalette::captionFont()).horizontalAdvance(text()))) + 1, 20);
}

void ModelMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(ThemePalette::captionFont());
    p.setPen(ThemePalette::textSecondary());
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- ResumePill ---------------------------------------------------------------------------

ResumePill::ResumePill(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ResumePill::setText(const QString &text)
{
    m_text = text;
    setToolTip(L("settings.resume.body"));
    updateGeometry();
    update();
}

QSize ResumePill::sizeHint() const
{
    // The width is padding 7, the glyph, a gap of 4, the text and padding 7 again. These numbers
    // are repeated in paintEvent(), and both places must change together.
    const double text = QFontMetricsF(pillFont()).horizontalAdvance(m_text);
    const double height = QFontMetricsF(pillFont()).height() + 5;
    return QSize(int(std::ceil(7 + symbolPixels(9.5) + 4 + text + 7)), int(std::ceil(height)));
}

void ResumePill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    QPainterPath capsule;
    // A corner radius of half the height turns the rectangle into a capsule.
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    p.fillPath(capsule, ThemePalette::withOpacity(ThemePalette::warning(), 0.13));
    const double glyph = symbolPixels(9.5);
    Glyphs::paint(p, QRectF(7, 0, glyph, height()), QStringLiteral("moon.zzz"), ThemePalette::warning(), glyph);
    p.setFont(pillFont());
    p.setPen(ThemePalette::warning());
    // The 18 is the 7 + 4 + 7 of sizeHint(), which leaves the text exactly the width measured
    // there.
    p.drawText(QRectF(7 + glyph + 4, 0, width() - glyph - 18, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

// ---- PaneFooter ---------------------------------------------------------------------------

PaneFooter::PaneFooter(SessionController &session, AgentConfigService *config, QWidget *parent)
    : QWidget(parent), m_session(&session),
      m_notice(new InlineErrorStrip(QString(), QString(), this)), m_bar(new QWidget(this)),
      m_model(new ModelMenu(session, m_bar)), m_effort(new EffortControl(session, m_bar)),
      m_permission(new PermissionControl(session, m_bar)), m_gauge(new FooterContextGauge(m_bar)),
      m_resume(new ResumePill(m_bar)),
      m_activity(new IconButton(QStringLiteral("list.bullet.rectangle"), HelpKey("trace.title"), false, 18, m_bar))
{
    // The notice sits above the bar in a column without margins. The bar has a fixed height of 28,
    // so a visible notice makes the footer taller instead of squeezing the controls.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_notice);
    column->addWidget(m_bar);
    m_bar->setFixedHeight(28);
    // The bar is a plain QWidget without a class of its own; its background and its clicks are
    // handled in eventFilter().
    m_bar->installEventFilter(this);
    auto *row = new QHBoxLayout(m_bar);
    row->setContentsMargins(ShellSpace::l, 0, ShellSpace::l, 0);
    row->setSpacing(ShellSpace::l);
    row->addWidget(m_model);
    row->addWidget(m_effort);
    row->addWidget(m_permission);
    row->addWidget(m_gauge);
    // Takes up the spare width, which keeps the pill and the activity button at the trailing end.
    row->addStretch(1);
    row->addWidget(m_resume);
    row->addWidget(m_activity);
    connect(m_activity, &IconButton::clicked, this, &PaneFooter::showActivity);

    connect(&session, &SessionController::changed, this, &PaneFooter::refresh);
    connect(&session, &SessionController::agentStateChanged, this, &PaneFooter::refresh);
    connect(&session, &SessionController::noticeChanged, this, &PaneFooter::refresh);
    connect(&session, &SessionController::statusChanged, this, &PaneFooter::refresh);
    connect(&session, &SessionController::transcriptGrew, this, &PaneFooter::refresh);   // a transcript was bound
    connect(&L10n::shared(), &L10n::languageChanged, this, &PaneFooter::refresh);
    // With a null config this returns early, as m_config is already null, so the refresh() after
    // it is what fills the controls for the first time in that case.
    setAgentConfig(config);
    refresh();
}

void PaneFooter::setAgentConfig(AgentConfigService *config)
{
    if (m_config == config)
        return;
    // Cuts just the old config's connections to this footer; otherwise its modelsChanged would go
    // on triggering refreshes after the switch.
    if (m_config)
        disconnect(m_config, nullptr, this, nullptr);
    m_config = config;
    if (config)
        connect(config, &AgentConfigService::modelsChanged, this, &PaneFooter::refresh);
    refresh();
}

PaneFooter::~PaneFooter()
{
    // The sheet's parent is the window, so it would survive the footer. Deleting it here, before
    // the child objects go, also means that its loader, a child of the footer, is still alive
    // while the sheet is torn down. The pointer is null if the sheet was closed before, and
    // deleting null does nothing.
    delete m_sheet.data();
}

std::optional<QString> PaneFooter::modelLabel(const std::optional<QString> &resolvedModel, SessionKind kind)
{
    if (resolvedModel)
        return resolvedModel;
    // A built-in agent whose model is not known yet still gets a label, its own name. Other kinds
    // get none, which hides the model menu.
    if (SessionKinds::isBuiltInAgent(kind))
        return SessionKinds::displayName(kind);
    return std::nullopt;
}

bool PaneFooter::showsEffort(SessionKind kind, const std::optional<QString> &effortLevel)
{
    return (kind == SessionKind::claude || kind == SessionKind::codex) && effortLevel;
}

bool PaneFooter::showsPermission(SessionKind kind, const std::optional<QString> &permissionMode)
{
    return kind == SessionKind::claude && permissionMode;
}

bool PaneFooter::isShown(const std::optional<QString> &label, bool showsEffort, SessionKind kind)
{
    return label || showsEffort || SessionKinds::isBuiltInAgent(kind);
}

QString PaneFooter::currentModel(const QString &label)
{
    // Removes the marker once and only from the end: "opus[1m]" becomes "opus", while "opus" comes
    // back as it is.
    return label.endsWith(oneMillionMarker) ? label.chopped(oneMillionMarker.size()) : label;
}

QString PaneFooter::resumeTimeText(const QDateTime &at, const QLocale &locale)
{
    // Converted to local time first, as the time may come in another zone. The locale decides
    // between 12 and 24 hours.
    return locale.toString(at.toLocalTime().time(), QLocale::ShortFormat);
}

double PaneFooter::contextFraction(qint64 used, qint64 usableLimit)
{
    // An unknown or zero limit gives an empty gauge and avoids dividing by zero. Otherwise 50000
    // of 200000 gives 0.25, and 250000 of 200000 is capped at 1.
    if (usableLimit <= 0 || used <= 0)
        return 0;
    return std::min(1.0, double(used) / double(usableLimit));
}

void PaneFooter::setFocused(bool focused)
{
    if (m_focused == focused)
        return;
    m_focused = focused;
    m_bar->update();
}

// Safe to call at any time and as often as wanted, since it derives everything from the session's
// present state. It decides first whether the footer is shown at all; if not, the children keep
// their old values until a later call shows the footer again.
void PaneFooter::refresh()
{
    if (!m_session)
        return;
    const SessionController &s = *m_session;
    const SessionKind kind = s.kind();
    AgentConfigService *config = m_config;
    // The config maps the session's name to the one shown. Without a config the raw name stays,
    // and without a name there is nothing to resolve.
    std::optional<QString> resolved = s.modelName();
    if (resolved && config)
        resolved = config->resolvedModel(*resolved, kind);
    const auto label = modelLabel(resolved, kind);
    const bool effort = showsEffort(kind, s.effortLevel());
    const bool agent = SessionKinds::isBuiltInAgent(kind);
    setHidden(!isShown(label, effort, kind));
    // isHidden() reports the flag set just above and not whether the footer is on screen, so a
    // footer in a window not shown yet is still filled.
    if (isHidden())
        return;
    const bool ended = hasEnded(s);

    m_notice->setVisible(s.notice().has_value());
    if (const auto &notice = s.notice())
        m_notice->setError(*notice, *notice);

    m_model->setVisible(label.has_value());
    if (label)
        m_model->setModels(*label, config ? config->models(kind) : QStringList());
    m_model->setEnabled(!ended);

    m_effort->setVisible(effort);
    m_effort->refresh();
    m_permission->setVisible(showsPermission(kind, s.permissionMode()));
    m_permission->refresh();

    m_gauge->setVisible(agent);
    if (agent) {
        // The gauge gets both limits: the full window and the usable part of it, and the fraction
        // is measured against the usable part. Usage that was not reported counts as 0. The window
        // is looked up with the session's own model name, not the resolved one.
        const qint64 used = s.contextUsed().value_or(0);
        const qint64 window =
            sessions::contextWindow(s.reportedContextWindow(), s.modelName(), sessions::catalogContextLimits());
        const qint64 usable = sessions::usableContextLimit(kind, window);
        m_gauge->setUsage(used, usable, window, contextFraction(used, usable));
    }

    m_resume->setVisible(s.resumesAt().has_value());
    if (const auto &at = s.resumesAt())
        m_resume->setText(L10n::format(
            L("resume.scheduled"), {resumeTimeText(*at, AppLanguages::locale(L10n::shared().language()))}));

    // There is something to open only once a transcript is bound to the session.
    m_activity->setVisible(agent && s.telemetry() && s.telemetry()->boundURL);
    m_activity->setToolTip(L("trace.title"));
    if (m_sheet) {
        m_sheet->setTranscript(s.telemetry() ? s.telemetry()->boundURL : std::nullopt);
        m_sheet->setSessionTitle(s.displayTitle());
    }
}

bool PaneFooter::isShowingActivity() const { return !m_sheet.isNull(); }

// Sheet and session may each go first. Connections that update the sheet use it as context and end
// with it; the summary request uses the session as context and ends with that. The lambdas refer
// to the session object itself, so they stay usable after this function returns.
ActivitySheet *openActivitySheet(SessionController &session, TraceLoader *loader, QWidget *parent)
{
    const auto transcript = [&session] {
        return session.telemetry() ? session.telemetry()->boundURL : std::nullopt;
    };
    auto *sheet = new ActivitySheet(loader, SessionKinds::toRaw(session.kind()), session.displayTitle(), transcript(),
                                    parent);
    sheet->setObjectName(QStringLiteral("activitySheet"));
    // Closing destroys the sheet, which clears the footer's weak pointer and lets showActivity()
    // open a new one.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    QObject::connect(&session, &SessionController::titleChanged, sheet,
                     [sheet, &session] { sheet->setSessionTitle(session.displayTitle()); });
    QObject::connect(&session, &SessionController::statusChanged, sheet, [sheet, &session] {
        // Indexed by the numeric value of SessionStatus::Case, so the names must keep the order of
        // that enum, and a case added there needs a name here.
        static const char *const raw[] = {"failed", "ready", "working", "waiting", "idle", "done"};
        sheet->sessionStatusChanged(QString::fromLatin1(raw[int(session.status().value)]));
    });
    QObject::connect(&session, &SessionController::changed, sheet,
                     [sheet, transcript] { sheet->setTranscript(transcript()); });
    // A chat's calls that wait for the user read as waiting, and a call its ended turn left
    // without a result as stopped, as in its thread.
    const auto activity = [sheet, &session] {
        QSet<QString> ids;
        // Approvals without a tool use ID cannot be matched to a call and are left out.
        for (const ChatApproval &approval : session.chatApprovals())
            if (!approval.toolUseID.isEmpty())
                ids.insert(approval.toolUseID);
        const SessionStatus::Case status = session.status().value;
        sheet->setAwaiting(ids, status == SessionStatus::Case::working || status == SessionStatus::Case::waiting);
    };
    // Run once by hand, because the signals connected next report only later changes.
    activity();
    QObject::connect(&session, &SessionController::agentStateChanged, sheet, activity);
    QObject::connect(&session, &SessionController::statusChanged, sheet, activity);
    QObject::connect(&session, &QObject::destroyed, sheet, &QWidget::close);
    QObject::connect(sheet, &ActivitySheet::summaryRequested, &session, [&session](const QString &activity, const QString &instruction) {
        session.requestAISummary(ai::Feature::activitySubtitles, activity, instruction);
    });
    QObject::connect(&session, &SessionController::aiSummaryReported, sheet, [sheet](ai::Feature feature, const QString &text) {
        // The session reports summaries for other features through the same signal; those are
        // ignored here.
        if (feature == ai::Feature::activitySubtitles)
            sheet->setSummary(text);
    });
    sheet->open();
    return sheet;
}

void PaneFooter::showActivity()
{
    // One sheet at a time: a second click while it is open does nothing.
    if (m_sheet || !m_session)
        return;
    auto *loader = new TraceLoader(this);
    m_sheet = openActivitySheet(*m_session, loader, window());
    // The loader serves this sheet alone and goes with it. Without this, a loader would pile up
    // under the footer for each sheet opened.
    connect(m_sheet, &QObject::destroyed, loader, &QObject::deleteLater);
}

bool PaneFooter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_bar) {
        if (event->type() == QEvent::Paint) {
            QPainter p(m_bar);
            p.fillRect(m_bar->rect(), m_focused ? ThemePalette::raisedFill() : ThemePalette::faintFill());
            // Returning true ends the paint event here, so the bar's own handler does not run. The
            // controls on the bar are widgets of their own and get their own paint events.
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            emit focusWanted();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PaneFooter::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        refresh();
}

} // namespace kavrit
