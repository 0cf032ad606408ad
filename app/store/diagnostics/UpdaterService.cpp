/*
 * Looks for a newer release in a JSON feed and offers the notes of a freshly installed version.
 * Starting the service probes for notes first, then arms a daily timer and runs a first check if
 * the automatic switch is on. Automatic and requested checks share one request path, which closes
 * a gate while it runs and ends in a signal carrying the outcome. The switches and the last
 * version seen live in QSettings, so they carry over between launches.
 */
#include "app/store/diagnostics/UpdaterService.h"

#include "app/base/StoredBool.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSettings>

namespace kavrit {
namespace {

constexpr int kFeedTimeoutMs = 30000;
constexpr int kNotesProbeTimeoutMs = 60000;
// A feed is a few lines; anything bigger is not one.
constexpr qint64 kMaxFeedBytes = 64 * 1024;
constexpr int kDailyMs = 24 * 60 * 60 * 1000;

const QString kAutoChecks = QStringLiteral("updates.automaticChecks");
const QString kAutoDownloads = QStringLiteral("updates.automaticDownloads");
const QString kLastSeen = QStringLiteral("lastSeenVersion");

// Accepts one to four numeric parts: "1.2.0" passes, "1.2.0-rc1" and "1.2.3.4.5" do not. The limit
// of nine digits keeps each part well inside the 64-bit numbers used for comparing.
const QRegularExpression &versionPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{1,9}(\\.\\d{1,9}){0,3}$"));
    return pattern;
}

bool isHttpsAddress(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

} // namespace

std::optional<ReleaseInfo> parseReleaseFeed(const QByteArray &body)
{
    // Malformed JSON gives a null document, which is not an object. A missing or non-string field
    // reads as an empty string, which the tests below refuse.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QString version = o.value(QLatin1String("version")).toString();
    const QUrl page(o.value(QLatin1String("downloadUrl")).toString(), QUrl::StrictMode);
    if (!versionPattern().match(version).hasMatch() || !isHttpsAddress(page))
        return std::nullopt;
    return ReleaseInfo{version, page};
}

// Parts compare as numbers, not as text: "1.10" against "1.9" gives 1 because 10 > 9, and "1.2"
// against "1.2.0" gives 0. A part that is not a number counts as 0.
int compareVersions(const QString &a, const QString &b)
{
    const QStringList x = a.split(QLatin1Char('.'));
    const QStringList y = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        const qlonglong p = i < x.size() ? x[i].toLongLong() : 0;
        const qlonglong q = i < y.size() ? y[i].toLongLong() : 0;
        if (p != q)
            return p < q ? -1 : 1;
    }
    return 0;
}

QUrl releaseFeedUrl(const QString &configured)
{
    const QUrl url(configured.trimmed(), QUrl::StrictMode);
    return isHttpsAddress(url) ? url : QUrl();
}

