/*
 * Loads a recorded transcript as lines; a file that cannot be opened gives an empty list.
 */
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

namespace kavrit::test {

// The lines of a recorded transcript under tests/fixtures/transcripts.
inline QStringList transcriptLines(const char *name)
{
    QFile file(QStringLiteral(KAVRIT_FIXTURES_DIR "/transcripts/") + QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // A final line break leaves one empty piece after the split, which is no line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace kavrit::test
