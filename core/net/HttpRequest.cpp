#include "core/net/HttpRequest.h"

#include <QStringDecoder>
#include <QVarLengthArray>

#include <cstring>
#include <limits>

namespace kavrit {

namespace {

constexpr qsizetype maxRequestLine = 8192;
constexpr int maxHeadLines = 65;

bool isAscii(QByteArrayView bytes)
{
    const char *p = bytes.data();
    qsizetype n = bytes.size();
    for (; n >= 8; p += 8, n -= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ull)
            return false;
    }
    for (; n > 0; ++p, --n)
        if (static_cast<unsigned char>(*p) >= 0x80)
            return false;
    return true;
}

// White space as the head's lines have it in ASCII: spaces, tabs and the other C0 spaces
// QString::trimmed takes (line feed cannot occur inside a line).
bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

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
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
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
std::optional<qint64> decimal(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        if (value > (quint64(1) << 63) / 10)
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > (quint64(1) << 63))
            return std::nullopt;
    }
    if (!negative && value > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return negative ? -qint64(value - 1) - 1 : qint64(value);
}

// The length a request may declare: a decimal number of at least 0.
std::optional<qint64> bodyLength(const QString &text)
{
    const auto n = decimal(text);
    if (!n || *n < 0)
        return std::nullopt;
    return n;
}

} // namespace

std::optional<HttpRequest> Http::parseRequest(const QByteArray &bytes)
{
    return readRequest(bytes).request;
}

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
        const qsizetype lf = bytes.indexOf('\n', pos);
        if (lf < 0)
            return result;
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
    result.headLength = bodyStart;
    if (count == 0 || tooManyLines)
        return malformed();

    const QByteArrayView requestLine = lines[0];
    if (requestLine.size() > maxRequestLine || !isUtf8(requestLine))
        return malformed();
    QByteArrayView parts[3];
    int partCount = 0;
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
    if (partCount < 2 || !allLetters(parts[0]) || parts[1].contains('\0'))
        return malformed();

    HttpRequest request;
    request.method = QString::fromLatin1(parts[0]).toUpper();
    request.path = QString::fromUtf8(parts[1]);
    request.headers.reserve(count);

    std::optional<qint64> length;
    bool hasLength = false;
    for (int i = 1; i < count; ++i) {
        const QByteArrayView line = lines[i];
        const bool ascii = isAscii(line);
        if (!ascii && !isUtf8(line))
            return malformed();
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            return malformed();
        QString name;
        QString value;
        if (ascii) {
            // The common case, without decoding: ASCII white space trimmed, letters lowered.
            const QByteArrayView rawName = trimmedAscii(line.first(colon));
            if (rawName.isEmpty())
                return malformed();
            name = QString(rawName.size(), Qt::Uninitialized);
            QChar *out = name.data();
            for (qsizetype c = 0; c < rawName.size(); ++c) {
                const char b = rawName[c];
                if (b == ' ' || b == '\0')
                    return malformed();
                out[c] = QLatin1Char(b >= 'A' && b <= 'Z' ? char(b + 32) : b);
            }
            value = QString::fromLatin1(trimmedAscii(line.sliced(colon + 1)));
        } else {
            name = QString::fromUtf8(line.first(colon)).trimmed().toLower();
            value = QString::fromUtf8(line.sliced(colon + 1)).trimmed();
            if (name.isEmpty() || name.contains(u' ') || name.contains(QChar(0)))
                return malformed();
        }
        if (name == QLatin1StringView("content-length")) {
            const auto n = bodyLength(value);
            if (!n || (hasLength && length != n))
                return malformed();
            length = n;
            hasLength = true;
        } else if (name == QLatin1StringView("transfer-encoding")) {
            return malformed();
        } else if (name == QLatin1StringView("host") && request.headers.contains(name)) {
            return malformed();
        }
        request.headers.insert(std::move(name), std::move(value));
    }
    result.declaredLength = length;

    const qsizetype available = bytes.size() - bodyStart;
    if (length) {
        if (available < *length)
            return result;
        request.body = bytes.mid(bodyStart, static_cast<qsizetype>(*length));
    } else {
        request.body = bytes.mid(bodyStart);
    }
    result.status = ReadStatus::complete;
    result.request = std::move(request);
    return result;
}

std::optional<QString> Http::bearerToken(const QHash<QString, QString> &headers)
{
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        if (it.key().toLower() != u"authorization")
            continue;
        const QString &value = it.value();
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
    return std::nullopt;
}

std::optional<qint64> Http::declaredContentLength(const QHash<QString, QString> &headers)
{
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        if (it.key().toLower() == u"content-length")
            return bodyLength(it.value());
    }
    return std::nullopt;
}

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
        i += 2;
    }
    return out;
}

QByteArray Http::plainResponse(const QString &status, const QString &body)
{
    const QByteArray bytes = body.toUtf8();
    QByteArray out = "HTTP/1.1 " + status.toUtf8()
                     + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                     + QByteArray::number(bytes.size()) + "\r\nConnection: close\r\n\r\n";
    out += bytes;
    return out;
}

HttpRequestReader::State HttpRequestReader::append(const QByteArray &bytes)
{
    if (m_state != State::reading)
        return m_state;
    m_buffer += bytes;
    if (m_buffer.size() > m_limit) {
        m_buffer.clear();
        m_state = State::tooLarge;
        return m_state;
    }
    // The head is read and the body still arriving: nothing to parse again yet.
    if (m_buffer.size() < m_awaiting)
        return m_state;
    Http::ReadResult result = Http::readRequest(m_buffer);
    m_request = std::move(result.request);
    if (result.status == Http::ReadStatus::complete) {
        m_state = State::complete;
    } else if (result.status == Http::ReadStatus::malformed) {
        m_state = State::malformed;
    } else if (result.declaredLength && *result.declaredLength > m_limit - result.headLength) {
        m_state = State::tooLarge;   // the body would not fit: said at once, not after it arrived
    } else if (result.declaredLength) {
        m_awaiting = result.headLength + qsizetype(*result.declaredLength);
        m_buffer.reserve(m_awaiting);
    }
    if (m_state == State::tooLarge)
        m_buffer.clear();
    return m_state;
}

} // namespace kavrit
