/*
 * Builds the sections of the settings page: notifications, language, sessions, AI assistance,
 * remote access, updates and privacy. The constructors create the controls, retranslate() fills in
 * the texts that follow the language, and refresh() copies the stored or live state into the
 * controls. Plain preferences go straight to QSettings, mostly through bind(), while the other
 * sections call a service or context and follow its change signals. Where refresh() sets a control
 * whose handler calls a service, that handler listens to clicked or activated, which Qt sends for
 * user actions only, so showing a state does not write it back.
 */
#include "app/views/settings/SettingsSections.h"

#include "KavritVersion.h"
#include "app/services/settings/PaneTitleService.h"
#include "app/base/L10n.h"
#include "app/base/StoredBool.h"
#include "app/services/chrome/Theme.h"
#include "app/services/chrome/WallpaperGuard.h"
#include "app/store/diagnostics/UpdaterService.h"
#include "app/store/integration/SettingsContexts.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <qrencode.h>

namespace kavrit {
namespace {

namespace T = ThemePalette;
using SettingsKit::Card;
using SettingsKit::Switch;
using SettingsKit::text;

// A key with no usable stored value yields the fallback, so callers that share a key have to pass
// the same one.
bool boolSetting(const char *key, bool fallback)
{
    return storedBool(QLatin1String(key)).value_or(fallback);
}

// A short-lived QSettings is enough: objects for the same location in one process see each other's
// values at once.
void setBoolSetting(const char *key, bool value) { QSettings().setValue(QLatin1String(key), value); }

// A switch bound to a Boolean user default: it writes at once.
void bind(Switch *toggle, const char *key, bool fallback)
{
    // Set before the connection is made, so that loading does not store the fallback; a preference
    // the user never touched stays absent.
    toggle->setChecked(boolSetting(key, fallback));
    // The lambda keeps the bare pointer, so the key must outlive the switch; the callers pass
    // string literals. A later setChecked() that changes the state is stored too, since toggled
    // does not tell a click from a call.
    QObject::connect(toggle, &QAbstractButton::toggled, toggle, [key](bool on) { setBoolSetting(key, on); });
}

// Installs the layout on the widget, which must not have one yet. The margins start at zero, and
// cards that need an inset set it on the returned layout.
QVBoxLayout *column(QWidget *w, int spacing)
{
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(spacing);
    return v;
}

// Returns the line itself without an indent, and otherwise a holder that pushes the line to the
// right. The notification list uses 52, just short of its titles, which start at 13 + 28 + 12 =
// 53. Callers should treat the result as a plain widget, since it can be either.
QWidget *divider(QWidget *parent, int indent = 0)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setContentsMargins(indent, 0, 0, 0);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(SettingsKit::css(QColor(255, 255, 255, 18))));
    if (indent == 0)
        return line;
    auto *holder = new QWidget(parent);
    auto *h = new QHBoxLayout(holder);
    h->setContentsMargins(indent, 0, 0, 0);
    line->setParent(holder);
    h->addWidget(line);
    return holder;
}

// A rounded tile with a symbol, for the notification rows.
QWidget *tile(const QString &symbol, const QColor &tint, int size, double glyph, SettingsKit::Glyph **out = nullptr,
              QWidget *parent = nullptr)
{
    // The corner follows the size: a 28 px tile gets a radius of 7, a 36 px one 9.
    auto *box = new SettingsKit::FilledBox(T::withOpacity(tint, 0.13), size / 4.0, parent);
    box->setFixedSize(size, size);
    auto *g = new SettingsKit::Glyph(symbol, tint, glyph, box);
    // The tile has no layout; the glyph covers it completely and is held in place by the fixed
    // size.
    g->setGeometry(0, 0, size, size);
    if (out)
        *out = g;
    return box;
}

QPushButton *smallButton(QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setFont(T::font(12));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: rgba(255,255,255,18); border: 1px solid rgba(255,255,255,30);"
                                    " border-radius: 6px; padding: 3px 10px; }"
                                    "QPushButton:hover { background: rgba(255,255,255,28); }"
                                    "QPushButton:disabled { color: %2; }")
                         .arg(SettingsKit::css(T::textPrimary()), SettingsKit::css(T::withOpacity(T::textSecondary(), 0.5))));
    return b;
}

// One arg() call fills both %1 places. The scroll bar rules are appended afterwards and apply to
// the drop-down list, which is a child of the box.
QString comboStyle()
{
    return QStringLiteral("QComboBox { color: %1; background: rgba(255,255,255,14); border: 1px solid rgba(255,255,255,26);"
                          " border-radius: 6px; padding: 3px 8px; }"
                          "QComboBox QAbstractItemView { color: %1; background: #1c1d21; selection-background-color: #34363c; }")
               .arg(SettingsKit::css(T::textPrimary()))
           + SettingsKit::scrollBarStyle();
}

} // namespace

// The lambda runs on a later language change, when the derived section is complete. The base
// constructor cannot reach a derived retranslate(), so each section calls its own at the end of
// its constructor.
SettingsSectionBase::SettingsSectionBase(QWidget *parent) : QWidget(parent)
{
    connect(&L10n::shared(), &L10n::languageChanged, this, [this] { retranslate(); });
}

// ---- notifications ------------------------------------------------------------------------

namespace {
// The key serves as both the settings key and the switch's object name; title and desc are keys
// for L(). The tint is a function, so the colour is asked for when a row is built and not during
// static initialisation.
struct NotificationType {
    const char *key, *symbol, *title, *desc;
    QColor (*tint)();
};
// The order here is the order on the page and the index into m_typeTitles, m_typeDescs and
// m_types. A new entry also needs the count of 5 raised in the loops of the constructor and of
// retranslate(), and in those arrays.
const NotificationType notificationTypes[5] = {
    {"notif.type.waiting", "hand.raised.fill", "settings.notif.waiting", "settings.notif.waitingDesc", &T::amber},
    {"notif.type.idle", "checkmark.bubble.fill", "settings.notif.idle", "settings.notif.idleDesc", &T::green},
    {"notif.type.done", "flag.checkered", "settings.notif.done", "settings.notif.doneDesc", &T::blue},
    {"notif.type.failed", "exclamationmark.triangle.fill", "settings.notif.failed", "settings.notif.failedDesc", &T::red},
    {"notif.type.quota", "speedometer", "settings.notif.quota", "settings.notif.quotaDesc", &T::gold},
};
constexpr int testFlashMs = 1800;
} // namespace

