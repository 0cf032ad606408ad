#include "core/net/HttpRequest.h"
#include "core/net/ReadingSlots.h"

#include <QList>

#include <gtest/gtest.h>

using namespace kavrit;

TEST(HttpRequestTest, ReadsMethodPathHeadersAndBodyWithEitherLineEnd)
{
    for (const QByteArray &eol : {QByteArray("\r\n"), QByteArray("\n")}) {
        const QByteArray bytes = "post /open?p=1 HTTP/1.1" + eol + "Host: 127.0.0.1" + eol + "X-Kavrit-Token:  abc " + eol
                                 + "Content-Length: 4" + eol + eol + "bodyEXTRA";
        const auto request = Http::parseRequest(bytes);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->method, u"POST");
        EXPECT_EQ(request->path, u"/open?p=1");
        EXPECT_EQ(request->headers.value("x-kavrit-token"), u"abc");
        EXPECT_EQ(request->body, "body");
    }
    // Without a length the body is everything after the header block.
    EXPECT_EQ(Http::parseRequest("GET / HTTP/1.1\n\nrest")->body, "rest");
    // LF CR LF ends a head too; runs of spaces separate; no version; names trimmed; "+5".
    const auto loose = Http::parseRequest("get   /a%20b?q#f\n  Host :  x  \nEmpty:\nContent-Length: +2\n\r\nabc");
    ASSERT_TRUE(loose);
    EXPECT_EQ(loose->method, u"GET");
    EXPECT_EQ(loose->path, u"/a%20b?q#f");
    EXPECT_EQ(loose->headers.value("host"), u"x");
    EXPECT_EQ(loose->headers.value("empty", QStringLiteral("none")), u"");
    EXPECT_EQ(loose->body, "ab");
    // A later line of the same name wins; a body that is no UTF-8 is kept as it is.
    const auto later = Http::parseRequest("POST / HTTP/1.1\r\nX-A: 1\r\nx-a: 2\r\n\r\n\xff");
    EXPECT_EQ(later->headers.value("x-a"), u"2");
    EXPECT_EQ(later->body, "\xff");

    // More lines than the headers keep in place; a value of other letters trimmed of its
    // no-break spaces; a name of other letters lowered as text (the Kelvin sign is a K).
    QByteArray many = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 40; ++i)
        many += "X-" + QByteArray::number(i) + ": v" + QByteArray::number(i) + "\r\n";
    many += "X-Note: \xc2\xa0" "caf\xc3\xa9\xc2\xa0\r\nX-\xe2\x84\xaa: kelvin\r\n\r\n";
    const auto wide = Http::parseRequest(many);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->headers.value("x-0"), u"v0");
    EXPECT_EQ(wide->headers.value("x-39"), u"v39");
    EXPECT_FALSE(wide->headers.contains("x-40"));
    EXPECT_EQ(wide->headers.value("x-note"), QString::fromUtf8("caf\xc3\xa9"));
    EXPECT_EQ(wide->headers.value("x-k"), u"kelvin");
}

