#pragma once

#include <QByteArray>
#include <QString>

namespace kavrit::platform {

// How a write ended: the errno of the step that failed (0 when every byte reached the disk)
// and the system's words for it.
struct WriteOutcome {
    int error = 0;
    QString reason;

    bool ok() const { return error == 0; }
    static WriteOutcome failed(int error);
    bool operator==(const WriteOutcome &) const = default;
};

enum class FileAccess {
    keep,        // the old file's permissions; a new file gets the usual ones (umask), but in
                 // one of the program's own folders (OwnFolders) it is 0600 as with ownerOnly
    ownerOnly,   // 0600 (an old file's owner execute bit kept)
};

// Writes `bytes` to a new file beside `path` ("<name>.XXXXXX"), checks that every byte was
// written and synced, renames it over `path` and syncs the folder. On any failure before the
// rename the old file stays as it was and the new one is removed: a full disk never leaves a
// short or empty file in its place. A link at `path` is followed and stays a link.
WriteOutcome writeFileAtomically(const QString &path, const QByteArray &bytes, FileAccess access = FileAccess::keep);

// Writes every byte to `fd` and syncs it to the disk.
WriteOutcome writeAndSync(int fd, const QByteArray &bytes);

} // namespace kavrit::platform
