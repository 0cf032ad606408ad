#include "core/remote/RemoteProtocol.h"
#include "core/remote/RemoteWebUI.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kavrit {
namespace {

using namespace RemoteProtocol;

const QString goodToken = QStringLiteral("tok");
constexpr PeerHeaders ourPeer{true, true};

RemoteResponse get(const QString &path, std::optional<QString> token = goodToken, PeerHeaders peer = ourPeer)
{
    return route(QStringLiteral("GET"), path, std::nullopt, token, goodToken, peer);
}

TEST(RemoteRouteTest, StatusesOfTheRoutes)
{
    struct Case {
        const char *method;
        const char *path;
        std::optional<QString> token;
        int status;
        PeerHeaders peer = ourPeer;
    };
    const std::optional<QString> none;
    const QList<Case> cases = {
        {"GET", "/", none, 200},
        {"GET", "/index.html?x=1#frag", none, 200},
        {"GET", "/INDEX.HTML", none, 404},
        {"GET", "/favicon.ico", none, 404},
        {"GET", "/api/snapshot", none, 401},
        {"GET", "/api/snapshot", QStringLiteral("wrong"), 401},
        {"GET", "/api/snapshot", QStringLiteral("tok"), 200},
        {"GET", "/api/%73napshot", QStringLiteral("tok"), 200},
        {"GET", "/api/%zz", none, 404},
        {"GET", "/api/%ff", none, 404},
        {"GET", "/api/../api/snapshot", QStringLiteral("tok"), 404},
        {"GET", "/api//snapshot", QStringLiteral("tok"), 404},
        {"GET", "/api\\snapshot", QStringLiteral("tok"), 404},
        {"GET", "/api/snapshot%00", QStringLiteral("tok"), 404},
        {"GET", "/api/other", none, 401},
        {"GET", "/api/other", QStringLiteral("tok"), 404},
        {"GET", "/api", QStringLiteral("tok"), 404},
        {"GET", "/api/feed", QStringLiteral("tok"), 404},
        {"GET", "/api/feed?session=", QStringLiteral("tok"), 404},
        {"GET", "/api/feed?session=a%20b", QStringLiteral("tok"), 404},
        {"POST", "/api/snapshot", QStringLiteral("tok"), 405},
        {"GET", "/api/command", QStringLiteral("tok"), 405},
        {"post", "/api/command", QStringLiteral("tok"), 400},   // no body
        // A page of another site: a rebound Host or a foreign Origin, before any token check.
        {"GET", "/api/snapshot", QStringLiteral("tok"), 403, PeerHeaders{false, true}},
        {"GET", "/api/snapshot", none, 403, PeerHeaders{true, false}},
        {"GET", "/", none, 200, PeerHeaders{false, false}},
    };
    for (const Case &c : cases) {
        const RemoteResponse r = route(QString::fromLatin1(c.method), QString::fromLatin1(c.path), std::nullopt, c.token,
                                       goodToken, c.peer);
        EXPECT_EQ(r.status, c.status) << c.method << ' ' << c.path;
        EXPECT_EQ(r.request.has_value(), c.status == 200) << c.path;
    }
    const RemoteResponse refused = get(QStringLiteral("/api/snapshot"), std::nullopt);
    EXPECT_EQ(refused.body, "{\"error\":\"unauthorized\"}");
    EXPECT_EQ(refused.header(QStringLiteral("www-authenticate")), QStringLiteral("Bearer realm=\"Kavrit\""));
    EXPECT_EQ(route("POST", "/api/snapshot", {}, goodToken, goodToken, ourPeer).header("Allow"), u"GET");
    // Without a token of the server's own, nothing under /api passes.
    EXPECT_EQ(route("GET", "/api/snapshot", {}, QString(), QString(), ourPeer).status, 401);
    EXPECT_EQ(route("GET", "/api/snapshot", {}, std::nullopt, QString(), ourPeer).status, 401);
}

TEST(RemoteRouteTest, RequestsTheRoutesRecognise)
{
    const auto events = [](const char *query) {
        const auto r = get(QStringLiteral("/api/events") + QString::fromLatin1(query));
        return std::get<RemoteRequest::Events>(r.request->value).since;
    };
    EXPECT_EQ(events(""), 0);
    EXPECT_EQ(events("?since=17"), 17);
    EXPECT_EQ(events("?since=-4"), 0);
    EXPECT_EQ(events("?since=x"), 0);
    EXPECT_EQ(events("?since=5&since=9"), 5);
    EXPECT_EQ(events("?since=%31"), 0);

    const auto feed = [](const char *query) {
        return std::get<RemoteRequest::Feed>(get(QStringLiteral("/api/feed") + QString::fromLatin1(query)).request->value);
    };
    EXPECT_EQ(feed("?session=A-1"), (RemoteRequest::Feed{"A-1", false}));
    EXPECT_EQ(feed("?session=A-1&raw=1"), (RemoteRequest::Feed{"A-1", true}));
    EXPECT_FALSE(feed("?session=A-1&raw=true").raw);
    EXPECT_FALSE(feed("?raw&session=A-1").raw);
    EXPECT_EQ(get(QStringLiteral("/api/feed?session=") + QString(65, u'a')).status, 404);

    const auto post = [](const QByteArray &body) {
        return route("POST", "/api/command", body, goodToken, goodToken, ourPeer);
    };
    EXPECT_EQ(std::get<RemoteCommand>(post(R"({"action":"approve","session":"s"})").request->value),
              RemoteCommand::approve("s"));
    EXPECT_TRUE(post(R"({"action":"approve","session":"s"})").body.isEmpty());
    for (const QByteArray &bad : {QByteArray(), QByteArray("nope"), QByteArray(R"({"action":"x","session":"s"})"),
                                  QByteArray(R"({"action":"model","session":"s","value":"a:b"})")}) {
        EXPECT_EQ(post(bad).status, 400) << bad.toStdString();
        EXPECT_EQ(post(bad).body, "{\"error\":\"bad_request\"}");
    }
    // The body limit comes before the method check, on any route.
    EXPECT_EQ(route("GET", "/api/snapshot", QByteArray(65537, 'x'), goodToken, goodToken, ourPeer).status, 413);
    EXPECT_EQ(route("GET", "/api/snapshot", QByteArray(65536, 'x'), goodToken, goodToken, ourPeer).status, 200);
    EXPECT_TRUE(get(QStringLiteral("/")).body.contains("<html"));
}

TEST(RemoteRouteTest, TokensHostsAndPairing)
{
    EXPECT_TRUE(constantTimeEquals(QStringLiteral("abc"), QStringLiteral("abc")));
    EXPECT_FALSE(constantTimeEquals(QString(), QString()));
    EXPECT_FALSE(constantTimeEquals(QStringLiteral("abc"), QStringLiteral("abcabc")));
    EXPECT_FALSE(authorized(QStringLiteral("x"), QString()));

    const QString a = pairingToken();
    EXPECT_EQ(a.size(), 43);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]+$")).match(a).hasMatch());
    EXPECT_NE(a, pairingToken());
    EXPECT_EQ(pairingURL("192.168.1.5", 8788, "t"), u"http://192.168.1.5:8788/#t=t");
    EXPECT_EQ(pairingURL("fe80::1", 8787, "t"), u"http://[fe80::1]:8787/#t=t");
    EXPECT_EQ(pairingURL("[::1]", 8787, "t"), u"http://[::1]:8787/#t=t");

