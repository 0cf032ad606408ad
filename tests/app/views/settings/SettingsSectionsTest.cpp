/*
 * Clicks through the settings page and its single sections and checks what each action leaves in
 * QSettings, the vault, the services or the fake contexts, and what the widgets then show. The
 * fixture owns the vault, the services and the fakes; each test builds its sections over them and
 * reads the results back from both sides. Settings are shared by the whole process, so they are
 * cleared before each test, and the expected defaults depend on that. The fake pairing announces
 * its changes by signal, while a changed notification permission is seen only after a refresh.
 */
#include "app/services/settings/PaneTitleService.h"
#include "app/base/L10n.h"
#include "app/store/diagnostics/UpdaterService.h"
#include "app/store/integration/SettingsContexts.h"
#include "app/views/settings/SettingsSections.h"
#include "app/views/settings/SettingsView.h"
#include "app/services/tools/ToolsManager.h"
#include "tests/support/FakeTools.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

// The same 32-byte key on every call, whatever the argument, so what the vault writes can be read
// back within a test.
struct FixedKey : VaultKeyStore {
    std::optional<QByteArray> key(bool) override { return QByteArray(32, 'k'); }
};

// Setting granted sends no signal, so a test that changes it has to call the section's refresh()
// afterwards. tests counts the notifications asked for.
struct FakeNotifications : NotificationSettingsContext {
    bool granted = true;
    int tests = 0;
    bool permissionGranted() const override { return granted; }
    void sendTestNotification() override { ++tests; }
};

// Stands in for the server behind the remote card. enabled keeps every call in order, so a test
// sees a doubled or missing switch as well as the last value.
struct FakePairing : RemotePairingContext {
    State current;
    QList<bool> enabled;
    int regenerated = 0;
    State state() const override { return current; }
    void setEnabled(bool on) override
    {
        // The state is complete before changed() goes out: a directly connected listener calls
        // state() during the emit and would otherwise draw the old port and link.
        enabled.append(on);
        current.running = on;
        current.port = on ? 8787 : 0;
        current.pairingURL = on ? std::optional<QString>("http://192.168.1.20:8787/#t=Zm9vYmFyYmF6cXV4") : std::nullopt;
        Q_EMIT changed();
    }
    bool canRegenerateToken() const override { return true; }
    void regenerateToken() override
    {
        // Only the link changes here; running and port stay as they were.
        ++regenerated;
        current.pairingURL = "http://192.168.1.20:8787/#t=bmV3dG9rZW4";
        Q_EMIT changed();
    }
};

class SettingsSectionsTest : public TempHomeTest {
protected:
    // Runs after the members are built and before the test body, so the sections a test makes find
    // no values saved by an earlier one.
    SettingsSectionsTest() { QSettings().clear(); }

    // The folder is created on demand because saving an image does not create it. Without the
    // variable the shots land in the test's temporary home.
    QString shot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("KAVRIT_SCREENSHOT_DIR", env.path("shots"));
        QDir().mkpath(dir);
        return dir + u'/' + name;
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse, so the key store outlives the vault, and the vault and network outlive the services
    // made from them.
    FixedKey keys;
    SecretVault vault{env.path("vault"), keys};
    QNetworkAccessManager network;
    // Nothing listens there: the model list fails at once and stays as it was.
    PaneTitleService ai{vault, network, QUrl("http://127.0.0.1:9")};
    FakeNotifications notifications;
    FakePairing pairing;
    UpdaterService updater{network};
};

} // namespace

