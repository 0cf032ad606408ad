/*
 * Collects byte chunks in one buffer behind a lock and cuts off every finished line; decoding to
 * text happens after the cut, outside the lock.
 */
#include "core/chat/StreamLineSplitter.h"

namespace kavrit {

QList<QByteArray> StreamLineSplitter::consumeRaw(QByteArrayView chunk)
{
    QList<QByteArray> lines;
    if (chunk.isEmpty())
        return lines;
    std::lock_guard guard(m_lock);
    // The bytes already held contain no line feed, so only new ones are searched: with "ab" held
    // and "c\nd" added, the search starts at 2 and finds 3.
    const qsizetype searchFrom = m_buffer.size();
    m_buffer.append(chunk);
    qsizetype end = m_buffer.indexOf('\n', searchFrom);
    if (end < 0)
        return lines;
    qsizetype start = 0;
    while (end >= 0) {
        lines.append(m_buffer.sliced(start, end - start));
        start = end + 1;
        end = m_buffer.indexOf('\n', start);
    }
    m_buffer.remove(0, start);
    return lines;
}

QStringList StreamLineSplitter::consume(QByteArrayView chunk)
{
    QStringList lines;
    const QList<QByteArray> raw = consumeRaw(chunk);
    lines.reserve(raw.size());
    for (const QByteArray &line : raw)
        lines.append(QString::fromUtf8(line));
    return lines;
}

QByteArray StreamLineSplitter::pending() const
{
    std::lock_guard guard(m_lock);
    return m_buffer;
}

} // namespace kavrit
