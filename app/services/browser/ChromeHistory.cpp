/*
 * Turns rows of a Chrome history database into BrowserVisit records through SQLite. copyAndRead
 * places a copy in a temporary folder and hands it to read, which binds the limit to
 * ChromeLibrary's query and steps through the rows.
 */
#include "app/services/browser/ChromeHistory.h"

#include "core/browser/ChromeLibrary.h"

#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace kavrit {

QList<BrowserVisit> ChromeHistory::read(const QString &databasePath, int limit)
{
    QList<BrowserVisit> rows;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, so it is closed here too;
        // closing a null handle does nothing.
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt *statement = nullptr;
    const QByteArray query = ChromeLibrary::historyQuery().toUtf8();
    if (sqlite3_prepare_v2(db, query.constData(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_bind_int(statement, 1, limit);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto *url = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        // A row without an address is skipped, while a missing title only becomes an empty string.
        if (!url)
            continue;
        const auto *title = reinterpret_cast<const char *>(sqlite3_column_text(statement, 1));
        const int count = sqlite3_column_int(statement, 2);
        // Counts below 1 are raised: 0 becomes 1, 7 stays 7.
        rows.append(BrowserVisit{QString::fromUtf8(url), title ? QString::fromUtf8(title) : QString(),
                                 count <= 1 ? 1 : count, ChromeLibrary::chromeTime(sqlite3_column_int64(statement, 3))});
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

QList<BrowserVisit> ChromeHistory::copyAndRead(const QString &original, int limit)
{
    if (!QFile::exists(original))
        return {};
    // A private folder (0700) rather than a predictable name in the shared /tmp.
    QTemporaryDir folder;
    if (!folder.isValid())
        return {};
    const QString copy = folder.filePath(QStringLiteral("History"));
    if (!QFile::copy(original, copy))
        return {};
    // The folder's destructor deletes the copy after read has closed it.
    return read(copy, limit);
}

} // namespace kavrit
