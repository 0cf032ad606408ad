#include "core/net/HttpRequest.h"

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
        EXPECT_EQ(request->headers.value(QStringLiteral("x-kavrit-token")), u"abc");
        EXPECT_EQ(request->body, "body");
    }
    // Without a length the body is everything after the header block.
    EXPECT_EQ(Http::parseRequest("GET / HTTP/1.1\n\nrest")->body, "rest");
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
    EXPECT_EQ(reader.append("POST / HTTP/1.1\r\nContent-Length: 6\r\n\r\nab"), HttpRequestReader::State::reading);
    EXPECT_EQ(reader.append("cdef"), HttpRequestReader::State::complete);
    EXPECT_EQ(reader.request()->body, "abcdef");

    HttpRequestReader big;
    EXPECT_EQ(big.append(QByteArray(HttpRequestReader::defaultLimit, 'x')), HttpRequestReader::State::reading);
    EXPECT_EQ(big.append("y"), HttpRequestReader::State::tooLarge);
}

TEST(HttpRequestTest, PlainResponseCountsUtf8Bytes)
{
    EXPECT_EQ(Http::plainResponse(QStringLiteral("200 OK"), QStringLiteral("h\u00e9")),
              QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 3\r\n"
                         "Connection: close\r\n\r\nh\xc3\xa9"));
}