QUrl releaseNotesUrl(const QUrl &feed, const QString &version)
{
    if (!feed.isValid())
        return {};
    QUrl url = feed;
    QString path = feed.path();
    // Keeps everything up to the last slash: "/app/feed.json" becomes "/app/". Without a slash the
    // index is -1, the path is cut to nothing and the root is used.
    path.truncate(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (path.isEmpty())
        path = QStringLiteral("/");
    url.setPath(path + QStringLiteral("releases/") + version + QStringLiteral("/index.html"));
    // A query or fragment belongs to the feed's address and must not follow into the notes page.
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

UpdaterService::UpdaterService(QNetworkAccessManager &network, QUrl feed, QObject *parent)
    : QObject(parent), m_network(network), m_feed(std::move(feed)), m_canCheck(m_feed.isValid())
{
    m_daily.setInterval(kDailyMs);
    // The switch is read at each tick, so turning it on or off takes effect without touching the
    // timer.
    connect(&m_daily, &QTimer::timeout, this, [this] {
        if (automaticChecks())
            check(false);
    });
}

void UpdaterService::start()
{
    if (m_started)
        return;
    m_started = true;
    // Runs before the feed test because a first launch must record its version even when no feed
    // is built in.
    probeWhatsNew();
    if (!hasFeed())
        return;
    m_daily.start();
    if (automaticChecks())
        check(false);
}

QString UpdaterService::currentVersion()
{
    // Fixed at the first call, so the application's version must be set before anything asks for
    // it.
    static const QString version = [] {
        const QString v = QCoreApplication::applicationVersion();
        return v.isEmpty() ? QStringLiteral("0") : v;
    }();
    return version;
}

void UpdaterService::markWhatsNewSeen()
{
    // Storing the running version makes the probe at the next launch stop early, so the notes are
    // not offered again.
    QSettings().setValue(kLastSeen, currentVersion());
    if (m_whatsNew) {
        m_whatsNew.reset();
        emit whatsNewChanged();
    }
}

bool UpdaterService::automaticChecks() const
{
    return outwardSwitch(kAutoChecks, true);
}

void UpdaterService::setAutomaticChecks(bool on)
{
    QSettings settings;
    settings.setValue(kAutoChecks, on);
    settings.setValue(kAutoDownloads, on);
    emit automaticChecksChanged();
}

void UpdaterService::checkForUpdates()
{
    if (m_canCheck)
        check(true);
}

void UpdaterService::setCanCheck(bool can)
{
    if (m_canCheck == can)
        return;
    m_canCheck = can;
    emit canCheckForUpdatesChanged();
}

void UpdaterService::check(bool userInitiated)
{
    if (!hasFeed() || !m_canCheck)
        return;
    // One check at a time: the menu item and "Check now" wait for its answer.
    setCanCheck(false);
    QNetworkRequest request(m_feed);
    request.setTransferTimeout(kFeedTimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply *reply = m_network.get(request);
    // Ownership moves to the service, so a reply still running is destroyed with it.
    reply->setParent(this);
    // Aborting also emits finished with an error, so an oversized feed goes through the handler
    // below, reopens the gate and is reported as failed.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxFeedBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, userInitiated] {
        reply->deleteLater();
        // Reopened before the result is emitted, so a receiver of the signal can already start
        // another check.
        setCanCheck(true);
        UpdateCheck result;
        result.userInitiated = userInitiated;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const std::optional<ReleaseInfo> release =
            reply->error() == QNetworkReply::NoError && status == 200 ? parseReleaseFeed(reply->readAll()) : std::nullopt;
        // Without a usable release the outcome keeps its default, failed. An equal or older
        // release counts as current.
        if (release) {
            result.release = *release;
            result.outcome = compareVersions(release->version, currentVersion()) > 0 ? UpdateCheck::Outcome::newer
                                                                                      : UpdateCheck::Outcome::current;
        }
        emit checked(result);
    });
}

void UpdaterService::probeWhatsNew()
{
    QSettings settings;
    const QString last = settings.value(kLastSeen).toString();
    const QString current = currentVersion();
    // A fresh installation has nothing new to tell.
    if (!settings.contains(kLastSeen)) {
        settings.setValue(kLastSeen, current);
        return;
    }
    if (last == current || !hasFeed())
        return;
    const QUrl notes = releaseNotesUrl(m_feed, current);
    QNetworkRequest request(notes);
    request.setTransferTimeout(kNotesProbeTimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply *reply = m_network.head(request);
    reply->setParent(this);
    connect(reply, &QNetworkReply::finished, this, [this, reply, notes, current] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No answer at all: asked again at the next launch.
        if (!status.isValid())
            return;
        // On 200 the version is not stored yet: notes left unread are offered again at the next
        // launch. Any other status stores it, so a version without a notes page is not probed
        // again.
        if (status.toInt() == 200) {
            m_whatsNew = WhatsNewPage{current, notes};
            emit whatsNewChanged();
        } else {
            QSettings().setValue(kLastSeen, current);
        }
    });
}

} // namespace kavrit
