/*
 * Checks how surface metadata, saved surfaces and chat marks are written to and read from JSON,
 * along with the names of surface kinds and the date and UUID conversions underneath. Most tests
 * take a value through toJson and the matching FromJson function and compare the result, or hand
 * the reader an object with one thing wrong. The readers return an optional, and an empty one
 * means the input was refused. The tests share only a constant id and small builders, so they can
 * run in any order.
 */
#include "core/workspace/SavedSurface.h"
#include "core/workspace/SurfaceKind.h"
#include "core/workspace/SurfaceMeta.h"
#include "core/base/WorkspaceJson.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

// Upper case matters here: RoundTrips compares the written id with this string exactly, so it also
// pins the case that toJson writes.
const QString kID = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

QJsonObject parse(const QByteArray &json)
{
    // Malformed text gives an empty object, not an error, so a typo in a literal looks to the
    // reader like missing keys.
    return QJsonDocument::fromJson(json).object();
}

SurfaceMeta plainMeta()
{
    // The flags and optional fields keep the struct's own defaults. RoundTrips relies on the
    // optional ones being unset here.
    SurfaceMeta meta;
    meta.id = QUuid(kID);
    meta.kind = SurfaceKind::terminal;
    meta.title = QStringLiteral("Terminal");
    return meta;
}

QDateTime utc(qint64 msecsSinceUnix)
{
    return QDateTime::fromMSecsSinceEpoch(msecsSinceUnix, Qt::UTC);
}

} // namespace

TEST(SurfaceKind, RawValuesAndEmbedding)
{
    // The order must match SurfaceKinds::all(), because the loop pairs the two lists by index.
    const QStringList raws{"terminal", "chat", "browser", "diff", "file", "revozev", "revozevTask", "plan"};
    // An assertion, not an expectation, so that a shorter list stops the test before the loop
    // indexes past its end.
    ASSERT_EQ(SurfaceKinds::all().size(), 8u);
    for (qsizetype i = 0; i < raws.size(); ++i) {
        const SurfaceKind kind = SurfaceKinds::all()[static_cast<std::size_t>(i)];
        EXPECT_EQ(SurfaceKinds::toRaw(kind), raws[i]);
        EXPECT_EQ(SurfaceKinds::fromRaw(raws[i]), kind);
        const bool embeddable = raws[i] == "chat" || raws[i] == "browser" || raws[i] == "plan";
        EXPECT_EQ(SurfaceKinds::isPaneEmbeddable(kind), embeddable) << raws[i].toStdString();
    }
    // Names are matched with their case, and an empty name is no kind.
    EXPECT_FALSE(SurfaceKinds::fromRaw("Terminal"));
    EXPECT_FALSE(SurfaceKinds::fromRaw(""));
}

TEST(SurfaceMeta, MissingFlagsTakeTheirDefaults)
{
    // The id is spliced in between two raw strings. The empty title is accepted: the key has to be
    // there, but its text may be empty.
    const auto meta = surfaceMetaFromJson(parse(R"({"id": ")" + kID.toUtf8() + R"(", "kind": "chat", "title": ""})"));
    ASSERT_TRUE(meta);
    EXPECT_TRUE(meta->isAutoTitle);
    EXPECT_FALSE(meta->isPreview);

    // Both flags are written even when they hold their defaults, unlike the unset optional fields
    // in RoundTrips.
    const QJsonObject written = toJson(*meta);
    EXPECT_TRUE(written.contains(u"isAutoTitle"));
    EXPECT_TRUE(written.contains(u"isPreview"));

    // An explicit null counts as a missing key: the flag takes its default and the optional fields
    // stay unset.
    const auto nulls = surfaceMetaFromJson(parse(R"({"id": ")" + kID.toUtf8()
                                                 + R"(", "kind": "chat", "title": "x", "isAutoTitle": null,
                                                   "payload": null, "chatNotes": null})"));
    ASSERT_TRUE(nulls);
    EXPECT_TRUE(nulls->isAutoTitle);
    EXPECT_FALSE(nulls->payload);
    EXPECT_FALSE(nulls->chatNotes);
}

