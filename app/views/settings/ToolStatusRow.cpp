/*
 * Shows one agent CLI's install and sign-in state as a row, with the button that fits that state.
 * The row caches neither state: state(), badge() and the text methods ask the tools manager by the
 * tool's id each time, and refresh turns their answers into visible widgets. The manager's changed
 * signal runs refresh. A language change runs retranslate, which ends in refresh because the
 * subtitle and the advice are translated as well.
 */
#include "app/views/settings/ToolStatusRow.h"

#include "app/base/L10n.h"
#include "app/services/chrome/BrandIcon.h"
#include "app/services/chrome/Theme.h"
#include "app/views/settings/SettingsKit.h"
#include "app/services/tools/ToolsManager.h"
#include "app/services/tools/ToolsPageContext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavrit {
namespace {

namespace T = ThemePalette;

// A capsule behind a dot and a word.
class CapsuleBadge : public SettingsKit::FilledBox {
public:
    // `label` is an output: the badge creates the text label, owns it as a child and leaves its
    // pointer in the caller's variable. The row later sets the translated word through it.
    CapsuleBadge(const QColor &dot, const QColor &text, const QColor &fill, QLabel *&label, QWidget *parent = nullptr)
        : SettingsKit::FilledBox(fill, -1, parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 4, 8, 4);
        row->setSpacing(4);
        row->addWidget(new SettingsKit::Dot(dot, 5, this), 0, Qt::AlignVCenter);
        label = new QLabel(this);
        label->setFont(T::font(11.5, QFont::Medium));
        SettingsKit::setTextColor(label, text);
        row->addWidget(label);
    }
};

} // namespace

