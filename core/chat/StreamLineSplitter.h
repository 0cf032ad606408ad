#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringList>

#include <mutex>

namespace kavrit {

// Turns the bytes a child writes on a pipe into whole lines. Only the line feed ends a line
// (a carriage return before it stays in the line); the unfinished rest waits for the next
// chunk, so a character split across chunks is decoded whole. Safe from any thread.
class StreamLineSplitter {
public:
    // The lines the chunk completes, oldest first, decoded as UTF-8 (invalid bytes become
    // U+FFFD), without their line feeds.
    QStringList consume(QByteArrayView chunk);
    // The same lines as raw bytes, for decoders that parse UTF-8 directly.
    QList<QByteArray> consumeRaw(QByteArrayView chunk);

    // Bytes received but not yet ended by a line feed.
    QByteArray pending() const;

private:
    mutable std::mutex m_lock;
    QByteArray m_buffer;
};

} // namespace kavrit
