#pragma once

#include "core/browser/BrowserLibrary.h"

#include <QList>
#include <QString>

namespace kavrit::ChromeHistory {

// Up to `limit` rows of a Chrome "History" database, newest first; empty when it cannot be
// opened or queried. Opened read-only.
QList<BrowserVisit> read(const QString &databasePath, int limit);

// Copies the database to a private temporary file, reads the copy and removes it, so
// Chrome's own file is never opened. Empty when the original is missing.
QList<BrowserVisit> copyAndRead(const QString &original, int limit);

} // namespace kavrit::ChromeHistory