NotificationSection::NotificationSection(NotificationSettingsContext *context, QWidget *parent)
    : SettingsSectionBase(parent), m_context(context)
{
    // The context may be null: refresh() then treats the permission as granted, and the test
    // button sends nothing.
    auto *v = column(this, 8);

    auto *masterCard = new Card(this);
    auto *mh = new QHBoxLayout(masterCard);
    mh->setContentsMargins(13, 13, 13, 13);
    mh->setSpacing(12);
    // An empty holder of fixed size. refresh() puts the tile in it, because symbol and tint depend
    // on the master switch.
    m_bellTile = new QWidget(masterCard);
    m_bellTile->setFixedSize(36, 36);
    mh->addWidget(m_bellTile);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_masterTitle = text(14, T::textPrimary(), masterCard, QFont::DemiBold);
    m_masterDesc = text(12, T::textSecondary(), masterCard);
    texts->addWidget(m_masterTitle);
    texts->addWidget(m_masterDesc);
    mh->addLayout(texts, 1);
    mh->addSpacing(16);
    m_master = new Switch(masterCard);
    m_master->setObjectName(QStringLiteral("notif.master"));
    // On unless the user has turned it off, as for the single types below.
    bind(m_master, "notif.enabled", true);
    mh->addWidget(m_master);
    v->addWidget(masterCard);

    // The desktop has no notification server: nothing reaches the user.
    m_banner = new SettingsKit::FilledBox(T::withOpacity(T::amber(), 0.09), 10, this);
    m_banner->setObjectName(QStringLiteral("notif.denied"));
    auto *bh = new QHBoxLayout(m_banner);
    bh->setContentsMargins(13, 10, 13, 10);
    bh->setSpacing(10);
    auto *bg = new SettingsKit::Glyph(QStringLiteral("bell.slash.fill"), T::amber(), 13, m_banner);
    bg->setFixedSize(16, 16);
    bh->addWidget(bg);
    m_bannerText = text(12.5, T::textPrimary(), m_banner);
    bh->addWidget(m_bannerText, 1);
    v->addWidget(m_banner);

    // Built without padding so that the dividers can run to the card's right edge; the rows bring
    // their own margins.
    m_typeCard = new Card(this, 0);
    m_typeCard->setObjectName(QStringLiteral("notif.types"));
    auto *tv = column(m_typeCard, 0);
    for (int i = 0; i < 5; ++i) {
        const NotificationType &type = notificationTypes[i];
        // Dividers go between rows, so the first row gets none.
        if (i > 0)
            tv->addWidget(divider(m_typeCard, 52));
        auto *row = new QWidget(m_typeCard);
        auto *rh = new QHBoxLayout(row);
        rh->setContentsMargins(13, 9, 13, 9);
        rh->setSpacing(12);
        rh->addWidget(tile(QLatin1String(type.symbol), type.tint(), 28, 13, nullptr, row));
        auto *rt = new QVBoxLayout;
        rt->setSpacing(1);
        m_typeTitles[i] = text(13.5, T::textPrimary(), row, QFont::Medium);
        m_typeDescs[i] = text(11.5, T::textSecondary(), row);
        rt->addWidget(m_typeTitles[i]);
        rt->addWidget(m_typeDescs[i]);
        rh->addLayout(rt, 1);
        rh->addSpacing(16);
        m_types[i] = new Switch(row, true);
        m_types[i]->setObjectName(QLatin1String(type.key));
        bind(m_types[i], type.key, true);
        rh->addWidget(m_types[i]);
        tv->addWidget(row);
    }
    v->addWidget(m_typeCard);

    m_testRow = new QWidget(this);
    auto *th = new QHBoxLayout(m_testRow);
    th->setContentsMargins(0, 2, 0, 0);
    th->setSpacing(10);
    auto *test = new QToolButton(m_testRow);
    test->setObjectName(QStringLiteral("notif.test"));
    test->setCursor(Qt::PointingHandCursor);
    test->setFont(T::font(12.5, QFont::Medium));
    test->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: rgba(255,255,255,13); border: 1px solid rgba(255,255,255,18);"
                                       " border-radius: 13px; padding: 6px 11px; }"
                                       "QToolButton:disabled { color: %2; }")
                            .arg(SettingsKit::css(T::textSecondary()), SettingsKit::css(T::withOpacity(T::textSecondary(), 0.45))));
    // retranslate() casts this pointer back to QToolButton, so the button created here has to stay
    // one.
    m_test = test;
    th->addWidget(m_test);
    m_sent = text(12, T::green(), m_testRow, QFont::Medium);
    // text() turns wrapping on; a short confirmation beside the button should stay on one line.
    m_sent->setWordWrap(false);
    m_sent->hide();
    th->addWidget(m_sent);
    th->addStretch(1);
    v->addWidget(m_testRow);

    // The switch has two listeners: the one from bind() stores the value and this one adapts the
    // page. refresh() reads the switch and not the setting, so it does not depend on which runs
    // first.
    connect(m_master, &QAbstractButton::toggled, this, &NotificationSection::refresh);
    connect(m_test, &QAbstractButton::clicked, this, [this] {
        if (m_context)
            m_context->sendTestNotification();
        m_sent->show();
        // Each press hides the confirmation 1.8 s after itself; a later press does not
        // extend an earlier one.
        QTimer::singleShot(testFlashMs, this, [this] {
            // The section is the timer's context, so nothing runs if it is destroyed first. With
            // presses at 0 s and 1 s the label goes at 1.8 s, and the second timer at 2.8 s finds
            // it already hidden.
            m_sent->hide();
        });
    });
    retranslate();
    refresh();
}

// There are three looks. Master off: just the master card. Master on but permission refused: the
// banner, with the type list and the test button greyed out. Master on and permission granted:
// everything enabled and no banner. The stored choice of each type is left alone throughout.
void NotificationSection::refresh()
{
    const bool on = m_master->isChecked();
    const bool granted = !m_context || m_context->permissionGranted();
    // Null on the first call, which delete accepts. Later it is the tile of the last refresh,
    // found before its own glyph because Qt looks at direct children first; the glyph goes with
    // it. Without this the tiles would pile up in the holder.
    delete m_bellTile->findChild<QWidget *>();
    auto *t = tile(on ? QStringLiteral("bell.badge.fill") : QStringLiteral("bell.slash.fill"), on ? T::accent() : T::textSecondary(),
                   36, 16, nullptr, m_bellTile);
    t->move(0, 0);
    // A child added to a parent that is already on screen stays hidden until it is shown.
    t->show();
    m_banner->setVisible(on && !granted);
    m_typeCard->setVisible(on);
    m_testRow->setVisible(on);
    // Disabling the card disables the switches inside it as well.
    m_typeCard->setEnabled(granted);
    m_test->setEnabled(granted);
}