TEST(SurfaceMeta, DecodingFailures)
{
    const QByteArray id = kID.toUtf8();
    // Each entry has a single defect: a required key left out, an unknown kind, or a value of the
    // wrong type. The last four show that one bad list item refuses the whole meta instead of
    // being skipped.
    const QByteArray failures[] = {
        R"({"kind": "chat", "title": "x"})",
        R"({"id": ")" + id + R"(", "title": "x"})",
        R"({"id": ")" + id + R"(", "kind": "chat"})",
        R"({"id": ")" + id + R"(", "kind": "window", "title": "x"})",
        R"({"id": ")" + id + R"(", "kind": "chat", "title": 3})",
        R"({"id": ")" + id + R"(", "kind": "chat", "title": "x", "isPreview": "yes"})",
        R"({"id": ")" + id + R"(", "kind": "chat", "title": "x", "payload": 1})",
        R"({"id": ")" + id + R"(", "kind": "chat", "title": "x", "chatNotes": {}})",
        R"({"id": ")" + id + R"(", "kind": "chat", "title": "x", "chatNotes": [{"at": 1}]})",
        R"({"id": ")" + id + R"(", "kind": "chat", "title": "x", "chatNotes": [{"at": "2024-01-01", "text": "t"}]})",
        R"({"id": ")" + id + R"(", "kind": "chat", "title": "x", "chatHistory": [{"transcriptPath": "/t", "at": 1}]})",
        R"({"id": ")" + id + R"(", "kind": "chat", "title": "x", "chatModelMarks": [{"at": 1, "from": "a"}]})",
    };
    for (const QByteArray &json : failures)
        EXPECT_FALSE(surfaceMetaFromJson(parse(json))) << json.constData();
}

TEST(SurfaceMeta, RoundTrips)
{
    const SurfaceMeta plain = plainMeta();
    const QJsonObject json = toJson(plain);
    // Unset optional fields are left out altogether, not written as null.
    for (const char *key : {"payload", "worktreePath", "worktreeBranch", "chatHistory", "chatModelMarks", "chatNotes"})
        EXPECT_FALSE(json.contains(QLatin1String(key))) << key;
    EXPECT_EQ(json.value(u"id").toString(), kID);
    EXPECT_EQ(surfaceMetaFromJson(json), plain);

    SurfaceMeta full = plain;
    full.kind = SurfaceKind::chat;
    full.payload = QStringLiteral("p");
    full.isPreview = true;
    full.isAutoTitle = false;
    full.worktreePath = QStringLiteral("/w");
    full.worktreeBranch = QStringLiteral("b");
    // The odd 123 milliseconds are deliberate: counted in seconds from 2001 this time is
    // 721692800.123, so the fraction has to survive the trip.
    full.chatHistory = std::vector<ChatHistorySegment>{{"/t.jsonl", "claude", utc(1700000000123)}};
    full.chatModelMarks = std::vector<ChatModelMark>{{utc(1700000001000), std::nullopt, "opus"},
                                                    {utc(1700000002000), QString("opus"), "sonnet"}};
    full.chatNotes = std::vector<ChatNote>{{utc(1700000003456), "remember"}};
    const QJsonObject fullJson = toJson(full);
    // Through text, as the state file stores it.
    const auto back = surfaceMetaFromJson(QJsonDocument::fromJson(QJsonDocument(fullJson).toJson()).object());
    EXPECT_EQ(back, full);
    // The first mark has no earlier model, so its key must be absent from the JSON.
    const QJsonObject firstMark = fullJson.value(u"chatModelMarks").toArray().at(0).toObject();
    EXPECT_FALSE(firstMark.contains(u"from"));

    // An empty list is not the same as no list, and the difference must survive writing and
    // reading.
    SurfaceMeta emptyNotes = plain;
    emptyNotes.chatNotes = std::vector<ChatNote>{};
    EXPECT_NE(emptyNotes, plain);
    EXPECT_EQ(surfaceMetaFromJson(toJson(emptyNotes)), emptyNotes);
}

