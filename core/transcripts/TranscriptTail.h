#pragma once

#include <QString>
#include <QStringList>

namespace kavrit::TranscriptTail {

// The last `maxBytes` bytes of a file (all of it when shorter), decoded as UTF-8 and split at
// every line feed; a final line feed gives a last empty line. A multi-byte character cut by
// the start of the window, or still being written at the end, is skipped rather than spoiling
// the rest. Empty when the file cannot be read or the bytes are not UTF-8.
QStringList readTailLines(const QString &path, qint64 maxBytes);

} // namespace kavrit::TranscriptTail
