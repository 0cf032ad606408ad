/*
 * Decides how the server answers a remote-control request, without touching the network or the
 * workspace. The route function cleans and classifies the path, then applies its checks in a fixed
 * order: peer headers, token, existence, body size, method. It ends with a finished answer or with
 * a typed request for the server to fulfil. The Host and Origin judgements come in ready-made from
 * the matching functions below, and the token it compares has the form produced for the pairing
 * address.
 */
#include "core/remote/RemoteProtocol.h"

#include "core/net/HttpRequest.h"
#include "core/remote/RemoteWebUI.h"

#include <QRandomGenerator>
#include <QStringDecoder>

namespace kavrit::RemoteProtocol {
namespace {

const QString jsonType = QStringLiteral("application/json; charset=utf-8");

// The path percent-decoded; none for an escape that does not decode or bytes not UTF-8.
std::optional<QString> percentDecoded(const QString &text)
{
    const auto bytes = Http::percentDecoded(text);
    if (!bytes)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end count as an error. A path ending in "%C3"
    // would otherwise leave its lone lead byte pending in the decoder, with hasError still false.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

// Anything but an optional sign and ASCII digits counts as 0, as do negative and overflowing
// numbers: "+7" gives 7, while "-5", "7x" and a 30-digit number give 0.
qint64 sinceValue(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return 0;
    qsizetype i = 0;
    if ((*text)[0] == u'+' || (*text)[0] == u'-')
        i = 1;
    if (i == text->size())
        return 0;
    for (qsizetype j = i; j < text->size(); ++j)
        if ((*text)[j] < u'0' || (*text)[j] > u'9')
            return 0;
    bool ok = false;
    const qint64 n = text->toLongLong(&ok);
    return ok && n > 0 ? n : 0;
}

RemoteResponse notFound() { return RemoteResponse::failure(404, QStringLiteral("not_found")); }

} // namespace

RemoteResponse route(const QString &method, const QString &path, const std::optional<QByteArray> &body,
                     const std::optional<QString> &token, const QString &expectedToken, PeerHeaders peer)
{
    const QString verb = method.toUpper();
    QString target = path;
    // The fragment goes before the query is looked for, so in "/#x?since=5" the question mark
    // belongs to the fragment and no query is read.
    if (const qsizetype hash = target.indexOf(u'#'); hash >= 0)
        target.truncate(hash);
    QString query;
    if (const qsizetype q = target.indexOf(u'?'); q >= 0) {
        query = target.mid(q + 1);
        target.truncate(q);
    }
    // Decoding follows the query split, so "%3F" stays part of the path, and precedes the checks,
    // so "%2e%2e" is refused just like "..".
    const auto decoded = percentDecoded(target);
    if (!decoded || !decoded->startsWith(u'/') || decoded->contains(QStringLiteral("..")) || decoded->contains(u'\\')
        || decoded->contains(QChar(0)) || decoded->contains(QStringLiteral("//")))
        return notFound();
    const QString &p = *decoded;

    enum class Endpoint { page, snapshot, events, feed, command, unknownApi };
    Endpoint endpoint;
    if (p == u"/" || p == u"/index.html")
        endpoint = Endpoint::page;
    else if (p == u"/api/snapshot")
        endpoint = Endpoint::snapshot;
    else if (p == u"/api/events")
        endpoint = Endpoint::events;
    else if (p == u"/api/feed")
        endpoint = Endpoint::feed;
    else if (p == u"/api/command")
        endpoint = Endpoint::command;
    else if (p == u"/api" || p.startsWith(QStringLiteral("/api/")))
        endpoint = Endpoint::unknownApi;
    else
        return notFound();

    const qint64 since = sinceValue(queryValue(QStringLiteral("since"), query));
    const auto session = queryValue(QStringLiteral("session"), query);
    const bool raw = queryValue(QStringLiteral("raw"), query) == QStringLiteral("1");
    // A feed without a usable session becomes an unknown path rather than an immediate 404, so it
    // still passes the peer and token checks first. The value is tested undecoded: "%5B" fails on
    // its percent sign.
    if (endpoint == Endpoint::feed && (!session || !isSafeValue(*session)))
        endpoint = Endpoint::unknownApi;

    // The page itself needs no token. Unknown API paths do, so a caller without one gets 401
    // whether or not the path exists.
    if (endpoint != Endpoint::page) {
        // A page of another site reaching us through a rebound name or a form post.
        if (!peer.hostOk || !peer.originOk)
            return RemoteResponse::failure(403, QStringLiteral("forbidden"));
        if (!authorized(token.value_or(QString()), expectedToken))
            return RemoteResponse::failure(401, QStringLiteral("unauthorized"),
                                           {{QStringLiteral("WWW-Authenticate"), QStringLiteral("Bearer realm=\"Kavrit\"")}});
    }
    if (endpoint == Endpoint::unknownApi)
        return notFound();
    // A body of 65536 bytes passes and 65537 is refused, for the page and GET endpoints too,
    // before the method is looked at.
    if (body && body->size() > maxBodyBytes)
        return RemoteResponse::failure(413, QStringLiteral("payload_too_large"));
    const QString wanted = endpoint == Endpoint::command ? QStringLiteral("POST") : QStringLiteral("GET");
    if (verb != wanted)
        return RemoteResponse::failure(405, QStringLiteral("method_not_allowed"), {{QStringLiteral("Allow"), wanted}});

    switch (endpoint) {
    case Endpoint::page: return RemoteResponse::page(RemoteWebUI::html());
    case Endpoint::snapshot: return RemoteResponse::make(200, jsonType, {}, {}, RemoteRequest{RemoteRequest::Snapshot{}});
    case Endpoint::events: return RemoteResponse::make(200, jsonType, {}, {}, RemoteRequest{RemoteRequest::Events{since}});
    // Dereferencing session relies on the earlier check, which turned a feed without one into
    // unknownApi.
    case Endpoint::feed:
        return RemoteResponse::make(200, jsonType, {}, {}, RemoteRequest{RemoteRequest::Feed{*session, raw}});
    case Endpoint::command: {
        if (!body || body->isEmpty())
            return RemoteResponse::failure(400, QStringLiteral("bad_request"));
        const RemoteCommandDecoding decoded = decodeRemoteCommand(*body);
        if (!decoded.command)
            return RemoteResponse::failure(400, QStringLiteral("bad_request"));
        return RemoteResponse::make(200, jsonType, {}, {}, RemoteRequest{*decoded.command});
    }
    case Endpoint::unknownApi: break;
    }
    return notFound();
}

bool authorized(const QString &token, const QString &expected)
{
    return !expected.isEmpty() && constantTimeEquals(token, expected);
}

// An empty side returns early because the loop takes indexes modulo each length. The shorter text
// is repeated up to the longer one's length, so the length difference must be recorded separately:
// "ab" against "abab" shows no differing byte, yet diff starts at 1.
bool constantTimeEquals(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    if (x.isEmpty() || y.isEmpty())
        return false;
    unsigned diff = x.size() == y.size() ? 0 : 1;
    const qsizetype n = std::max(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i)
        diff |= static_cast<unsigned char>(x[i % x.size()]) ^ static_cast<unsigned char>(y[i % y.size()]);
    return diff == 0;
}

std::optional<QString> queryValue(const QString &name, const QString &query)
{
    for (const QString &piece : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype eq = piece.indexOf(u'=');
        const QString key = eq < 0 ? piece : piece.left(eq);
        if (key == name)
            return eq < 0 ? QString() : piece.mid(eq + 1);
    }
    return std::nullopt;
}

QString pairingToken()
{
    QByteArray bytes(tokenByteCount, '\0');
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    // The URL alphabet has no "+" or "/", so pairingURL can append the token unescaped.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString pairingURL(const QString &host, int port, const QString &token)
{
    const QString h = host.contains(u':') && !host.startsWith(u'[') ? u'[' + host + u']' : host;
    return QStringLiteral("http://") + h + u':' + QString::number(port) + QStringLiteral("/#t=") + token;
}

// The port is required, even a default one. "[::1]:8080" loses ":8080", then its brackets, and
// "::1" is looked up, so localNames must hold IPv6 addresses without brackets.
bool hostMatches(const QString &hostHeader, int port, const QStringList &localNames)
{
    const QString host = hostHeader.toLower();
    const QString suffix = u':' + QString::number(port);
    if (!host.endsWith(suffix))
        return false;
    QString name = host.left(host.size() - suffix.size());
    if (name.startsWith(u'[')) {
        if (!name.endsWith(u']'))
            return false;
        name = name.mid(1, name.size() - 2);
    } else if (name.contains(u':')) {
        return false;
    }
    if (name.isEmpty())
        return false;
    for (const QString &local : localNames)
        if (local.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// This compares with whatever Host the request carried, so it ties the origin to this machine only
// together with hostMatches; route demands both. An "https" or "null" origin does not match.
bool originMatches(const std::optional<QString> &origin, const QString &hostHeader)
{
    if (!origin)
        return true;
    return origin->compare(QStringLiteral("http://") + hostHeader, Qt::CaseInsensitive) == 0;
}

} // namespace kavrit::RemoteProtocol
