/*
 * Posts the growth of the usage counters as one JSON body and remembers in QSettings what was
 * acknowledged. scheduleDailyPing ties a DailyPing to the store, tries once at once and again when
 * the application becomes active. sendIfDue checks the switch, the request in flight, the endpoint
 * and the day, then has payload subtract the stored baselines from the current totals. Only an
 * accepted answer reaches recordSent, which moves the baselines, so growth from a failed ping is
 * still contained in the next one.
 */
#include "app/store/diagnostics/DailyPing.h"

#include "KavritVersion.h"
#include "app/base/StoredBool.h"
#include "app/store/AppStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace kavrit {
namespace {

// A stalled transfer is aborted after this time and still emits finished; without that, m_inFlight
// would stay set and block later pings.
constexpr int kPingTimeoutMs = 15000;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// The cast settles on one QJsonValue constructor for whatever number type the map holds; a
// fraction would be cut off here.
template <typename T> QJsonObject toJson(const QMap<QString, T> &map)
{
    QJsonObject out;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(it.key(), static_cast<qint64>(it.value()));
    return out;
}

template <typename T> QVariantMap toVariantMap(const QMap<QString, T> &map)
{
    QVariantMap out;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(it.key(), QVariant::fromValue(it.value()));
    return out;
}

// Major and minor of the running kernel ("6.1"): the system's version without its build.
QString systemVersion()
{
    // A release such as "6.8-rc1" splits into "6" and "8-rc1" and gives "6.8". A part that does
    // not start with a digit ends the version, so the result can be shorter or empty.
    const QStringList parts = QSysInfo::kernelVersion().split(QLatin1Char('.'));
    QStringList numbers;
    for (const QString &part : parts) {
        QString digits;
        for (const QChar c : part) {
            if (!c.isDigit())
                break;
            digits += c;
        }
        if (digits.isEmpty())
            break;
        numbers << digits;
        if (numbers.size() == 2)
            break;
    }
    return numbers.join(QLatin1Char('.'));
}

QString appVersion()
{
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? QStringLiteral("dev") : v;
}

// The start of the installation's UTC day: when, to the day, and no more.
qint64 installDay()
{
    const qint64 seconds = UsageTracker::firstLaunchSeconds();
    if (seconds <= 0)
        return 0;
    // Cuts the time of day off: 1700000000 % 86400 is 80000, which leaves 1699920000. An unknown
    // first launch was already answered with 0.
    return seconds - seconds % 86400;
}

} // namespace

bool isTelemetryEnabled()
{
    return outwardSwitch(key("telemetry.enabled"));
}

QString pingDayKey(const QDateTime &moment)
{
    return moment.toUTC().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QMap<QString, qint64> countDeltas(const QMap<QString, qint64> &current, const QMap<QString, qint64> &baseline)
{
    QMap<QString, qint64> out;
    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        // A key missing from the baseline counts as 0 there, so a new counter is sent whole. A
        // count of 7 over 5 gives 2; one that fell from 5 to 3 is left out.
        const qint64 d = it.value() - baseline.value(it.key());
        if (d > 0)
            out.insert(it.key(), d);
    }
    return out;
}

QMap<QString, qint64> secondDeltas(const QMap<QString, double> &current, const QMap<QString, double> &baseline)
{
    QMap<QString, qint64> out;
    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        // Whole seconds only: 90.75 over 60.25 is 30.5 and gives 30, while a growth of 0.9 becomes
        // 0 and is left out.
        const auto d = static_cast<qint64>(std::trunc(it.value() - baseline.value(it.key())));
        if (d >= 1)
            out.insert(it.key(), d);
    }
    return out;
}

QString cpuBrandName()
{
    // The lambda runs on the first call only; its result, an empty one included, holds for the
    // rest of the run.
    static const QString name = [] {
        QFile file(QStringLiteral("/proc/cpuinfo"));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        // The first processor's model; every processor of a machine names the same.
        while (!file.atEnd()) {
            const QByteArray line = file.readLine(4096);
            const int colon = line.indexOf(':');
            if (colon < 0 || line.left(colon).trimmed() != "model name")
                continue;
            return QString::fromUtf8(line.mid(colon + 1)).trimmed();
        }
        return QString();
    }();
    return name;
}

QUrl pingEndpoint(const QString &siteUrl)
{
    // Strict mode rejects a malformed address instead of repairing it. The empty URL returned for
    // a refused one is invalid, which is what keeps sendIfDue from sending.
    const QUrl site(siteUrl.trimmed(), QUrl::StrictMode);
    if (!site.isValid() || site.scheme() != QLatin1String("https") || site.host().isEmpty())
        return {};
    QUrl url = site;
    QString path = url.path();
    // Trailing slashes go first so that the join has exactly one: "/app//" becomes "/app" and then
    // "/app/api/ping".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/api/ping"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QString telemetryInstallId()
{
    QSettings settings;
    QString id = settings.value(key("telemetry.id")).toString();
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    // A missing id and a stored one of another form are treated alike: both are replaced and the
    // new one is saved.
    if (!hex.match(id).hasMatch()) {
        quint32 words[4];
        QRandomGenerator::system()->fillRange(words);
        id.clear();
        // Each word is padded to eight hex digits, 0x1f giving "0000001f". Without the padding an
        // id could come out shorter than 32 characters, fail the pattern on the next call and be
        // replaced again.
        for (const quint32 w : words)
            id += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
        settings.setValue(key("telemetry.id"), id);
    }
    return id;
}

// The network manager is held by reference and has to outlive this object. An empty `now` is
// replaced by the system clock, so sendIfDue can call m_now without testing it.
DailyPing::DailyPing(PingSource source, QNetworkAccessManager &network, QUrl endpoint, std::function<QDateTime()> now,
                     QObject *parent)
    : QObject(parent), m_source(std::move(source)), m_network(network), m_endpoint(std::move(endpoint)),
      m_now(now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); })
{
}

