/*
 * Parses HTTP/1 requests from bytes, in one go or as they arrive. readRequest finds the end of the
 * head, checks the request line and each header, and then cuts out the body by its declared
 * length. Headers are kept as one copy of the bytes with offsets into it, and text is decoded when
 * it is asked for. HttpRequestReader collects chunks, calls readRequest on the collected bytes and
 * keeps its final state once it has one. The remaining functions read a token or length from
 * headers, decode percent escapes and build a plain text response.
 */
#include "core/net/HttpRequest.h"

#include <QStringDecoder>
#include <QVarLengthArray>

#include <cstring>
#include <limits>

namespace kavrit {

namespace {

// Counted in bytes without the line end; a line of exactly this length still passes.
constexpr qsizetype maxRequestLine = 8192;
// The request line and up to 64 header lines.
constexpr int maxHeadLines = 65;

// No byte with its high bit set: 32 bytes a step, a branch per step rather than per word.
bool isAscii(QByteArrayView bytes)
{
    const char *p = bytes.data();
    qsizetype n = bytes.size();
    constexpr quint64 high = 0x8080808080808080ull;
    for (; n >= 32; p += 32, n -= 32) {
        quint64 w[4];
        // memcpy reads the words without needing the bytes to be aligned.
        std::memcpy(w, p, 32);
        if ((w[0] | w[1] | w[2] | w[3]) & high)
            return false;
    }
    // The tail is gathered into one word and tested once. A single byte lands in the lowest byte
    // of the word, where the mask has its 0x80 too.
    quint64 any = 0;
    for (; n >= 8; p += 8, n -= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        any |= word;
    }
    for (; n > 0; ++p, --n)
        any |= static_cast<unsigned char>(*p);
    return !(any & high);
}

// White space as the head's lines have it in ASCII: spaces, tabs and the other C0 spaces
// QString::trimmed takes (line feed cannot occur inside a line).
bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The result is a view into the same bytes, never a copy, because HttpHeadReader::add works out
// offsets from its address.
QByteArrayView trimmedAscii(QByteArrayView v)
{
    while (!v.isEmpty() && isAsciiSpace(v.front()))
        v = v.sliced(1);
    while (!v.isEmpty() && isAsciiSpace(v.back()))
        v.chop(1);
    return v;
}

bool isUtf8(QByteArrayView bytes)
{
    if (isAscii(bytes))
        return true;
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would wait for
    // the rest in a further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode does its work only when its result is converted to a QString, so the text has to be
    // made before hasError can tell anything.
    const QString text = decoder.decode(bytes);
    (void)text;
    return !decoder.hasError();
}

bool allLetters(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

// A decimal integer with an optional sign that fits 64 bits; none for anything else,
// surrounding white space included.
std::optional<qint64> decimal(QByteArrayView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        // Checked before the multiplication so that it cannot wrap: the largest value let through
        // is 922337203685477580, and ten times that plus 9 still fits a quint64.
        if (value > (quint64(1) << 63) / 10)
            return std::nullopt;
        value = value * 10 + quint64(c - '0');
        // Up to 2^63 is allowed here because that is the size of the smallest qint64; the check
        // after the loop refuses it for positive numbers.
        if (value > (quint64(1) << 63))
            return std::nullopt;
    }
    if (!negative && value > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    // Negating 2^63 as a qint64 would overflow, so 1 is taken off first and subtracted again after
    // the sign change. For -5 that is -4 - 1. For -0 the unsigned value wraps to -1, and 1 - 1
    // gives 0.
    return negative ? -qint64(value - 1) - 1 : qint64(value);
}

// The length a request may declare: a decimal number of at least 0.
std::optional<qint64> bodyLength(QByteArrayView text)
{
    // The sign rules of decimal apply, so "+5" is 5 and "-0" is 0, while "-1" is refused.
    const auto n = decimal(text);
    if (!n || *n < 0)
        return std::nullopt;
    return n;
}

// No space or NUL inside a header's name.
bool isNameBytes(QByteArrayView name)
{
    for (char c : name) {
        if (c == ' ' || c == '\0')
            return false;
    }
    return true;
}

// Bytes outside A to Z come back unchanged, whatever the locale.
char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// An ASCII name equal to a lower-case one in any letter case.
bool sameName(QByteArrayView name, QByteArrayView lower)
{
    // Only the first name is folded, so the second must already be in lower case or its capitals
    // never match.
    if (name.size() != lower.size())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (asciiLower(name[i]) != lower[i])
            return false;
    }
    return true;
}

// A UTF-8 text without the white space QString::trimmed takes at either end, as bytes.
QByteArrayView trimmedUtf8(QByteArrayView bytes)
{
    // White space is found in the decoded text, where a no-break space counts too, and then
    // measured in bytes again. For the bytes C2 A0 C3 A9 one character is skipped, which is 2
    // bytes, and the 2 bytes of é remain. The input must be valid UTF-8, since a replacement
    // character could have another length than the bytes it stands for.
    const QString text = QString::fromUtf8(bytes);
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start].isSpace())
        ++start;
    while (end > start && text[end - 1].isSpace())
        --end;
    const QStringView view(text);
    return bytes.sliced(view.first(start).toUtf8().size(), view.sliced(start, end - start).toUtf8().size());
}

} // namespace

