#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>

namespace kavrit::test {

// The request line and headers of what a fake server got, read up to the blank line at
// `end` (the index of "\r\n\r\n").
struct HttpHead {
    QByteArray method;
    QByteArray target;                       // path and query, as sent
    QHash<QByteArray, QByteArray> headers;   // lower-case names

    static HttpHead read(const QByteArray &buffer, qsizetype end)
    {
        HttpHead head;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
        head.method = first.value(0);
        head.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                head.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        return head;
    }
};

// The dev-server monitor of a window in another test probes every loopback listener with
// this request; a fake server answers it but does not count it as its client's.
inline bool isServerProbe(const QByteArray &request)
{
    return request.startsWith("GET / HTTP/1.0\r\n");
}

} // namespace kavrit::test
