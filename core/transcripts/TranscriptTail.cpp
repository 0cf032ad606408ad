#include "core/transcripts/TranscriptTail.h"

#include <QFile>
#include <QStringDecoder>

namespace kavrit::TranscriptTail {
namespace {

bool isContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Length of the sequence a lead byte starts, 0 for a byte that cannot lead one.
int sequenceLength(char byte)
{
    const auto b = static_cast<unsigned char>(byte);
    if (b < 0x80)
        return 1;
    if ((b & 0xE0) == 0xC0)
        return 2;
    if ((b & 0xF0) == 0xE0)
        return 3;
    if ((b & 0xF8) == 0xF0)
        return 4;
    return 0;
}

} // namespace

QStringList readTailLines(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    const qint64 start = maxBytes >= 0 && size > maxBytes ? size - maxBytes : 0;
    if (!file.seek(start))
        return {};
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {};
    file.close();

    // Only a window that starts inside the file can cut a character at its front.
    if (start > 0) {
        qsizetype skip = 0;
        while (skip < bytes.size() && skip < 3 && isContinuation(bytes.at(skip)))
            ++skip;
        bytes.remove(0, skip);
    }
    // A writer may be in the middle of a character at the end.
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const char c = bytes.at(bytes.size() - back);
        if (isContinuation(c))
            continue;
        const int needed = sequenceLength(c);
        if (needed > back)
            bytes.chop(back);
        break;
    }

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    return text.split(u'\n');
}

} // namespace kavrit::TranscriptTail
