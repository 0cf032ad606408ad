/*
 * Shows a session's permission, sandbox and effort settings as chips, and its context use as a
 * small gauge. Both SessionChips and ContextStrip listen to the agentStateChanged signal of one
 * session at a time and re-read everything from it on each change, so nothing shown here is a
 * separate record of the session's state. Picking an option passes the value on to the session,
 * and for the sandbox to the configuration as well. A value the session does not report hides its
 * chip or the strip.
 */
#include "app/views/chat/SessionChips.h"

#include "app/services/agents/AgentConfigService.h"
#include "app/services/chat/surface/SessionActions.h"
#include "app/base/L10n.h"
#include "app/services/chat/ChatEngine.h"
#include "app/services/chat/surface/ChatLabels.h"
#include "app/services/chat/CodexEngine.h"
#include "app/services/chat/surface/ChoicePopover.h"
#include "app/views/chat/ChatSurfaceKit.h"
#include "app/services/chrome/Theme.h"
#include "app/services/sessions/SessionController.h"
#include "core/chat/ContextWindowBudget.h"
#include "core/chatsurface/ChatSurfaceRules.h"
#include "core/workspace/ShellLayout.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace kavrit {
namespace {

namespace T = ThemePalette;

QString filled(const char *key, const QString &value)
{
    return L10n::format(L(key), {value});
}

// What the mode's words leave out, for a mode: none when nothing does.
using ModeNote = std::function<QString(const QString &)>;

// Turns mode names into menu entries and marks the current one; with no current mode none is
// marked. The choose callback is copied into each entry because it runs later, whereas note is
// called only during this loop and is not kept.
std::vector<ChoiceOption> approvalOptions(const QStringList &modes, const std::optional<QString> &current,
                                          const std::function<void(const QString &)> &choose, const ModeNote &note = {})
{
    std::vector<ChoiceOption> options;
    for (const QString &mode : modes) {
        const ApprovalLabel label = approvalModeLabel(mode);
        std::optional<QString> body = label.body;
        // An extra note goes on a new line below the label's body, or becomes the body when the
        // label has none. An empty note function is skipped, as calling it would throw.
        if (const QString extra = note ? note(mode) : QString(); !extra.isEmpty())
            body = body ? *body + u'\n' + extra : extra;
        options.push_back({mode, label.symbol, label.title, body, current == mode, [choose, mode] { choose(mode); }});
    }
    return options;
}

// What codex's rules run outside a Codex chat's sandbox, whatever it is, as the chip says it.
QString codexRulesNote(const SessionController *session, const QString &sandbox)
{
    // With full access there is no sandbox for a rule to run outside of, so there is nothing to
    // add. An empty result means no note to the callers.
    if (!session || sandbox == QLatin1String("danger-full-access"))
        return {};
    const SessionController::CodexRuleCommands commands = session->codexRuleCommands();
    // Folder rules come before the user's, one line each. If only one group has commands the note
    // is a single line, and with neither it is empty.
    QStringList lines;
    if (!commands.folder.isEmpty())
        lines << filled("approval.codex.folderRules", commands.folder.join(QStringLiteral(", ")));
    if (!commands.user.isEmpty())
        lines << filled("approval.codex.userRules", commands.user.join(QStringLiteral(", ")));
    return lines.join(u'\n');
}

// The user's own rules a Claude chat's mode lets through, as the chip says them.
QString preApprovedNote(const SessionController *session, const QString &mode)
{
    // Without a session the list is empty, so null takes the same path as a session with no
    // matching rules.
    const QStringList rules = session ? session->preApprovedByUser(mode) : QStringList();
    return rules.isEmpty() ? QString() : filled("approval.preApproved", rules.join(QStringLiteral(", ")));
}

} // namespace

SessionChips::SessionChips(AgentConfigService *config, QWidget *parent) : QWidget(parent), m_config(config)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(ShellSpace::s);
    m_permission = new ChoiceChip(QString(), false, this);
    m_sandbox = new ChoiceChip(QString(), false, this);
    m_effort = new ChoiceChip(QString(), false, this);
    row->addWidget(m_permission);
    row->addWidget(m_sandbox);
    row->addWidget(m_effort);
    // There is no session yet, so this first pass hides all three chips until setSession supplies
    // one.
    refresh();
}