// Runs the sections together on one page, in the order a user would notice trouble: present and
// visible, laid out without faults, translated in place, and wired to the callback that restyles
// terminals.
TEST_F(SettingsSectionsTest, EverySectionShowsOnThePageAndIsDrawn)
{
    FakeTools fake(env);
    fake.cli("claude", "2.1.358 (Claude Code)");
    ToolsManager tools(fake.options());
    // Counts the calls of the last callback given to installSections; the font check at the end
    // relies on it.
    int restyled = 0;
    SettingsView page(tools, nullptr, nullptr);
    page.installSections({&ai, &notifications, &pairing, &updater, nullptr, [&] { ++restyled; }});
    page.setAutoFillBackground(true);
    QPalette dark = page.palette();
    dark.setColor(QPalette::Window, QColor(22, 23, 26));
    page.setPalette(dark);
    page.resize(760, 3200);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Both features go on before the shots and the layout check, since their sections hide a block
    // of widgets while switched off.
    pairing.setEnabled(true);
    ai.setAssistanceEnabled(true);

    using S = SettingsSection;
    // The text names the section in failure messages and in the file name: paneTitles is saved as
    // settings-section-ai.png.
    const std::pair<S, const char *> sections[] = {
        {S::notifications, "notifications"}, {S::agents, "agents"}, {S::language, "language"},
        {S::sessions, "sessions"}, {S::paneTitles, "ai"}, {S::remote, "remote"},
        {S::updates, "updates"}, {S::privacy, "privacy"},
    };
    for (const auto &[section, name] : sections) {
        QWidget *box = page.section(section);
        ASSERT_TRUE(box) << name;
        EXPECT_TRUE(box->isVisible()) << name;
        ASSERT_TRUE(box->grab().save(shot(QStringLiteral("settings-section-%1.png").arg(QLatin1String(name)))));
    }
    ASSERT_TRUE(page.grab().save(shot("settings-page.png")));
    // Compared as text, so a failure prints the faults themselves and not just their number.
    EXPECT_EQ(LayoutCheck(&page).faults().join(u'\n').toStdString(), "");

    // The language applies to the whole page at once, section titles included.
    auto *language = page.sectionContent<LanguageSection>(S::language);
    ASSERT_TRUE(language);
    EXPECT_EQ(language->picker()->currentData().toString(), QStringLiteral("system"));
    // Taken before the switch. The title check below compares with whatever L() returns at that
    // time, so it would pass with nothing translated; the comparison with this copy rules that
    // out.
    const QString english = L("settings.notifications");
    const int de = language->picker()->findData("de");
    language->picker()->setCurrentIndex(de);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the test
    // emits it itself.
    Q_EMIT language->picker()->activated(de);
    EXPECT_EQ(QSettings().value("appLanguage").toString(), QStringLiteral("de"));
    const auto titles = page.section(S::notifications)->findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [](QLabel *l) { return l->text() == L("settings.notifications"); }));
    EXPECT_NE(L("settings.notifications"), english);
    // Laid out again for the longer words over a few turns of the loop.
    QStringList faults;
    // Each poll measures afresh, so a failure prints the faults of the last try.
    EXPECT_TRUE(waitUntil([&] { return (faults = LayoutCheck(&page).faults()).isEmpty(); })) << faults.join(u'\n').toStdString();
    ASSERT_TRUE(page.grab().save(shot("settings-page-de.png")));
    // L10n is one object for the whole process, so the language is put back here or later tests
    // would run in German.
    L10n::shared().setPreference("en");
    L10n::shared().setPreference("system");

    // The terminal font restyles the live terminals once per real change.
    auto *sessions = page.sectionContent<SessionsSection>(S::sessions);
    ASSERT_TRUE(sessions);
    // Entry 0 is the system font; a second entry exists only where a fixed-pitch font is offered.
    if (sessions->fontPicker()->count() > 1) {
        // The signal alone is sent and the picker's current index does not move, so the section
        // has to go by the index it is handed. The second, identical choice must not call the
        // callback again: the count stays 1.
        Q_EMIT sessions->fontPicker()->activated(1);
        EXPECT_EQ(QSettings().value("terminal.font").toString(), sessions->fontPicker()->itemData(1).toString());
        Q_EMIT sessions->fontPicker()->activated(1);
        EXPECT_EQ(restyled, 1);
    }
}

