#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace kavrit::platform {

// Where a module of ours (a library the program loads on first use) is looked for: beside the
// installed program, else in the build tree.
QStringList modulePaths(const QString &fileName);

// The entry point `symbol` of the first of `paths` that exists, loads and has it; null when
// none does, with the reasons in `error` (a path that does not exist counts as "not found").
// The library stays loaded for the rest of the process.
QFunctionPointer loadModuleEntry(const QStringList &paths, const char *symbol, QString *error);

// The entry point `symbol` of our module `fileName`, looked for at its modulePaths; null when
// it cannot be loaded, with the reasons logged as "kavrit: <what> cannot be loaded: ...".
QFunctionPointer loadOwnModule(const QString &fileName, const char *symbol, const char *what);

} // namespace kavrit::platform