void SessionChips::setSession(SessionController *session)
{
    if (m_session == session)
        return;
    // The old session is cut off before the switch; otherwise its later changes would go on
    // triggering refreshes here. Null is accepted and leaves the chips hidden.
    if (m_session)
        m_session->disconnect(this);
    m_session = session;
    if (m_session)
        connect(m_session, &SessionController::agentStateChanged, this, &SessionChips::refresh);
    refresh();
}

// Decides for each chip whether it applies and fills it only then, so a hidden chip keeps its
// former label and options until it is shown again.
void SessionChips::refresh()
{
    SessionController *s = m_session;
    const bool claude = s && s->kind() == SessionKind::claude;
    const auto permission = s ? s->permissionMode() : std::nullopt;
    m_permission->setVisible(claude && permission.has_value());
    if (claude && permission) {
        const ApprovalLabel label = approvalModeLabel(*permission);
        m_permission->setLabel(label.symbol, label.title);
        m_permission->setTint(permissionModeTint(*permission));
        const QString note = preApprovedNote(s, *permission);
        m_permission->setToolTip(filled("pane.permissionHelp", label.title) + (note.isEmpty() ? QString() : u'\n' + note));
        // The entries outlive this call, so the pick handler holds a QPointer that turns null if
        // the session is destroyed. The note lambda may hold the plain pointer, since it is used
        // up while the options are being built.
        m_permission->setOptions(approvalOptions(
            ChatSurface::permissionOptions(s->bypassInCycle()), permission,
            [session = QPointer<SessionController>(s)](const QString &mode) {
                SessionActions::setPermissionMode(session.data(), mode)();
            },
            [s](const QString &mode) { return preApprovedNote(s, mode); }));
    }

    // Only a Codex engine takes a sandbox.
    const auto sandbox = s && qobject_cast<CodexEngine *>(s->transport()) ? s->sandboxMode() : std::nullopt;
    m_sandbox->setVisible(sandbox.has_value());
    if (sandbox) {
        const ApprovalLabel label = approvalModeLabel(*sandbox);
        m_sandbox->setLabel(label.symbol, label.title);
        m_sandbox->setTint(permissionModeTint(*sandbox));
        const QString note = codexRulesNote(s, *sandbox);
        m_sandbox->setToolTip(filled("pane.permissionHelp", label.title) + (note.isEmpty() ? QString() : u'\n' + note));
        m_sandbox->setOptions(approvalOptions(
            ChatSurface::codexSandboxModes, sandbox,
            [config = m_config, session = m_session](const QString &mode) {
                // A pick is written to the configuration first and then applied to the running
                // session. The two checks are independent, so if one target is absent the other
                // still gets the mode.
                if (config)
                    config->setCodexValue(mode, QStringLiteral("sandbox_mode"));
                if (session)
                    session->setSandboxMode(mode);
            },
            [s](const QString &mode) { return codexRulesNote(s, mode); }));
    }

    const auto effort = s ? s->effortLevel() : std::nullopt;
    // The test is on the transport, not the session kind: a session run by a ChatEngine shows no
    // effort chip here even when it reports a level.
    const bool claudeEngine = s && qobject_cast<ChatEngine *>(s->transport());
    m_effort->setVisible(effort.has_value() && !claudeEngine);
    if (effort && !claudeEngine) {
        const EffortLabel label = effortLevelLabel(*effort);
        m_effort->setLabel(QStringLiteral("gauge.with.dots.needle.33percent"), label.title);
        m_effort->setToolTip(filled("pane.effortHelp", label.title));
        std::vector<ChoiceOption> options;
        // The levels depend on the kind and the model, so the menu is rebuilt on each refresh and
        // follows a model change.
        for (const QString &level : ChatSurface::effortLevels(s->kind(), s->modelName(), {})) {
            const EffortLabel l = effortLevelLabel(level);
            options.push_back({level, std::nullopt, l.title, l.body, effort == level, SessionActions::setEffort(s, level)});
        }
        m_effort->setOptions(std::move(options));
    }
}

