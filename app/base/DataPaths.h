#pragma once

#include <QString>

namespace kavrit {

// Where Kavrit keeps its own files: ~/.local/share/Kavrit (the user's data folder and the
// program's name). KAVRIT_DATA_DIR overrides it so tests never touch a real home.
namespace DataPaths {

// The data folder, created on first use. Empty when it cannot be created.
QString dataDir();

// A file inside the data folder.
QString dataFile(const QString &name);

} // namespace DataPaths
} // namespace kavrit