// Fills the header lines of a request as the parser reads them.
struct HttpHeadReader {
    static void start(HttpHeaders &headers, QByteArrayView head, qsizetype lines)
    {
        headers.m_bytes = head.toByteArray();
        headers.m_lines.reserve(lines);
    }
    // Names and values lie in `head`, of which the headers hold a copy: their places are the same.
    static void add(HttpHeaders &headers, QByteArrayView head, QByteArrayView name, QByteArrayView value, bool ascii)
    {
        // Both views must point into this same head, since the pointer differences become the
        // stored offsets. Offsets, unlike pointers, stay right when the headers are copied.
        headers.m_lines.append({qint32(name.data() - head.data()), qint32(name.size()), qint32(value.data() - head.data()),
                                qint32(value.size()), ascii});
    }
    static QString lowerName(const HttpHeaders &headers, qsizetype line) { return headers.lowerName(headers.m_lines[line]); }
};

// Names and values are packed without separators, as the offsets alone mark their bounds. A first
// line of Host and a gives the bytes "Hosta" with the name at 0, length 4, and the value at 4,
// length 1; the next line starts at 5. Nothing is trimmed or checked here.
HttpHeaders::HttpHeaders(std::initializer_list<std::pair<QByteArrayView, QByteArrayView>> lines)
{
    for (const auto &[name, value] : lines) {
        const auto at = qint32(m_bytes.size());
        m_bytes.append(name).append(value);
        m_lines.append({at, qint32(name.size()), at + qint32(name.size()), qint32(value.size()), isAscii(name)});
    }
}

// Case mapping follows Unicode, so a name with the Kelvin sign, U+212A, gets a plain k. That is
// why names with other than ASCII bytes cannot use sameName.
QString HttpHeaders::lowerName(const Line &line) const
{
    return QString::fromUtf8(nameOf(line)).toLower();
}

// The search runs from the end, so the last of several equal names wins. The name asked for must
// be ASCII in lower case. The result is -1 when no line has it.
qsizetype HttpHeaders::lineOf(QByteArrayView name) const
{
    for (qsizetype i = m_lines.size() - 1; i >= 0; --i) {
        const Line &line = m_lines[i];
        if (line.ascii ? sameName(nameOf(line), name) : lowerName(line) == QLatin1StringView(name.data(), name.size()))
            return i;
    }
    return -1;
}

// A header that is present with an empty value gives an empty string, so it can be told from a
// missing one.
std::optional<QString> HttpHeaders::find(QByteArrayView name) const
{
    const qsizetype i = lineOf(name);
    if (i < 0)
        return std::nullopt;
    return QString::fromUtf8(valueOf(m_lines[i]));
}

QString HttpHeaders::value(QByteArrayView name, const QString &fallback) const
{
    return find(name).value_or(fallback);
}

// Lines are compared by position, so the same headers in another order are not equal. Letter case
// is ignored in names but counts in values. The offsets are left out because equal headers can lie
// at different places in their bytes.
bool HttpHeaders::operator==(const HttpHeaders &other) const
{
    if (m_lines.size() != other.m_lines.size())
        return false;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Line &a = m_lines[i];
        const Line &b = other.m_lines[i];
        if (valueOf(a) != other.valueOf(b))
            return false;
        // sameName wants its second name in lower case, hence the conversion of one side only.
        if (a.ascii && b.ascii ? !sameName(nameOf(a), nameOf(b).toByteArray().toLower()) : lowerName(a) != other.lowerName(b))
            return false;
    }
    return true;
}

// Incomplete and malformed input both give nullopt here; readRequest tells them apart.
std::optional<HttpRequest> Http::parseRequest(const QByteArray &bytes)
{
    return readRequest(bytes).request;
}

