#include "app/views/editor/EditorFiles.h"

#include "app/platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace kavrit::EditorFiles {

std::optional<Read> read(const QString &absolutePath, const QString &path)
{
    const QFileInfo info(absolutePath);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    Read result;
    result.byteCount = info.size();
    result.mode = FileOpening::mode(path, result.byteCount);
    using K = FileOpenMode::Kind;
    const K kind = result.mode.kind;
    if (kind == K::media || kind == K::tooLarge || kind == K::binary || (kind == K::svg && !result.mode.sourceReadable()))
        return result;
    QFile file(absolutePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Never more than the rule allows, even when the file grew since its size was read.
    result.bytes = file.read(FileOpening::readableLimit + 1);
    if (result.bytes.size() > FileOpening::readableLimit) {
        result.byteCount = result.bytes.size();
        result.mode = FileOpening::mode(path, result.byteCount);
        result.bytes.clear();
        return result;
    }
    result.byteCount = result.bytes.size();
    result.mode = FileOpening::mode(path, result.byteCount);
    // A byte order mark stays in the text, so a save writes it back.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    result.text = decoder(result.bytes);
    const bool notUtf8 = decoder.hasError() || result.text.toUtf8() != result.bytes;
    const qsizetype pairs = result.text.count(QLatin1String("\r\n"));
    const qsizetype returns = result.text.count(u'\r');
    result.crlf = pairs > 0 && pairs == returns && pairs == result.text.count(u'\n');
    const bool mixed = returns > 0 && !result.crlf;
    result.readOnly = notUtf8 || mixed || result.text.contains(QChar::ParagraphSeparator);
    if (result.readOnly) {
        // Shown as far as it reads, but read-only: a save would change bytes the user never touched.
        if (result.mode.kind == K::editableText)
            result.mode = FileOpenMode::source(CodeLanguage::other);
        else if (result.mode.kind == K::markdown)
            result.mode = FileOpenMode::markdown(false);
    }
    return result;
}

Write write(const QString &text, const QString &absolutePath, const std::optional<QByteArray> &expected)
{
    Write result;
    QString target = absolutePath;
    const QFileInfo info(absolutePath);
    if (info.isSymLink()) {
        const QString resolved = info.canonicalFilePath();
        if (!resolved.isEmpty())
            target = resolved;
    }
    const QFileInfo existing(target);
    if (existing.exists()) {
        if (!existing.isFile()) {
            result.error = QStringLiteral("Not a regular file: %1").arg(absolutePath);
            return result;
        }
        // Marked read-only, even for a user the system would let write it.
        constexpr auto anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
        if (!existing.isWritable() || !(existing.permissions() & anyWrite)) {
            result.error = QStringLiteral("Permission denied: %1").arg(absolutePath);
            return result;
        }
        if (expected) {
            QFile current(target);
            if (!current.open(QIODevice::ReadOnly)) {
                result.error = current.errorString();
                return result;
            }
            if (current.read(expected->size() + 1) != *expected) {
                result.status = Write::Status::changedOnDisk;
                return result;
            }
        }
    }
    const QByteArray bytes = text.toUtf8();
    // Beside the file and renamed over it, with its permissions: a full disk leaves it as it was.
    const platform::WriteOutcome written = platform::writeFileAtomically(target, bytes);
    if (!written.ok()) {
        result.error = written.reason;
        return result;
    }
    result.status = Write::Status::written;
    result.bytes = bytes;
    return result;
}

} // namespace kavrit::EditorFiles
