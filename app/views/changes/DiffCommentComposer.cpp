/*
 * Draws the comment trigger and runs the small form that turns a remark on a diff line into a
 * request for an agent. Edits to the draft, a change of agent and new tool states end in refresh,
 * which works out from them what may be sent. Submitting emits a signal with the trimmed text, the
 * agent and the split flag; starting a chat and closing the form are left to whoever listens.
 */
#include "app/views/changes/DiffCommentComposer.h"

#include "app/base/L10n.h"
#include "app/services/chrome/BrandIcon.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/RetiredView.h"
#include "app/platform/SymbolGlyphs.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavrit {

using namespace ThemePalette;

void DiffCommentTrigger::paint(QPainter &p, const QRectF &square, bool active, bool pressed)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = square.center();
    // With the origin at the centre, the pressed scale shrinks the square evenly towards its
    // middle: a side of 22 becomes 21.12. Scaling before this move would shift the button instead.
    p.translate(centre);
    if (pressed)
        p.scale(0.96, 0.96);
    const QRectF r(-square.width() / 2, -square.height() / 2, square.width(), square.height());
    p.setPen(QPen(white(active ? 0.28 : 0.16), 1));
    p.setBrush(withOpacity(accent(), active ? 1.0 : 0.92));
    // The half pixel inset keeps the 1 pixel outline inside the square.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    platform::SymbolGlyphs::paint(p, r, QStringLiteral("plus"), black(0.88), 12 * 1.25);
    p.restore();
}

namespace {

QString displayName(SessionKind kind)
{
    switch (kind) {
    case SessionKind::claude: return QStringLiteral("Claude Code");
    case SessionKind::codex: return QStringLiteral("Codex");
    case SessionKind::gemini: return QStringLiteral("Gemini");
    // A kind without a display name here falls back to its raw value, so the button and menu still
    // show some text.
    default: return SessionKinds::toRaw(kind);
    }
}

// Shared by the agent menu and the two placement options. The built-in menu indicator is hidden
// because refresh appends its own arrow to the agent's name.
QString flatButtonStyle(const QColor &text, const QColor &fill)
{
    return QStringLiteral("QToolButton { color: %1; background: %2; border: none; border-radius: 6px; padding: 0 6px; }"
                          "QToolButton::menu-indicator { image: none; width: 0; }"
                          "QToolButton:checked { background: %3; }")
        .arg(cssColor(text), cssColor(fill), cssColor(white(0.12)));
}

} // namespace