// Follows the master switch, the five type switches, the test button and the denied state on one
// section, so later checks depend on the earlier clicks.
TEST_F(SettingsSectionsTest, NotificationSwitchesBannerAndTest)
{
    NotificationSection section(&notifications);
    section.resize(600, 500);
    section.show();
    // Empty defaults: every switch on.
    EXPECT_TRUE(section.master()->isChecked());
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(section.typeSwitch(i)->isChecked());

    section.typeSwitch(3)->click();
    EXPECT_EQ(QSettings().value("notif.type.failed"), QVariant(false));
    section.master()->click();
    EXPECT_EQ(QSettings().value("notif.enabled"), QVariant(false));
    // The master hides the card with the types but leaves their saved values alone, which is why
    // switch 3 is still off when the card returns.
    EXPECT_FALSE(section.typeCard()->isVisible());
    section.master()->click();
    EXPECT_TRUE(section.typeCard()->isVisible());
    EXPECT_FALSE(section.typeSwitch(3)->isChecked());   // kept while the master was off

    // The test goes whatever the type switches say, and "Sent" shows for a moment.
    section.testButton()->click();
    EXPECT_EQ(notifications.tests, 1);
    EXPECT_TRUE(section.sentLabel()->isVisible());
    // 5000 ms is only the limit; the wait ends as soon as the label hides.
    ASSERT_TRUE(waitUntil([&] { return !section.sentLabel()->isVisible(); }, 5000));

    // No notification server: the banner shows, the types and the test are dimmed.
    notifications.granted = false;
    // The fake changed silently, so the section has to ask for the permission again. The master
    // stays usable even when it is refused.
    section.refresh();
    EXPECT_TRUE(section.deniedBanner()->isVisible());
    EXPECT_FALSE(section.typeCard()->isEnabled());
    EXPECT_FALSE(section.testButton()->isEnabled());
    EXPECT_TRUE(section.master()->isEnabled());
    ASSERT_TRUE(section.grab().save(shot("settings-notifications-denied.png")));
}

// Checks the defaults first, then that each change reaches QSettings without a save step.
TEST_F(SettingsSectionsTest, SessionSwitchesAndOpacityWriteAtOnce)
{
    SessionsSection section(nullptr, {});
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(section.toggle(i)->isChecked());
    section.toggle(2)->click();
    EXPECT_EQ(QSettings().value("resume.auto"), QVariant(false));
    EXPECT_EQ(section.fontPicker()->currentData().toString(), QStringLiteral("system"));
    // Building the section must not write the default opacity; the key appears only once the
    // slider moves.
    EXPECT_FALSE(QSettings().contains("shell.terminal.opacity"));
    section.opacitySlider()->setValue(10);   // clamped to the 0.2 floor
    EXPECT_DOUBLE_EQ(QSettings().value("shell.terminal.opacity").toDouble(), 0.2);
    // The slider counts in percent and the setting holds a fraction: 75 is saved as 0.75, while
    // the 10 above became 0.2 and not 0.1.
    section.opacitySlider()->setValue(75);
    EXPECT_DOUBLE_EQ(QSettings().value("shell.terminal.opacity").toDouble(), 0.75);
    // Every offered font is fixed-pitch.
    for (int i = 1; i < section.fontPicker()->count(); ++i)
        EXPECT_TRUE(QFontDatabase::isFixedPitch(section.fontPicker()->itemText(i)));
}

