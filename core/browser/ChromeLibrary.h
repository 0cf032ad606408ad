#pragma once

#include "core/browser/BrowserLibrary.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace kavrit {

// Reading the bookmarks of the user's Chrome (or Chromium) profile.
namespace ChromeLibrary {

// The default profile folders looked at, in order: Google Chrome's, then Chromium's.
QStringList defaultProfiles(const QString &home);

// Every bookmark of a "Bookmarks" file: bookmarks bar, other, synced, each depth-first;
// empty when the bytes are not such a file.
QList<ChromeBookmark> parseBookmarks(const QByteArray &bytes);

// A "last_visit_time" (microseconds since 1601-01-01 UTC) as a date.
QDateTime chromeTime(qint64 microseconds);

// The history query, with one bound parameter: the row limit.
QString historyQuery();

} // namespace ChromeLibrary
} // namespace kavrit