// The tool is copied, so the reference passed in need not outlive this call. The manager is held
// by reference and must outlive the row.
ToolStatusRow::ToolStatusRow(ToolsManager &tools, ToolsPageContext *context, const AgentTool &tool, bool showConnect,
                             QWidget *parent)
    : QWidget(parent), m_tools(tools), m_context(context), m_tool(tool), m_showConnect(showConnect)
{
    setObjectName(QStringLiteral("toolRow.") + tool.id);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(10);

    // A tool without a session kind gets no brand icon, and its status icon moves to the left
    // edge.
    if (tool.sessionKind) {
        auto *brand = new BrandIconView(BrandIcon{*tool.sessionKind, 18, std::nullopt}, this);
        brand->setObjectName(QStringLiteral("brand"));
        auto *frame = new QWidget(this);
        // Wider than the icon, which is centred in it: 22 - 18 leaves 2 on each side.
        frame->setFixedWidth(22);
        auto *frameLayout = new QHBoxLayout(frame);
        frameLayout->setContentsMargins(0, 0, 0, 0);
        frameLayout->addWidget(brand, 0, Qt::AlignCenter);
        row->addWidget(frame);
    }

    // The three indicators share one fixed 16 by 16 place, so switching between them does not
    // shift the texts.
    m_status = new QStackedWidget(this);
    m_status->setFixedSize(16, 16);
    m_spinner = new SettingsKit::Spinner(16, m_status);
    m_missingIcon = new SettingsKit::Glyph(QStringLiteral("circle.dashed"), T::textSecondary(), 15, m_status);
    m_installedIcon = new SettingsKit::Glyph(QStringLiteral("checkmark.circle.fill"), T::green(), 15, m_status);
    m_status->addWidget(m_spinner);
    m_status->addWidget(m_missingIcon);
    m_status->addWidget(m_installedIcon);
    row->addWidget(m_status, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_name = new QLabel(tool.name, this);
    m_name->setFont(T::font(14, QFont::Medium));
    SettingsKit::setTextColor(m_name, T::textPrimary());
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setFont(T::font(12, QFont::Normal, T::Design::monospaced));
    m_subtitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SettingsKit::setTextColor(m_subtitle, T::textSecondary());
    // The CLI's own refusal, as it would print it: why it is not signed in.
    m_missing = new QLabel(this);
    m_missing->setObjectName(QStringLiteral("missing"));
    m_missing->setFont(T::font(11, QFont::Normal, T::Design::monospaced));
    m_missing->setWordWrap(true);
    // This text comes from outside the program. Left to detect the format itself, QLabel could
    // read something that looks like markup as rich text.
    m_missing->setTextFormat(Qt::PlainText);
    m_missing->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SettingsKit::setTextColor(m_missing, T::textSecondary());
    m_missing->hide();
    // What to do about it, where the CLI's words do not say.
    m_advice = new QLabel(this);
    m_advice->setObjectName(QStringLiteral("advice"));
    m_advice->setFont(T::font(11.5));
    m_advice->setWordWrap(true);
    m_advice->setTextFormat(Qt::PlainText);
    SettingsKit::setTextColor(m_advice, T::textSecondary());
    m_advice->hide();
    texts->addWidget(m_name);
    texts->addWidget(m_subtitle);
    texts->addWidget(m_missing);
    texts->addWidget(m_advice);
    row->addLayout(texts, 1);

    m_connectedBadge = new CapsuleBadge(T::green(), T::green(), T::withOpacity(T::green(), 0.12), m_connectedText, this);
    m_notConnectedBadge = new CapsuleBadge(T::withOpacity(T::textSecondary(), 0.6), T::textSecondary(), T::white(0.05),
                                           m_notConnectedText, this);
    m_connect = new QToolButton(this);
    m_connect->setObjectName(QStringLiteral("connect"));
    m_connect->setCursor(Qt::PointingHandCursor);
    m_connect->setFont(T::font(12, QFont::DemiBold));
    m_connect->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: transparent; border: 1px solid %2;"
                                            " border-radius: 11px; padding: 3px 10px; }"
                                            "QToolButton:hover { background: %3; }")
                                 .arg(SettingsKit::css(T::accent()), SettingsKit::css(T::withOpacity(T::accent(), 0.5)),
                                      SettingsKit::css(T::withOpacity(T::accent(), 0.08))));
    connect(m_connect, &QToolButton::clicked, this, &ToolStatusRow::connectTool);
    m_install = new QPushButton(this);
    m_install->setObjectName(QStringLiteral("install"));
    m_install->setCursor(Qt::PointingHandCursor);
    // A click changes nothing in the row itself; it redraws when the manager signals a change.
    connect(m_install, &QPushButton::clicked, this, [this] { m_tools.install(m_tool); });
    // All four sit side by side, but a hidden widget takes no room in the layout and at most one
    // shows. The first three need an installed tool, the install button a missing one.
    row->addWidget(m_connectedBadge, 0, Qt::AlignVCenter);
    row->addWidget(m_notConnectedBadge, 0, Qt::AlignVCenter);
    row->addWidget(m_connect, 0, Qt::AlignVCenter);
    row->addWidget(m_install, 0, Qt::AlignVCenter);

    connect(&m_tools, &ToolsManager::changed, this, &ToolStatusRow::refresh);
    connect(&L10n::shared(), &L10n::languageChanged, this, &ToolStatusRow::retranslate);
    // The first fill. Without it the badges and buttons would have no text, and all four would
    // show until the first signal.
    retranslate();
}

// A tool the manager has no entry for yet counts as checking, so it shows the spinner rather than
// looking missing.
ToolState ToolStatusRow::state() const { return m_tools.states().value(m_tool.id, ToolState::checking()); }

QString ToolStatusRow::subtitle() const
{
    const ToolState s = state();
    switch (s.value) {
    // The version is optional even for an installed tool; without one a translated word stands in.
    case ToolState::Case::installed: return s.version ? *s.version : L("onboarding.installed");
    case ToolState::Case::checking: return L("onboarding.detecting");
    // The command itself is shown. The subtitle can be selected with the mouse, so it can be
    // copied and run by hand.
    case ToolState::Case::missing: return m_tool.installCommand;
    case ToolState::Case::installing: return L("onboarding.installing");
    case ToolState::Case::timedOut: return L("onboarding.probeTimedOut");
    }
    return {};
}