void NotificationSection::retranslate()
{
    m_masterTitle->setText(L("settings.notif.master"));
    m_masterDesc->setText(L("settings.notif.masterDesc"));
    m_bannerText->setText(L("tour.perms.deniedHint"));
    for (int i = 0; i < 5; ++i) {
        m_typeTitles[i]->setText(L(notificationTypes[i].title));
        m_typeDescs[i]->setText(L(notificationTypes[i].desc));
    }
    // The symbol is added here and so stays out of the translated texts.
    static_cast<QToolButton *>(m_test)->setText(QStringLiteral("➤  ") + L("settings.notif.test"));
    m_sent->setText(QStringLiteral("✓ ") + L("settings.notif.testSent"));
}

// ---- language -----------------------------------------------------------------------------

LanguageSection::LanguageSection(QWidget *parent) : SettingsSectionBase(parent)
{
    auto *v = column(this, 6);
    m_picker = new QComboBox(this);
    m_picker->setObjectName(QStringLiteral("languagePicker"));
    m_picker->setMaximumWidth(240);
    m_picker->setStyleSheet(comboStyle());
    // Entry 0 starts empty and gets its text in retranslate(). The separator takes index 1, so the
    // languages begin at 2; choices are therefore matched by item data and not by position.
    m_picker->addItem(QString(), QStringLiteral("system"));
    m_picker->insertSeparator(1);
    for (AppLanguage language : AppLanguages::all())
        m_picker->addItem(AppLanguages::displayName(language), AppLanguages::toRaw(language));
    v->addWidget(m_picker, 0, Qt::AlignLeft);
    m_desc = text(12, T::textSecondary(), this);
    v->addWidget(m_desc);
    // Sent for a choice by the user, not for setCurrentIndex(), so refresh() cannot set the
    // preference again.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        L10n::shared().setPreference(m_picker->itemData(index).toString());
    });
    // Keeps the box right when the preference is changed from somewhere else.
    connect(&L10n::shared(), &L10n::preferenceChanged, this, &LanguageSection::refresh);
    retranslate();
    refresh();
}

// A stored preference that is not in the list gives -1 from findData(), and the box then shows the
// system entry. The stored value is not changed by that.
void LanguageSection::refresh()
{
    const int index = m_picker->findData(L10n::shared().preference());
    m_picker->setCurrentIndex(index < 0 ? 0 : index);
}

void LanguageSection::retranslate()
{
    // Of the entries just this one is translated again; the language names were set once, in the
    // constructor.
    m_picker->setItemText(0, L("settings.language.system"));
    m_desc->setText(L("settings.languageDesc"));
}

// ---- sessions -----------------------------------------------------------------------------

namespace {
// As in the notification table, the key is both settings key and object name, while title and desc
// are keys for L().
struct SessionToggle {
    const char *key, *title, *desc;
};
// The positions matter: the constructor puts entry 0 above the font card and entries 1 and 2 below
// it. All three count as on when nothing is stored.
const SessionToggle sessionToggles[3] = {
    {"confirmSessionClose", "settings.confirmClose", "settings.confirmCloseDesc"},
    {"restore.enabled", "settings.restore.title", "settings.restore.body"},
    {"resume.auto", "settings.resume.title", "settings.resume.body"},
};
constexpr int sliderSteps = 100;   // the slider's 0.2 ... 1.0 in hundredths
} // namespace

