/*
 * Builds the remote-control server's answers and writes them out as HTTP/1.1 bytes. The page,
 * JSON, empty and error builders all go through make(), which lays the content type and then the
 * caller's extras over a shared set of protective headers. Length and connection headers are added
 * only in httpBytes(), so a built response does not show them.
 */
#include "core/remote/RemoteResponse.h"

namespace kavrit {
namespace {

const QString jsonType = QStringLiteral("application/json; charset=utf-8");

// A status outside this list still gets a phrase: 500 goes out as "500 Error".
const char *reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    }
    return "Error";
}

} // namespace

const QMap<QString, QString> &RemoteResponse::hardeningHeaders()
{
    // Built on the first call and then shared; make() works on a copy. The page's script and
    // styles are inline, so without 'unsafe-inline' a browser would refuse them.
    static const QMap<QString, QString> headers{
        {QStringLiteral("Content-Security-Policy"),
         QStringLiteral("default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
                        "img-src 'self' data:; connect-src 'self'; font-src 'self'; object-src 'none'; "
                        "base-uri 'none'; form-action 'none'; frame-ancestors 'none'")},
        {QStringLiteral("X-Content-Type-Options"), QStringLiteral("nosniff")},
        {QStringLiteral("Referrer-Policy"), QStringLiteral("no-referrer")},
        {QStringLiteral("Cache-Control"), QStringLiteral("no-store")},
        {QStringLiteral("X-Frame-Options"), QStringLiteral("DENY")},
    };
    return headers;
}

std::optional<QString> RemoteResponse::header(const QString &name) const
{
    const QString wanted = name.toLower();
    // The map's own lookup is case-sensitive, hence the scan; of two names differing only in case,
    // the first in sort order wins.
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
        if (it.key().toLower() == wanted)
            return it.value();
    return std::nullopt;
}

RemoteResponse RemoteResponse::make(int status, const QString &contentType, const QByteArray &body,
                                    const QMap<QString, QString> &extra, std::optional<RemoteRequest> request)
{
    QMap<QString, QString> headers = hardeningHeaders();
    headers.insert(QStringLiteral("Content-Type"), contentType);
    // Extras come last, so they can replace a default such as Cache-Control, but only under the
    // same spelling, letter case included.
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        headers.insert(it.key(), it.value());
    return RemoteResponse{status, headers, body, std::move(request)};
}

RemoteResponse RemoteResponse::page(const QString &html)
{
    return make(200, QStringLiteral("text/html; charset=utf-8"), html.toUtf8(), {}, RemoteRequest{RemoteRequest::Page{}});
}

RemoteResponse RemoteResponse::json(const QByteArray &body, int status, std::optional<qint64> revision,
                                    std::optional<RemoteRequest> request)
{
    QMap<QString, QString> extra;
    // Tests presence, not value: revision 0 is still sent.
    if (revision)
        extra.insert(QStringLiteral("X-Kavrit-Revision"), QString::number(*revision));
    return make(status, jsonType, body, extra, std::move(request));
}

RemoteResponse RemoteResponse::noContent(qint64 revision)
{
    return make(204, jsonType, {}, {{QStringLiteral("X-Kavrit-Revision"), QString::number(revision)}});
}

RemoteResponse RemoteResponse::failure(int status, const QString &code, const QMap<QString, QString> &extra)
{
    // The code goes in without JSON escaping, so it must hold no quote or backslash.
    return make(status, jsonType, "{\"error\":\"" + code.toUtf8() + "\"}", extra);
}

QByteArray RemoteResponse::httpBytes() const
{
    // A copy keeps this const method from touching the stored headers; the two inserts override
    // stored entries of the same name. The length counts bytes, not characters: "é" in UTF-8
    // counts as 2.
    QMap<QString, QString> all = headers;
    all.insert(QStringLiteral("Content-Length"), QString::number(body.size()));
    all.insert(QStringLiteral("Connection"), QStringLiteral("close"));
    QByteArray out;
    out.reserve(512 + body.size());
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    for (auto it = all.constBegin(); it != all.constEnd(); ++it)
        out += it.key().toUtf8() + ": " + it.value().toUtf8() + "\r\n";
    out += "\r\n";
    out += body;
    return out;
}

} // namespace kavrit
