#pragma once

#include "core/docs/CodeHighlight.h"

#include <QString>

#include <optional>

namespace kavrit {

enum class FileMediaKind { image, video, audio, pdf };

// How a file opens, decided from its path and size alone.
struct FileOpenMode {
    enum class Kind { markdown, source, svg, media, tooLarge, editableText, binary };
    Kind kind = Kind::binary;
    bool flag = false;                              // markdown: editable; svg: sourceReadable
    CodeLanguage language = CodeLanguage::other;    // source
    FileMediaKind media = FileMediaKind::image;     // media
    qint64 bytes = 0;                               // tooLarge

    static FileOpenMode markdown(bool editable) { return {Kind::markdown, editable, {}, {}, 0}; }
    static FileOpenMode source(CodeLanguage language) { return {Kind::source, false, language, {}, 0}; }
    static FileOpenMode svg(bool sourceReadable) { return {Kind::svg, sourceReadable, {}, {}, 0}; }
    static FileOpenMode mediaFile(FileMediaKind kind) { return {Kind::media, false, {}, kind, 0}; }
    static FileOpenMode tooLarge(qint64 bytes) { return {Kind::tooLarge, false, {}, {}, bytes}; }
    static FileOpenMode editableText() { return {Kind::editableText, false, {}, {}, 0}; }
    static FileOpenMode binary() { return {Kind::binary, false, {}, {}, 0}; }

    bool editable() const { return kind == Kind::markdown && flag; }
    bool sourceReadable() const { return kind == Kind::svg && flag; }
    bool operator==(const FileOpenMode &other) const;
};

namespace FileOpening {

constexpr qint64 editableLimit = 262'144;
constexpr qint64 readableLimit = 4'194'304;

FileOpenMode mode(const QString &path, qint64 byteCount);
std::optional<FileMediaKind> mediaKind(const QString &path);
bool isBinary(const QString &path);
// The lower-cased extension of the file name, "" for none or a hidden file's leading dot.
QString pathExtension(const QString &path);

} // namespace FileOpening
} // namespace kavrit