// Takes one key through its whole life: refused, saved, kept through a cancelled change, removed.
// The vault or the service is checked beside the widgets, so a label cannot claim a key that is
// not stored.
TEST_F(SettingsSectionsTest, AIKeyEntryNeverShowsTheKeyAndRefusesBadOnes)
{
    AISection section(ai);
    section.resize(600, 700);
    section.show();
    EXPECT_FALSE(section.details()->isVisible());   // master off by default
    section.master()->click();
    EXPECT_TRUE(ai.isAssistanceEnabled());
    EXPECT_TRUE(section.details()->isVisible());
    // The features differ in their defaults: the first is on, while the one at index 2, error
    // summaries, has to be chosen.
    EXPECT_TRUE(section.feature(0)->isChecked());
    EXPECT_FALSE(section.feature(2)->isChecked());
    EXPECT_EQ(section.modelPicker()->currentData().toString(), QStringLiteral("google/gemma-4-26b-a4b-it:free"));
    // With no saved key there is nothing to go back to, so Cancel is hidden, and Save waits for
    // some text.
    EXPECT_FALSE(section.cancelButton()->isVisible());
    EXPECT_FALSE(section.saveButton()->isEnabled());
    EXPECT_EQ(section.keyField()->echoMode(), QLineEdit::Password);

    // A key with a letter outside ASCII is refused on saving: the service still has none, and the
    // error shows.
    section.keyField()->setText("sk-or-v1-\u00e9bad");
    section.saveButton()->click();
    EXPECT_FALSE(ai.hasAPIKey());
    EXPECT_TRUE(section.keyError()->isVisible());

    // Spaces around a pasted key are cut before it is stored. A successful save also empties the
    // field and clears the earlier error.
    section.keyField()->setText("  sk-or-v1-0123456789abcdef  ");
    section.saveButton()->click();
    EXPECT_EQ(vault.read(ai::vaultAccount), QByteArray("sk-or-v1-0123456789abcdef"));
    EXPECT_TRUE(section.keyField()->text().isEmpty());
    EXPECT_FALSE(section.keyError()->isVisible());
    EXPECT_TRUE(section.savedKeyLabel()->isVisible());
    // The label gives the first six characters and then six bullets. The key has 25 characters, so
    // the bullets do not stand for the 19 left out.
    EXPECT_EQ(section.savedKeyLabel()->text(), QStringLiteral("Key saved: sk-or-") + QString(6, QChar(0x2022)));
    ASSERT_TRUE(section.grab().save(shot("settings-ai-saved.png")));

    // Change then Cancel keeps the old key; Remove deletes it.
    section.changeButton()->click();
    EXPECT_TRUE(section.cancelButton()->isVisible());
    section.keyField()->setText("sk-or-v1-other");
    section.cancelButton()->click();
    EXPECT_TRUE(section.keyField()->text().isEmpty());
    EXPECT_EQ(vault.read(ai::vaultAccount), QByteArray("sk-or-v1-0123456789abcdef"));
    // Removing the key brings the entry field back, so a new one can be typed at once.
    section.removeButton()->click();
    EXPECT_FALSE(ai.hasAPIKey());
    EXPECT_TRUE(section.keyField()->isVisible());

    section.feature(2)->click();
    EXPECT_TRUE(ai.isFeatureEnabled(ai::Feature::errorSummaries));
}