TEST(HttpRequestTest, TellsMalformedFromIncomplete)
{
    struct Case {
        QByteArray bytes;
        Http::ReadStatus status;
    };
    using S = Http::ReadStatus;
    const QList<Case> cases = {
        {"GET / HTTP/1.1\r\nHost: a", S::incomplete},
        {"POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc", S::incomplete},
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", S::complete},
        {"G-T / HTTP/1.1\r\n\r\n", S::malformed},
        {QByteArray("GET /") + char(0) + " HTTP/1.1\r\n\r\n", S::malformed},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", S::malformed},
        {"POST / HTTP/1.1\r\nContent-Length: 0x5\r\n\r\n", S::malformed},
        {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", S::malformed},
        {"\r\nGET / HTTP/1.1\r\n\r\n", S::malformed},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Http::readRequest(c.bytes).status, c.status) << c.bytes.left(60).toStdString();
}

TEST(HttpRequestTest, BearerTokenAndDeclaredLength)
{
    const auto bearer = [](const QString &value) {
        return Http::bearerToken({{"authorization", value.toUtf8()}});
    };
    EXPECT_EQ(bearer(QStringLiteral("Bearer abc")), QStringLiteral("abc"));
    EXPECT_EQ(bearer(QStringLiteral("bEaReR    abc")), QStringLiteral("abc"));
    EXPECT_EQ(bearer(QStringLiteral("Bearer a b")), QStringLiteral("a b"));
    EXPECT_FALSE(bearer(QStringLiteral("Basic abc")));
    EXPECT_FALSE(bearer(QStringLiteral("Bearer")));
    EXPECT_FALSE(bearer(QStringLiteral("Bearer\tabc")));
    EXPECT_EQ(Http::bearerToken({{"Authorization", "Bearer t"}}), QStringLiteral("t"));

    const auto length = [](const QString &value) {
        return Http::declaredContentLength({{"content-length", value.toUtf8()}});
    };
    EXPECT_EQ(length(QStringLiteral("12")), 12);
    EXPECT_FALSE(length(QString()));
    EXPECT_FALSE(length(QStringLiteral("-3")));
    EXPECT_FALSE(length(QStringLiteral(" 12")));
    EXPECT_FALSE(length(QStringLiteral("99999999999999999999")));
}

TEST(HttpRequestTest, RefusesWhatIsIncompleteOrMalformed)
{
    const QByteArray manyHeaders = [] {
        QByteArray b = "GET / HTTP/1.1\r\n";
        for (int i = 0; i < 65; ++i)
            b += "H" + QByteArray::number(i) + ": v\r\n";
        return b + "\r\n";
    }();
    const QList<QByteArray> cases = {
        "",
        "GET / HTTP/1.1\r\nHost: x\r\n",                         // header block not ended
        "\r\n\r\n",                                              // empty request line
        "GET\r\n\r\n",                                           // one part
        "GET / HTTP/1.1 extra\r\n\r\n",                          // four parts
        "G3T / HTTP/1.1\r\n\r\n",                                // method not letters
        "GET / HTTP/1.1\r\nNoColon\r\n\r\n",
        "GET / HTTP/1.1\r\n: empty\r\n\r\n",
        "GET / HTTP/1.1\r\nBad Name: v\r\n\r\n",
        "GET / HTTP/1.1\r\nX: \xff\xfe\r\n\r\n",                 // not UTF-8
        "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc",
        "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\nabc",
        "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nshort",
        "GET /" + QByteArray(8200, 'a') + " HTTP/1.1\r\n\r\n",   // request line too long
        manyHeaders,                                             // 66 header-block lines
    };
    for (const QByteArray &bytes : cases)
        EXPECT_FALSE(Http::parseRequest(bytes)) << bytes.left(80).toStdString();
    // Two equal lengths agree; 65 lines in all are accepted.
    EXPECT_TRUE(Http::parseRequest("POST / HTTP/1.1\r\nContent-Length: 1\r\ncontent-length: 1\r\n\r\nx"));
    QByteArray lines65 = manyHeaders;
    lines65.replace("H64: v\r\n", "");
    EXPECT_TRUE(Http::parseRequest(lines65));
}

TEST(HttpRequestTest, ReaderCompletesAcrossReadsAndDropsOversizedRequests)
{
    HttpRequestReader reader;
    EXPECT_EQ(reader.append("POST /x HTTP/1.1\r\nContent-Len"), HttpRequestReader::State::reading);
    EXPECT_EQ(reader.head(), nullptr);
    // The head is known before its body, which is not part of it.
    EXPECT_EQ(reader.append("gth: 6\r\nX-T: 1\r\n\r\nab"), HttpRequestReader::State::reading);
    ASSERT_NE(reader.head(), nullptr);
    EXPECT_EQ(reader.head()->path, u"/x");
    EXPECT_EQ(reader.head()->headers.value("x-t"), u"1");
    EXPECT_TRUE(reader.head()->body.isEmpty());
    EXPECT_FALSE(reader.request());
    EXPECT_EQ(reader.append("cdef"), HttpRequestReader::State::complete);
    EXPECT_EQ(reader.request()->body, "abcdef");
    EXPECT_EQ(reader.head()->body, "abcdef");

    HttpRequestReader big;
    EXPECT_EQ(big.append(QByteArray(HttpRequestReader::defaultLimit, 'x')), HttpRequestReader::State::reading);
    EXPECT_EQ(big.append("y"), HttpRequestReader::State::tooLarge);

    // A head that declares a body too big to fit is refused before the body is sent.
    HttpRequestReader declared(100);
    EXPECT_EQ(declared.append("POST / HTTP/1.1\r\nContent-Length: 90\r\n\r\n"), HttpRequestReader::State::tooLarge);
    HttpRequestReader fits(100);
    EXPECT_EQ(fits.append("POST / HTTP/1.1\r\nContent-Length: 50\r\n\r\n"), HttpRequestReader::State::reading);
}

TEST(HttpRequestTest, PlainResponseCountsUtf8Bytes)
{
    EXPECT_EQ(Http::plainResponse(QStringLiteral("200 OK"), QStringLiteral("h\u00e9")),
              QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 3\r\n"
                         "Connection: close\r\n\r\nh\xc3\xa9"));
}