// A result that leaves with its initial status means that more bytes are needed. Faults in the
// head are reported only once its end has arrived, because the lines are collected first and
// checked afterwards.
Http::ReadResult Http::readRequest(const QByteArray &bytes)
{
    ReadResult result;
    if (bytes.isEmpty())
        return result;
    const auto malformed = [&result] {
        result.status = ReadStatus::malformed;
        result.request.reset();
        return result;
    };

    // Lines of the head, each without its LF and one CR before it; the first empty line ends
    // the head (CR LF CR LF, LF CR LF or LF LF).
    QVarLengthArray<QByteArrayView, maxHeadLines> lines;
    int count = 0;
    qsizetype pos = 0;
    qsizetype bodyStart = -1;
    bool tooManyLines = false;
    const char *data = bytes.constData();
    while (pos < bytes.size()) {
        const auto *found = static_cast<const char *>(std::memchr(data + pos, '\n', size_t(bytes.size() - pos)));
        if (!found)
            return result;
        const qsizetype lf = found - data;
        QByteArrayView line(data + pos, lf - pos);
        if (line.endsWith('\r'))
            line.chop(1);
        pos = lf + 1;
        if (line.isEmpty()) {
            bodyStart = pos;
            break;
        }
        if (count == maxHeadLines)
            tooManyLines = true;   // read on to the head's end, which decides incomplete or not
        else {
            lines.append(line);
            ++count;
        }
    }
    if (bodyStart < 0)
        return result;
    // Set before the first check, so a malformed result also tells where the head ended.
    result.headLength = bodyStart;
    // No lines means that the input began with an empty line.
    if (count == 0 || tooManyLines)
        return malformed();

    // One look at the whole head spares one at each line in the usual case.
    const bool asciiHead = isAscii(QByteArrayView(data, bodyStart));
    const QByteArrayView requestLine = lines[0];
    if (requestLine.size() > maxRequestLine || (!asciiHead && !isUtf8(requestLine)))
        return malformed();
    QByteArrayView parts[3];
    int partCount = 0;
    // Runs of spaces separate the parts, so doubled spaces do no harm. "GET /a HTTP/1.1" gives
    // three parts, while "GET /a b HTTP/1.1" would give a fourth and is refused.
    for (qsizetype i = 0; i < requestLine.size();) {
        if (requestLine[i] == ' ') {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < requestLine.size() && requestLine[end] != ' ')
            ++end;
        if (partCount == 3)
            return malformed();
        parts[partCount++] = requestLine.sliced(i, end - i);
        i = end;
    }
    // The method and the path are required, the third part is optional. As the method has ASCII
    // letters only, reading it as Latin-1 below is exact.
    if (partCount < 2 || !allLetters(parts[0]) || parts[1].contains('\0'))
        return malformed();

    HttpRequest request;
    request.method = QString::fromLatin1(parts[0]).toUpper();
    request.path = QString::fromUtf8(parts[1]);
    const QByteArrayView head(data, bodyStart);
    HttpHeadReader::start(request.headers, head, count - 1);

    std::optional<qint64> length;
    bool hasLength = false;
    bool hasHost = false;
    for (int i = 1; i < count; ++i) {
        const QByteArrayView line = lines[i];
        const bool ascii = asciiHead || isAscii(line);
        if (!ascii && !isUtf8(line))
            return malformed();
        // The first colon splits the line, so "Host: a:80" has the value "a:80". A line without
        // one is refused. The colon is ASCII, so the cut never falls inside a UTF-8 sequence.
        const auto *colonAt = static_cast<const char *>(std::memchr(line.data(), ':', size_t(line.size())));
        if (!colonAt)
            return malformed();
        const qsizetype colon = colonAt - line.data();
        const QByteArrayView name = ascii ? trimmedAscii(line.first(colon)) : trimmedUtf8(line.first(colon));
        const QByteArrayView value = ascii ? trimmedAscii(line.sliced(colon + 1)) : trimmedUtf8(line.sliced(colon + 1));
        if (name.isEmpty() || !isNameBytes(name))
            return malformed();
        HttpHeadReader::add(request.headers, head, name, value, ascii);
        enum class Known { other, contentLength, transferEncoding, host } known = Known::other;
        if (ascii) {
            if (sameName(name, "content-length"))
                known = Known::contentLength;
            else if (sameName(name, "transfer-encoding"))
                known = Known::transferEncoding;
            else if (sameName(name, "host"))
                known = Known::host;
        } else {
            const QString lower = HttpHeadReader::lowerName(request.headers, i - 1);
            known = lower == u"content-length"      ? Known::contentLength
                    : lower == u"transfer-encoding" ? Known::transferEncoding
                    : lower == u"host"              ? Known::host
                                                    : Known::other;
        }
        if (known == Known::contentLength) {
            const auto n = bodyLength(value);
            // Repeated lengths are compared as numbers: "5" and "05" agree, while "5" and "6"
            // would leave the end of the body open.
            if (!n || (hasLength && length != n))
                return malformed();
            length = n;
            hasLength = true;
        } else if (known == Known::transferEncoding) {
            // Only a declared length can bound the body here, so a request with any transfer
            // encoding is refused, not misread.
            return malformed();
        } else if (known == Known::host) {
            // A second Host is refused even if it is equal to the first; a request without one is
            // accepted.
            if (hasHost)
                return malformed();
            hasHost = true;
        }
    }
    result.declaredLength = length;

    const qsizetype available = bytes.size() - bodyStart;
    if (length) {
        // The parsed head is handed out without its body, and request stays empty until all the
        // declared bytes are there.
        if (available < *length) {
            result.head = std::move(request);
            return result;
        }
        // Bytes after the declared length are not part of the request and are left out of the
        // body.
        request.body = bytes.mid(bodyStart, static_cast<qsizetype>(*length));
    } else {
        // Without a declared length the request is complete at once, with whatever has already
        // followed the head as its body.
        request.body = bytes.mid(bodyStart);
    }
    result.status = ReadStatus::complete;
    result.request = std::move(request);
    return result;
}