// Switches the card on, decodes the QR code it draws, then changes the fake's state and checks
// that the card follows.
TEST_F(SettingsSectionsTest, RemoteCardShowsAPairingQRCodeThatDecodesToTheLink)
{
    RemoteSection section(&pairing);
    section.resize(600, 500);
    section.show();
    EXPECT_FALSE(section.pairingBlock()->isVisible());
    section.toggle()->click();
    ASSERT_EQ(pairing.enabled, QList<bool>{true});
    EXPECT_TRUE(section.pairingBlock()->isVisible());
    ASSERT_FALSE(section.qrCode()->pixmap().isNull());
    ASSERT_TRUE(section.grab().save(shot("settings-remote.png")));

    // The code as drawn, read back by a real decoder.
    const QString png = env.path("qr.png");
    QImage drawn = section.qrCode()->pixmap().toImage();
    // A decoder needs a light margin round the code: 40 more pixels each way, with the drawing at
    // 20, 20, leave 20 white pixels on every side.
    QImage framed(drawn.size() + QSize(40, 40), QImage::Format_RGB32);
    framed.fill(Qt::white);
    // The painter is a temporary, so it is finished by the end of this statement and the image is
    // complete when saved.
    QPainter(&framed).drawImage(20, 20, drawn);
    ASSERT_TRUE(framed.save(png));
    const QString zbar = QStandardPaths::findExecutable("zbarimg");
    // A missing decoder fails the test instead of skipping it.
    ASSERT_FALSE(zbar.isEmpty()) << "zbar-tools is in the set-up list";
    QProcess decode;
    // With --raw zbarimg prints the content without the name of the code type; the newline it adds
    // is trimmed before comparing.
    decode.start(zbar, {"--raw", "-q", png});
    ASSERT_TRUE(decode.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(decode.readAllStandardOutput()).trimmed(), *pairing.current.pairingURL);

    // Level M, one pixel a module, four modules of white round it.
    const QImage qr = RemoteSection::qrImage(*pairing.current.pairingURL);
    ASSERT_FALSE(qr.isNull());
    // Pixel 0, 0 lies in the white border. With four modules of border at one pixel each, 4, 4 is
    // the outer corner of the finder pattern, which is dark in every QR code.
    EXPECT_EQ(qr.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(qr.pixel(4, 4), qRgb(0, 0, 0));

    // Without a Secret Service the card says the token lasts this run only.
    EXPECT_FALSE(section.tokenNote()->isVisible());
    // The field is set directly, so the signal has to be sent by hand for the card to read the
    // state again.
    pairing.current.tokenRunOnly = true;
    Q_EMIT pairing.changed();
    EXPECT_TRUE(section.tokenNote()->isVisible());
    EXPECT_EQ(section.tokenNote()->text(), L("remote.token.runOnly"));

    pairing.regenerateToken();
    EXPECT_TRUE(section.linkText()->text().contains("bmV3dG9rZW4"));
    section.toggle()->click();
    // The extra parentheses keep the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(pairing.enabled, (QList<bool>{true, false}));
    EXPECT_FALSE(section.pairingBlock()->isVisible());

    // With no server at all the card still shows, switched off.
    RemoteSection none(nullptr);
    EXPECT_FALSE(none.toggle()->isEnabled());
    EXPECT_FALSE(none.toggle()->isChecked());
}

// Off with nothing saved, and on only after a click.
TEST_F(SettingsSectionsTest, UsageStatisticsAreOptIn)
{
    PrivacySection section;
    EXPECT_FALSE(section.toggle()->isChecked());
    section.toggle()->click();
    EXPECT_EQ(QSettings().value("telemetry.enabled"), QVariant(true));

    // After a restart the settings file hands the switch back as text; it must still show on,
    // since that is what the ping reads.
    QSettings().setValue("telemetry.enabled", QStringLiteral("true"));
    // A second section is built because the first has already read its value; this one has to take
    // the text "true" as on.
    PrivacySection reread;
    EXPECT_TRUE(reread.toggle()->isChecked());
    auto *fields = reread.findChild<QLabel *>(QStringLiteral("telemetry.fields"));
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->text(), L("settings.telemetryFields"));
    reread.resize(640, 260);
    reread.grab().save(screenshotPath(QStringLiteral("settings-privacy.png")));
}

// The fixture's updater has no feed address, so its section offers only the note; the second one
// is given a feed and offers the switch and the button.
TEST_F(SettingsSectionsTest, TheUpdateSwitchShowsOnlyWithAReleaseFeed)
{
    const auto shown = [](UpdatesSection &section, const char *name) {
        auto *w = section.findChild<QWidget *>(QLatin1String(name));
        // isVisibleTo asks whether the widget would show along with its section, so the answer
        // does not depend on the section being on screen. A widget that does not exist counts as
        // not shown.
        return w && !w->isHidden() && w->isVisibleTo(&section);
    };
    UpdatesSection packaged(&updater);
    packaged.show();
    EXPECT_FALSE(shown(packaged, "updates.automatic"));
    EXPECT_FALSE(shown(packaged, "updates.check"));
    EXPECT_TRUE(shown(packaged, "updates.note"));

    // Cleared again so that the switch below shows its default, which is on.
    QSettings().clear();
    UpdaterService withFeed(network, QUrl("https://kavrit.app/updates/feed.json"));
    UpdatesSection section(&withFeed);
    section.show();
    ASSERT_TRUE(shown(section, "updates.automatic"));
    auto *check = section.findChild<QAbstractButton *>(QStringLiteral("updates.check"));
    ASSERT_TRUE(check && shown(section, "updates.check"));
    EXPECT_TRUE(check->isEnabled());
    auto *toggle = section.findChild<QAbstractButton *>(QStringLiteral("updates.automatic"));
    EXPECT_TRUE(toggle->isChecked());
    toggle->click();
    // The click has to reach both the service's answer and the saved setting.
    EXPECT_FALSE(withFeed.automaticChecks());
    EXPECT_EQ(QSettings().value("updates.automaticDownloads"), QVariant(false));
    section.resize(640, 200);
    section.grab().save(screenshotPath(QStringLiteral("settings-updates.png")));
}
