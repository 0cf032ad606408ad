/*
 * Declares the widgets that fill a settings page, all behind one small interface, so the page can
 * update them without knowing which is which. SettingsSources carries the objects they edit, and a
 * constructor takes just the source its section needs. After that, refresh() and retranslate() are
 * the two entry points for a change of state or of language. The widgets stay private members, and
 * const accessors hand out pointers to those that code outside has to reach.
 */
#pragma once

#include "app/views/settings/SettingsKit.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace kavrit {

// Used here only through pointers and references, so a source file that calls into one of these
// needs that class's own header.
class NotificationSettingsContext;
class PaneTitleService;
class RemotePairingContext;
class UpdaterService;
class WallpaperGuard;

// What the settings sections edit besides the user defaults. Any of them may be missing;
// its section then shows what it can without it.
struct SettingsSources {
    // The struct deletes nothing, so whoever fills it keeps ownership. An object behind a raw
    // pointer or reference has to outlive the section that stores it.
    PaneTitleService *ai = nullptr;
    NotificationSettingsContext *notifications = nullptr;
    RemotePairingContext *remote = nullptr;
    UpdaterService *updater = nullptr;
    WallpaperGuard *wallpaper = nullptr;
    // Restyles every live terminal with the font setting just chosen.
    std::function<void()> restyleTerminals;
};

// A section's content; it follows its sources and the language as they change.
class SettingsSectionBase : public QWidget {
    Q_OBJECT
public:
    // The two functions below are pure virtual, and a call from this constructor could not reach a
    // derived section. The first fill has to start from the derived constructor or later.
    explicit SettingsSectionBase(QWidget *parent = nullptr);
    virtual void refresh() = 0;
    virtual void retranslate() = 0;
};

// The nine-section page's other eight sections, in page order (the agents section is the
// page's own).
class NotificationSection : public SettingsSectionBase {
    Q_OBJECT
public:
    explicit NotificationSection(NotificationSettingsContext *context, QWidget *parent = nullptr);
    void refresh() override;
    void retranslate() override;
    SettingsKit::Switch *master() const { return m_master; }
    // The row is not checked: 0 to 4 are valid, and 5 would read past the array.
    SettingsKit::Switch *typeSwitch(int row) const { return m_types[row]; }
    QAbstractButton *testButton() const { return m_test; }
    QLabel *sentLabel() const { return m_sent; }
    QWidget *typeCard() const { return m_typeCard; }
    QWidget *deniedBanner() const { return m_banner; }

private:
    // May be null, as SettingsSources allows, and is not cleared if the context is destroyed
    // first.
    NotificationSettingsContext *m_context;
    // Pointers without an initialiser hold no usable value until the constructor sets them, so a
    // new one must be assigned there before refresh() or an accessor reads it.
    SettingsKit::Switch *m_master;
    QLabel *m_masterTitle, *m_masterDesc;
    SettingsKit::Glyph *m_bell = nullptr;
    QWidget *m_bellTile = nullptr;
    QWidget *m_banner;
    QLabel *m_bannerText;
    QWidget *m_typeCard;
    // The switches, titles and descriptions share one row index, so row 2 is m_types[2],
    // m_typeTitles[2] and m_typeDescs[2]. A sixth row means growing all three arrays.
    SettingsKit::Switch *m_types[5];
    QLabel *m_typeTitles[5], *m_typeDescs[5];
    QWidget *m_testRow;
    QAbstractButton *m_test;
    QLabel *m_sent;
};

class LanguageSection : public SettingsSectionBase {
    Q_OBJECT
public:
    explicit LanguageSection(QWidget *parent = nullptr);
    void refresh() override;
    void retranslate() override;
    QComboBox *picker() const { return m_picker; }

private:
    QComboBox *m_picker;
    QLabel *m_desc;
};

class SessionsSection : public SettingsSectionBase {
    Q_OBJECT
public:
    // The callback may be empty, as it is by default in SettingsSources. Calling an empty
    // std::function throws std::bad_function_call, so it has to be tested first.
    SessionsSection(WallpaperGuard *wallpaper, std::function<void()> restyle, QWidget *parent = nullptr);
    void refresh() override;
    void retranslate() override;
    QComboBox *fontPicker() const { return m_font; }
    QSlider *opacitySlider() const { return m_opacity; }
    // Valid for 0 to 2, unchecked.
    SettingsKit::Switch *toggle(int index) const { return m_toggles[index]; }

private:
    // QPointer turns null when the guard is destroyed, so test it at each use instead of once in
    // the constructor.
    QPointer<WallpaperGuard> m_wallpaper;
    std::function<void()> m_restyle;
    SettingsKit::Switch *m_toggles[3];
    QLabel *m_titles[3], *m_descs[3];
    QLabel *m_fontTitle, *m_fontDesc, *m_opacityTitle, *m_opacityHelp;
    QComboBox *m_font;
    QSlider *m_opacity;
};