TEST(WorkspaceJson, DatesAreSecondsSince2001)
{
    // 978307200000 ms after the Unix epoch is 2001-01-01 00:00 UTC, the zero of the stored dates.
    // 1500 ms later is therefore written as 1.5.
    const QDateTime reference = utc(978307200000);
    EXPECT_EQ(WorkspaceJson::dateToJson(reference).toDouble(), 0.0);
    EXPECT_EQ(WorkspaceJson::dateToJson(utc(978307201500)).toDouble(), 1.5);
    // Times before 2001 are negative: 978307200000 - 1250 = 978307198750.
    EXPECT_EQ(WorkspaceJson::dateFromJson(QJsonValue(-1.25)), utc(978307198750));
    EXPECT_FALSE(WorkspaceJson::dateFromJson(QJsonValue("2001-01-01T00:00:00Z")));
    // Far too large for a 64-bit count of milliseconds, so it must be refused, not converted.
    EXPECT_FALSE(WorkspaceJson::dateFromJson(QJsonValue(1e300)));

    EXPECT_EQ(WorkspaceJson::uuidFromText(kID.toLower()), QUuid(kID));
    // A null UUID is still well-formed text: the result holds a value, unlike the two refusals
    // below.
    EXPECT_EQ(WorkspaceJson::uuidFromText("00000000-0000-0000-0000-000000000000"), QUuid());
    // The dashes are required, and in the next line the final G is no hex digit.
    EXPECT_FALSE(WorkspaceJson::uuidFromText("6F9619FF8B86D011B42D00C04FC964FF"));
    EXPECT_FALSE(WorkspaceJson::uuidFromText("6F9619FF-8B86-D011-B42D-00C04FC964FG"));
}

TEST(SavedSurface, RoundTripAndRequiredKeys)
{
    const PaneNode node = PaneNode::single();
    const SavedSurface saved{plainMeta(), node, node.id()};
    const QJsonObject json = toJson(saved);
    EXPECT_EQ(json.value(u"focusedPane").toString(), WorkspaceJson::uuidText(node.id()));
    EXPECT_EQ(savedSurfaceFromJson(json), saved);

    const SavedSurface unfocused{plainMeta(), node, std::nullopt};
    EXPECT_FALSE(toJson(unfocused).contains(u"focusedPane"));
    EXPECT_EQ(savedSurfaceFromJson(toJson(unfocused)), unfocused);

    // Each variant is a copy of the valid object, so only the one change can cause the refusal.
    QJsonObject noNode = json;
    noNode.remove(u"node");
    EXPECT_FALSE(savedSurfaceFromJson(noNode));
    QJsonObject noMeta = json;
    noMeta.remove(u"meta");
    EXPECT_FALSE(savedSurfaceFromJson(noMeta));
    // A focus that is present but unreadable refuses the whole surface, while a null one below
    // reads as no focus.
    QJsonObject badFocus = json;
    badFocus.insert(u"focusedPane", "nope");
    EXPECT_FALSE(savedSurfaceFromJson(badFocus));
    QJsonObject nullFocus = json;
    nullFocus.insert(u"focusedPane", QJsonValue::Null);
    EXPECT_EQ(savedSurfaceFromJson(nullFocus), unfocused);
}

TEST(ChatModelMark, FromIsOptionalButTyped)
{
    const auto mark = chatModelMarkFromJson(parse(R"({"at": 2.5, "from": null, "to": "opus"})"));
    ASSERT_TRUE(mark);
    EXPECT_FALSE(mark->from);
    EXPECT_EQ(mark->to, QStringLiteral("opus"));
    // A missing or null "from" is fine, but a number is refused. "to" has no such freedom and must
    // be present.
    EXPECT_FALSE(chatModelMarkFromJson(parse(R"({"at": 2.5, "from": 3, "to": "opus"})")));
    EXPECT_FALSE(chatModelMarkFromJson(parse(R"({"at": 2.5, "from": "a"})")));
}
