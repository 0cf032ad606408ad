#include "core/remote/RemoteRecords.h"
#include "core/remote/RemoteResponse.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace kavrit {
namespace {

QDateTime at(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

RemoteSession session(const char *id, RemoteSession::Status status, const char *last, bool attention = false)
{
    RemoteSession s;
    s.id = QString::fromLatin1(id);
    s.status = status;
    s.lastActivity = at(last);
    s.needsAttention = attention;
    return s;
}

TEST(RemoteRecordsTest, OptionalFieldsAreLeftOutAndDatesHaveWholeSeconds)
{
    RemoteSession s = session("a", RemoteSession::Status::working, "2025-03-01T14:05:09.250Z");
    const QJsonObject o = *toJson(s);
    for (const char *key : {"model", "effort", "permissionMode", "contextPercent", "question"})
        EXPECT_FALSE(o.contains(QLatin1String(key))) << key;
    EXPECT_EQ(o.value(QLatin1String("models")).toArray().size(), 0);
    EXPECT_EQ(o.value(QLatin1String("lastActivity")).toString(), u"2025-03-01T14:05:09Z");
    // The fraction is gone, so the value read back is no longer equal.
    const auto back = remoteSessionFromJson(o);
    ASSERT_TRUE(back);
    EXPECT_NE(*back, s);
    s.lastActivity = at("2025-03-01T14:05:09Z");
    EXPECT_EQ(*remoteSessionFromJson(*toJson(s)), s);

    EXPECT_EQ(toJson(RemoteFeedEntry{"1", RemoteFeedEntry::Role::tool, "t", {}, {}, {}}).keys(),
              (QStringList{"id", "role", "text"}));
    const RemoteQuota quota{"claude.session", "Session", 42.5, std::nullopt};
    EXPECT_FALSE(toJson(quota)->contains(QLatin1String("resetsAt")));
    EXPECT_EQ(remoteQuotaFromJson(*toJson(quota)), quota);

    // Unknown raw values, a fraction of a second and a number JSON cannot hold fail.
    QJsonObject custom = o;
    custom.insert(QLatin1String("kind"), QStringLiteral("custom"));
    EXPECT_FALSE(remoteSessionFromJson(custom));
    QJsonObject failed = o;
    failed.insert(QLatin1String("status"), QStringLiteral("Failed"));
    EXPECT_FALSE(remoteSessionFromJson(failed));
    QJsonObject fraction = o;
    fraction.insert(QLatin1String("lastActivity"), QStringLiteral("2025-03-01T14:05:09.5Z"));
    EXPECT_FALSE(remoteSessionFromJson(fraction));
    s.contextPercent = std::nan("");
    EXPECT_FALSE(encodeSnapshot(RemoteSnapshot{1, at("2025-03-01T14:05:09Z"), {s}, {}}));
}

TEST(RemoteRecordsTest, AttentionOrder)
{
    using S = RemoteSession::Status;
    RemoteSnapshot snapshot;
    snapshot.sessions = {session("b", S::working, "2025-03-01T10:00:00Z"), session("a", S::waiting, "2025-03-01T09:00:00Z"),
                         session("c", S::working, "2025-03-01T08:00:00Z", true)};
    QStringList order;
    for (const RemoteSession &s : snapshot.prioritized())
        order << s.id;
    EXPECT_EQ(order, (QStringList{"c", "a", "b"}));
    snapshot.sessions = {session("y", S::idle, "2025-03-01T10:00:00Z"), session("x", S::idle, "2025-03-01T10:00:00Z")};
    EXPECT_EQ(snapshot.prioritized().front().id, u"x");
}

TEST(RemoteRecordsTest, CommandsDecodeWithValidation)
{
    struct Case {
        const char *json;
        std::optional<RemoteCommand> command;
        const char *error;
    };
    const QString sixtyFour(64, u'a');
    const QList<Case> cases = {
        {R"({"action":"approve","session":"s1"})", RemoteCommand::approve("s1"), ""},
        {R"({"action":"approve","session":"s1","value":"x y"})", RemoteCommand::approve("s1"), ""},
        {R"({"action":"prompt","session":"s1","text":"  go  "})", RemoteCommand::prompt("s1", "  go  "), ""},
        {R"({"action":"prompt","session":"s1","text":" \n "})", std::nullopt, "texte vide"},
        {R"({"action":"model","session":"s1","value":"opus-4.1[1m]"})", RemoteCommand::setModel("s1", "opus-4.1[1m]"), ""},
        {R"({"action":"model","session":"s1","value":"a b"})", std::nullopt, "réglage invalide"},
        {R"({"action":"permission","session":"s1","value":"x/y"})", std::nullopt, "réglage invalide"},
        {R"({"action":"effort","session":"s1","value":"é"})", std::nullopt, "réglage invalide"},
        {R"({"action":"effort","session":"s1","value":""})", std::nullopt, "réglage invalide"},
        {R"({"action":"effort","session":"s1"})", std::nullopt, "missing or not text"},
        {R"({"action":"Approve","session":"s1"})", std::nullopt, "action inconnue"},
        {R"({"action":"approve","session":""})", std::nullopt, "session vide"},
        {R"({"action":"nope","session":""})", std::nullopt, "session vide"},
        {R"({"action":"deny"})", std::nullopt, "missing or not text"},
        {R"([1])", std::nullopt, "not a JSON object"},
    };
    for (const Case &c : cases) {
        const RemoteCommandDecoding d = decodeRemoteCommand(QByteArray(c.json));
        EXPECT_EQ(d.command, c.command) << c.json;
        EXPECT_EQ(d.error, QString::fromUtf8(c.error)) << c.json;
    }
    const QByteArray long64 = R"({"action":"effort","session":"s","value":")" + sixtyFour.toUtf8() + "\"}";
    EXPECT_TRUE(decodeRemoteCommand(long64).command);
    EXPECT_FALSE(decodeRemoteCommand(QByteArray(long64).replace("\"}", "a\"}")).command);

    const RemoteCommand permission = RemoteCommand::setPermissionMode("s1", "plan");
    const QByteArray encoded = QJsonDocument(toJson(permission)).toJson();
    EXPECT_EQ(toJson(permission).value(QLatin1String("action")).toString(), u"permission");
    EXPECT_EQ(decodeRemoteCommand(encoded).command, permission);
    EXPECT_EQ(toJson(RemoteCommand::interrupt("s1")).keys(), (QStringList{"action", "session"}));
    EXPECT_FALSE(RemoteCommand::prompt("s", "hi").value());
}

TEST(RemoteResponseTest, WireLayout)
{
    const QByteArray bytes = RemoteResponse::noContent(3).httpBytes();
    const QList<QByteArray> lines = bytes.split('\n');
    QStringList names;
    for (const QByteArray &line : lines.mid(1))
        if (line.contains(':'))
            names << QString::fromLatin1(line.left(line.indexOf(':')));
    EXPECT_TRUE(bytes.startsWith("HTTP/1.1 204 No Content\r\n"));
    EXPECT_EQ(names, (QStringList{"Cache-Control", "Connection", "Content-Length", "Content-Security-Policy",
                                  "Content-Type", "Referrer-Policy", "X-Content-Type-Options", "X-Frame-Options",
                                  "X-Kavrit-Revision"}));
    EXPECT_TRUE(bytes.contains("Content-Length: 0\r\n"));
    EXPECT_TRUE(bytes.endsWith("X-Kavrit-Revision: 3\r\n\r\n"));

    const RemoteResponse bare{500, {}, "ab", {}};
    EXPECT_EQ(bare.httpBytes(),
              "HTTP/1.1 500 Error\r\nConnection: close\r\nContent-Length: 2\r\n\r\nab");
    EXPECT_FALSE(RemoteResponse::json("{}").header(QStringLiteral("x-kavrit-revision")));
    // Exact names are replaced; other letter cases stand beside.
    const RemoteResponse odd{200, QMap<QString, QString>{{"content-length", "9"}, {"Connection", "keep-alive"}}, "x", {}};
    EXPECT_TRUE(odd.httpBytes().contains("content-length: 9\r\n"));
    EXPECT_TRUE(odd.httpBytes().contains("Content-Length: 1\r\n"));
    EXPECT_FALSE(odd.httpBytes().contains("keep-alive"));
    const RemoteResponse made =
        RemoteResponse::make(200, "text/plain", {}, {{"Cache-Control", "max-age=1"}, {"content-type", "x"}});
    EXPECT_EQ(made.headers.value("Cache-Control"), u"max-age=1");
    EXPECT_EQ(made.headers.value("Content-Type"), u"text/plain");
    EXPECT_TRUE(made.headers.contains("content-type"));
    EXPECT_EQ(made.header(QStringLiteral("content-security-policy")),
              RemoteResponse::hardeningHeaders().value("Content-Security-Policy"));

    EXPECT_EQ(RemoteResponse::failure(401, QStringLiteral("unauthorized")).body, "{\"error\":\"unauthorized\"}");
    const RemoteResponse page = RemoteResponse::page(QStringLiteral("é"));
    EXPECT_TRUE(page.httpBytes().contains("Content-Length: 2\r\n"));
    EXPECT_TRUE(std::holds_alternative<RemoteRequest::Page>(page.request->value));
}

} // namespace
} // namespace kavrit