DiffCommentComposer::DiffCommentComposer(std::optional<qint64> line, const AgentToolStates &tools, QWidget *parent)
    : QWidget(parent), m_line(line), m_tools(tools)
{
    setObjectName(QStringLiteral("diffCommentComposer"));
    setAttribute(Qt::WA_StyledBackground, false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 0);
    m_lineLabel = new QLabel(lineLabel());
    m_lineLabel->setFont(monoFont());
    m_lineLabel->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(textSecondary())));
    header->addWidget(m_lineLabel);
    header->addStretch(1);
    auto *hint = new QLabel(L("diff.comment.dismissHint"));
    hint->setFont(sectionFont());
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(withOpacity(textSecondary(), 0.65))));
    header->addWidget(hint);
    column->addLayout(header);

    auto *editorBox = new QWidget;
    auto *editorLayout = new QGridLayout(editorBox);
    editorLayout->setContentsMargins(8, 0, 8, 0);
    m_editor = new QPlainTextEdit;
    m_editor->setObjectName(QStringLiteral("commentEditor"));
    m_editor->setFont(bodyFont());
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setMinimumHeight(58);
    m_editor->setMaximumHeight(96);
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }").arg(cssColor(textPrimary())));
    m_editor->viewport()->setAutoFillBackground(false);
    // Lets eventFilter see Escape and Ctrl+Return before the editor handles them.
    m_editor->installEventFilter(this);
    m_placeholder = new QLabel(L("diff.comment.placeholder"));
    m_placeholder->setFont(bodyFont());
    // The placeholder shares the editor's grid cell and lies on top of it, so clicks must pass
    // through to the editor.
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholder->setContentsMargins(4, 7, 4, 7);
    m_placeholder->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_placeholder->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(withOpacity(textSecondary(), 0.65))));
    editorLayout->addWidget(m_editor, 0, 0);
    editorLayout->addWidget(m_placeholder, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    column->addWidget(editorBox);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(12, 0, 12, 8);
    bar->setSpacing(8);
    m_agent = new QToolButton;
    m_agent->setObjectName(QStringLiteral("agentMenu"));
    m_agent->setFont(captionFont());
    m_agent->setFixedHeight(24);
    m_agent->setPopupMode(QToolButton::InstantPopup);
    m_agent->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_agent->setToolTip(L("diff.comment.agent"));
    m_agent->setStyleSheet(flatButtonStyle(textPrimary(), faintFill()));
    m_agent->setMenu(new QMenu(m_agent));
    bar->addWidget(m_agent);
    m_splitButton = new QToolButton;
    m_splitButton->setObjectName(QStringLiteral("splitOption"));
    m_splitButton->setText(L("diff.comment.split"));
    m_tabButton = new QToolButton;
    m_tabButton->setObjectName(QStringLiteral("newTabOption"));
    m_tabButton->setText(L("diff.comment.newTab"));
    // A button group is exclusive by default, so checking one option unchecks the other. That is
    // why watching the split button alone is enough to keep m_split right.
    auto *group = new QButtonGroup(this);
    for (QToolButton *b : {m_splitButton, m_tabButton}) {
        b->setCheckable(true);
        b->setFont(captionFont());
        b->setFixedHeight(24);
        b->setStyleSheet(flatButtonStyle(textPrimary(), faintFill()));
        group->addButton(b);
    }
    m_splitButton->setChecked(true);
    connect(m_splitButton, &QToolButton::toggled, this, [this](bool on) { m_split = on; });
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    segments->addWidget(m_splitButton);
    segments->addWidget(m_tabButton);
    bar->addLayout(segments);
    bar->addStretch(1);
    auto *cancel = new QPushButton(L("common.cancel"));
    cancel->setObjectName(QStringLiteral("commentCancel"));
    cancel->setFlat(true);
    cancel->setFont(captionFont());
    cancel->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; }").arg(cssColor(textSecondary())));
    connect(cancel, &QPushButton::clicked, this, &DiffCommentComposer::cancelled);
    bar->addWidget(cancel);
    m_comment = new QToolButton;
    m_comment->setObjectName(QStringLiteral("commentSubmit"));
    m_comment->setText(L("diff.comment.submit") + QStringLiteral("  \u21A9"));
    m_comment->setFont(headlineFont());
    m_comment->setFixedHeight(26);
    connect(m_comment, &QToolButton::clicked, this, &DiffCommentComposer::submitIfReady);
    bar->addWidget(m_comment);
    column->addLayout(bar);

    connect(m_editor, &QPlainTextEdit::textChanged, this, &DiffCommentComposer::refresh);
    // Needs the labels, buttons and menu made above, so it comes last. It sets the first enabled
    // states and the placeholder.
    refresh();
}

QString DiffCommentComposer::lineLabel() const
{
    return m_line ? L10n::format(L("diff.comment.line"), {QVariant::fromValue(*m_line)}) : L("diff.comment.lineUnknown");
}

// Follows the order of agentTools and skips tools without a session kind. An agent must be both
// installed and connected to be offered, and showEvent takes the first one when the current kind
// is not among them.
QList<SessionKind> DiffCommentComposer::availableAgents() const
{
    QList<SessionKind> out;
    for (const AgentTool &tool : agentTools())
        if (tool.sessionKind && m_tools.isInstalled(*tool.sessionKind) && m_tools.isConnected(*tool.sessionKind))
            out.append(*tool.sessionKind);
    return out;
}

