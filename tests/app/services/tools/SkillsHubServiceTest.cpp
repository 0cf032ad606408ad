#include "app/services/tools/SkillsHubService.h"

#include "app/base/L10n.h"
#include "tests/support/HttpHead.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

// A loopback stand-in for the skills endpoint: keeps each request's target and answers with
// what `route` gives for it; a held request waits for release().
class FakeHub : public QObject {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        bool hold = false;
    };

    FakeHub()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QUrl endpoint() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/api/skills").arg(m_server.serverPort())); }
    // The query of each request, in order ("view=hot&limit=30").
    QList<QByteArray> queries;
    std::function<Reply(const QByteArray &query)> route = [](const QByteArray &) { return Reply{}; };

    void release(const Reply &reply)
    {
        for (const QPointer<QTcpSocket> &socket : std::exchange(m_held, {}))
            if (socket)
                answer(socket, reply);
    }

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        if (kavrit::test::isServerProbe(buffer)) {
            m_buffers.remove(socket);
            socket->disconnectFromHost();
            return;
        }
        const QByteArray target = buffer.left(buffer.indexOf("\r\n")).split(' ').value(1);
        m_buffers.remove(socket);
        queries.append(target.mid(target.indexOf('?') + 1));
        const Reply reply = route(queries.last());
        if (reply.hold)
            m_held.append(socket);
        else
            answer(socket, reply);
    }
    static void answer(QTcpSocket *socket, const Reply &reply)
    {
        socket->write("HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Type: application/json\r\nContent-Length: "
                      + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QPointer<QTcpSocket>> m_held;
};

QByteArray skills(const QStringList &ids)
{
    QStringList items;
    for (const QString &id : ids)
        items.append(QStringLiteral(R"({"id":"%1","slug":"%1","name":"%1","source":"o/r","installs":1,"url":"u"})").arg(id));
    return "{\"data\":[" + items.join(u',').toUtf8() + "]}";
}

HubSkill hubSkill(const QString &id)
{
    HubSkill skill;
    skill.id = id;
    skill.slug = id;
    return skill;
}

class SkillsHubServiceTest : public TempHomeTest {
protected:
    std::unique_ptr<SkillsHubService> makeHub(int timeoutMs = 20000)
    {
        SkillsHubService::Options options;
        options.endpoint = server.endpoint();
        options.cacheFile = cacheFile;
        options.clock = [this] { return now; };
        options.timeoutMs = timeoutMs;
        return std::make_unique<SkillsHubService>(options);
    }
    bool settle(SkillsHubService &hub) { return waitUntil([&] { return hub.loadingKeys().isEmpty(); }); }
    static QString networkError() { return L10n::shared().text("discover.networkError"); }

    FakeHub server;
    QString cacheFile = env.dataDir() + "/skillshub-cache.json";
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());
};

} // namespace

TEST_F(SkillsHubServiceTest, ChartPagesAreAskedOnceAndKeptFreshFor900Seconds)
{
    server.route = [](const QByteArray &q) { return FakeHub::Reply{200, skills({QString::fromLatin1(q.left(7))})}; };
    auto hub = makeHub();
    EXPECT_TRUE(server.queries.isEmpty());   // nothing is asked at creation

    hub->load(SkillsHubView::hot);
    hub->load(SkillsHubView::hot);   // already loading
    hub->refresh(SkillsHubView::hot);
    EXPECT_TRUE(hub->loadingKeys().contains("view|hot"));
    ASSERT_TRUE(settle(*hub));
    ASSERT_EQ(server.queries, QList<QByteArray>({"view=hot&limit=30"}));
    ASSERT_TRUE(hub->page("view|hot"));
    EXPECT_EQ(hub->page("view|hot")->skills.size(), 1);
    EXPECT_EQ(hub->page("view|hot")->refreshedAt, now);
    EXPECT_TRUE(QFile::exists(cacheFile));

    now = now.addSecs(899);
    hub->load(SkillsHubView::hot);
    EXPECT_TRUE(hub->loadingKeys().isEmpty());
    hub->refresh(SkillsHubView::hot);   // asked now, fresh or not
    ASSERT_TRUE(settle(*hub));
    now = now.addSecs(900);
    hub->load(SkillsHubView::hot);
    hub->load(SkillsHubView::top);
    hub->load(SkillsHubView::habits);
    ASSERT_TRUE(settle(*hub));
    EXPECT_EQ(server.queries, QList<QByteArray>({"view=hot&limit=30", "view=hot&limit=30", "view=hot&limit=30",
                                                 "view=all-time&limit=30"}));
    EXPECT_TRUE(hub->page("view|top"));
    EXPECT_FALSE(hub->error());
}

