/*
 * Puts a flat button, a small spinner and a status note in one row that follows the rescan run by
 * a ToolsManager. A click goes straight to ToolsManager::rescan and changes nothing here by
 * itself; the row reacts when rescanningChanged comes back. sync() derives the whole look from
 * isRescanning() and the m_done flag, so it can run at any moment, a language change included.
 */
#include "app/views/settings/RescanButton.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/settings/SettingsKit.h"
#include "app/services/tools/ToolsManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace kavrit {

namespace T = ThemePalette;

// m_done is the last member, so the widgets that its callback reaches through sync() already exist
// when it is built.
RescanButton::RescanButton(ToolsManager &tools, const QFont &font, const QColor &colour, QWidget *parent)
    : QWidget(parent), m_tools(tools), m_button(new QToolButton(this)), m_spinner(new SettingsKit::Spinner(12, this)),
      m_note(new QLabel(this)), m_done(this, doneMs, [this] { sync(); })
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_button->setObjectName(QStringLiteral("rescan"));
    m_button->setAutoRaise(true);
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setFont(font);
    m_button->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 0; }"
                                           "QToolButton:hover { color: %2; }"
                                           "QToolButton:disabled { color: %3; }")
                                .arg(SettingsKit::css(colour), SettingsKit::css(T::textPrimary()),
                                     SettingsKit::css(T::withOpacity(colour, 0.5))));
    m_note->setFont(T::font(12, QFont::Medium));
    row->addWidget(m_button);
    row->addWidget(m_spinner);
    row->addWidget(m_note);
    row->addStretch(1);
    connect(m_button, &QToolButton::clicked, &m_tools, &ToolsManager::rescan);
    connect(&m_tools, &ToolsManager::rescanningChanged, this, [this](bool rescanning) {
        // The answer stays in view for a moment.
        if (rescanning) {
            // A new scan must not start with the tick of the last one still up; sync() is called
            // by hand here, while the other branch leaves it to the callback given to m_done.
            m_done.clear();
            sync();
        } else {
            m_done.raise();
        }
    });
    connect(&L10n::shared(), &L10n::languageChanged, this, &RescanButton::sync);
    sync();
}

// Tests the note's own hidden flag. isVisible() would also be false while the page around the
// button is not shown.
QString RescanButton::note() const { return m_note->isHidden() ? QString() : m_note->text(); }

void RescanButton::sync()
{
    const bool scanning = m_tools.isRescanning();
    m_button->setText(L("onboarding.rescan"));
    m_button->setEnabled(!scanning);
    m_spinner->setVisible(scanning);
    m_note->setVisible(scanning || m_done.on());
    if (scanning) {
        m_note->setText(L("onboarding.rescanning"));
        SettingsKit::setTextColor(m_note, T::textSecondary());
    } else {
        // Also set when the note is hidden, which is why note() checks for that before it returns
        // the text.
        m_note->setText(QStringLiteral("\u2713 ") + L("onboarding.rescanDone"));
        SettingsKit::setTextColor(m_note, T::green());
    }
}

} // namespace kavrit