    const QStringList names{"localhost", "192.168.1.5", "fe80::1", "box.local"};
    EXPECT_TRUE(hostMatches("192.168.1.5:8787", 8787, names));
    EXPECT_TRUE(hostMatches("BOX.local:8787", 8787, names));
    EXPECT_TRUE(hostMatches("[fe80::1]:8787", 8787, names));
    EXPECT_FALSE(hostMatches("192.168.1.5:8788", 8787, names));
    EXPECT_FALSE(hostMatches("192.168.1.5", 8787, names));
    EXPECT_FALSE(hostMatches("evil.example:8787", 8787, names));
    EXPECT_FALSE(hostMatches("", 8787, names));
    EXPECT_TRUE(originMatches(std::nullopt, "box.local:8787"));
    EXPECT_TRUE(originMatches(QStringLiteral("http://box.local:8787"), "box.local:8787"));
    EXPECT_FALSE(originMatches(QStringLiteral("http://evil.example"), "box.local:8787"));
    EXPECT_FALSE(originMatches(QStringLiteral("null"), "box.local:8787"));
}

TEST(RemoteWebUITest, RendersInAnotherLanguage)
{
    const QString english = RemoteWebUI::html();
    EXPECT_EQ(RemoteWebUI::localized({}), english);
    for (const RemoteWebUI::Localizable &each : RemoteWebUI::localizable())
        EXPECT_TRUE(english.contains(QString::fromUtf8(each.source))) << each.source;
    const QString french = RemoteWebUI::localized({{"remote.page.approve", "Approuver l'action"},
                                                   {"remote.page.terminal", "Terminal"}});
    EXPECT_FALSE(french.contains(QStringLiteral("'Approve'")));
    EXPECT_TRUE(french.contains(QStringLiteral("Approuver l\u2019action")));
    EXPECT_TRUE(french.contains(QStringLiteral("Terminal")));
}

} // namespace
} // namespace kavrit