SessionsSection::SessionsSection(WallpaperGuard *wallpaper, std::function<void()> restyle, QWidget *parent)
    : SettingsSectionBase(parent), m_wallpaper(wallpaper), m_restyle(std::move(restyle))
{
    // Both collaborators are optional. Without the wallpaper guard the slider still stores its
    // value, and without the restyle callback a new font is just stored.
    auto *v = column(this, 10);
    auto addToggleCard = [&](int i) {
        auto *card = new Card(this);
        auto *cv = column(card, 0);
        cv->setContentsMargins(13, 13, 13, 13);
        // toggleRow() fills the three member slots, so the switch can be named and bound only
        // after this call.
        cv->addWidget(SettingsKit::toggleRow(m_titles[i], m_descs[i], m_toggles[i], card));
        m_toggles[i]->setObjectName(QLatin1String(sessionToggles[i].key));
        bind(m_toggles[i], sessionToggles[i].key, true);
        v->addWidget(card);
    };
    addToggleCard(0);

    auto *fontCard = new Card(this);
    auto *fh = new QHBoxLayout(fontCard);
    fh->setContentsMargins(13, 13, 13, 13);
    fh->setSpacing(12);
    auto *ft = new QVBoxLayout;
    ft->setSpacing(2);
    m_fontTitle = text(13.5, T::textPrimary(), fontCard, QFont::Medium);
    m_fontDesc = text(11.5, T::textSecondary(), fontCard);
    ft->addWidget(m_fontTitle);
    ft->addWidget(m_fontDesc);
    fh->addLayout(ft, 1);
    fh->addSpacing(16);
    m_font = new QComboBox(fontCard);
    m_font->setObjectName(QStringLiteral("terminalFont"));
    // As wide as its longest name in the language shown, never narrower than 200.
    m_font->setMinimumWidth(200);
    m_font->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_font->setStyleSheet(comboStyle());
    // The word "system" is the stored value for the default font, and the same word is the
    // fallback when the setting is read. Its visible text comes from retranslate(); the other
    // entries use the family name as both text and data.
    m_font->addItem(QString(), QStringLiteral("system"));
    for (const QString &family : availableTerminalFonts())
        m_font->addItem(family, family);
    fh->addWidget(m_font);
    v->addWidget(fontCard);
    connect(m_font, &QComboBox::activated, this, [this](int index) {
        const QString chosen = m_font->itemData(index).toString();
        // Compares with the stored value, so picking the current entry again neither writes nor
        // restyles.
        if (QSettings().value(QStringLiteral("terminal.font"), QStringLiteral("system")).toString() == chosen)
            return;
        // Stored before the callback runs, so a restyle that reads the setting finds the new font.
        QSettings().setValue(QStringLiteral("terminal.font"), chosen);
        if (m_restyle)
            m_restyle();
    });

    addToggleCard(1);
    addToggleCard(2);

    auto *opacityCard = new Card(this);
    auto *ov = column(opacityCard, 4);
    ov->setContentsMargins(13, 13, 13, 13);
    m_opacityTitle = text(13, T::textPrimary(), opacityCard, QFont::DemiBold);
    m_opacity = new QSlider(Qt::Horizontal, opacityCard);
    m_opacity->setObjectName(QStringLiteral("terminalOpacity"));
    // The slider holds whole hundredths: 85 is stored as 0.85, and the lower end of 20 keeps the
    // opacity at 0.2 or above.
    m_opacity->setRange(20, sliderSteps);
    m_opacity->setStyleSheet(QStringLiteral("QSlider::groove:horizontal { height: 4px; background: rgba(255,255,255,30); border-radius: 2px; }"
                                            "QSlider::sub-page:horizontal { background: %1; border-radius: 2px; }"
                                            "QSlider::handle:horizontal { background: #e6e8ec; width: 14px; margin: -6px 0; border-radius: 7px; }")
                                 .arg(SettingsKit::css(T::accent())));
    m_opacityHelp = text(11, T::textSecondary(), opacityCard);
    ov->addWidget(m_opacityTitle);
    ov->addWidget(m_opacity);
    ov->addWidget(m_opacityHelp);
    v->addWidget(opacityCard);
    // Has to be connected before the next handler. Qt runs slots in the order of their connection,
    // and the guard reads the opacity that this one stores; the other way round it would lag one
    // slider step behind.
    connect(m_opacity, &QSlider::valueChanged, this, [](int value) {
        QSettings().setValue(QStringLiteral("shell.terminal.opacity"), value / double(sliderSteps));
    });
    // The wallpaper guard re-reads the stored opacity and applies it to the windows.
    connect(m_opacity, &QSlider::valueChanged, this, [this] {
        if (m_wallpaper)
            m_wallpaper->refreshManualOpacity();
    });
    // Lets the slider follow when the guard reports another opacity.
    if (m_wallpaper)
        connect(m_wallpaper, &WallpaperGuard::opacityChanged, this, &SessionsSection::refresh);
    retranslate();
    refresh();
}

void SessionsSection::refresh()
{
    // A stored family that is no longer in the list shows as the system entry, but the setting
    // keeps its name until the user picks something.
    const QString font = QSettings().value(QStringLiteral("terminal.font"), QStringLiteral("system")).toString();
    const int index = m_font->findData(font);
    m_font->setCurrentIndex(index < 0 ? 0 : index);
    const QVariant stored = QSettings().value(QStringLiteral("shell.terminal.opacity"));
    bool ok = false;
    double value = stored.toDouble(&ok);
    if (!stored.isValid() || !ok)
        value = m_wallpaper ? m_wallpaper->tier().groundAlpha : 1.0;
    // Without the blocker setValue() would send valueChanged: merely showing the page would store
    // an opacity nobody chose, and the guard's opacityChanged could lead back here.
    const QSignalBlocker quiet(m_opacity);
    // Clamped before scaling, so a stored 0.05 shows as 20 and 3.0 as 100; 0.837 is rounded to 84.
    m_opacity->setValue(qRound(std::clamp(value, 0.2, 1.0) * sliderSteps));
}

void SessionsSection::retranslate()
{
    for (int i = 0; i < 3; ++i) {
        m_titles[i]->setText(L(sessionToggles[i].title));
        m_descs[i]->setText(L(sessionToggles[i].desc));
    }
    m_fontTitle->setText(L("settings.font.title"));
    m_fontDesc->setText(L("settings.font.body"));
    // Changing this text may change the width of the box, which adjusts to its contents.
    m_font->setItemText(0, L("settings.font.system"));
    m_opacityTitle->setText(L("shell.terminal.opacity"));
    m_opacityHelp->setText(L("shell.terminal.opacity.help"));
}

// ---- AI assistance ------------------------------------------------------------------------

namespace {
// Row i pairs label i with ai::allFeatures[i], so the two lists must keep the same order and
// length. A swap here would put a label beside a switch that controls another feature.
const char *const featureLabels[7] = {
    "settings.paneTitles.toggle",     "settings.ai.feature.activity",      "settings.ai.feature.errors",
    "settings.ai.feature.sessions",   "settings.ai.feature.diffs",         "settings.ai.feature.notifications",
    "settings.ai.feature.search",
};
// The label is shown as it stands, not looked up through L(); the id is what the service receives.
struct FixedModel {
    const char *label, *id;
};
// Added ahead of the models from the service, so there is something to choose while that list is
// still empty.
const FixedModel fixedModels[2] = {
    {"Gemma 4 26B A4B (recommandé)", "google/gemma-4-26b-a4b-it:free"},
    {"GPT-OSS 20B (rapide)", "openai/gpt-oss-20b:free"},
};
} // namespace