// The scheme may be in any letter case, and the text after its first space is trimmed: "bearer
// abc" gives "abc". Another scheme, no space or an empty token gives nullopt.
std::optional<QString> Http::bearerToken(const HttpHeaders &headers)
{
    const auto found = headers.find("authorization");
    if (!found)
        return std::nullopt;
    const QString &value = *found;
    qsizetype start = 0;
    while (start < value.size() && value[start] == u' ')
        ++start;
    const qsizetype space = value.indexOf(u' ', start);
    if (space < 0)
        return std::nullopt;
    if (value.mid(start, space - start).toLower() != u"bearer")
        return std::nullopt;
    const QString token = value.mid(space + 1).trimmed();
    if (token.isEmpty())
        return std::nullopt;
    return token;
}

// A missing header and an invalid number both give nullopt. For repeated headers the last one
// counts, as in find.
std::optional<qint64> Http::declaredContentLength(const HttpHeaders &headers)
{
    const auto found = headers.find("content-length");
    return found ? bodyLength(found->toUtf8()) : std::nullopt;
}

// The result is bytes, since the decoded text need not be valid UTF-8. "%41b" gives "Ab", a plus
// sign stays a plus sign, and a bad or cut-off escape such as "%4" fails the whole text.
std::optional<QByteArray> Http::percentDecoded(const QString &text)
{
    const auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        const int hi = i + 2 < in.size() ? hex(in[i + 1]) : -1;
        const int lo = i + 2 < in.size() ? hex(in[i + 2]) : -1;
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += char(hi * 16 + lo);
        // The loop's own step moves past the third character of the escape.
        i += 2;
    }
    return out;
}

QByteArray Http::plainResponse(const QString &status, const QString &body)
{
    // Content-Length counts bytes, not characters: a body of "é" has length 2. So the text is
    // converted before the length is taken.
    const QByteArray bytes = body.toUtf8();
    QByteArray out = "HTTP/1.1 " + status.toUtf8()
                     + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                     + QByteArray::number(bytes.size()) + "\r\nConnection: close\r\n\r\n";
    out += bytes;
    return out;
}

// Call it with each chunk as it arrives. Once the state is other than reading, further bytes are
// ignored and the same state comes back.
HttpRequestReader::State HttpRequestReader::append(const QByteArray &bytes)
{
    if (m_state != State::reading)
        return m_state;
    m_buffer += bytes;
    // The limit covers the head, the body and anything sent after them, as all of it is in the
    // buffer.
    if (m_buffer.size() > m_limit) {
        m_buffer.clear();
        m_state = State::tooLarge;
        return m_state;
    }
    // The head is read and the body still arriving: nothing to parse again yet.
    if (m_buffer.size() < m_awaiting)
        return m_state;
    // Until the head is complete each chunk makes the whole buffer be parsed again, which the
    // limit keeps bounded.
    Http::ReadResult result = Http::readRequest(m_buffer);
    m_request = std::move(result.request);
    if (result.status == Http::ReadStatus::complete) {
        m_state = State::complete;
    } else if (result.status == Http::ReadStatus::malformed) {
        // The difference cannot go below 0, as the head lies in a buffer within the limit, whereas
        // adding the head to a huge declared length could overflow. With a limit of 1000 and a
        // head of 200 bytes, a length of 800 fits and 801 is too large.
        m_state = State::malformed;
    } else if (result.declaredLength && *result.declaredLength > m_limit - result.headLength) {
        m_state = State::tooLarge;   // the body would not fit: said at once, not after it arrived
    } else if (result.declaredLength) {
        // From here on chunks are only collected until the buffer has this size, and then parsed
        // once more.
        m_awaiting = result.headLength + qsizetype(*result.declaredLength);
        m_buffer.reserve(m_awaiting);
        m_head = std::move(result.head);
    }
    if (m_state == State::tooLarge)
        m_buffer.clear();
    return m_state;
}

} // namespace kavrit