TEST_F(SkillsHubServiceTest, SearchesShareAPageAcrossCaseAndSendTheTextAsTyped)
{
    server.route = [](const QByteArray &) { return FakeHub::Reply{200, skills({"r"})}; };
    auto hub = makeHub();
    hub->search(" a ");
    hub->search(" React ");
    ASSERT_TRUE(settle(*hub));
    hub->search("react");   // fresh under the same key
    hub->search("a+b & c");
    ASSERT_TRUE(settle(*hub));
    EXPECT_EQ(server.queries, QList<QByteArray>({"q=React&limit=30", "q=a%2Bb%20%26%20c&limit=30"}));
    EXPECT_TRUE(hub->page("search|react"));
    EXPECT_TRUE(hub->page("search|a+b & c"));
}

TEST_F(SkillsHubServiceTest, CuratedPublishersAreTrimmedAndReloadedWhenEmptyOrStale)
{
    QByteArray body = R"({"data":[)";
    for (int i = 0; i < 17; ++i)
        body += (i ? "," : "") + QStringLiteral(R"({"owner":"o%1","totalInstalls":%1,"skills":[]})").arg(i).toUtf8();
    body += "]}";
    QByteArray answer = R"({"data":[]})";
    server.route = [&](const QByteArray &) { return FakeHub::Reply{200, answer}; };
    auto hub = makeHub();

    hub->load(SkillsHubView::habits);   // the habits view has nothing to load
    EXPECT_TRUE(hub->loadingKeys().isEmpty());
    hub->refresh(SkillsHubView::habits);
    EXPECT_TRUE(hub->loadingKeys().contains("curated"));
    ASSERT_TRUE(settle(*hub));
    ASSERT_TRUE(hub->publishersRefreshedAt());
    // Fresh, but empty: asked again.
    answer = body;
    hub->load(SkillsHubView::verified);
    ASSERT_TRUE(settle(*hub));
    EXPECT_EQ(hub->publishers().size(), 15);
    hub->load(SkillsHubView::verified);
    EXPECT_TRUE(hub->loadingKeys().isEmpty());
    now = now.addSecs(900);
    hub->load(SkillsHubView::verified);
    ASSERT_TRUE(settle(*hub));
    EXPECT_EQ(server.queries, QList<QByteArray>(3, "curated=1&limit=40"));
}

TEST_F(SkillsHubServiceTest, AFailureShowsTheMessageOnlyWhenNothingIsThereToShow)
{
    FakeHub::Reply reply{204, {}};
    server.route = [&](const QByteArray &) { return reply; };
    auto hub = makeHub();

    struct Case {
        const char *name;
        FakeHub::Reply reply;
    };
    const Case failures[] = {
        {"status 204", {204, skills({"a"})}},
        {"status 500", {500, skills({"a"})}},
        {"body that does not decode", {200, R"({"data":[{"id":"a"}]})"}},
        {"not JSON", {200, "<html>"}},
    };
    for (const Case &c : failures) {
        reply = c.reply;
        hub->refresh(SkillsHubView::hot);
        ASSERT_TRUE(settle(*hub)) << c.name;
        EXPECT_EQ(hub->error(), networkError()) << c.name;
        EXPECT_FALSE(hub->page("view|hot")) << c.name;
    }
    reply = {204, {}};
    hub->refresh(SkillsHubView::verified);
    ASSERT_TRUE(settle(*hub));
    EXPECT_EQ(hub->error(), networkError());

    // An empty page is a page: a later failure under its key keeps it without a message.
    reply = {200, R"({"data":[]})"};
    hub->refresh(SkillsHubView::trending);
    ASSERT_TRUE(settle(*hub));
    EXPECT_FALSE(hub->error());
    now = now.addSecs(86400);
    reply = {503, {}};
    hub->load(SkillsHubView::trending);
    EXPECT_FALSE(hub->error());   // cleared as the request starts
    ASSERT_TRUE(settle(*hub));
    EXPECT_FALSE(hub->error());
    ASSERT_TRUE(hub->page("view|trending"));
    EXPECT_TRUE(hub->page("view|trending")->skills.isEmpty());
}

TEST_F(SkillsHubServiceTest, ATimeOutOrARefusedConnectionIsAFailedRequest)
{
    server.route = [](const QByteArray &) { return FakeHub::Reply{200, skills({"a"}), true}; };
    auto hub = makeHub(300);
    hub->load(SkillsHubView::hot);
    ASSERT_TRUE(settle(*hub));
    EXPECT_EQ(hub->error(), networkError());

    quint16 closedPort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        closedPort = probe.serverPort();
    }
    SkillsHubService::Options options;
    options.endpoint = QUrl(QStringLiteral("http://127.0.0.1:%1/api/skills").arg(closedPort));
    options.cacheFile = cacheFile;
    SkillsHubService refused(options);
    refused.search("react");
    ASSERT_TRUE(settle(refused));
    EXPECT_EQ(refused.error(), networkError());
}