AISection::AISection(PaneTitleService &service, QWidget *parent) : SettingsSectionBase(parent), m_service(service)
{
    // The service holds the settings: the controls call into it, and its changed signal brings
    // refresh(), which reads them back. What the section itself decides is the state of the key
    // entry, in m_editingKey and m_keyProblem.
    auto *outer = column(this, 0);
    auto *card = new Card(this);
    outer->addWidget(card);
    auto *v = column(card, 12);
    v->setContentsMargins(13, 13, 13, 13);
    v->addWidget(SettingsKit::toggleRow(m_masterTitle, m_masterDesc, m_master, card));
    m_master->setObjectName(QStringLiteral("ai.master"));
    // clicked, not toggled: refresh() sets this switch from the service, and that must not call
    // the service again.
    connect(m_master, &QAbstractButton::clicked, this, [this](bool on) { m_service.setAssistanceEnabled(on); });

    // Everything below the master switch sits in this one widget, so refresh() can hide it with a
    // single call.
    m_details = new QWidget(card);
    auto *d = column(m_details, 12);
    v->addWidget(m_details);
    d->addWidget(divider(m_details));

    auto *features = new QWidget(m_details);
    auto *fv = column(features, 7);
    m_featuresTitle = text(13, T::textPrimary(), features, QFont::DemiBold);
    fv->addWidget(m_featuresTitle);
    for (int i = 0; i < 7; ++i) {
        auto *row = new QWidget(features);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        m_featureLabels[i] = text(11.5, T::textSecondary(), row);
        h->addWidget(m_featureLabels[i], 1);
        h->addSpacing(8);
        m_features[i] = new Switch(row, true);
        m_features[i]->setObjectName(ai::settingsKey(ai::allFeatures[i]));
        h->addWidget(m_features[i]);
        // Copied into a local so that the lambda holds the feature by value; the loop counter is
        // gone by the time of a click.
        const ai::Feature feature = ai::allFeatures[i];
        connect(m_features[i], &QAbstractButton::clicked, this, [this, feature](bool on) { m_service.setFeature(feature, on); });
        fv->addWidget(row);
    }
    d->addWidget(features);
    d->addWidget(divider(m_details));

    auto *modelBlock = new QWidget(m_details);
    auto *mv = column(modelBlock, 6);
    m_modelTitle = text(13, T::textPrimary(), modelBlock, QFont::DemiBold);
    m_model = new QComboBox(modelBlock);
    m_model->setObjectName(QStringLiteral("ai.model"));
    m_model->setStyleSheet(comboStyle());
    m_modelDesc = text(10.5, T::textSecondary(), modelBlock);
    mv->addWidget(m_modelTitle);
    mv->addWidget(m_model);
    mv->addWidget(m_modelDesc);
    d->addWidget(modelBlock);
    // Passes on the id kept as item data, since the visible name may differ from it.
    connect(m_model, &QComboBox::activated, this, [this](int index) {
        m_service.setSelectedModel(m_model->itemData(index).toString());
    });

    auto *keyBlock = new QWidget(m_details);
    auto *kv = column(keyBlock, 6);
    m_keyTitle = text(13, T::textPrimary(), keyBlock, QFont::DemiBold);
    kv->addWidget(m_keyTitle);

    // The saved-key row and the entry row below share the same place; refresh() decides which of
    // them shows.
    m_savedRow = new QWidget(keyBlock);
    auto *sh = new QHBoxLayout(m_savedRow);
    sh->setContentsMargins(0, 0, 0, 0);
    sh->setSpacing(9);
    auto *check = new SettingsKit::Glyph(QStringLiteral("checkmark.circle.fill"), T::green(), 13, m_savedRow);
    check->setFixedSize(16, 16);
    sh->addWidget(check);
    m_savedText = new QLabel(m_savedRow);
    m_savedText->setObjectName(QStringLiteral("ai.savedKey"));
    m_savedText->setFont(T::font(11.5, QFont::Normal, T::Design::monospaced));
    SettingsKit::setTextColor(m_savedText, T::textPrimary());
    sh->addWidget(m_savedText, 1);
    m_change = SettingsKit::linkButton(10.5, T::accent(), m_savedRow);
    m_remove = SettingsKit::linkButton(10.5, T::red(), m_savedRow);
    sh->addWidget(m_change);
    sh->addWidget(m_remove);
    kv->addWidget(m_savedRow);

    m_entryRow = new QWidget(keyBlock);
    auto *eh = new QHBoxLayout(m_entryRow);
    eh->setContentsMargins(0, 0, 0, 0);
    eh->setSpacing(8);
    m_keyField = new QLineEdit(m_entryRow);
    m_keyField->setObjectName(QStringLiteral("ai.keyField"));
    m_keyField->setEchoMode(QLineEdit::Password);
    // Keystrokes for the key go directly to the field and not through an input method.
    m_keyField->setAttribute(Qt::WA_InputMethodEnabled, false);
    m_keyField->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: rgba(255,255,255,14); border: 1px solid rgba(255,255,255,26);"
                                             " border-radius: 6px; padding: 4px 8px; }")
                                  .arg(SettingsKit::css(T::textPrimary())));
    eh->addWidget(m_keyField, 1);
    m_save = smallButton(m_entryRow);
    m_cancel = smallButton(m_entryRow);
    eh->addWidget(m_save);
    eh->addWidget(m_cancel);
    kv->addWidget(m_entryRow);
    m_keyError = text(10.5, T::red(), keyBlock);
    m_keyError->setObjectName(QStringLiteral("ai.keyError"));
    kv->addWidget(m_keyError);
    m_sends = text(10.5, T::textSecondary(), keyBlock);
    kv->addWidget(m_sends);
    d->addWidget(keyBlock);

    auto *refreshButton = new QToolButton(m_details);
    refreshButton->setAutoRaise(true);
    refreshButton->setCursor(Qt::PointingHandCursor);
    refreshButton->setFont(T::font(11, QFont::DemiBold));
    refreshButton->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 0; } QToolButton:disabled { color: %2; }")
                               .arg(SettingsKit::css(T::accent()), SettingsKit::css(T::withOpacity(T::accent(), 0.4))));
    m_refresh = refreshButton;
    d->addWidget(m_refresh, 0, Qt::AlignLeft);

    // Blanks alone do not count as a key. refresh() repeats the same test, so the button is also
    // right before the first keystroke.
    connect(m_keyField, &QLineEdit::textChanged, this, [this] {
        m_save->setEnabled(!m_keyField->text().trimmed().isEmpty());
    });
    connect(m_save, &QAbstractButton::clicked, this, &AISection::saveKey);
    // Drops what was typed along with any error, and the saved key stays as it was. The service is
    // not involved and sends no signal, hence the direct refresh().
    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        m_keyField->clear();
        m_editingKey = false;
        m_keyProblem.reset();
        refresh();
    });
    connect(m_change, &QAbstractButton::clicked, this, [this] {
        // Only opens the entry row; the saved key stays in use until a new one is stored.
        m_editingKey = true;
        refresh();
    });
    // Unlike the two handlers above, this one leaves the redraw to the service's changed signal.
    // Once no key is left, the entry row shows whatever m_editingKey says.
    connect(m_remove, &QAbstractButton::clicked, this, [this] {
        m_service.removeAPIKey();
        m_editingKey = false;
    });
    connect(m_refresh, &QAbstractButton::clicked, &m_service, &PaneTitleService::refreshModels);
    connect(&m_service, &PaneTitleService::changed, this, &AISection::refresh);
    // A new model list needs the box refilled; changed alone just moves the selection within the
    // entries already there.
    connect(&m_service, &PaneTitleService::modelsChanged, this, &AISection::rebuildModels);
    connect(&m_service, &PaneTitleService::refreshingModelsChanged, this,
            [this] { m_refresh->setEnabled(!m_service.isRefreshingModels()); });
    // The list is filled first because refresh() looks up the selected model in it.
    rebuildModels();
    refresh();
    retranslate();
}