// The current kind may have dropped out of the available agents since it was chosen, so it is
// checked again here. A draft of nothing but spaces or line breaks does not count as text.
bool DiffCommentComposer::canSubmit() const
{
    return availableAgents().contains(m_kind) && !draft().trimmed().isEmpty();
}

QString DiffCommentComposer::draft() const { return m_editor->toPlainText(); }

void DiffCommentComposer::setDraft(const QString &text) { m_editor->setPlainText(text); }

void DiffCommentComposer::setKind(SessionKind kind)
{
    m_kind = kind;
    refresh();
}

// Checking the button moves m_split through its toggled signal if the state changes; the
// assignment below covers the case where it was checked already.
void DiffCommentComposer::setSplit(bool split)
{
    (split ? m_splitButton : m_tabButton)->setChecked(true);
    m_split = split;
}

// The chosen kind stays even if its agent is no longer available. Submitting is then disabled
// until another agent is picked or this one returns.
void DiffCommentComposer::setToolStates(const AgentToolStates &tools)
{
    m_tools = tools;
    refresh();
}

// Brings the controls in line with the draft, the kind and the tool states. It also runs on each
// change of the text, so it must not alter the draft, which would call it again.
void DiffCommentComposer::refresh()
{
    m_placeholder->setVisible(draft().isEmpty());
    const QList<SessionKind> agents = availableAgents();
    m_agent->setEnabled(!agents.isEmpty());
    m_agent->setText(displayName(m_kind) + QStringLiteral(" \u25BE"));
    m_agent->setIcon(QIcon(BrandIcon{m_kind, 12, std::nullopt}.pixmap(devicePixelRatioF())));
    QMenu *menu = m_agent->menu();
    // Choosing an agent here refills the menu while its entry is still running.
    retireActions(menu);
    if (agents.isEmpty()) {
        // The single disabled entry explains an empty menu. The menu button is disabled too in
        // this state.
        menu->addAction(L("shell.chat.noAgent.title"))->setEnabled(false);
    } else {
        for (SessionKind kind : agents) {
            QAction *action = menu->addAction(displayName(kind) + (kind == m_kind ? QStringLiteral("  \u2713") : QString()));
            connect(action, &QAction::triggered, this, [this, kind] { setKind(kind); });
        }
    }
    const bool ready = canSubmit();
    m_comment->setEnabled(ready);
    m_comment->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: none; border-radius: 6px; padding: 0 8px; }")
                                 .arg(cssColor(ready ? black(0.85) : textSecondary()), cssColor(ready ? accent() : faintFill())));
}

// Also reached from Ctrl+Return, which bypasses the disabled button, so readiness is tested again.
// The draft is not cleared, and nothing is emitted when the form is not ready.
void DiffCommentComposer::submitIfReady()
{
    const QString text = draft().trimmed();
    if (canSubmit())
        Q_EMIT submitted(text, m_kind, m_split);
}

void DiffCommentComposer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The agent fallback and the focus grab belong to the first showing. Later ones, such as after
    // a scroll or a tab change, leave the user's agent and focus alone.
    if (m_shown)
        return;
    m_shown = true;
    const QList<SessionKind> agents = availableAgents();
    // If the default agent is unavailable, the first available one replaces it. With no agent at
    // all the kind stays as it is and submitting remains disabled.
    if (!agents.contains(m_kind) && !agents.isEmpty())
        setKind(agents.first());
    m_editor->setFocus();
}

bool DiffCommentComposer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            Q_EMIT cancelled();
            // Returning true keeps the key from the editor and from anything further up that
            // reacts to Escape.
            return true;
        }
        // Plain Return falls through and adds a line break. With Control held it submits, and it
        // is swallowed even when the form is not ready, so no stray line break appears.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
            submitIfReady();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The card paints its own rounded ground and border. The area outside the corners is left
// untouched, so the parent shows through there.
void DiffCommentComposer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(path, QColor::fromRgbF(0.064f, 0.067f, 0.077f));
    p.setPen(QPen(white(0.08), 1));
    p.drawPath(path);
}

} // namespace kavrit
