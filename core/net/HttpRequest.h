#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace kavrit {

// One HTTP/1.x request as the loopback servers read it: method upper-cased, header names
// lower-cased and trimmed, values trimmed.
struct HttpRequest {
    QString method;
    QString path;
    QHash<QString, QString> headers;
    QByteArray body;
    bool operator==(const HttpRequest &) const = default;
};

namespace Http {

// The request in the bytes received so far, or none while they are not yet a complete,
// well-formed request (no end of the header block yet, a bad request line or header, two
// disagreeing or unreadable lengths, a length together with a transfer encoding, or fewer
// body bytes than the length). Line ends may be LF or CRLF.
std::optional<HttpRequest> parseRequest(const QByteArray &bytes);

// The same, telling a request still arriving from one that can never become one: a complete
// header block with a bad request line or header, a bad or disagreeing length, a length with
// a transfer encoding, two Host headers, or too many header lines.
enum class ReadStatus { incomplete, complete, malformed };
struct ReadResult {
    ReadStatus status = ReadStatus::incomplete;
    std::optional<HttpRequest> request;
};
ReadResult readRequest(const QByteArray &bytes);

// A plain-text reply that closes the connection: "HTTP/1.1 <status>", a UTF-8 text/plain
// content type, the body's byte count and "Connection: close".
QByteArray plainResponse(const QString &status, const QString &body);

} // namespace Http

// Collects the bytes of one request on one connection and says when it is complete or must
// be dropped. Pure: the caller owns the socket and the idle clock.
class HttpRequestReader {
public:
    enum class State { reading, complete, tooLarge, malformed };

    static constexpr qsizetype defaultLimit = 262144;

    explicit HttpRequestReader(qsizetype limit = defaultLimit) : m_limit(limit) {}

    // Appends the bytes and parses the whole buffer again.
    State append(const QByteArray &bytes);
    State state() const { return m_state; }
    const std::optional<HttpRequest> &request() const { return m_request; }
    qsizetype size() const { return m_buffer.size(); }

private:
    qsizetype m_limit;
    QByteArray m_buffer;
    State m_state = State::reading;
    std::optional<HttpRequest> m_request;
};

} // namespace kavrit