// Hands the field's text to the service and turns its answer into either a closed entry row or an
// error below the field. m_keyProblem holds a translation key and not a finished sentence, so the
// error can follow a change of language.
void AISection::saveKey()
{
    using R = PaneTitleService::KeyResult;
    switch (m_service.saveAPIKey(m_keyField->text())) {
    case R::saved:
    // Both outcomes are successes: they clear an earlier error, empty the field and end the
    // editing below.
    case R::removed: m_keyProblem.reset(); break;
    case R::invalid: m_keyProblem = QStringLiteral("settings.paneTitles.keyInvalid"); break;
    case R::noSecretService: m_keyProblem = QStringLiteral("settings.paneTitles.noSecretService"); break;
    case R::writeFailed: m_keyProblem = QStringLiteral("settings.paneTitles.writeFailed"); break;
    }
    // A refused key stays in the field so it can be corrected; it is never shown.
    if (!m_keyProblem) {
        m_keyField->clear();
        m_editingKey = false;
    }
    // Needed after a refusal too, since this is what makes the error text appear.
    refresh();
}

void AISection::rebuildModels()
{
    // Emptying and refilling moves the current index several times; none of these moves is a
    // choice by the user.
    const QSignalBlocker quiet(m_model);
    m_model->clear();
    for (const FixedModel &m : fixedModels)
        m_model->addItem(QString::fromUtf8(m.label), QLatin1String(m.id));
    // A model without a name is listed under its id. The item data is the id in both cases, which
    // is what findData() below compares.
    for (const ai::OpenRouterModel &m : m_service.models())
        m_model->addItem(m.name.isEmpty() ? m.id : m.name, m.id);
    const int index = m_model->findData(m_service.selectedModel());
    // If the selected model is not in the list the index is -1 and the box shows no selection,
    // rather than a model that is not in use.
    m_model->setCurrentIndex(index);
}

// Reads the complete state from the service, so it can follow any change, whether it began in this
// section or elsewhere.
void AISection::refresh()
{
    const bool on = m_service.isAssistanceEnabled();
    m_master->setChecked(on);
    m_details->setVisible(on);
    for (int i = 0; i < 7; ++i)
        m_features[i]->setChecked(m_service.isFeatureEnabled(ai::allFeatures[i]));
    const int index = m_model->findData(m_service.selectedModel());
    m_model->setCurrentIndex(index);
    m_refresh->setEnabled(!m_service.isRefreshingModels());
    // One vault read for the key area, and none while it is hidden.
    m_masked = on ? m_service.maskedAPIKey() : std::nullopt;
    // A masked form already proves that there is a key, so hasAPIKey() is asked only when that
    // form is missing. With assistance off neither is called and the result is false.
    m_hasKey = on && (m_masked || m_service.hasAPIKey());
    // With a key and no editing, the saved row shows. With a key being changed, the entry row
    // shows with its cancel button. Without a key, the entry row shows alone, as there is nothing
    // to go back to.
    m_savedRow->setVisible(m_hasKey && !m_editingKey);
    m_entryRow->setVisible(!m_hasKey || m_editingKey);
    m_cancel->setVisible(m_hasKey);
    m_save->setEnabled(!m_keyField->text().trimmed().isEmpty());
    showKeyTexts();
}

// Called by refresh() and by retranslate(), because these texts depend on both the state and the
// language.
void AISection::showKeyTexts()
{
    // The general pattern stands in when a key exists but the service gave no masked form of it.
    // The text is set even while the row is hidden.
    m_savedText->setText(L("settings.paneTitles.keySaved").replace(QStringLiteral("%@"), m_masked.value_or(QStringLiteral("sk-or-…"))));
    m_keyError->setVisible(bool(m_keyProblem));
    if (m_keyProblem)
        m_keyError->setText(L10n::shared().text(*m_keyProblem));
}

void AISection::retranslate()
{
    m_masterTitle->setText(L("settings.ai.master"));
    m_masterDesc->setText(L("settings.ai.masterDesc"));
    m_featuresTitle->setText(L("settings.ai.features"));
    for (int i = 0; i < 7; ++i)
        m_featureLabels[i]->setText(L(featureLabels[i]));
    m_modelTitle->setText(L("settings.paneTitles.model"));
    m_modelDesc->setText(L("settings.paneTitles.modelDesc"));
    m_keyTitle->setText(L("settings.paneTitles.apiKey"));
    m_keyField->setPlaceholderText(L("settings.paneTitles.apiKeyPlaceholder"));
    m_save->setText(L("settings.paneTitles.saveKey"));
    m_cancel->setText(L("settings.paneTitles.cancelChange"));
    m_change->setText(L("settings.paneTitles.changeKey"));
    m_remove->setText(L("settings.paneTitles.removeKey"));
    m_sends->setText(L("settings.paneTitles.privacy"));
    static_cast<QToolButton *>(m_refresh)->setText(QStringLiteral("↻  ") + L("settings.paneTitles.refreshModels"));
    // Uses the masked key remembered by the last refresh(), so a change of language does not read
    // the vault again.
    showKeyTexts();
}

// The test is for an empty list and not for a first showing, so a fetch that brought nothing is
// tried again the next time the section is shown.
void AISection::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The list lives only in memory: the first showing after a launch fetches it.
    if (m_service.models().empty())
        m_service.refreshModels();
}

// ---- remote access ------------------------------------------------------------------------

