#include "core/net/HttpRequest.h"

#include <QStringDecoder>

namespace kavrit {

namespace {

constexpr qsizetype maxRequestLine = 8192;
constexpr int maxHeaderLines = 66;

bool isUtf8(QByteArrayView bytes)
{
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

bool allDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

std::optional<HttpRequest> Http::parseRequest(const QByteArray &bytes)
{
    return readRequest(bytes).request;
}

Http::ReadResult Http::readRequest(const QByteArray &bytes)
{
    const ReadResult incomplete{ReadStatus::incomplete, std::nullopt};
    const ReadResult malformed{ReadStatus::malformed, std::nullopt};
    if (bytes.isEmpty())
        return incomplete;

    // Lines of the header block, each without its LF and a CR before it.
    QList<QByteArrayView> lines;
    qsizetype pos = 0;
    qsizetype bodyStart = -1;
    while (pos < bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', pos);
        if (lf < 0)
            return incomplete;
        QByteArrayView line(bytes.constData() + pos, lf - pos);
        if (line.endsWith('\r'))
            line.chop(1);
        pos = lf + 1;
        if (line.isEmpty()) {
            bodyStart = pos;
            break;
        }
        lines.append(line);
        if (lines.size() >= maxHeaderLines)
            return malformed;
    }
    if (bodyStart < 0)
        return incomplete;
    if (lines.isEmpty())
        return malformed;

    const QByteArrayView requestLine = lines.first();
    if (requestLine.size() > maxRequestLine || !isUtf8(requestLine))
        return malformed;
    const QList<QByteArray> parts = requestLine.toByteArray().split(' ');
    if (parts.size() < 2 || parts.size() > 3 || !allLetters(parts[0]) || parts[1].isEmpty())
        return malformed;

    HttpRequest request;
    request.method = QString::fromLatin1(parts[0]).toUpper();
    request.path = QString::fromUtf8(parts[1]);

    std::optional<qint64> length;
    bool chunked = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        if (!isUtf8(line))
            return malformed;
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            return malformed;
        const QByteArrayView rawName = line.first(colon);
        if (rawName.contains(' ') || rawName.contains('\0'))
            return malformed;
        const QString name = QString::fromUtf8(rawName).trimmed().toLower();
        if (name.isEmpty())
            return malformed;
        const QString value = QString::fromUtf8(line.sliced(colon + 1)).trimmed();
        if (name == u"content-length") {
            if (!allDigits(value))
                return malformed;
            bool ok = false;
            const qint64 n = value.toLongLong(&ok);
            if (!ok || (length && *length != n))
                return malformed;
            length = n;
        } else if (name == u"transfer-encoding") {
            chunked = true;
        } else if (name == u"host" && request.headers.contains(name)) {
            // Two Host headers: which one a check reads is not to be left to chance.
            return malformed;
        }
        request.headers.insert(name, value);
    }
    if (length && chunked)
        return malformed;

    const qsizetype available = bytes.size() - bodyStart;
    if (length) {
        if (available < *length)
            return incomplete;
        request.body = bytes.mid(bodyStart, static_cast<qsizetype>(*length));
    } else {
        request.body = bytes.mid(bodyStart);
    }
    return {ReadStatus::complete, request};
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
    Http::ReadResult result = Http::readRequest(m_buffer);
    m_request = std::move(result.request);
    if (result.status == Http::ReadStatus::complete)
        m_state = State::complete;
    else if (result.status == Http::ReadStatus::malformed)
        m_state = State::malformed;
    return m_state;
}

} // namespace kavrit