ToolStatusRow::Badge ToolStatusRow::badge() const
{
    // The sign-in state counts only for an installed tool, so an entry for one that is not
    // installed never shows a badge.
    if (!state().isInstalled())
        return Badge::none;
    // No entry counts as checking, which gives no badge. The row thus does not claim a tool is
    // signed out before an answer is there.
    switch (m_tools.authStates().value(m_tool.id, AuthState::checking)) {
    case AuthState::checking: return Badge::none;
    case AuthState::connected: return Badge::connected;
    case AuthState::notConnected: return m_showConnect ? Badge::connectButton : Badge::notConnected;
    }
    return Badge::none;
}

QString ToolStatusRow::missingText() const
{
    const Badge b = badge();
    // Only the two signed-out badges let the text through. For a connected tool the result is
    // empty even if the manager still holds a message for its id.
    if (b != Badge::connectButton && b != Badge::notConnected)
        return {};
    return m_tools.tools().authMissing.value(m_tool.id);
}

QString ToolStatusRow::adviceText() const
{
    // The manager's value here is a translation key, not text to show. It is looked up only
    // alongside a refusal, so advice never appears without the message it belongs to.
    const QString key = missingText().isEmpty() ? QString() : m_tools.tools().authAdvice.value(m_tool.id);
    // The temporary byte array lives to the end of the whole expression, so the pointer stays
    // valid during the call to L. An empty key is not looked up.
    return key.isEmpty() ? QString() : L(key.toUtf8().constData());
}

bool ToolStatusRow::showsSpinner() const { return m_status->currentWidget() == m_spinner; }

void ToolStatusRow::connectTool()
{
    // Without a context the button does nothing, as the context is what carries out the sign-in.
    if (!m_context)
        return;
    m_context->closePages();
    m_context->login(m_tool);
}

void ToolStatusRow::retranslate()
{
    m_connectedText->setText(L("auth.connected"));
    m_notConnectedText->setText(L("auth.notConnected"));
    m_connect->setText(L("auth.connect"));
    m_connect->setToolTip(L("launcher.connectHelp"));
    m_install->setText(L("common.install"));
    refresh();
}

void ToolStatusRow::refresh()
{
    const ToolState s = state();
    switch (s.value) {
    case ToolState::Case::checking:
    case ToolState::Case::installing: m_status->setCurrentWidget(m_spinner); break;
    // A probe that timed out shares the missing icon; the subtitle tells the two apart.
    case ToolState::Case::missing:
    case ToolState::Case::timedOut: m_status->setCurrentWidget(m_missingIcon); break;
    case ToolState::Case::installed: m_status->setCurrentWidget(m_installedIcon); break;
    }
    m_subtitle->setText(subtitle());
    const Badge b = badge();
    m_connectedBadge->setVisible(b == Badge::connected);
    m_connect->setVisible(b == Badge::connectButton);
    m_notConnectedBadge->setVisible(b == Badge::notConnected);
    // An empty label would still take a line under the subtitle, so this text and the advice are
    // hidden when empty.
    const QString missing = missingText();
    m_missing->setText(missing);
    m_missing->setVisible(!missing.isEmpty());
    const QString advice = adviceText();
    m_advice->setText(advice);
    m_advice->setVisible(!advice.isEmpty());
    // Not offered after a timeout: the probe gave no answer, so the tool may well be installed.
    m_install->setVisible(s.value == ToolState::Case::missing);
    // Enabled while npm is there or not known yet.
    m_install->setEnabled(m_tools.npmAvailable() != false);
}

// Paints only the rounded ground; the child widgets draw themselves over it.
void ToolStatusRow::paintEvent(QPaintEvent *) { SettingsKit::paintRounded(this, T::white(0.055), 8); }

} // namespace kavrit
