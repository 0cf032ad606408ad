/*
 * Drives the daily telemetry ping through real HTTP exchanges on the loopback interface, with the
 * clock, the counts and the project number supplied by the test. A counting network manager notes
 * a request as soon as it is created, and the endpoint records it once it has fully arrived and
 * then holds it open. A test therefore sends, waits for the request, inspects it, answers, and
 * waits for inFlight() to clear before it reads what was stored. The switch, the usage totals and
 * the baselines of what was already sent share the default QSettings store, which the fixture
 * empties around each test. The last test checks the delta, address and day functions without any
 * network.
 */
#include "app/store/diagnostics/DailyPing.h"

#include "tests/support/HttpHead.h"
#include "tests/support/Wait.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace kavrit;
using kavrit::test::waitUntil;

namespace {

// A loopback endpoint that keeps every request open until the test answers it, so a test can
// look at what arrives while a ping is still under way. Another process's dev-server probe is
// sent away uncounted: taken for the ping, it got the test's answer and an empty body.
class HoldingEndpoint : public QObject {
public:
    // The socket belongs to the server that accepted it; this is a borrowed pointer, kept so that
    // answer() can reply later.
    struct Request {
        QByteArray head;
        QByteArray body;
        QTcpSocket *socket = nullptr;
    };