class AISection : public SettingsSectionBase {
    Q_OBJECT
public:
    // A reference cannot stand for a missing service. The caller must test SettingsSources::ai
    // before dereferencing it to build this section.
    explicit AISection(PaneTitleService &service, QWidget *parent = nullptr);
    void refresh() override;
    void retranslate() override;
    SettingsKit::Switch *master() const { return m_master; }
    // Valid for 0 to 6, unchecked; the labels in m_featureLabels use the same index.
    SettingsKit::Switch *feature(int index) const { return m_features[index]; }
    QComboBox *modelPicker() const { return m_model; }
    QLineEdit *keyField() const { return m_keyField; }
    QAbstractButton *saveButton() const { return m_save; }
    QAbstractButton *cancelButton() const { return m_cancel; }
    QAbstractButton *changeButton() const { return m_change; }
    QAbstractButton *removeButton() const { return m_remove; }
    QLabel *savedKeyLabel() const { return m_savedText; }
    QLabel *keyError() const { return m_keyError; }
    QWidget *details() const { return m_details; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuildModels();
    void saveKey();
    void showKeyTexts();

    PaneTitleService &m_service;
    bool m_editingKey = false;
    SettingsKit::Switch *m_master;
    QLabel *m_masterTitle, *m_masterDesc;
    QWidget *m_details;
    QLabel *m_featuresTitle, *m_modelTitle, *m_modelDesc, *m_keyTitle, *m_sends;
    SettingsKit::Switch *m_features[7];
    QLabel *m_featureLabels[7];
    QComboBox *m_model;
    QWidget *m_savedRow, *m_entryRow;
    QLabel *m_savedText;
    QAbstractButton *m_change, *m_remove, *m_save, *m_cancel, *m_refresh;
    QLineEdit *m_keyField;
    QLabel *m_keyError;
    // Holding the key and not the finished text lets the message be looked up again after a
    // language change. No value means there is no refusal to show, which an empty string would
    // leave unclear.
    std::optional<QString> m_keyProblem;   // the localisation key of the last refusal
    std::optional<QString> m_masked;
    bool m_hasKey = false;
};

class RemoteSection : public SettingsSectionBase {
    Q_OBJECT
public:
    explicit RemoteSection(RemotePairingContext *context, QWidget *parent = nullptr);
    void refresh() override;
    void retranslate() override;
    SettingsKit::Switch *toggle() const { return m_toggle; }
    // At one pixel a module the image from qrImage() is tiny: the smallest QR code has 21 modules
    // a side, and with four more on each edge that gives 29 by 29 pixels. Enlarge it by a whole
    // factor without smoothing to keep the modules sharp.
    QLabel *qrCode() const { return m_qr; }
    QLabel *linkText() const { return m_link; }
    QWidget *pairingBlock() const { return m_pairing; }
    // Says that the token lasts this run only, when no Secret Service keeps it.
    QLabel *tokenNote() const { return m_tokenNote; }

    // The pairing address as a QR code at level M, one pixel a module with a four-module
    // white margin; a null image when it cannot be encoded.
    static QImage qrImage(const QString &address);

private:
    RemotePairingContext *m_context;
    SettingsKit::Switch *m_toggle;
    QLabel *m_title, *m_status, *m_hint, *m_qr, *m_link, *m_regenHint, *m_error, *m_privacy, *m_tokenNote;
    QWidget *m_pairing;
    QAbstractButton *m_copy, *m_regenerate;
    bool m_copied = false;
};

class UpdatesSection : public SettingsSectionBase {
    Q_OBJECT
public:
    // The updater may be null, so test it before use.
    explicit UpdatesSection(UpdaterService *updater, QWidget *parent = nullptr);
    void refresh() override;
    void retranslate() override;

private:
    UpdaterService *m_updater;
    QLabel *m_title, *m_desc, *m_version, *m_autoTitle, *m_autoDesc;
    QWidget *m_autoRow;
    SettingsKit::Switch *m_auto;
    QAbstractButton *m_check;
};

class PrivacySection : public SettingsSectionBase {
    Q_OBJECT
public:
    // Like LanguageSection, this takes no source object, so it does not depend on anything in
    // SettingsSources.
    explicit PrivacySection(QWidget *parent = nullptr);
    void refresh() override;
    void retranslate() override;
    SettingsKit::Switch *toggle() const { return m_toggle; }

private:
    SettingsKit::Switch *m_toggle;
    QLabel *m_title, *m_desc, *m_fields;
    QAbstractButton *m_policy;
};

} // namespace kavrit
