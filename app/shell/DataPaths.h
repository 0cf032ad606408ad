#pragma once

#include <QString>

namespace kavrit {

// Where Kavrit keeps its own files. KAVRIT_DATA_DIR overrides the standard
// application-data folder so tests never touch a real home.
namespace DataPaths {

// The data folder, created on first use. Empty when it cannot be created.
QString dataDir();

// A file inside the data folder.
QString dataFile(const QString &name);

} // namespace DataPaths
} // namespace kavrit
