#pragma once

#include "core/git/Merge.h"

#include <QString>

// A refused merge in the user's words: what was in the way, which files, and what to do.
namespace kavrit::MergeRefusalText {

// The sentence for a merge into the folder named `folderName`; the first files by name, the
// rest counted.
QString sentence(const MergeRefusal &refusal, const QString &folderName);

} // namespace kavrit::MergeRefusalText