QImage RemoteSection::qrImage(const QString &address)
{
    // The length is passed along with the bytes, so the address is encoded as raw 8-bit data.
    // Version 0 lets libqrencode choose the smallest code that fits. An address that cannot be
    // encoded gives a null image, for which refresh() hides the label.
    const QByteArray bytes = address.toUtf8();
    QRcode *code = QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0, QR_ECLEVEL_M);
    if (!code)
        return {};
    // Four light modules on each side, the quiet zone that scanners need. At one pixel per module
    // the smallest code, 21 wide, makes an image of 29 x 29.
    constexpr int margin = 4;
    const int size = code->width + 2 * margin;
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The library stores one byte per module, row by row. The lowest bit is the colour, with 1 for
    // dark; the other bits describe the module's role and must be masked off.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                image.setPixel(x + margin, y + margin, qRgb(0, 0, 0));
    // The code was allocated by the library and has to go back to it; the image holds its own
    // pixels by now.
    QRcode_free(code);
    return image;
}

RemoteSection::RemoteSection(RemotePairingContext *context, QWidget *parent)
    : SettingsSectionBase(parent), m_context(context)
{
    // The context may be null: the switch is then disabled, and refresh() works from a default
    // State.
    auto *outer = column(this, 0);
    auto *card = new Card(this);
    outer->addWidget(card);
    auto *v = column(card, 10);
    v->setContentsMargins(13, 13, 13, 13);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = text(13.5, T::textPrimary(), card, QFont::Medium);
    m_status = text(11.5, T::textSecondary(), card);
    m_status->setObjectName(QStringLiteral("remote.status"));
    texts->addWidget(m_title);
    texts->addWidget(m_status);
    header->addLayout(texts, 1);
    header->addSpacing(16);
    m_toggle = new Switch(card);
    m_toggle->setObjectName(QStringLiteral("remote.toggle"));
    header->addWidget(m_toggle);
    v->addLayout(header);

    // Holds what makes sense only with a pairing address. The notes further down are added to the
    // card instead, so an error can show while this part is hidden.
    m_pairing = new QWidget(card);
    auto *pv = column(m_pairing, 10);
    pv->addWidget(divider(m_pairing));
    m_hint = text(11.5, T::textSecondary(), m_pairing);
    pv->addWidget(m_hint);
    m_qr = new QLabel(m_pairing);
    m_qr->setObjectName(QStringLiteral("remote.qr"));
    // The code is drawn within 132 px, so the white label leaves at least 8 px around it in
    // addition to the quiet zone.
    m_qr->setFixedSize(148, 148);
    m_qr->setAlignment(Qt::AlignCenter);
    m_qr->setStyleSheet(QStringLiteral("background: white; border-radius: 10px;"));
    pv->addWidget(m_qr, 0, Qt::AlignHCenter);
    auto *link = new QHBoxLayout;
    link->setSpacing(8);
    m_link = new QLabel(m_pairing);
    m_link->setObjectName(QStringLiteral("remote.link"));
    m_link->setFont(T::font(11, QFont::Normal, T::Design::monospaced));
    SettingsKit::setTextColor(m_link, T::textPrimary());
    m_link->setTextInteractionFlags(Qt::TextSelectableByMouse);
    link->addWidget(m_link, 1);
    link->addSpacing(8);
    m_copy = SettingsKit::linkButton(11, T::accent(), m_pairing);
    link->addWidget(m_copy);
    pv->addLayout(link);
    auto *regen = new QHBoxLayout;
    regen->setSpacing(10);
    m_regenerate = SettingsKit::linkButton(11, T::red(), m_pairing);
    m_regenHint = text(10.5, T::textSecondary(), m_pairing);
    regen->addWidget(m_regenerate);
    regen->addWidget(m_regenHint, 1);
    pv->addLayout(regen);
    v->addWidget(m_pairing);

    m_tokenNote = text(11.5, T::amber(), card);
    m_tokenNote->setObjectName(QStringLiteral("remote.tokenNote"));
    v->addWidget(m_tokenNote);
    m_error = text(11.5, T::red(), card);
    m_error->setObjectName(QStringLiteral("remote.error"));
    v->addWidget(m_error);
    m_privacy = text(10.5, T::textSecondary(), card);
    v->addWidget(m_privacy);

    // The click has already flipped the switch. refresh() sets it back to what the context
    // reports, so it does not stay on if the server did not start.
    connect(m_toggle, &QAbstractButton::clicked, this, [this](bool on) {
        if (m_context)
            m_context->setEnabled(on);
        refresh();
    });
    connect(m_copy, &QAbstractButton::clicked, this, [this] {
        if (!m_context)
            return;
        // Copies the address from the context and not from the label, whose text is shortened to
        // fit.
        if (const auto url = m_context->state().pairingURL) {
            QApplication::clipboard()->setText(*url);
            m_copied = true;
            // Gives the button its new caption, which retranslate() chooses by m_copied.
            retranslate();
        }
    });
    // The new address and its code arrive through the context's changed signal.
    connect(m_regenerate, &QAbstractButton::clicked, this, [this] {
        if (m_context)
            m_context->regenerateToken();
    });
    if (m_context)
        connect(m_context, &RemotePairingContext::changed, this, &RemoteSection::refresh);
    else
        m_toggle->setEnabled(false);
    // One call is enough, because retranslate() ends with refresh().
    retranslate();
}

void RemoteSection::refresh()
{
    // Works on a single copy of the state, so the parts of the section agree with each other.
    const RemotePairingContext::State s = m_context ? m_context->state() : RemotePairingContext::State{};
    m_toggle->setChecked(s.running);
    if (s.running) {
        // The translation marks the place of the port with %@, which QString::arg() does not know,
        // so it is replaced as plain text.
        m_status->setText(L("remote.status.running").replace(QStringLiteral("%@"), QString::number(s.port)));
        SettingsKit::setTextColor(m_status, T::green());
    } else {
        m_status->setText(L("remote.status.off"));
        SettingsKit::setTextColor(m_status, T::textSecondary());
    }
    // Both are required: an address alone is of no use while the server is off.
    const bool pairing = s.pairingURL.has_value() && s.running;
    m_pairing->setVisible(pairing);
    if (pairing) {
        // Encoded again on each refresh, so the picture always matches the address shown below it.
        const QImage qr = qrImage(*s.pairingURL);
        m_qr->setVisible(!qr.isNull());
        // Scaled without smoothing: every module stays a sharp square.
        if (!qr.isNull())
            m_qr->setPixmap(QPixmap::fromImage(qr.scaled(132, 132, Qt::KeepAspectRatio, Qt::FastTransformation)));
        // Shortened in the middle to 380 px in the label's own font, which leaves the beginning
        // and the end of the address readable.
        m_link->setText(m_link->fontMetrics().elidedText(*s.pairingURL, Qt::ElideMiddle, 380));
        m_link->setToolTip(QString());
    }
    // Without a context, or with one that cannot replace its token, the button and its hint both
    // disappear.
    const bool canRegenerate = m_context && m_context->canRegenerateToken();
    m_regenerate->setVisible(canRegenerate);
    m_regenHint->setVisible(canRegenerate);
    m_tokenNote->setVisible(s.running && s.tokenRunOnly);
    // Independent of the running state, so the reason for a failed start stays visible with the
    // switch off.
    m_error->setVisible(s.lastError.has_value());
    m_error->setText(s.lastError.value_or(QString()));
}

