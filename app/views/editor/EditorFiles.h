#pragma once

#include "core/docs/FileOpening.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kavrit::EditorFiles {

// What a read of a project file gave: how it opens, its text and the bytes the text came
// from (empty when the mode does not read the contents).
struct Read {
    FileOpenMode mode;
    QString text;
    qint64 byteCount = 0;
    QByteArray bytes;
    // The contents would not read back byte for byte from the editor (not UTF-8, mixed or lone
    // carriage returns, a paragraph separator): shown, never saved.
    bool readOnly = false;
    // Lines end in carriage return and line feed throughout: the editor shows line feeds and
    // the save writes both again.
    bool crlf = false;
};

// Reads the file at `absolutePath`, choosing the mode from `path`'s extension and the size;
// none when the file is gone or not a regular file. Safe off the GUI thread.
std::optional<Read> read(const QString &absolutePath, const QString &path);

struct Write {
    enum class Status { written, changedOnDisk, failed };
    Status status = Status::failed;
    QString error;     // failed: the system's description
    QByteArray bytes;  // written: what is on disk now
};

// Writes the text as UTF-8, unchanged, through a temporary file in the same folder that then
// replaces the file, keeping its permissions (a link is followed and stays a link). With
// `expected` set, a file whose contents are no longer those bytes is left alone and reported
// as changed on disk. A file the user may not write is not replaced. Safe off the GUI thread.
Write write(const QString &text, const QString &absolutePath, const std::optional<QByteArray> &expected);

} // namespace kavrit::EditorFiles
