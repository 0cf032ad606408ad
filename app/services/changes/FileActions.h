#pragma once

#include <QString>

#include <optional>

namespace kavrit::FileActions {

// The path of a name typed for a new entry or a rename under `folder`; none for an empty
// name, an absolute path or one with a ".." part, so nothing lands outside the folder.
std::optional<QString> childPath(const QString &folder, const QString &name);
// A new empty file (never truncating an existing one) or a folder with its parents.
bool create(const QString &root, const QString &name, bool folder);
// Renames within the entry's folder; refuses a target that exists.
bool rename(const QString &source, const QString &newName);

} // namespace kavrit::FileActions