// ---- context gauge and strip

ContextGauge::ContextGauge(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ContextGauge::setValues(qint64 used, qint64 usableLimit, qint64 windowLimit, double fraction)
{
    // Bar, percentage and tint all use this clamped value, so a fraction of 1.3 fills the bar
    // exactly and cannot draw past it. The tooltip keeps the real counts.
    m_fraction = std::clamp(fraction, 0.0, 1.0);
    setToolTip(L10n::format(L("pane.contextHelp"), {ChatSurface::tokenCount(used), ChatSurface::tokenCount(usableLimit),
                                                     ChatSurface::tokenCount(windowLimit)}));
    update();
}

QString ContextGauge::percentText() const
{
    return QString::number(ChatSurface::gaugePercent(m_fraction)) + u'%';
}

QColor ContextGauge::tint() const
{
    switch (ChatSurface::gaugeTint(m_fraction)) {
    case ChatSurface::GaugeTint::green: return T::green();
    case ChatSurface::GaugeTint::amber: return T::amber();
    case ChatSurface::GaugeTint::red: return T::red();
    }
    return T::green();
}

QSize ContextGauge::sizeHint() const
{
    const QFont f = T::font(10.5, QFont::Medium, T::Design::monospaced);
    // Reserves the 42 track, a gap of 5 and the width of the longest percentage, so the gauge does
    // not change size as the number grows from one digit to three.
    return {42 + 5 + QFontMetrics(f).horizontalAdvance(QStringLiteral("100%")), 16};
}

void ContextGauge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, (height() - 4) / 2.0, 42, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(T::white(0.12));
    p.drawRoundedRect(track, 2, 2);
    p.setBrush(tint());
    // The fill is a share of the 42 track: at 0.5 it is 21 wide. The text starts at 47, just past
    // the track and its gap.
    p.drawRoundedRect(QRectF(track.topLeft(), QSizeF(42 * m_fraction, 4)), 2, 2);
    p.setFont(T::font(10.5, QFont::Medium, T::Design::monospaced));
    p.setPen(tint());
    p.drawText(QRectF(47, 0, width() - 47, height()), Qt::AlignLeft | Qt::AlignVCenter, percentText());
}

ContextStrip::ContextStrip(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(ShellSpace::s);
    row->addStretch();
    row->addWidget(ChatSurfaceKit::label(L("shell.chat.context"), 11, QFont::Normal, T::textSecondary(), this));
    m_gauge = new ContextGauge(this);
    row->addWidget(m_gauge);
    setFixedHeight(16);
    refresh();
}

void ContextStrip::setSession(SessionController *session)
{
    if (m_session == session)
        return;
    if (m_session)
        m_session->disconnect(this);
    m_session = session;
    if (m_session)
        connect(m_session, &SessionController::agentStateChanged, this, &ContextStrip::refresh);
    refresh();
}

void ContextStrip::refresh()
{
    const auto used = m_session ? m_session->contextUsed() : std::nullopt;
    // Without a session, or before it reports any use, the whole strip is hidden and the gauge
    // keeps its last values.
    setVisible(used.has_value());
    if (!used)
        return;
    const auto provider = m_session->kind() == SessionKind::claude ? ContextWindowBudget::Provider::claude
                                                                   : ContextWindowBudget::Provider::codex;
    // A window reported by the session takes precedence; the size looked up by model name is the
    // fallback.
    const qint64 window = m_session->reportedContextWindow().value_or(SessionController::contextWindow(m_session->modelName()));
    // For Claude four fifths of the window count as usable, so 200000 gives 160000; any other kind
    // gets the full 200000. The multiplication comes first because 4 / 5 alone is 0 in integers. A
    // window below 1 gives 0.
    const qint64 usable = window < 1 ? 0 : (provider == ContextWindowBudget::Provider::claude ? window * 4 / 5 : window);
    // The usable figure feeds only the tooltip. The fraction is worked out from the full window
    // and the provider.
    m_gauge->setValues(*used, usable, window, ContextWindowBudget::usedFraction(*used, window, provider));
}

} // namespace kavrit
