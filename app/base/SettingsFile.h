#pragma once

#include "app/platform/AtomicFile.h"

#include <QByteArray>
#include <QSettings>
#include <QString>

#include <functional>

namespace kavrit {

// The settings file ("Kavrit.conf"): Qt's own INI text, written by the checked writer. Qt 6.4
// renames its temporary file over the old one even when the last bytes found no room, which
// left an empty settings file on a full disk; here a write that did not reach the disk fails,
// Qt keeps the old file and the changes in memory, and tries again at the next sync.
namespace SettingsFile {

// Makes every default QSettings of the program use this format. Once, before the first one.
void install();
QSettings::Format format();

// The file's text and back, as Qt's INI format has it (values read back as text, lists,
// "@ByteArray(...)", "@Variant(...)" and the rest).
QByteArray encode(const QSettings::SettingsMap &map);
// `clean` is false when some line could not be read (the rest is kept).
QSettings::SettingsMap decode(const QByteArray &text, bool *clean = nullptr);

// How each write of a settings file ended, and a file kept aside because a line did not
// read; called on the thread that synced. Files kept aside while no observer listened reach
// the next one set.
struct Observer {
    std::function<void(const QString &path, const platform::WriteOutcome &outcome)> written;
    std::function<void(const QString &path, const QString &keptAs)> keptAside;
};
void setObserver(Observer observer);

// Writes what is not saved yet now (a sync) and answers how that ended, also where Qt
// stopped before writing (no room for its lock file), which no write reports: a change Qt
// keeps in memory fails here until it reaches the disk. Nothing to write is success.
platform::WriteOutcome flush();

} // namespace SettingsFile
} // namespace kavrit