// Sessions, seconds, features and launches are sent as growth; peaks and the project count go as
// they stand. Although const, the call can write settings, because telemetryInstallId stores an id
// when there is no usable one.
QJsonObject DailyPing::payload(const QMap<QString, qint64> &counts, const UsageSnapshot &snapshot) const
{
    const auto sentActive = storedNumber(key("telemetry.sentActive"));
    const auto sentLaunches = static_cast<qint64>(storedNumber(key("telemetry.sentLaunches")));
    QJsonObject body;
    body.insert(key("fp"), telemetryInstallId());
    body.insert(key("v"), appVersion());
    body.insert(key("os"), systemVersion());
    body.insert(key("locale"), QLocale::system().name());
    body.insert(key("sessions"), toJson(countDeltas(counts, storedCounts(key("telemetry.sentCounts")))));
    body.insert(key("sessionSec"),
                toJson(secondDeltas(snapshot.sessionSeconds, storedSeconds(key("telemetry.sentSessionSeconds")))));
    body.insert(key("features"), toJson(countDeltas(snapshot.features, storedCounts(key("telemetry.sentFeatures")))));
    // A total below its baseline gives 0 rather than a negative number; 100.75 over 40.25 gives
    // 60.
    body.insert(key("activeSec"), static_cast<qint64>(std::trunc(std::max(0.0, snapshot.activeSeconds - sentActive))));
    body.insert(key("launches"), std::max<qint64>(0, snapshot.launches - sentLaunches));
    body.insert(key("peaks"), toJson(snapshot.peaks));
    body.insert(key("projects"), m_source.projectCount ? m_source.projectCount() : 0);
    body.insert(key("cpu"), cpuBrandName());
    body.insert(key("cores"), QThread::idealThreadCount());
    body.insert(key("installedAt"), installDay());
    return body;
}

void DailyPing::sendIfDue()
{
    if (!isTelemetryEnabled() || m_inFlight || !m_endpoint.isValid())
        return;
    // Taken once and passed on to recordSent: a ping built at 23:59:58 UTC and answered after
    // midnight marks the day it was built, and the new day still gets its own.
    const QString day = pingDayKey(m_now());
    // Tested for equality, not order, so a stored day that lies ahead of the clock does not hold
    // the ping back.
    if (QSettings().value(key("telemetry.lastDay")).toString() == day)
        return;
    const QMap<QString, qint64> counts = m_source.sessionCounts ? m_source.sessionCounts() : QMap<QString, qint64>{};
    const UsageSnapshot snapshot = UsageTracker::snapshot();
    const QByteArray body = QJsonDocument(payload(counts, snapshot)).toJson(QJsonDocument::Compact);

    QNetworkRequest request(m_endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(kPingTimeoutMs);
    m_inFlight = true;
    QNetworkReply *reply = m_network.post(request, body);
    // The reply belongs to this object and goes with it; having `this` as the connection's context
    // also keeps the handler from running afterwards.
    reply->setParent(this);
    // The day, counts and snapshot are captured by value, so the baselines become exactly the
    // totals this body was computed from.
    connect(reply, &QNetworkReply::finished, this, [this, reply, day, counts, snapshot] {
        reply->deleteLater();
        m_inFlight = false;
        // Without an HTTP answer the attribute is missing and reads as 0. Other success codes,
        // such as 204, do not count as accepted either.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Failures stay silent; the next activation tries again.
        if (reply->error() == QNetworkReply::NoError && status == 200)
            recordSent(day, counts, snapshot);
    });
}

void DailyPing::recordSent(const QString &day, const QMap<QString, qint64> &counts, const UsageSnapshot &snapshot)
{
    // The values of the build: anything counted while the request was out goes with the next.
    QSettings settings;
    // The totals are stored, not the growth: with a baseline of 5 and a count of 7, 2 is sent and
    // 7 stored. If the count reached 8 meanwhile, the next ping sends 1.
    settings.setValue(key("telemetry.lastDay"), day);
    settings.setValue(key("telemetry.sentCounts"), toVariantMap(counts));
    settings.setValue(key("telemetry.sentActive"), snapshot.activeSeconds);
    settings.setValue(key("telemetry.sentSessionSeconds"), toVariantMap(snapshot.sessionSeconds));
    settings.setValue(key("telemetry.sentFeatures"), toVariantMap(snapshot.features));
    settings.setValue(key("telemetry.sentLaunches"), snapshot.launches);
}

void scheduleDailyPing(AppStore &store, QNetworkAccessManager &network)
{
    static bool scheduled = false;
    // One schedule per process: a later call does nothing, even with another store.
    if (scheduled)
        return;
    scheduled = true;
    const QPointer<AppStore> weak(&store);
    PingSource source{[weak] { return weak ? weak->usageCounts() : QMap<QString, qint64>{}; },
                      [weak] { return weak ? static_cast<qint64>(weak->projects().size()) : 0; }};
    // Owned by the store, so the ping ends with it; the weak pointer in the source yields empty
    // values once the store is gone.
    auto *ping = new DailyPing(std::move(source), network, pingEndpoint(QString::fromUtf8(kSiteUrl)), {}, &store);
    // Without a GUI application there is no activation to follow, and only the direct call below
    // tries.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QObject::connect(
            app, &QGuiApplication::applicationStateChanged, ping,
            [ping](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    ping->sendIfDue();
            },
            Qt::QueuedConnection);
    // The application may be active already, in which case no state change would come to trigger
    // the first try.
    ping->sendIfDue();
}

} // namespace kavrit
