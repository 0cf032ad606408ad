#pragma once

#include "app/base/FeatureUsage.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

namespace kavrit {

class AppStore;

// The daily usage ping: only when the user turned "telemetry.enabled" on, at most once per UTC
// day, the growth of the usage counters goes to the product site's "/api/ping". A day is
// marked, and the baselines moved, only on a 200 answer.
void scheduleDailyPing(AppStore &store, QNetworkAccessManager &network);

// Absent, or anything but a Boolean, means off: nothing leaves without consent.
bool isTelemetryEnabled();
// The day key "yyyy-MM-dd" of a moment in UTC.
QString pingDayKey(const QDateTime &moment);
// The growth of each counter over its baseline; keys that did not grow are left out.
QMap<QString, qint64> countDeltas(const QMap<QString, qint64> &current, const QMap<QString, qint64> &baseline);
QMap<QString, qint64> secondDeltas(const QMap<QString, double> &current, const QMap<QString, double> &baseline);
// The processor's model name from /proc/cpuinfo, empty when it names none.
QString cpuBrandName();
// The site's ping address: HTTPS with a host only; an empty or other address gives none.
QUrl pingEndpoint(const QString &siteUrl);
// A random id made once for this installation ("telemetry.id").
QString telemetryInstallId();

// What the ping reads of the central store.
struct PingSource {
    std::function<QMap<QString, qint64>()> sessionCounts;
    std::function<qint64()> projectCount;
};

class DailyPing : public QObject {
    Q_OBJECT
public:
    DailyPing(PingSource source, QNetworkAccessManager &network, QUrl endpoint,
              std::function<QDateTime()> now = {}, QObject *parent = nullptr);

    // Builds and sends one ping when it is on, due and none is under way.
    void sendIfDue();
    // A ping is under way: no second one starts until its answer is in.
    bool inFlight() const { return m_inFlight; }

    // The body of a ping built now against the stored baselines.
    QJsonObject payload(const QMap<QString, qint64> &counts, const UsageSnapshot &snapshot) const;

private:
    void recordSent(const QString &day, const QMap<QString, qint64> &counts, const UsageSnapshot &snapshot);

    PingSource m_source;
    QNetworkAccessManager &m_network;
    QUrl m_endpoint;
    std::function<QDateTime()> m_now;
    bool m_inFlight = false;
};

} // namespace kavrit
