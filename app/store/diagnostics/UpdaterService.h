#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;

namespace kavrit {

// Release notes to show once after an update.
struct WhatsNewPage {
    QString version;
    QUrl url;
    bool operator==(const WhatsNewPage &) const = default;
};

// What the release feed announces: its newest version and that version's download page.
struct ReleaseInfo {
    QString version;
    QUrl downloadPage;
    bool operator==(const ReleaseInfo &) const = default;
};

// The answer of one update check.
struct UpdateCheck {
    enum class Outcome { newer, current, failed };
    Outcome outcome = Outcome::failed;
    ReleaseInfo release;
    // The user asked for it ("Check now", the menu): every answer is shown, not only a newer version.
    bool userInitiated = false;
};

// The feed's JSON ({"version": "1.2.0", "downloadUrl": "https://..."}): none when it is not an
// object, the version is not dotted numbers or the page is not an HTTPS address.
std::optional<ReleaseInfo> parseReleaseFeed(const QByteArray &body);
// Dotted version numbers compared part by part, missing parts as 0: <0, 0 or >0.
int compareVersions(const QString &a, const QString &b);
// The built-in feed address when it is HTTPS with a host, else none.
QUrl releaseFeedUrl(const QString &configured);
// The notes page of a version beside the feed: "releases/<version>/index.html" in the feed's folder.
QUrl releaseNotesUrl(const QUrl &feed, const QString &version);

// Updates on Linux: the package manager installs, so this only looks. With a release feed
// built in it reads the feed at launch and once a day while automatic checks are on, and when
// the user asks; a newer version is announced with its download page. Nothing is downloaded
// or run. After an upgrade the new version's notes are offered once (`whatsNew`).
class UpdaterService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    explicit UpdaterService(QNetworkAccessManager &network, QUrl feed = {}, QObject *parent = nullptr);

    // The launch: the what's-new probe, the first automatic check and the daily one.
    void start();

    bool hasFeed() const { return m_feed.isValid(); }
    bool canCheckForUpdates() const { return m_canCheck; }
    const std::optional<WhatsNewPage> &whatsNew() const { return m_whatsNew; }
    // The release notes were seen: remembered under "lastSeenVersion".
    void markWhatsNewSeen();
    // The application's version, "0" when it has none.
    static QString currentVersion();
    // A check the user asked for.
    void checkForUpdates();

    // The one automatic switch: it sets both the checking and the downloading switch.
    bool automaticChecks() const;
    void setAutomaticChecks(bool on);

Q_SIGNALS:
    void canCheckForUpdatesChanged();
    void whatsNewChanged();
    void automaticChecksChanged();
    void checked(const kavrit::UpdateCheck &result);

private:
    void check(bool userInitiated);
    void setCanCheck(bool can);
    void probeWhatsNew();

    QNetworkAccessManager &m_network;
    QUrl m_feed;
    QTimer m_daily;
    bool m_canCheck = false;
    bool m_started = false;
    std::optional<WhatsNewPage> m_whatsNew;
};

} // namespace kavrit
