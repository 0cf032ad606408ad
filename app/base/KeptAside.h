#pragma once

#include <QString>

namespace kavrit {

// Renames (or copies) a file that did not read to "<name>.corrupt-<time>", so the next save
// cannot replace what the user had. The new path, empty when it could not be kept.
QString keepFileAside(const QString &path, bool copy = false);

} // namespace kavrit
