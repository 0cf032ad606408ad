#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace kavrit {

// Release notes to show once after an update.
struct WhatsNewPage {
    QString version;
    QUrl url;
    bool operator==(const WhatsNewPage &) const = default;
};

// Updates. Linux installs update through the package manager, so there is no in-app updater
// to drive: checking stays unavailable and the menu item disabled.
class UpdaterService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    explicit UpdaterService(QObject *parent = nullptr);

    bool canCheckForUpdates() const { return m_canCheck; }
    const std::optional<WhatsNewPage> &whatsNew() const { return m_whatsNew; }
    // The release notes were seen: remembered under "lastSeenVersion".
    void markWhatsNewSeen();
    // The application's version, "0" when it has none.
    static QString currentVersion();
    // A check the user asked for; nothing to do without an updater.
    void checkForUpdates();

Q_SIGNALS:
    void canCheckForUpdatesChanged();
    void whatsNewChanged();

private:
    bool m_canCheck = false;
    std::optional<WhatsNewPage> m_whatsNew;
};

} // namespace kavrit
