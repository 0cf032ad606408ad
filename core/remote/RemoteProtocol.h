#pragma once

#include "core/remote/RemoteRecords.h"
#include "core/remote/RemoteResponse.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The remote control's routes, token checks and pairing. Pure functions, apart from the
// token's draw from the system's random source.
namespace kavrit::RemoteProtocol {

constexpr qsizetype maxBodyBytes = 65536;
constexpr int tokenByteCount = 32;
constexpr int eventsTimeoutSeconds = 25;
inline constexpr const char *revisionHeader = "X-Kavrit-Revision";

// How the server judged a request's Host and Origin headers (hostMatches, originMatches).
struct PeerHeaders {
    bool hostOk = false;
    bool originOk = false;
};

// What to answer a parsed request. Refusals and errors are complete answers; an accepted
// request carries what it asks for in `request`, which the server answers from the live
// workspace. Paths under "/api" are refused with 403 for a foreign Host or Origin and with
// 401 for a missing or wrong token (compared in constant time).
RemoteResponse route(const QString &method, const QString &path, const std::optional<QByteArray> &body,
                     const std::optional<QString> &token, const QString &expectedToken, PeerHeaders peer);

bool authorized(const QString &token, const QString &expected);
// Equal texts, in time that depends only on their lengths; empty texts are never equal.
bool constantTimeEquals(const QString &a, const QString &b);
// The first parameter of that exact name: its value, empty when written without "=", none
// when absent. Nothing is percent-decoded.
std::optional<QString> queryValue(const QString &name, const QString &query);

// 32 random bytes as unpadded Base64url (43 characters).
QString pairingToken();
// "http://<host>:<port>/#t=<token>", an IPv6 literal in brackets.
QString pairingURL(const QString &host, int port, const QString &token);

// A Host header that names one of this machine's addresses or names (compared ignoring
// letter case; IPv6 literals in brackets) together with our port.
bool hostMatches(const QString &hostHeader, int port, const QStringList &localNames);
// No Origin (a same-origin GET sends none), or exactly the page's own origin.
bool originMatches(const std::optional<QString> &origin, const QString &hostHeader);

} // namespace kavrit::RemoteProtocol
