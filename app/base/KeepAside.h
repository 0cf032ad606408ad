#pragma once

#include <QString>

namespace kavrit {

// Renames (or copies) a file that did not parse to "<name>.corrupt-<time>"; the new path,
// empty when it could not be kept.
QString keepFileAside(const QString &path, bool copy = false);

} // namespace kavrit
