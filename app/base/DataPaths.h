#pragma once

#include <QString>
#include <QStringList>

namespace kavrit {

// Where Kavrit keeps its own files: ~/.local/share/Kavrit (the user's data folder and the
// program's name). KAVRIT_DATA_DIR overrides it so tests never touch a real home.
namespace DataPaths {

// The data folder, created on first use (0700). Empty when it cannot be created. Named
// through a link, the folder it leads to on first use: every file goes there afterwards,
// wherever the link is pointed since.
QString dataDir();

// The data folder as named (KAVRIT_DATA_DIR, else the usual one), absolute, links kept.
QString namedDataDir();

// The data folder when KAVRIT_DATA_DIR names none (not created).
QString usualDataDir();

// A file inside the data folder.
QString dataFile(const QString &name);

// The program's own folders: the data folder, the settings folder, the caches and the runtime
// folder, each recorded as one (platform::OwnFolders) so that what is written in them is the
// user's alone. At start, before anything is written.
QStringList ownFolders();
// The caches folder: the generic cache location + "Kavrit".
QString cacheDir();

} // namespace DataPaths
} // namespace kavrit