    HoldingEndpoint()
    {
        // No port is given, so the system picks a free one, and url() has to be asked after this
        // call.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // drained each time.
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/api/ping").arg(m_server.serverPort())); }

    // Answers the oldest request not yet answered.
    void answer(int status)
    {
        // Requests stay in the list after their answer, so body(1) keeps meaning the second ping.
        // With nothing left to answer this would index past the end, which is why tests wait for
        // the request to arrive first.
        Request &r = requests[m_answered++];
        r.socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
        // disconnectFromHost() still sends what is waiting in the socket before it closes, so the
        // answer is not cut short.
        r.socket->disconnectFromHost();
    }
    QJsonObject body(int i) const { return QJsonDocument::fromJson(requests.at(i).body).object(); }

    QList<Request> requests;

private:
    // Collects bytes per socket until one whole request is there. readyRead may deliver any part
    // of it, so an unfinished head or body just returns and the next signal carries on from the
    // same buffer.
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Decided only once the head is complete and before anything is appended, so a probe
        // shifts neither the indices in requests nor the turn of answer().
        if (kavrit::test::isServerProbe(buffer)) {
            // Removing the entry ends the life of the buffer reference; it must not be touched
            // after this.
            m_buffers.remove(socket);
            socket->disconnectFromHost();
            return;
        }
        const QByteArray head = buffer.left(end);
        qsizetype length = 0;
        // Splitting at the newline leaves a carriage return on each line, which trimmed() drops.
        // The header name with its colon is 15 characters long, hence mid(15). Without that header
        // the length stays 0 and the request is complete at the blank line.
        for (const QByteArray &line : head.split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        // The 4 covers the blank line's own bytes: with the head ending at 120 and a body of 30,
        // the request is whole at 154 bytes.
        if (buffer.size() < end + 4 + length)
            return;
        // Head and body are copies, so they outlive the buffer that is dropped next.
        requests.append({head, buffer.mid(end + 4, length), socket});
        m_buffers.remove(socket);
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    int m_answered = 0;
};

// Counts the requests the ping makes, so a test knows one was not made at all.
class CountingNetwork : public QNetworkAccessManager {
public:
    int made = 0;

protected:
    // Gets, posts and heads all pass through this virtual function, so a request counts even if it
    // never reaches the endpoint.
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *data) override
    {
        ++made;
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

class DailyPingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings outlive a single test, so leftovers would pass for usage or for baselines in
        // the next one.
        QSettings().clear();
        UsageTracker::resetForTesting();
    }
    void TearDown() override { QSettings().clear(); }

    // The lambdas read counts and now when they are called, not when the ping is made, so a test
    // can move the clock or the totals under a living ping. The project count is fixed at 2.
    DailyPing makePing()
    {
        return DailyPing({[this] { return counts; }, [] { return qint64(2); }}, network, endpoint.url(),
                         [this] { return now; });
    }
    static QStringList telemetryKeys()
    {
        QStringList keys = QSettings().allKeys();
        keys.removeIf([](const QString &k) { return !k.startsWith(QLatin1String("telemetry.")); });
        return keys;
    }

    HoldingEndpoint endpoint;
    CountingNetwork network;
    QMap<QString, qint64> counts = {{"claude", 3}, {"shell", 1}};
    // Half an hour before midnight UTC: 20 minutes later it is 23:50 on the same day, and 20 more
    // make it 00:10 on the 5th.
    QDateTime now = QDateTime(QDate(2026, 5, 4), QTime(23, 30), Qt::UTC);
};

} // namespace

TEST_F(DailyPingTest, NothingLeavesUnlessTheUserTurnedItOn)
{
    DailyPing ping = makePing();
    // The invalid variant leaves the key absent, which is the state before the user has chosen.
    // The others show that neither a text such as "yes" nor the number 1 counts as consent.
    for (const QVariant &setting : {QVariant(), QVariant(false), QVariant(QStringLiteral("yes")), QVariant(1)}) {
        if (setting.isValid())
            QSettings().setValue(QStringLiteral("telemetry.enabled"), setting);
        ping.sendIfDue();
        EXPECT_EQ(network.made, 0) << setting.toString().toStdString();
    }
    // A refused ping leaves no trace either: no installation id and no day, just the switch the
    // test itself wrote.
    EXPECT_EQ(telemetryKeys(), QStringList{QStringLiteral("telemetry.enabled")});
    // As the settings file hands a stored switch back after a restart.
    QSettings().setValue(QStringLiteral("telemetry.enabled"), QStringLiteral("true"));
    EXPECT_TRUE(isTelemetryEnabled());

    // On, but the build's site is empty or not HTTPS: no address, nothing sent.
    for (const char *site : {"", "http://kavrit.app"}) {
        // The switch is on by now, so the address is the one thing left to stop these two.
        DailyPing nowhere({}, network, pingEndpoint(QString::fromLatin1(site)), [this] { return now; });
        nowhere.sendIfDue();
    }
    EXPECT_EQ(network.made, 0);
}

TEST_F(DailyPingTest, FirstPingCarriesTheTotalsAndNamesOnlyItsFields)
{
    QSettings s;
    s.setValue(QStringLiteral("telemetry.enabled"), true);
    // An odd time of day with a fraction, to show that the ping reports the day alone: 17:45:12.5
    // on 1 April goes out as 00:00:00 UTC of that date.
    s.setValue(QStringLiteral("usage.firstLaunch"), QDateTime(QDate(2026, 4, 1), QTime(17, 45, 12), Qt::UTC).toSecsSinceEpoch() + 0.5);
    s.setValue(QStringLiteral("usage.launches"), 4);
    // Seconds are cut to whole ones, not rounded: 95.7 is sent as 95, and 10.9 below as 10.
    s.setValue(QStringLiteral("usage.activeSeconds"), 95.7);
    s.setValue(QStringLiteral("usage.features"), QVariantMap{{"split", 5}, {"tour", 1}});
    s.setValue(QStringLiteral("usage.sessionSeconds"), QVariantMap{{"claude", 10.9}});
    s.setValue(QStringLiteral("usage.peaks"), QVariantMap{{"panes", 4}});

    DailyPing ping = makePing();
    ping.sendIfDue();
    ASSERT_TRUE(waitUntil([&] { return endpoint.requests.size() == 1; }));
    EXPECT_TRUE(endpoint.requests[0].head.startsWith("POST /api/ping "));
    EXPECT_TRUE(endpoint.requests[0].head.toLower().contains("content-type: application/json"));

    const QJsonObject body = endpoint.body(0);
    QStringList fields = body.keys();
    fields.sort();
    // The whole list is compared, so a field added to the ping fails here until it is listed.
    EXPECT_EQ(fields, (QStringList{"activeSec", "cores", "cpu", "features", "fp", "installedAt", "launches", "locale",
                                   "os", "peaks", "projects", "sessionSec", "sessions", "v"}));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(body["fp"].toString()).hasMatch());
    EXPECT_EQ(body["installedAt"].toInteger(), QDateTime(QDate(2026, 4, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch());
    EXPECT_EQ(body["sessions"].toObject(), (QJsonObject{{"claude", 3}, {"shell", 1}}));
    EXPECT_EQ(body["features"].toObject(), (QJsonObject{{"split", 5}, {"tour", 1}}));
    EXPECT_EQ(body["sessionSec"].toObject(), (QJsonObject{{"claude", 10}}));
    EXPECT_EQ(body["activeSec"].toInteger(), 95);
    EXPECT_EQ(body["launches"].toInteger(), 4);
    EXPECT_EQ(body["peaks"].toObject(), (QJsonObject{{"panes", 4}}));
    EXPECT_EQ(body["projects"].toInteger(), 2);
    EXPECT_GE(body["cores"].toInteger(), 1);

    endpoint.answer(200);
    ASSERT_TRUE(waitUntil([&] { return !ping.inFlight(); }));
    EXPECT_EQ(QSettings().value(QStringLiteral("telemetry.lastDay")).toString(), QStringLiteral("2026-05-04"));

    // The id stays with the installation.
    const QString fp = body["fp"].toString();
    // Asked after the ping, the id must be the one that was sent, not a new one.
    EXPECT_EQ(telemetryInstallId(), fp);
}

TEST_F(DailyPingTest, OncePerUtcDayWithTheGrowthSinceTheLastAnsweredPing)
{
    QSettings().setValue(QStringLiteral("telemetry.enabled"), true);
    QSettings().setValue(QStringLiteral("usage.features"), QVariantMap{{"split", 5}, {"tour", 1}});
    QSettings().setValue(QStringLiteral("usage.sessionSeconds"), QVariantMap{{"claude", 10.0}});
    DailyPing ping = makePing();
    ping.sendIfDue();
    ASSERT_TRUE(waitUntil([&] { return endpoint.requests.size() == 1; }));
    endpoint.answer(200);
    ASSERT_TRUE(waitUntil([&] { return !ping.inFlight(); }));

    // Later the same UTC day: nothing.
    now = now.addSecs(20 * 60);
    ping.sendIfDue();
    EXPECT_EQ(network.made, 1);

    // Past midnight UTC: only what grew.
    now = now.addSecs(20 * 60);
    // The first count grows from 3 to 5 and is sent as 2; the other stays at 1 and is left out of
    // the object.
    counts[QStringLiteral("claude")] = 5;
    // One feature is unchanged and the other has vanished from the stored map. Neither may appear,
    // not even as a negative number.
    QSettings().setValue(QStringLiteral("usage.features"), QVariantMap{{"split", 5}});
    // 12.0 against a baseline of 10.0 gives 2. The new entry has not reached a whole second, so it
    // is omitted instead of being sent as 0.
    QSettings().setValue(QStringLiteral("usage.sessionSeconds"), QVariantMap{{"claude", 12.0}, {"codex", 0.9}});
    ping.sendIfDue();
    ASSERT_TRUE(waitUntil([&] { return endpoint.requests.size() == 2; }));
    const QJsonObject body = endpoint.body(1);
    EXPECT_EQ(body["sessions"].toObject(), (QJsonObject{{"claude", 2}}));
    EXPECT_EQ(body["features"].toObject(), QJsonObject{});
    EXPECT_EQ(body["sessionSec"].toObject(), (QJsonObject{{"claude", 2}}));
    EXPECT_EQ(body["launches"].toInteger(), 0);
    EXPECT_EQ(body["fp"], endpoint.body(0)["fp"]);
    endpoint.answer(200);
    ASSERT_TRUE(waitUntil([&] { return !ping.inFlight(); }));
    EXPECT_EQ(QSettings().value(QStringLiteral("telemetry.lastDay")).toString(), QStringLiteral("2026-05-05"));
}

TEST_F(DailyPingTest, APingUnderWayIsNotSentAgainAndFailuresKeepTheBaselines)
{
    QSettings().setValue(QStringLiteral("telemetry.enabled"), true);
    QSettings().setValue(QStringLiteral("usage.features"), QVariantMap{{"split", 2}});
    DailyPing ping = makePing();
    ping.sendIfDue();
    ASSERT_TRUE(waitUntil([&] { return endpoint.requests.size() == 1; }));
    EXPECT_TRUE(ping.inFlight());
    ping.sendIfDue(); // an activation before the answer
    // The endpoint has not answered yet, so the second call must be turned away by the ping in
    // flight; no day has been stored that could do it.
    EXPECT_EQ(network.made, 1);

    endpoint.answer(503);
    ASSERT_TRUE(waitUntil([&] { return !ping.inFlight(); }));
    // Without a stored day the ping stays due on the same date, and without a baseline its growth
    // is not lost.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("telemetry.lastDay")));
    EXPECT_FALSE(QSettings().contains(QStringLiteral("telemetry.sentFeatures")));

    // The next activation sends the same growth again, and a 200 moves the baselines.
    ping.sendIfDue();
    ASSERT_TRUE(waitUntil([&] { return endpoint.requests.size() == 2; }));
    EXPECT_EQ(endpoint.body(1)["features"].toObject(), (QJsonObject{{"split", 2}}));
    endpoint.answer(200);
    ASSERT_TRUE(waitUntil([&] { return !ping.inFlight(); }));
    EXPECT_EQ(storedCounts(QStringLiteral("telemetry.sentFeatures")), (QMap<QString, qint64>{{"split", 2}}));
    EXPECT_EQ(storedCounts(QStringLiteral("telemetry.sentCounts")), counts);
}

TEST(DailyPingRules, DeltasAndEndpoint)
{
    // A key found only in the baseline adds nothing to the result.
    EXPECT_TRUE(countDeltas({{"split", 5}}, {{"split", 5}, {"tour", 1}}).isEmpty());
    // 7 - 5 leaves 2, while a new key whose total is 0 is dropped.
    EXPECT_EQ(countDeltas({{"split", 7}, {"tour", 0}}, {{"split", 5}}), (QMap<QString, qint64>{{"split", 2}}));
    // A total below its baseline, 3 against 5, counts as no growth.
    EXPECT_TRUE(countDeltas({{"split", 3}}, {{"split", 5}}).isEmpty());
    EXPECT_TRUE(secondDeltas({{"codex", 10.9}}, {{"codex", 10.0}}).isEmpty());
    EXPECT_EQ(secondDeltas({{"codex", 12.0}}, {{"codex", 10.0}}), (QMap<QString, qint64>{{"codex", 2}}));

    // A path on the site is kept and a closing slash is not doubled. A missing host or a scheme
    // other than HTTPS gives an empty URL, which prints as empty text.
    const struct {
        const char *site;
        const char *expected;
    } sites[] = {
        {"https://kavrit.app", "https://kavrit.app/api/ping"},
        {"https://kavrit.app/", "https://kavrit.app/api/ping"},
        {"https://example.org/kavrit", "https://example.org/kavrit/api/ping"},
        {"", ""},
        {"http://kavrit.app", ""},
        {"https://", ""},
        {"ftp://kavrit.app", ""},
    };
    for (const auto &c : sites)
        EXPECT_EQ(pingEndpoint(QString::fromLatin1(c.site)).toString(), QString::fromLatin1(c.expected)) << c.site;
    // 23:30 at one hour behind UTC is 00:30 UTC on the next date, so the key follows UTC and not
    // the local day.
    EXPECT_EQ(pingDayKey(QDateTime(QDate(2026, 5, 4), QTime(23, 30), Qt::OffsetFromUTC, -3600)), QStringLiteral("2026-05-05"));
}
