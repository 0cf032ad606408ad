/*
 * Decides from a path and a byte count how a file opens, without reading it. mode compares the
 * lower-case extension with constant sets and the size with two limits, and leaves the remaining
 * names to CodeHighlight::language. The order of its tests matters: media and binary files are
 * settled by name before size counts.
 */
#include "core/docs/FileOpening.h"

#include <QSet>
#include <QStringList>

namespace kavrit {
namespace {

QSet<QString> set(std::initializer_list<const char *> names)
{
    QSet<QString> s;
    for (const char *n : names)
        s.insert(QString::fromLatin1(n));
    return s;
}

const QSet<QString> &imageExtensions()
{
    static const QSet<QString> s =
        set({"png", "jpg", "jpeg", "gif", "bmp", "tiff", "tif", "webp", "heic", "avif", "ico", "icns"});
    return s;
}

const QSet<QString> &videoExtensions()
{
    static const QSet<QString> s = set({"mp4", "m4v", "mov", "avi", "mkv", "webm", "mpg", "mpeg"});
    return s;
}

const QSet<QString> &audioExtensions()
{
    static const QSet<QString> s = set({"mp3", "m4a", "wav", "flac", "aac", "aiff", "aif", "ogg", "opus"});
    return s;
}

const QSet<QString> &binaryExtensions()
{
    static const QSet<QString> s =
        set({"zip", "gz", "tgz", "bz2", "xz", "7z", "rar", "dmg", "pkg", "jar", "wasm", "woff", "woff2", "ttf", "otf",
             "eot", "so", "dylib", "a", "o", "bin", "exe", "dll", "class", "sqlite", "db", "psd", "sketch", "car",
             "nib"});
    return s;
}

} // namespace

// Compares only the field the kind uses, so leftover values in the others do not matter.
// editableText and binary carry no value and are equal by kind alone.
bool FileOpenMode::operator==(const FileOpenMode &other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::markdown:
    case Kind::svg:
        return flag == other.flag;
    case Kind::source:
        return language == other.language;
    case Kind::media:
        return media == other.media;
    case Kind::tooLarge:
        return bytes == other.bytes;
    default:
        return true;
    }
}

namespace FileOpening {

QString pathExtension(const QString &path)
{
    const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
    const QString name = pieces.isEmpty() ? path : pieces.last();
    const qsizetype dot = name.lastIndexOf(u'.');
    // "archive.tar.gz" gives "gz", and a name that ends in a dot gives "".
    if (dot <= 0)
        return QString();
    return name.mid(dot + 1).toLower();
}

std::optional<FileMediaKind> mediaKind(const QString &path)
{
    const QString ext = pathExtension(path);
    if (imageExtensions().contains(ext))
        return FileMediaKind::image;
    if (videoExtensions().contains(ext))
        return FileMediaKind::video;
    if (audioExtensions().contains(ext))
        return FileMediaKind::audio;
    if (ext == u"pdf")
        return FileMediaKind::pdf;
    return std::nullopt;
}

// Media counts as binary here. An svg file does not, as its extension is in none of the sets.
bool isBinary(const QString &path) { return mediaKind(path) || binaryExtensions().contains(pathExtension(path)); }

FileOpenMode mode(const QString &path, qint64 byteCount)
{
    const QString ext = pathExtension(path);
    if (ext == u"svg")
        return FileOpenMode::svg(byteCount <= readableLimit);
    if (const auto media = mediaKind(path))
        return FileOpenMode::mediaFile(*media);
    // Comes before the size test, so a huge archive is binary and not tooLarge.
    if (binaryExtensions().contains(ext))
        return FileOpenMode::binary();
    if (byteCount > readableLimit)
        return FileOpenMode::tooLarge(byteCount);
    const CodeLanguage language = CodeHighlight::language(path);
    // Both limits are inclusive: "notes.txt" with 262,144 bytes is editable text, with 300,000
    // bytes it opens as source.
    if (language == CodeLanguage::other)
        return byteCount <= editableLimit ? FileOpenMode::editableText() : FileOpenMode::source(CodeLanguage::other);
    if (language == CodeLanguage::markdown)
        return FileOpenMode::markdown(byteCount <= editableLimit);
    return FileOpenMode::source(language);
}

} // namespace FileOpening
} // namespace kavrit
