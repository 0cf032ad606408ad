#pragma once

#include "core/git/DiffStat.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace kavrit {

enum class DiffLineKind { context, addition, deletion };
enum class DiffFileStatus { added, deleted, modified, renamed, binary };

QString toRaw(DiffLineKind kind);
std::optional<DiffLineKind> diffLineKindFromRaw(const QString &raw);
QString toRaw(DiffFileStatus status);
std::optional<DiffFileStatus> diffFileStatusFromRaw(const QString &raw);

struct DiffLine {
    DiffLineKind kind = DiffLineKind::context;
    QString text; // without its marker character
    std::optional<qint64> oldNumber;
    std::optional<qint64> newNumber;
    bool operator==(const DiffLine &) const = default;
};

struct DiffHunk {
    QString header; // the whole "@@" line
    std::optional<QString> heading;
    qint64 oldStart = 0;
    qint64 oldCount = 0;
    qint64 newStart = 0;
    qint64 newCount = 0;
    QList<DiffLine> lines;
    bool operator==(const DiffHunk &) const = default;
};

struct DiffFile {
    std::optional<QString> oldPath;
    std::optional<QString> newPath;
    DiffFileStatus status = DiffFileStatus::modified;
    QList<DiffHunk> hunks;
    qint64 additions = 0;
    qint64 deletions = 0;
    bool isBinary = false;

    QString displayPath() const { return newPath.value_or(oldPath.value_or(QString())); }
    bool operator==(const DiffFile &) const = default;
};

// Reads the text "git diff" prints; lines it does not know are skipped.
namespace UnifiedDiff {

QList<DiffFile> parse(const QString &text);
// An untracked file shown as wholly added.
DiffFile addedFile(const QString &path, const QString &content);
DiffStat stats(const QList<DiffFile> &files);

} // namespace UnifiedDiff

// Rules for counting the lines of a file git does not track yet.
namespace UntrackedLines {

constexpr qint64 sizeCap = 5'000'000;
inline bool isTooLarge(qint64 sizeInBytes) { return sizeInBytes > sizeCap; }
inline bool isBinary(const QByteArray &sample) { return sample.contains('\0'); }

} // namespace UntrackedLines

// Counts lines over chunks of bytes; a last line without a line feed counts too.
struct LineCounter {
    qint64 count = 0;
    bool lastByteWasNewline = true;
    bool sawAnyByte = false;

    void consume(const QByteArray &chunk);
    qint64 total() const { return count + (sawAnyByte && !lastByteWasNewline ? 1 : 0); }
};

} // namespace kavrit
