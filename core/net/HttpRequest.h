#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVarLengthArray>

#include <initializer_list>
#include <optional>
#include <utility>

namespace kavrit {

// The header lines of one request, kept as places in a copy of its head rather than a map of
// strings: reading a request allocates nothing per line. Names are looked up in any letter
// case; of two lines with one name the later wins. Names and values are trimmed.
class HttpHeaders {
public:
    HttpHeaders() = default;
    // Lines given as they would be sent, name and value.
    HttpHeaders(std::initializer_list<std::pair<QByteArrayView, QByteArrayView>> lines);

    // The value of the last line named `name` (lower-case ASCII), or none.
    std::optional<QString> find(QByteArrayView name) const;
    QString value(QByteArrayView name, const QString &fallback = {}) const;
    bool contains(QByteArrayView name) const { return lineOf(name) >= 0; }

    // The same lines in the same order, names compared in any letter case.
    bool operator==(const HttpHeaders &other) const;

private:
    friend struct HttpHeadReader;
    struct Line {
        qint32 nameAt = 0;
        qint32 nameLength = 0;
        qint32 valueAt = 0;
        qint32 valueLength = 0;
        bool ascii = true;   // a name of other letters is lowered as text, not byte by byte
    };
    qsizetype lineOf(QByteArrayView name) const;
    QByteArrayView nameOf(const Line &line) const { return QByteArrayView(m_bytes).sliced(line.nameAt, line.nameLength); }
    QByteArrayView valueOf(const Line &line) const { return QByteArrayView(m_bytes).sliced(line.valueAt, line.valueLength); }
    QString lowerName(const Line &line) const;

    QByteArray m_bytes;
    QVarLengthArray<Line, 16> m_lines;
};

// One HTTP/1.x request as the loopback servers read it: method upper-cased, the target as
// sent, the header lines, the body.
struct HttpRequest {
    QString method;
    QString path;
    HttpHeaders headers;
    QByteArray body;
    bool operator==(const HttpRequest &) const = default;
};

// The one request reader of the browser API, the remote control and the MCP multiplexer.
namespace Http {

// The request in the bytes received so far, or none while they are not yet a complete,
// well-formed request.
std::optional<HttpRequest> parseRequest(const QByteArray &bytes);

// The same, telling a request still arriving from one that can never become one. The head
// ends at the first empty line (CR LF or bare LF line ends, even mixed). Malformed: an empty
// or over-long (8,192 bytes) request line, more than 65 head lines, a request line that is
// not METHOD TARGET [VERSION] with a method of letters, a NUL in the target, a header line
// without a colon or with an empty name or a space or NUL inside it, head bytes that are not
// UTF-8, a Content-Length that is not a decimal number of at least 0 (an optional sign
// allowed) or two that disagree, any Transfer-Encoding (bodies are never chunked here), or
// two Host headers (which one a check reads is not left to chance). Incomplete: no empty
// line yet, or fewer body bytes than declared; bytes after the body are not part of it.
enum class ReadStatus { incomplete, complete, malformed };
struct ReadResult {
    ReadStatus status = ReadStatus::incomplete;
    std::optional<HttpRequest> request;
    // Once the head is complete: its length with the empty line, and the declared length.
    qsizetype headLength = -1;
    std::optional<qint64> declaredLength;
    // A whole, well-formed head whose body is still arriving: the request without its body.
    std::optional<HttpRequest> head;
};
ReadResult readRequest(const QByteArray &bytes);

// The token of an "Authorization: Bearer <token>" header (the scheme in any letter case);
// none for another scheme, or no token.
std::optional<QString> bearerToken(const HttpHeaders &headers);
// The length a "Content-Length" header declares; none when absent, empty, not decimal
// (white space included) or negative.
std::optional<qint64> declaredContentLength(const HttpHeaders &headers);

// The bytes of a text with its %XX escapes decoded; none when an escape is malformed.
std::optional<QByteArray> percentDecoded(const QString &text);

// A plain-text reply that closes the connection: "HTTP/1.1 <status>", a UTF-8 text/plain
// content type, the body's byte count and "Connection: close".
QByteArray plainResponse(const QString &status, const QString &body);

} // namespace Http

// Collects the bytes of one request on one connection and says when it is complete or must
// be refused. Too large: more bytes than the limit, or a head declaring a body that would
// not fit (known at once, before the body is sent). Pure: the caller owns the socket and the
// clock.
class HttpRequestReader {
public:
    enum class State { reading, complete, tooLarge, malformed };

    static constexpr qsizetype defaultLimit = 262144;

    explicit HttpRequestReader(qsizetype limit = defaultLimit) : m_limit(limit) {}

    // Appends the bytes and parses the whole buffer again.
    State append(const QByteArray &bytes);
    State state() const { return m_state; }
    const std::optional<HttpRequest> &request() const { return m_request; }
    // The method, target and headers once the whole head is read, the body perhaps still
    // arriving (then without it); null before.
    const HttpRequest *head() const { return m_request ? &*m_request : m_head ? &*m_head : nullptr; }
    qsizetype size() const { return m_buffer.size(); }

private:
    qsizetype m_limit;
    QByteArray m_buffer;
    State m_state = State::reading;
    std::optional<HttpRequest> m_request;
    std::optional<HttpRequest> m_head;
    qsizetype m_awaiting = 0;   // the whole request's length once its head declared one
};

} // namespace kavrit