void RemoteSection::retranslate()
{
    m_title->setText(L("remote.toggle"));
    m_tokenNote->setText(L("remote.token.runOnly"));
    m_hint->setText(L("remote.pair.hint"));
    m_copy->setText(m_copied ? L("remote.copied") : L("remote.copyLink"));
    m_regenerate->setText(L("remote.regenerate"));
    m_regenHint->setText(L("remote.regenerate.hint"));
    m_privacy->setText(L("remote.privacy") + QLatin1Char(' ') + L("remote.unencrypted"));
    // The status line mixes translated text with the port and is written by refresh(), so a new
    // language has to pass through it.
    refresh();
}

// ---- updates and privacy ------------------------------------------------------------------

UpdatesSection::UpdatesSection(UpdaterService *updater, QWidget *parent) : SettingsSectionBase(parent), m_updater(updater)
{
    auto *v = column(this, 10);
    auto *card = new Card(this);
    auto *cv = column(card, 2);
    cv->setContentsMargins(13, 13, 13, 13);
    m_title = text(13.5, T::textPrimary(), card, QFont::Medium);
    m_desc = text(11.5, T::textSecondary(), card);
    m_desc->setObjectName(QStringLiteral("updates.note"));
    cv->addWidget(m_title);
    cv->addWidget(m_desc);
    // The one automatic switch, only where a release feed is built in.
    m_autoRow = SettingsKit::toggleRow(m_autoTitle, m_autoDesc, m_auto, card);
    m_auto->setObjectName(QStringLiteral("updates.automatic"));
    cv->addWidget(m_autoRow);
    v->addWidget(card);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    m_check = smallButton(this);
    m_check->setObjectName(QStringLiteral("updates.check"));
    row->addWidget(m_check);
    m_version = new QLabel(this);
    m_version->setObjectName(QStringLiteral("updates.version"));
    m_version->setFont(T::font(12, QFont::Normal, T::Design::monospaced));
    SettingsKit::setTextColor(m_version, T::textSecondary());
    row->addWidget(m_version);
    row->addStretch(1);
    v->addLayout(row);
    // Without an updater nothing is connected; refresh() then hides the check button and the
    // automatic row.
    if (m_updater) {
        connect(m_check, &QAbstractButton::clicked, m_updater, &UpdaterService::checkForUpdates);
        connect(m_updater, &UpdaterService::canCheckForUpdatesChanged, this, &UpdatesSection::refresh);
        connect(m_updater, &UpdaterService::automaticChecksChanged, this, &UpdatesSection::refresh);
        // clicked carries the new checked state, which goes to the updater directly. refresh() can
        // set the switch without coming through here.
        connect(m_auto, &QAbstractButton::clicked, m_updater, &UpdaterService::setAutomaticChecks);
    }
    retranslate();
}

// Shows one of two layouts. With a feed, the automatic switch and the check button appear; without
// one, the note about packaged versions takes their place.
void UpdatesSection::refresh()
{
    // Without a release feed built in there is nothing to check: the package manager brings
    // new versions.
    const bool feed = m_updater && m_updater->hasFeed();
    m_desc->setVisible(!feed);
    m_autoRow->setVisible(feed);
    m_check->setVisible(feed);
    // feed is false for a null updater, so the calls after it never run on one. The button is
    // greyed out for as long as the updater reports that it cannot check.
    m_check->setEnabled(feed && m_updater->canCheckForUpdates());
    if (feed)
        m_auto->setChecked(m_updater->automaticChecks());
}

void UpdatesSection::retranslate()
{
    m_title->setText(L("settings.updates"));
    m_desc->setText(L("settings.updates.packaged"));
    m_autoTitle->setText(L("settings.autoUpdates"));
    m_autoDesc->setText(L("settings.autoUpdates.check"));
    m_check->setText(L("settings.checkNow"));
    // A static call, so the version is shown even without an updater.
    m_version->setText(L("settings.currentVersion").replace(QStringLiteral("%@"), UpdaterService::currentVersion()));
    refresh();
}

PrivacySection::PrivacySection(QWidget *parent) : SettingsSectionBase(parent)
{
    auto *v = column(this, 10);
    auto *card = new Card(this);
    auto *cv = column(card, 0);
    cv->setContentsMargins(13, 13, 13, 13);
    // toggleRow() creates the switch, so naming and binding it have to follow.
    cv->addWidget(SettingsKit::toggleRow(m_title, m_desc, m_toggle, card));
    m_toggle->setObjectName(QStringLiteral("telemetry.enabled"));
    // The daily ping is opt-in.
    bind(m_toggle, "telemetry.enabled", false);
    // Every field the ping carries, named before the user turns it on.
    m_fields = text(10.5, T::textSecondary(), card);
    m_fields->setObjectName(QStringLiteral("telemetry.fields"));
    cv->addSpacing(8);
    cv->addWidget(m_fields);
    v->addWidget(card);
    m_policy = smallButton(this);
    v->addWidget(m_policy, 0, Qt::AlignLeft);
    connect(m_policy, &QAbstractButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kSiteUrl) + QStringLiteral("/privacy/"))); });
    retranslate();
}

// The fallback must match the one given to bind(), or a missing setting would show as on here and
// off there. If the stored value differs from the switch, setChecked() also triggers the write
// from bind(), which stores the value just read.
void PrivacySection::refresh() { m_toggle->setChecked(boolSetting("telemetry.enabled", false)); }

void PrivacySection::retranslate()
{
    m_title->setText(L("settings.telemetry"));
    m_desc->setText(L("settings.telemetryDesc"));
    m_fields->setText(L("settings.telemetryFields"));
    m_policy->setText(L("settings.privacyPolicy"));
}

} // namespace kavrit