TEST_F(SkillsHubServiceTest, AuditsAreAskedOncePerDayWithTheirIdEscaped)
{
    server.route = [](const QByteArray &) { return FakeHub::Reply{200, {}, true}; };
    auto hub = makeHub();
    const HubSkill skill = hubSkill("acme/tools&curated=1#x");
    hub->ensureAudit(skill);
    hub->ensureAudit(skill);   // on its way
    ASSERT_TRUE(waitUntil([&] { return server.queries.size() == 1; }));
    EXPECT_EQ(server.queries[0], "audit=acme%2Ftools%26curated%3D1%23x");
    EXPECT_TRUE(hub->loadingKeys().isEmpty());   // audits are not page loads

    server.release({500, {}});
    // A failed audit stores nothing and is asked again next time.
    ASSERT_TRUE(waitUntil([&] {
        hub->ensureAudit(skill);
        return server.queries.size() == 2;
    }));
    server.release({200, R"({"status":"ok","audits":[{"provider":"p","status":"warn","summary":"Uses network"}]})"});
    ASSERT_TRUE(waitUntil([&] { return hub->auditRecord(skill).has_value(); }));
    EXPECT_EQ(hub->auditRecord(skill)->verdict, AuditVerdict::warn);
    EXPECT_EQ(hub->auditRecord(skill)->fetchedAt, now);
    EXPECT_EQ(SkillsHubService::summary(*hub->auditRecord(skill)), QString::fromUtf8("p : Warnings \u00B7 Uses network"));
    EXPECT_FALSE(hub->error());

    now = now.addSecs(86399);
    hub->ensureAudit(skill);
    EXPECT_EQ(server.queries.size(), 2);
    now = now.addSecs(1);
    server.route = [](const QByteArray &) { return FakeHub::Reply{200, R"({"status":"ok"})"}; };
    hub->ensureAudit(skill);
    ASSERT_TRUE(waitUntil([&] { return hub->auditRecord(skill)->verdict == AuditVerdict::none; }));
    EXPECT_TRUE(hub->auditRecord(skill)->entries.isEmpty());
    EXPECT_EQ(server.queries.size(), 3);
}

TEST_F(SkillsHubServiceTest, TheCacheCarriesStateToTheNextRunAndABadOneIsKeptAside)
{
    server.route = [](const QByteArray &q) {
        if (q.startsWith("audit="))
            return FakeHub::Reply{200, R"({"audits":[{"provider":"p","status":"fail"}]})"};
        return FakeHub::Reply{200, skills({"a", "b"})};
    };
    {
        auto hub = makeHub();
        hub->load(SkillsHubView::hot);
        hub->ensureAudit(hubSkill("a"));
        ASSERT_TRUE(settle(*hub));
        ASSERT_TRUE(waitUntil([&] { return hub->auditRecord(hubSkill("a")).has_value(); }));
    }
    now = now.addSecs(60);
    {
        auto hub = makeHub();
        ASSERT_TRUE(hub->page("view|hot"));
        EXPECT_EQ(hub->page("view|hot")->skills.size(), 2);
        EXPECT_EQ(hub->auditRecord(hubSkill("a"))->verdict, AuditVerdict::fail);
        hub->load(SkillsHubView::hot);   // fresh from the cache: not asked
        EXPECT_EQ(server.queries.size(), 2);
        EXPECT_TRUE(hub->cacheKeptAs().isEmpty());
    }

    const QByteArray bad = R"({"pages":{},"publishers":[],"audits":{"a":{"verdict":"maybe","entries":[],"fetchedAt":"2026-03-01T08:00:00Z"}}})";
    ASSERT_TRUE(writeFile(cacheFile, bad));
    auto hub = makeHub();
    EXPECT_TRUE(hub->audits().isEmpty());
    ASSERT_FALSE(hub->cacheKeptAs().isEmpty());
    EXPECT_EQ(readFile(hub->cacheKeptAs()), bad);
    hub->load(SkillsHubView::trending);
    ASSERT_TRUE(settle(*hub));
    EXPECT_TRUE(SkillsHub::decodeCache(readFile(cacheFile)));
    EXPECT_EQ(readFile(hub->cacheKeptAs()), bad);
}

TEST_F(SkillsHubServiceTest, InstalledSlugsAreTheVisibleEntriesOfTheClaudeSkillsFolder)
{
    auto hub = makeHub();
    EXPECT_TRUE(hub->installedSlugs().isEmpty());   // no folder yet

    const QString folder = env.home() + "/.claude/skills";
    ASSERT_TRUE(writeFile(folder + "/pdf-tools/SKILL.md", "x"));
    ASSERT_TRUE(writeFile(folder + "/notes.md", "x"));
    ASSERT_TRUE(writeFile(folder + "/.cache/x", "x"));
    ASSERT_TRUE(writeFile(folder + "/.DS_Store", "x"));
    hub->refreshInstalled();
    EXPECT_EQ(hub->installedSlugs(), QSet<QString>({"pdf-tools", "notes.md"}));

    // Found at creation too.
    EXPECT_EQ(makeHub()->installedSlugs(), hub->installedSlugs());
}
