#pragma once

#include "core/remote/RemoteRecords.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace kavrit {

// One answer of the remote-control server, turned into the bytes of one HTTP/1.1 response
// after which the connection closes.
struct RemoteResponse {
    int status = 200;
    QMap<QString, QString> headers;   // names keep their letter case
    QByteArray body;
    std::optional<RemoteRequest> request;   // what the router recognised, for the server

    bool operator==(const RemoteResponse &) const = default;

    // Headers every built response carries: no embedding, sniffing, caching or referrer.
    static const QMap<QString, QString> &hardeningHeaders();

    // The value of the header whose name matches ignoring letter case.
    std::optional<QString> header(const QString &name) const;

    static RemoteResponse make(int status, const QString &contentType, const QByteArray &body,
                               const QMap<QString, QString> &extra = {},
                               std::optional<RemoteRequest> request = std::nullopt);
    static RemoteResponse page(const QString &html);
    static RemoteResponse json(const QByteArray &body, int status = 200, std::optional<qint64> revision = std::nullopt,
                               std::optional<RemoteRequest> request = std::nullopt);
    static RemoteResponse noContent(qint64 revision);
    // {"error":"<code>"}; the code is a fixed word of lower-case letters and underscores.
    static RemoteResponse failure(int status, const QString &code, const QMap<QString, QString> &extra = {});

    // Status line, the headers sorted by name with Content-Length and "Connection: close",
    // the empty line, the body.
    QByteArray httpBytes() const;
};

} // namespace kavrit