// Connections yet to show they belong: a newcomer always gets a place, taken from its own
// peer at its share, else, once all are taken, from the peer holding the most.
TEST(ReadingSlotsTest, NewcomersTakeThePlaceOfTheGreediestPeersOldest)
{
    ReadingSlots places(4, 3);
    EXPECT_EQ(places.victim("a"), std::nullopt);
    places.add(1, "a");
    places.add(2, "b");
    places.add(3, "a");
    places.add(4, "a");
    struct Case {
        const char *peer;
        bool noRoomElsewhere;
        std::optional<quint64> victim;
    } cases[] = {
        {"a", false, 1},   // a holds its share: its own oldest
        {"b", false, 1},   // full: the oldest of a, which holds the most
        {"c", false, 1},
        {"c", true, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(places.victim(c.peer, c.noRoomElsewhere), c.victim) << c.peer;
    places.release(1);
    places.release(3);
    // Room again; a tie goes to the peer that came first; nothing to close when empty.
    EXPECT_EQ(places.victim("c"), std::nullopt);
    EXPECT_EQ(places.victim("c", true), 2u);
    EXPECT_EQ(places.countOf("a"), 1);
    places.release(2);
    places.release(4);
    EXPECT_EQ(places.victim("c", true), std::nullopt);
    EXPECT_EQ(places.size(), 0);
}

// Standing: an address whose connections keep going half-sent holds one place instead of its
// share (until its strikes fade) and gives way first once all are taken; a peer that sent the
// token lately is never put out for one that did not: that newcomer is refused instead.
TEST(ReadingSlotsTest, ChurningPeersShrinkToOnePlaceAndProvenOnesAreNeverPutOutForStrangers)
{
    const qint64 t = 5000;
    ReadingSlots churn(4, 3);
    for (int i = 0; i < int(ReadingSlots::churnStrikes); ++i)
        churn.strike("churn", t);
    EXPECT_EQ(churn.shareOf("churn", t), 1);
    EXPECT_EQ(churn.shareOf("clean", t), 3);
    churn.add(1, "churn");
    EXPECT_EQ(churn.admit("churn", t).victim, 1u);   // at its one place: its own goes
    churn.add(2, "clean");
    churn.add(3, "clean");
    churn.add(4, "other");
    EXPECT_EQ(churn.admit("new", t).victim, 1u);     // full: the churner, though "clean" holds more
    churn.fail(1, t);                                // put out half-sent: one strike more
    EXPECT_FALSE(churn.holds(1));
    EXPECT_TRUE(churn.isChurning("churn", t + ReadingSlots::strikeFadeMs));
    EXPECT_FALSE(churn.isChurning("churn", t + 2 * ReadingSlots::strikeFadeMs));

    // Below the mark, of peers holding as many places, the one struck more goes first, though
    // it came later: a fresh peer outlasts addresses that each churn a little.
    ReadingSlots below(3, 3);
    below.strike("busy", t);
    below.add(1, "fresh");
    below.add(2, "busy");
    below.add(3, "other");
    EXPECT_FALSE(below.isChurning("busy", t));
    EXPECT_EQ(below.admit("new", t).victim, 2u);
    EXPECT_EQ(below.admit("new", t + ReadingSlots::strikeFadeMs).victim, 1u);   // faded: the first to come

    ReadingSlots proven(4, 3);
    proven.noteProven("phone", t);
    proven.noteProven("tablet", t);
    proven.add(1, "phone");
    proven.add(2, "phone");
    proven.add(3, "tablet");
    proven.add(4, "stranger");
    EXPECT_EQ(proven.admit("stranger-2", t).victim, 4u);   // the stranger first, though it holds least
    proven.release(4);
    proven.add(5, "tablet");
    const ReadingSlots::Admission refused = proven.admit("stranger", t);
    EXPECT_FALSE(refused.admitted);
    EXPECT_EQ(refused.victim, std::nullopt);
    const ReadingSlots::Admission own = proven.admit("phone", t);
    EXPECT_TRUE(own.admitted);
    EXPECT_EQ(own.victim, 1u);
    // A proof lasts provenForMs; churning never sticks to a proven peer.
    for (int i = 0; i < 2 * int(ReadingSlots::churnStrikes); ++i)
        proven.strike("phone", t);
    EXPECT_EQ(proven.shareOf("phone", t), 3);
    EXPECT_TRUE(proven.admit("stranger", t + ReadingSlots::provenForMs).admitted);
}

namespace {

// What a newcomer is told at a time: let in or refused, and whose place it takes.
struct AdmissionCase {
    const char *what;
    const char *peer;
    qint64 at;
    bool admitted;
    std::optional<quint64> victim;
    bool partial = false;   // it came with part of a request
};

void expectAdmissions(const ReadingSlots &places, const std::vector<AdmissionCase> &cases)
{
    for (const AdmissionCase &c : cases) {
        const ReadingSlots::Admission admission = places.admit(QString::fromLatin1(c.peer), c.at, false, c.partial);
        EXPECT_EQ(admission.admitted, c.admitted) << c.what;
        EXPECT_EQ(admission.victim, c.victim) << c.what;
    }
}

} // namespace

// A connection younger than the grace gives way only to a newcomer of better standing (none:
// the newcomer is refused), and a peer's strikes count for its group too: one churning
// network marks all its addresses, each of them clean on its own. A caller that gives no
// times keeps the plain rule.
TEST(ReadingSlotsTest, YoungConnectionsGiveWayOnlyToBetterStandingAndStrikesCountForTheGroup)
{
    const qint64 t = 10000;
    const qint64 grace = ReadingSlots::graceMs;
    ReadingSlots places(2, 2, [](const QString &peer) { return peer.left(1); });   // "a1", "a2": group "a"
    places.add(1, "a1", t);
    places.add(2, "b1", t + 5);
    expectAdmissions(places, {
        {"all young, equal standing: refused", "c1", t + 10, false, std::nullopt},
        {"the first past its grace goes", "c1", t + grace, true, 1},
    });
    for (int i = 0; i < 2 * int(ReadingSlots::churnStrikes); ++i)
        places.strike("a2", t + 10);
    EXPECT_TRUE(places.isChurning("a1", t + 10));   // through its group: never struck itself
    EXPECT_FALSE(places.isChurning("b1", t + 10));
    EXPECT_EQ(places.shareOf("a3", t + 10), 1);
    expectAdmissions(places, {
        {"a clean newcomer puts out the churning group's, young or not", "c1", t + 10, true, 1},
        {"a newcomer of the churning group gets nothing young", "a3", t + 10, false, std::nullopt},
        {"its own young one stays: refused", "a1", t + 10, false, std::nullopt},
        {"its own, past the grace", "a1", t + grace, true, 1},   // still churning: its one place
    });

    ReadingSlots plain(1, 1);
    plain.add(1, "x");
    EXPECT_EQ(plain.victim("y", true), 1u);
}

// A connection that stopped in the middle of a request gives way first, young or not, and is
// put out oldest first; one that sent nothing keeps its place past its grace against newcomers
// of less worth (part of a request, or a churning peer): no connection goes for one worth less.
TEST(ReadingSlotsTest, WhatStoppedInARequestGivesWayFirstAndNothingGoesForLessWorth)
{
    const qint64 t = 10000;
    const qint64 grace = ReadingSlots::graceMs;
    ReadingSlots places(3, 3);
    places.add(1, "a", t, true);
    places.add(2, "b", t);
    places.add(3, "c", t + 5);
    for (int i = 0; i < int(ReadingSlots::churnStrikes); ++i)
        places.strike("churn", t + grace + 30);
    expectAdmissions(places, {
        {"the one stopped in a request, though young", "d", t + 10, true, 1},
        {"of equal worth, the oldest stopped one: no grace", "d", t + 10, true, 1, true},
    });
    places.release(1);
    places.add(5, "d", t + 10);
    places.notePartial(5);
    expectAdmissions(places, {
        {"noted later as stopped: it goes", "g", t + 20, true, 5},
    });
    places.release(5);
    places.add(7, "d", t + 20);
    expectAdmissions(places, {
        {"all sent nothing, young: a stopped newcomer is refused", "g", t + 30, false, std::nullopt, true},
        {"past their grace too", "g", t + grace + 30, false, std::nullopt, true},
        {"a churning newcomer gets no place of a clean one past its grace", "churn", t + grace + 30, false, std::nullopt},
        {"one that sent nothing, past the grace: the oldest", "g", t + grace + 30, true, 2},
    });
}
